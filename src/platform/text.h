#pragma once

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <optional>
#include <stdexcept>

namespace dra {

// An unexpected failure inside a handler (a text that is no number, a 16-bit overflow). It never
// crosses a handler: each handler that guards itself catches it at its error label.
class RuntimeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A UTF-8 literal as text; the build allows no implicit conversion from char strings.
inline QString s(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// A decimal number with optional blanks around it, a sign, a fraction and an exponent.
std::optional<double> parse_number(const QString& text);
// Whole-number conversions: nearest integer, halves to the even neighbour; out of range is none.
std::optional<std::int16_t> to_int16(double v);
std::optional<std::int32_t> to_int32(double v);

// Throwing forms for handler code.
double cdbl(const QString& text);
std::int16_t cint(double v);
std::int16_t cint(const QString& text);
std::int32_t clng(double v);
std::int32_t clng(const QString& text);
// 16-bit arithmetic that fails on overflow.
std::int16_t add16(std::int16_t a, std::int16_t b);

// Shortest decimal text: up to 15 significant digits for a double, no trailing zeros (78.5, 78).
QString format_number(double v);
// Up to 7 significant digits, as a single-precision value is written.
QString format_single(float v);

// The system's general date: short date, a blank, long time; a time of midnight shows the date
// alone.
QString general_date(const QDateTime& t);

}  // namespace dra
