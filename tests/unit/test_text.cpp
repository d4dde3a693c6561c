#include "platform/text.h"

#include <gtest/gtest.h>
#include <QLocale>
#include <QRegularExpression>
#include <cmath>

namespace dra {
namespace {

struct NumberCase {
    const char* text;
    std::optional<double> value;
};

TEST(ParseNumber, AcceptsDecimalsWithSignFractionAndBlanks) {
    const NumberCase cases[] = {
        {"78", 78},
        {" 2.5 ", 2.5},
        {"-3", -3},
        {"+4.25", 4.25},
        {".5", 0.5},
        {"5.", 5},
        {"1e3", 1000},
        {"", std::nullopt},
        {"  ", std::nullopt},
        {"abc", std::nullopt},
        {"7a", std::nullopt},
        {"1,5", std::nullopt},
        {"--1", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_number(QString::fromLatin1(c.text)), c.value);
    }
}

// The grammar as a regular expression, read as the reader must read it: the oracle for the
// edges (blanks of every kind, lone signs, points and exponent letters, digits of other scripts).
std::optional<double> by_pattern(const QString& text) {
    static const QRegularExpression re(
        QStringLiteral(R"(^\s*([+-]?)\s*(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?\s*$)"));
    const auto m = re.match(text);
    if (!m.hasMatch()) return std::nullopt;
    bool ok = false;
    const double v = QLocale::c().toDouble(m.captured(1) + m.captured(2) + m.captured(3), &ok);
    if (!ok || !std::isfinite(v)) return std::nullopt;
    return v;
}

TEST(ParseNumber, ReadsTheEdgesAsTheGrammarDoes) {
    const char16_t* const cases[] = {
        u"\t7\r\n", u"\v8\f",   u"+ 5",     u"- .5",   u"+-5",    u"-",       u".",
        u"+.",      u"1.",      u"1.e5",    u"1e",     u"1E+",    u"1e-2",    u"1E+02",
        u"1e5e",    u"5 e3",    u"1.2.3",   u"00012",  u"0.000",  u"1e400",   u"-1e-400",
        u"12 34",   u"1\u00a0", u"\u00a01", u"\u0663", u"\uff11", u"1\u2003", u"e5",
        u"5\n\n",   u"\n",      u"9.99e+",  u"2.5E3 ", u"\x0e1",  u"1\x1c",   u"+0"};
    for (const char16_t* c : cases) {
        const QString text = QString::fromUtf16(c);
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(parse_number(text), by_pattern(text));
    }
    EXPECT_EQ(parse_number(QStringLiteral("\t7\r\n")), 7);
    EXPECT_EQ(parse_number(QStringLiteral("- .5")), -0.5);
    EXPECT_EQ(parse_number(QStringLiteral("1E+02")), 100);
    EXPECT_EQ(parse_number(QStringLiteral("1e")), std::nullopt);
    EXPECT_EQ(parse_number(QStringLiteral("1e400")), std::nullopt);
}

TEST(WholeNumbers, RoundHalvesToEvenAndOverflowOutside16Bits) {
    EXPECT_EQ(to_int16(2.5), 2);
    EXPECT_EQ(to_int16(3.5), 4);
    EXPECT_EQ(to_int16(-2.5), -2);
    EXPECT_EQ(to_int16(78.49), 78);
    EXPECT_EQ(to_int16(32767.4), 32767);
    EXPECT_EQ(to_int16(32767.5), std::nullopt);  // rounds to 32768
    EXPECT_EQ(to_int16(-32768.5), -32768);       // half to even stays in range
    EXPECT_EQ(to_int16(-32769), std::nullopt);
    EXPECT_EQ(to_int32(2147483647.0), 2147483647);
    EXPECT_EQ(to_int32(2147483648.0), std::nullopt);
    EXPECT_THROW(cint(QStringLiteral("40000")), RuntimeError);
    EXPECT_THROW(cint(QStringLiteral("x")), RuntimeError);
    EXPECT_THROW(add16(32767, 1), RuntimeError);
    EXPECT_EQ(add16(32766, 1), 32767);
}

TEST(FormatNumber, ShortestTextWithoutTrailingZeros) {
    EXPECT_EQ(format_number(78.5), QStringLiteral("78.5"));
    EXPECT_EQ(format_number(78), QStringLiteral("78"));
    EXPECT_EQ(format_number(-0.25), QStringLiteral("-0.25"));
    EXPECT_EQ(format_number(0), QStringLiteral("0"));
    EXPECT_EQ(format_single(75.5f), QStringLiteral("75.5"));
    EXPECT_EQ(format_single(72.0f), QStringLiteral("72"));
    EXPECT_EQ(format_single(0.1f), QStringLiteral("0.1"));  // not 0.100000001
}

TEST(GeneralDate, ShortDateBlankLongTimeWithoutZone) {
    const QDateTime t(QDate(2026, 7, 15), QTime(14, 5, 9));
    const QString s = general_date(t);
    const QLocale loc = QLocale::system();
    EXPECT_TRUE(s.startsWith(loc.toString(t.date(), QLocale::ShortFormat) + QLatin1Char(' ')))
        << s.toStdString();
    EXPECT_TRUE(s.contains(QStringLiteral("05"))) << s.toStdString();
    EXPECT_TRUE(s.contains(QStringLiteral("09"))) << s.toStdString();
    EXPECT_FALSE(s.contains(QStringLiteral("UTC"))) << s.toStdString();
    EXPECT_EQ(general_date(QDateTime(QDate(2026, 7, 15), QTime(0, 0))),
              loc.toString(QDate(2026, 7, 15), QLocale::ShortFormat));
}

}  // namespace
}  // namespace dra
