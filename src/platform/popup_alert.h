#pragma once

#include <QString>

namespace dra {

// The pop-up alert component: shows one text on a colour for a display time, without taking
// the focus. color_text is the colour in its "&H00BBGGRR" text form.
class PopupAlert {
public:
    virtual ~PopupAlert() = default;
    virtual void show(const QString& text, const QString& color_text, int display_ms) = 0;
};

class NullPopupAlert : public PopupAlert {
public:
    void show(const QString& text, const QString&, int) override { last_text = text; }
    QString last_text;
};

}  // namespace dra
