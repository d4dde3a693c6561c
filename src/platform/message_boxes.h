#pragma once

#include <QString>
#include <functional>

namespace dra {

enum class MsgIcon { None, Information, Stop };

const char* msg_icon_name(MsgIcon icon);

// Modal message boxes with a single OK button; show() returns when the box is dismissed.
class MessageBoxes {
public:
    virtual ~MessageBoxes() = default;
    virtual void show(const QString& text, const QString& caption, MsgIcon icon) = 0;
};

// Answers every box at once and tells a callback what was shown (tests, headless host).
class RecordedMessageBoxes : public MessageBoxes {
public:
    explicit RecordedMessageBoxes(
        std::function<void(const QString&, const QString&, MsgIcon)> on_show = {})
        : m_on_show(std::move(on_show)) {}
    void show(const QString& text, const QString& caption, MsgIcon icon) override {
        last_text = text;
        last_caption = caption;
        last_icon = icon;
        ++count;
        if (m_on_show) m_on_show(text, caption, icon);
    }
    QString last_text, last_caption;
    MsgIcon last_icon = MsgIcon::None;
    int count = 0;

private:
    std::function<void(const QString&, const QString&, MsgIcon)> m_on_show;
};

}  // namespace dra
