#include "config/ini_text.h"

#include <QStringDecoder>
#include <QStringView>

namespace dra {

namespace {

bool is_blank(QChar c) {
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

struct Span {
    qsizetype begin = 0, end = 0;
};

Span trim(const QChar* text, Span s) {
    while (s.begin < s.end && is_blank(text[s.begin])) ++s.begin;
    while (s.end > s.begin && is_blank(text[s.end - 1])) --s.end;
    return s;
}

Span trim(const QString& text, Span s) {
    return trim(text.constData(), s);
}

enum class Kind { Blank, Section, Key, Other };

struct Line {
    qsizetype begin = 0, content_end = 0, end = 0;  // content excludes the line break
    Kind kind = Kind::Blank;
    Span name, value;
};

// Reads the lines of an INI text one at a time.
class LineReader {
public:
    explicit LineReader(const QString& text) : m_text(text), m_data(text.constData()) {}

    // keys: whether key lines are wanted; when not, a line that is no section is Other.
    bool next(Line& line, bool keys) {
        if (m_pos >= m_text.size()) return false;
        line = Line{};
        line.begin = m_pos;
        const qsizetype nl = m_text.indexOf(QLatin1Char('\n'), m_pos);
        line.end = nl < 0 ? m_text.size() : nl + 1;
        line.content_end = nl < 0 ? m_text.size() : nl;
        // Neither the "\r" of "\r\n" nor one that ends the text is part of the content.
        if (line.content_end > line.begin && m_data[line.content_end - 1] == QLatin1Char('\r'))
            --line.content_end;
        m_pos = line.end;
        classify(line, keys);
        return true;
    }

    bool named(const Line& line, const QString& name) const {
        return QStringView(m_data + line.name.begin, line.name.end - line.name.begin)
                   .compare(name, Qt::CaseInsensitive) == 0;
    }

private:
    // The first c in the span, or -1; never a search past it, which would make a read of a
    // file of many lines quadratic.
    qsizetype index_in(Span span, QLatin1Char c) const {
        const qsizetype at = QStringView(m_data + span.begin, span.end - span.begin).indexOf(c);
        return at < 0 ? -1 : span.begin + at;
    }

    void classify(Line& line, bool keys) const {
        const Span content = trim(m_data, {line.begin, line.content_end});
        if (content.begin == content.end) return;
        if (m_data[content.begin] == QLatin1Char('[')) {
            const qsizetype close = index_in(content, QLatin1Char(']'));
            if (close >= 0) {
                line.kind = Kind::Section;
                line.name = trim(m_data, {content.begin + 1, close});
                return;
            }
        } else if (keys) {
            const qsizetype eq = index_in(content, QLatin1Char('='));
            if (eq >= 0) {
                line.kind = Kind::Key;
                line.name = trim(m_data, {content.begin, eq});
                line.value = trim(m_data, {eq + 1, line.content_end});
                return;
            }
        }
        line.kind = Kind::Other;
    }

    const QString& m_text;
    const QChar* m_data;
    qsizetype m_pos = 0;
};

// Where a key stands in a text: its line, or the end of the section it belongs in.
struct Place {
    bool section_found = false, key_found = false;
    Line key;              // when key_found
    Line last_in_section;  // the last non-blank line of the section, header included
};

Place find(const QString& text, const QString& section, const QString& key) {
    Place place;
    LineReader reader(text);
    Line line;
    bool inside = false;
    // Outside the section only section lines matter: key lines there are not parsed.
    while (reader.next(line, inside)) {
        if (line.kind == Kind::Section) {
            if (inside) break;  // the end of the first section of that name
            inside = reader.named(line, section);
            if (inside) {
                place.section_found = true;
                place.last_in_section = line;
            }
            continue;
        }
        if (!inside || line.kind == Kind::Blank) continue;
        place.last_in_section = line;
        if (line.kind == Kind::Key && reader.named(line, key)) {
            place.key_found = true;
            place.key = line;
            break;
        }
    }
    return place;
}

QString line_break_of(const QString& text) {
    const qsizetype nl = text.indexOf(QLatin1Char('\n'));
    if (nl > 0 && text[nl - 1] == QLatin1Char('\r')) return QStringLiteral("\r\n");
    if (nl >= 0) return QStringLiteral("\n");
    return QStringLiteral("\r\n");
}

// What completes the line that ends at end: nothing after a "\n", the "\n" after a lone "\r".
QString line_end_for(const QString& text, qsizetype end, const QString& eol) {
    if (end > 0 && text[end - 1] == QLatin1Char('\n')) return QString();
    if (end > 0 && text[end - 1] == QLatin1Char('\r')) return QStringLiteral("\n");
    return eol;
}

// Whether a text that ends in a line break ends in a blank line.
bool ends_in_blank_line(const QString& t) {
    qsizetype i = t.size() - 2;
    while (i >= 0 && (is_blank(t[i]) || t[i] == QLatin1Char('\r'))) --i;
    return i < 0 || t[i] == QLatin1Char('\n');
}

bool has_line_break(const QString& s) {
    return s.contains(QLatin1Char('\n')) || s.contains(QLatin1Char('\r'));
}

}  // namespace

QString ini_trim(const QString& text) {
    const Span s = trim(text, {0, text.size()});
    return text.mid(s.begin, s.end - s.begin);
}

QString ini_lookup(const QString& text, const QString& section, const QString& key) {
    const QString s = ini_trim(section), k = ini_trim(key);
    if (s.isEmpty() || k.isEmpty()) return QString();
    const Place place = find(text, s, k);
    if (!place.key_found) return QString();
    const Span v = place.key.value;
    QString value = text.mid(v.begin, v.end - v.begin);
    if (value.isNull()) value = QLatin1String("");
    return value;
}

bool ini_names_writable(const QString& section, const QString& key) {
    const QString s = ini_trim(section), k = ini_trim(key);
    return !s.isEmpty() && !k.isEmpty() && !has_line_break(s) && !has_line_break(k) &&
           !s.contains(QLatin1Char(']')) && !k.contains(QLatin1Char('=')) &&
           !k.startsWith(QLatin1Char('['));
}

QString ini_with_value(const QString& text, const QString& section, const QString& key,
                       const QString& value) {
    if (!ini_names_writable(section, key)) return text;
    const QString s = ini_trim(section), k = ini_trim(key);
    QString v = value;
    v.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    const QString eol = line_break_of(text);
    const Place place = find(text, s, k);

    if (place.key_found) {
        const Span old = place.key.value;
        QString out = text;
        out.replace(old.begin, old.end - old.begin, v);
        return out;
    }
    const QString key_line = k + QLatin1Char('=') + v + eol;
    if (place.section_found) {
        const Line& last = place.last_in_section;
        // The section's last line may end the file without a line break.
        QString out = text;
        out.insert(last.end, line_end_for(text, last.end, eol) + key_line);
        return out;
    }
    QString out = text;
    if (!out.isEmpty()) {
        out += line_end_for(out, out.size(), eol);
        // One blank line between the last section and the new one.
        if (!ends_in_blank_line(out)) out += eol;
    }
    out += QLatin1Char('[') + s + QLatin1Char(']') + eol + key_line;
    return out;
}

namespace {
const QByteArray kUtf8Mark("\xef\xbb\xbf");
}  // namespace

IniContent ini_content_from_bytes(const QByteArray& bytes) {
    IniContent c;
    c.exists = true;
    c.utf8 = bytes.startsWith(kUtf8Mark);
    c.text = QString::fromLatin1(c.utf8 ? bytes.mid(kUtf8Mark.size()) : bytes);
    return c;
}

QByteArray ini_content_bytes(const IniContent& content) {
    const QByteArray body = content.text.toLatin1();
    return content.utf8 ? kUtf8Mark + body : body;
}

bool ini_can_hold(const IniContent& content, const QString& value) {
    if (content.utf8) return QString::fromUtf8(value.toUtf8()) == value;
    for (const QChar c : value)
        if (c.unicode() > 0xff) return false;
    return true;
}

QString ini_encode_value(const IniContent& content, const QString& value) {
    return content.utf8 ? QString::fromLatin1(value.toUtf8()) : value;
}

QString ini_decode_value(const IniContent& content, const QString& stored) {
    if (!content.utf8) return stored;
    const QByteArray bytes = stored.toLatin1();
    QStringDecoder decode(QStringDecoder::Utf8);
    const QString text = decode(bytes);
    return decode.hasError() ? stored : text;
}

}  // namespace dra
