#pragma once

#include <QByteArray>
#include <QString>

namespace dra {

// The INI profile format on text (the file's bytes as Latin-1 characters, one character a byte).
//
// - A section line is "[" name "]", blanks allowed before "[" and around the name; anything after
//   "]" is ignored. A key line is name "=" value; blanks around the name and the value are not
//   part of them. Other lines (comments, text without "=") are kept and never matched.
// - Names match without regard to letter case. Quotes have no meaning: they are part of the value.
// - Duplicates: the first section of a name is the section; a key is looked for, and added, only
//   there, and the first line of the key in it wins. Key lines before the first section belong to
//   no section.
// - Line breaks are "\r\n" or "\n"; text added to a file uses the break of its first line, and
//   "\r\n" in a file that has none yet.

// The text without the blanks (spaces, tabs) around it.
QString ini_trim(const QString& text);

// The value of key in section, blanks around it removed; a null string when section or key is
// missing (an empty value is an empty, non-null string).
QString ini_lookup(const QString& text, const QString& section, const QString& key);

// Whether a section and key name can be written: not empty after trimming, no line break, no "]"
// in the section and no "=" in the key, a key not starting with "[" (it would read as a section).
bool ini_names_writable(const QString& section, const QString& key);

// The text with key set to value: the old value replaced in place, or a key line added after the
// last non-blank line of the section, or the section added at the end behind one blank line.
// Every other character stays as it was. Line breaks in value become blanks (a value is one line).
// Names that are not writable leave the text unchanged.
QString ini_with_value(const QString& text, const QString& section, const QString& key,
                       const QString& value);

// A settings file as the module works on it. The text is the bytes after any byte-order mark,
// one Latin-1 character a byte, so that every byte the program does not write stays as it was.
// Values are in the file's encoding: the 8-bit Latin-1 set, or UTF-8 in a file that begins with
// a UTF-8 byte-order mark (which a rewrite keeps).
struct IniContent {
    bool exists = false;
    bool utf8 = false;
    QString text;
};

IniContent ini_content_from_bytes(const QByteArray& bytes);
QByteArray ini_content_bytes(const IniContent& content);

// Whether the file's encoding holds value exactly: every character in Latin-1, or any text
// that UTF-8 can carry (no lone surrogate).
bool ini_can_hold(const IniContent& content, const QString& value);
// A value as it stands in the text, and back. A UTF-8 value that is not valid UTF-8 reads as
// its bytes in Latin-1.
QString ini_encode_value(const IniContent& content, const QString& value);
QString ini_decode_value(const IniContent& content, const QString& stored);

}  // namespace dra
