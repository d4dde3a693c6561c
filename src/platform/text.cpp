#include "platform/text.h"

#include <QLocale>
#include <QRegularExpression>
#include <cmath>
#include <limits>

namespace dra {

namespace {

// The blanks around a number: space, tab, line feed, vertical tab, form feed, carriage return.
bool is_blank(QChar c) {
    const char16_t u = c.unicode();
    return u == u' ' || (u >= u'\t' && u <= u'\r');
}

bool is_digit(QChar c) {
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}

}  // namespace

std::optional<double> parse_number(const QString& text) {
    // Read by hand rather than by a regular expression: compiling one costs more than every
    // number start-up reads.
    const qsizetype n = text.size();
    qsizetype i = 0;
    const auto skip_blanks = [&] {
        while (i < n && is_blank(text[i])) ++i;
    };
    const auto skip_digits = [&] {
        const qsizetype from = i;
        while (i < n && is_digit(text[i])) ++i;
        return i - from;
    };
    skip_blanks();
    QString joined;
    if (i < n && (text[i] == u'+' || text[i] == u'-')) joined += text[i++];
    skip_blanks();
    const qsizetype mantissa = i;
    const qsizetype whole = skip_digits();
    qsizetype fraction = 0;
    const bool point = i < n && text[i] == u'.';
    if (point) {
        ++i;
        fraction = skip_digits();
    }
    if (whole == 0 && fraction == 0) return std::nullopt;
    if (i < n && (text[i] == u'e' || text[i] == u'E')) {
        const qsizetype mark = i++;
        if (i < n && (text[i] == u'+' || text[i] == u'-')) ++i;
        // An exponent without digits is no exponent, and the letter then ends nothing.
        if (skip_digits() == 0) i = mark;
    }
    joined += QStringView(text).mid(mantissa, i - mantissa);
    skip_blanks();
    if (i != n) return std::nullopt;
    bool ok = false;
    const double v = QLocale::c().toDouble(joined, &ok);
    if (!ok || !std::isfinite(v)) return std::nullopt;
    return v;
}

namespace {
template <typename T>
std::optional<T> round_even(double v) {
    if (!std::isfinite(v)) return std::nullopt;
    const double r = std::nearbyint(v);  // the default rounding mode rounds halves to even
    if (r < static_cast<double>(std::numeric_limits<T>::min()) ||
        r > static_cast<double>(std::numeric_limits<T>::max()))
        return std::nullopt;
    return static_cast<T>(r);
}
}  // namespace

std::optional<std::int16_t> to_int16(double v) {
    return round_even<std::int16_t>(v);
}
std::optional<std::int32_t> to_int32(double v) {
    return round_even<std::int32_t>(v);
}

double cdbl(const QString& text) {
    const auto v = parse_number(text);
    if (!v) throw RuntimeError("Type mismatch");
    return *v;
}

std::int16_t cint(double v) {
    const auto r = to_int16(v);
    if (!r) throw RuntimeError("Overflow");
    return *r;
}

std::int16_t cint(const QString& text) {
    return cint(cdbl(text));
}

std::int32_t clng(double v) {
    const auto r = to_int32(v);
    if (!r) throw RuntimeError("Overflow");
    return *r;
}

std::int32_t clng(const QString& text) {
    return clng(cdbl(text));
}

std::int16_t add16(std::int16_t a, std::int16_t b) {
    const int sum = int{a} + int{b};
    if (sum < std::numeric_limits<std::int16_t>::min() ||
        sum > std::numeric_limits<std::int16_t>::max())
        throw RuntimeError("Overflow");
    return static_cast<std::int16_t>(sum);
}

namespace {
QString shortest(double v, int digits) {
    if (v == 0) return QStringLiteral("0");
    QString s = QString::number(v, 'g', digits);
    // Qt writes exponents as e+16; the classic form is E+16.
    s.replace(QLatin1Char('e'), QLatin1Char('E'));
    return s;
}
}  // namespace

QString format_number(double v) {
    return shortest(v, 15);
}
QString format_single(float v) {
    return shortest(static_cast<double>(v), 7);
}

QString general_date(const QDateTime& t) {
    const QLocale loc = QLocale::system();
    QString date = loc.toString(t.date(), QLocale::ShortFormat);
    if (t.time() == QTime(0, 0)) return date;
    // The long time format of Qt carries the time zone; the general date shows none.
    static const QRegularExpression zone(QStringLiteral("\\s*t+"));
    QString fmt = loc.timeFormat(QLocale::LongFormat);
    fmt.remove(zone);
    return date + QLatin1Char(' ') + loc.toString(t.time(), fmt.trimmed());
}

}  // namespace dra
