#include "platform/text.h"

#include <QLocale>
#include <QRegularExpression>
#include <cmath>
#include <limits>

namespace dra {

std::optional<double> parse_number(const QString& text) {
    static const QRegularExpression re(
        QStringLiteral(R"(^\s*([+-]?)\s*(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?\s*$)"));
    const auto m = re.match(text);
    if (!m.hasMatch()) return std::nullopt;
    const QString joined = m.captured(1) + m.captured(2) + m.captured(3);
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
