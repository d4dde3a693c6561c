#pragma once

#include "platform/control.h"
#include "platform/message_boxes.h"

#include <QString>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <utility>
#include <vector>

namespace dra {

// Writes the headless host's trace: one JSON object a line, each with the program time "t" in
// milliseconds and the event "ev". Listens to the control models of both windows; the other
// events come from the tracing decorators of the platform services.
class TraceWriter : public ControlListener {
public:
    // clock: program milliseconds since start. out: where the lines go (flushed per line).
    TraceWriter(std::function<std::int64_t()> clock, std::FILE* out);
    // For tests: every line goes to the sink instead.
    TraceWriter(std::function<std::int64_t()> clock, std::function<void(const QString&)> sink);

    // Reports the design values of a window and its controls, all at t = 0.
    void report_design(const class Form& form);

    void property_changed(const Control& c, Prop p, const QVariant& v) override;
    void list_item_added(const Control& c, const QString& line) override;
    void list_cleared(const Control& c) override;

    void msgbox(const QString& caption, const QString& text, MsgIcon icon);
    void popup(const QString& text, const QString& color_text);
    void tray(const char* op);
    void tray_tip(const QString& text);
    // {"ev":"tray","op":"message","text":...}: a passing message beside the icon.
    void tray_message(const QString& text);
    void http(const QString& url, const QString& user, bool ok);
    void end();

    // The trace form of a property value, or an invalid QVariant when it is not traced.
    static QVariant traced_value(const Control& c, Prop p, const QVariant& v);

private:
    using Field = std::pair<const char*, QVariant>;
    void write_event(const char* ev, const std::vector<Field>& fields);

    std::function<std::int64_t()> m_clock;
    std::function<void(const QString&)> m_sink;
    bool m_at_zero = false;
};

// The JSON text of one string, quotes included.
QString json_string(const QString& s);

}  // namespace dra
