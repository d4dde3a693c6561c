#pragma once

#include <QString>

namespace dra {

// The pop-up alert component: shows one text on a colour for its display time, without taking
// the focus.
class PopupAlert {
public:
    static constexpr int kDisplayTimeMs = 4000;
    static constexpr int kFaceWidth = 240;  // pixels
    static constexpr int kFaceHeight = 90;

    virtual ~PopupAlert() = default;
    // color_text is the colour in its "&H00BBGGRR" text form (top bit set: a system colour);
    // display_ms is how long the pop-up stays, as display_time_ms() reports it.
    virtual void show(const QString& text, const QString& color_text, int display_ms) = 0;
    // How long one pop-up stays on screen.
    virtual int display_time_ms() const { return kDisplayTimeMs; }
    // The size of the pop-up's face in pixels.
    virtual int face_width() const { return kFaceWidth; }
    virtual int face_height() const { return kFaceHeight; }
};

class NullPopupAlert : public PopupAlert {
public:
    void show(const QString& text, const QString&, int) override { last_text = text; }
    QString last_text;
};

}  // namespace dra
