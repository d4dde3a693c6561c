#pragma once

#include "platform/result.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

namespace dra {

class Form;
class MainForm;
class SetupForm;
class TrayIcon;
class EventLoop;
class Control;

// One line of a host script: "SECONDS ACTION [ARGS]".
struct ScriptAction {
    enum class Verb {
        Click,
        Check,
        Uncheck,
        Type,
        Select,
        Spin,
        TrayClick,
        TrayRefresh,
        Close,
        Exit
    };
    std::int64_t at_ms = 0;
    Verb verb = Verb::Click;
    QString target;  // "W.C" or "W.C[i]"; empty for the verbs without one
    int index = -1;  // select: the option button; from "[i]" otherwise
    QString text;    // type: the text; spin: "up" or "down"
    int line = 0;
};

// Parses a script. A '#' at the start of a line or after a blank starts a comment, so a typed
// text may hold one. Fails with a reason naming the line on the first bad line.
Result<std::vector<ScriptAction>> parse_script(const QString& source);

// Plays a script into a program: each action runs as a user's input at its program time, so
// a disabled control ignores it.
// What a script acts on: the two windows, and the program's own close by other means and end;
// and the windows of the program's capabilities that are on (the MQTT window), by their names.
struct ScriptTarget {
    MainForm& main;
    SetupForm& setup;
    std::function<bool()> ended;
    std::function<void()> close_main_window;
    std::vector<Form*> more = {};
};

class ScriptRunner {
public:
    // clock: program milliseconds since start.
    ScriptRunner(ScriptTarget target, TrayIcon& tray, EventLoop& loop,
                 std::function<std::int64_t()> clock);

    // Checks that every action names a control of the right kind; fails with a reason if not.
    Result<void> load(std::vector<ScriptAction> actions);
    // Posts every action on the event loop at its time.
    void schedule();
    // Runs one action now.
    void run(const ScriptAction& a);

private:
    Control* resolve(const ScriptAction& a) const;

    ScriptTarget m_target;
    TrayIcon& m_tray;
    EventLoop& m_loop;
    std::function<std::int64_t()> m_clock;
    std::vector<ScriptAction> m_actions;
};

}  // namespace dra
