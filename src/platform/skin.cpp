#include "platform/skin.h"

#include "platform/form.h"

#include <QFile>

namespace dra {

bool Skin::load_skin(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return false;
    // A skin is small; anything larger is not one of ours.
    constexpr qint64 kMaxSkinBytes = 1 << 20;
    if (f.size() > kMaxSkinBytes) return false;
    m_sheet = QString::fromUtf8(f.readAll());
    m_loaded = true;
    return true;
}

bool Skin::apply_skin(Form& form, const QString& style) const {
    if (!m_loaded) return false;
    form.skin_style_sheet = m_sheet;
    form.skin_style = style;
    return true;
}

bool Skin::set_element_text(Form& form, const QString& element, const QString& text) const {
    if (!m_loaded || element != QLatin1String("Title")) return false;
    form.skin_title = text;
    return true;
}

}  // namespace dra
