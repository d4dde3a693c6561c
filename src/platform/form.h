#pragma once

#include "platform/control.h"

#include <QString>
#include <functional>
#include <vector>

namespace dra {

// A window: a control itself (caption, size, visibility) and the owner of its controls, which
// it keeps in creation order (the window's control order).
class Form : public Control {
public:
    explicit Form(QString name, const QString& caption, int width_twips, int height_twips);
    ~Form() override = default;

    QString caption() const { return get(Prop::Text).toString(); }
    void set_caption(const QString& c) { set(Prop::Text, c); }
    int width() const { return get(Prop::Width).toInt(); }
    int height() const { return get(Prop::Height).toInt(); }
    void set_width(int twips) { set(Prop::Width, twips); }
    void set_height(int twips) { set(Prop::Height, twips); }

    const std::vector<Control*>& controls() const { return m_controls; }
    Control* find(const QString& name, int index = -1) const;

    void add_listener(ControlListener* l);
    void remove_listener(ControlListener* l);
    const std::vector<ControlListener*>& listeners() const { return m_listeners; }

    // Reports every property of the window and its controls as it stands now.
    void report_all(ControlListener& l) const;

    // Skin: the style sheet and style applied, and the text of the "Title" element.
    QString skin_style_sheet;
    QString skin_style;
    QString skin_title;

    // Focus: the control that last took the keyboard focus.
    void set_focus(Control& c) { m_focus = &c; }
    Control* focus() const { return m_focus; }

    // Whether the system menu still carries its close command (see remove_close_command()).
    bool has_close_command() const { return m_close_items > 0; }
    int system_menu_items() const { return m_menu_items; }
    // Removes the item at a position of the system menu; false when there is none.
    bool remove_menu_item(int position);
    std::function<void()> on_menu_changed;

    // Commands the program adds to the system menu for windows past the original program
    // (History...). Each goes in above the separator and the close command, so removing the
    // last two items still removes exactly those.
    struct MenuCommand {
        QString text;
        std::function<void()> on_trigger;
    };
    void add_system_menu_command(const QString& text, std::function<void()> on_trigger);
    const std::vector<MenuCommand>& system_menu_commands() const { return m_commands; }
    // Runs the command with this text, as a choice from the menu would; false when there is none.
    bool trigger_system_menu_command(const QString& text) const;

private:
    friend class Control;
    void adopt(Control* c) { m_controls.push_back(c); }
    std::vector<Control*> m_controls;
    std::vector<ControlListener*> m_listeners;
    Control* m_focus = nullptr;
    // A standard system menu: Restore, Move, Size, Minimise, Maximise, separator, Close.
    int m_menu_items = 7;
    int m_close_items = 1;
    std::vector<MenuCommand> m_commands;
};

}  // namespace dra
