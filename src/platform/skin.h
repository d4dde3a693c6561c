#pragma once

#include <QString>

namespace dra {

class Form;

// The window skin: a Qt style sheet in a file. The views apply what the form carries.
class Skin {
public:
    // False when the file cannot be read.
    bool load_skin(const QString& path);
    bool loaded() const { return m_loaded; }
    const QString& style_sheet() const { return m_sheet; }
    // Gives the form the loaded sheet and the named style; false before a successful load.
    bool apply_skin(Form& form, const QString& style) const;
    // Sets the text of a skin element of the form; only "Title" exists.
    bool set_element_text(Form& form, const QString& element, const QString& text) const;

private:
    QString m_sheet;
    bool m_loaded = false;
};

}  // namespace dra
