#include "headless/script_runner.h"

#include "forms/main_form.h"
#include "forms/setup_form.h"
#include "platform/event_loop.h"
#include "platform/text.h"
#include "platform/tray_icon.h"

#include <QRegularExpression>
#include <cmath>

namespace dra {

namespace {

QString strip_comment(const QString& line) {
    for (int i = 0; i < line.size(); ++i)
        if (line[i] == QLatin1Char('#') && (i == 0 || line[i - 1].isSpace())) return line.left(i);
    return line;
}

bool verb_from(const QString& word, ScriptAction::Verb& v) {
    using V = ScriptAction::Verb;
    static const std::pair<const char*, V> verbs[] = {
        {"click", V::Click},          {"check", V::Check},
        {"uncheck", V::Uncheck},      {"type", V::Type},
        {"select", V::Select},        {"spin", V::Spin},
        {"tray-click", V::TrayClick}, {"tray-refresh", V::TrayRefresh},
        {"close", V::Close},          {"exit", V::Exit}};
    for (const auto& [name, verb] : verbs)
        if (word == QLatin1String(name)) {
            v = verb;
            return true;
        }
    return false;
}

}  // namespace

Result<std::vector<ScriptAction>> parse_script(const QString& source) {
    using V = ScriptAction::Verb;
    static const QRegularExpression head(
        QStringLiteral(R"(^\s*(\S+)\s+(\S+)(?:\s+(\S+))?(?:\s(.*))?$)"));
    static const QRegularExpression target_re(QStringLiteral(R"(^(\w+\.\w+)(?:\[(\d+)\])?$)"));
    const QStringList lines = source.split(QLatin1Char('\n'));
    std::vector<ScriptAction> out;
    for (int n = 0; n < lines.size(); ++n) {
        QString line = lines[n];
        if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
        line = strip_comment(line);
        if (line.trimmed().isEmpty()) continue;
        const auto bad = [n](const QString& why) {
            return fail(QStringLiteral("script line %1: %2").arg(n + 1).arg(why));
        };
        const auto m = head.match(line);
        if (!m.hasMatch()) return bad(QStringLiteral("expected SECONDS ACTION [ARGS]"));
        const auto seconds = parse_number(m.captured(1));
        if (!seconds || *seconds < 0 || *seconds > 1e9) return bad(QStringLiteral("bad time"));
        ScriptAction a;
        a.line = n + 1;
        a.at_ms = static_cast<std::int64_t>(std::llround(*seconds * 1000));
        if (!verb_from(m.captured(2), a.verb)) return bad(QStringLiteral("unknown action"));
        const QString target = m.captured(3);
        const QString rest = m.captured(4);
        const bool needs_target = a.verb != V::TrayClick && a.verb != V::TrayRefresh &&
                                  a.verb != V::Close && a.verb != V::Exit;
        if (!needs_target) {
            if (!target.isEmpty()) return bad(QStringLiteral("this action takes no arguments"));
            out.push_back(a);
            continue;
        }
        const auto t = target_re.match(target);
        if (!t.hasMatch()) return bad(QStringLiteral("expected a control W.C"));
        a.target = t.captured(1);
        if (!t.captured(2).isEmpty()) a.index = t.captured(2).toInt();
        switch (a.verb) {
            case V::Type:
                a.text = rest;
                break;
            case V::Select: {
                bool ok = false;
                a.index = rest.trimmed().toInt(&ok);
                if (!ok || a.index < 0) return bad(QStringLiteral("expected an option index"));
                break;
            }
            case V::Spin:
                a.text = rest.trimmed();
                if (a.text != QLatin1String("up") && a.text != QLatin1String("down"))
                    return bad(QStringLiteral("expected up or down"));
                break;
            default:
                if (!rest.trimmed().isEmpty()) return bad(QStringLiteral("unexpected arguments"));
        }
        out.push_back(a);
    }
    return out;
}

ScriptRunner::ScriptRunner(ScriptTarget target, TrayIcon& tray, EventLoop& loop,
                           std::function<std::int64_t()> clock)
    : m_target(std::move(target)), m_tray(tray), m_loop(loop), m_clock(std::move(clock)) {}

Control* ScriptRunner::resolve(const ScriptAction& a) const {
    const int dot = a.target.indexOf(QLatin1Char('.'));
    const QString window = a.target.left(dot);
    const QString name = a.target.mid(dot + 1);
    Form* form = nullptr;
    if (window == m_target.main.name()) form = &m_target.main;
    if (window == m_target.setup.name()) form = &m_target.setup;
    for (Form* f : m_target.more)
        if (window == f->name()) form = f;
    if (!form) return nullptr;
    return form->find(name, a.index);
}

Result<void> ScriptRunner::load(std::vector<ScriptAction> actions) {
    using V = ScriptAction::Verb;
    for (const ScriptAction& a : actions) {
        if (a.target.isEmpty()) continue;
        const Control* c = resolve(a);
        ControlKind want = ControlKind::Button;
        switch (a.verb) {
            case V::Click:
                want = ControlKind::Button;
                break;
            case V::Check:
            case V::Uncheck:
                want = ControlKind::CheckBox;
                break;
            case V::Type:
                want = ControlKind::TextBox;
                break;
            case V::Select:
                want = ControlKind::OptionButton;
                break;
            case V::Spin:
                want = ControlKind::SpinControl;
                break;
            default:
                break;
        }
        if (!c || c->kind() != want)
            return fail(QStringLiteral("script line %1: no such control for this action: %2")
                            .arg(a.line)
                            .arg(a.target));
    }
    m_actions = std::move(actions);
    return {};
}

void ScriptRunner::schedule() {
    const std::int64_t now = m_clock ? m_clock() : 0;
    for (const ScriptAction& a : m_actions) {
        const std::int64_t delay = std::max<std::int64_t>(0, a.at_ms - now);
        m_loop.post(static_cast<int>(std::min<std::int64_t>(delay, 0x7FFFFFFF)),
                    [this, a] { run(a); });
    }
}

void ScriptRunner::run(const ScriptAction& a) {
    using V = ScriptAction::Verb;
    if (m_target.ended()) return;
    Control* c = a.target.isEmpty() ? nullptr : resolve(a);
    switch (a.verb) {
        case V::Click:
            if (auto* b = dynamic_cast<Button*>(c)) b->click();
            break;
        case V::Check:
        case V::Uncheck:
            if (auto* b = dynamic_cast<CheckBox*>(c)) b->user_set(a.verb == V::Check);
            break;
        case V::Type:
            if (auto* t = dynamic_cast<TextBox*>(c)) t->type_text(a.text);
            break;
        case V::Select:
            if (auto* o = dynamic_cast<OptionButton*>(c)) o->user_select();
            break;
        case V::Spin:
            if (auto* s = dynamic_cast<SpinControl*>(c))
                a.text == QLatin1String("up") ? s->user_up() : s->user_down();
            break;
        case V::TrayClick:
            if (m_tray.on_click) m_tray.on_click();
            break;
        case V::TrayRefresh:
            if (m_tray.on_refresh) m_tray.on_refresh();
            break;
        case V::Close:
            m_target.close_main_window();
            break;
        case V::Exit:
            m_target.main.Cmd_Exit.click();
            break;
    }
}

}  // namespace dra
