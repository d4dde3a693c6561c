#include "platform/form.h"

namespace dra {

Form::Form(QString name, const QString& caption, int width_twips, int height_twips)
    : Control(this, std::move(name), ControlKind::Window) {
    support(Prop::Text, caption);
    support(Prop::Width, width_twips);
    support(Prop::Height, height_twips);
    set_visible(false);
}

Control* Form::find(const QString& name, int index) const {
    for (Control* c : m_controls)
        if (c->name() == name && c->index() == index) return c;
    return nullptr;
}

void Form::add_listener(ControlListener* l) {
    m_listeners.push_back(l);
}

void Form::remove_listener(ControlListener* l) {
    m_listeners.erase(std::remove(m_listeners.begin(), m_listeners.end(), l), m_listeners.end());
}

void Form::report_all(ControlListener& l) const {
    auto report = [&l](const Control& c) {
        for (Prop p : {Prop::Text, Prop::Value, Prop::Enabled, Prop::Visible, Prop::Color,
                       Prop::Height, Prop::Width, Prop::Interval, Prop::Tip})
            if (c.supports(p)) l.property_changed(c, p, c.get(p));
    };
    report(*this);
    for (const Control* c : m_controls) report(*c);
}

bool Form::remove_menu_item(int position) {
    if (position < 0 || position >= m_menu_items) return false;
    // The close command is the last item of a standard system menu.
    if (position == m_menu_items - 1 && m_close_items > 0) m_close_items = 0;
    --m_menu_items;
    return true;
}

void Form::add_system_menu_command(const QString& text, std::function<void()> on_trigger) {
    m_commands.push_back({text, std::move(on_trigger)});
    ++m_menu_items;
}

bool Form::trigger_system_menu_command(const QString& text) const {
    for (const MenuCommand& c : m_commands)
        if (c.text == text) {
            if (c.on_trigger) c.on_trigger();
            return true;
        }
    return false;
}

}  // namespace dra
