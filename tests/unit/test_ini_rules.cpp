#include "config/ini_file.h"
#include "config/ini_text.h"

#include <gtest/gtest.h>
#include <QDir>
#include "support/file_bytes.h"

#include <QFile>
#include <QTemporaryDir>

#include <cerrno>
#include "support/text_literal.h"

namespace dra {
namespace {

using dra::test::L;

struct LookupCase {
    const char* name;
    const char* text;
    const char* section;
    const char* key;
    const char* expected;  // nullptr: missing
};

const LookupCase kLookups[] = {
    {"plain", "[A]\r\nK=v\r\n", "A", "K", "v"},
    {"other letter case", "[vexa_info]\nip=1.2.3.4\n", "VEXA_INFO", "IP", "1.2.3.4"},
    {"blanks around names and value", "  [ A ]  \n  K  =   v w  \n", "A", "K", "v w"},
    {"tabs are blanks", "[A]\n\tK\t=\tv\t\n", "A", "K", "v"},
    {"empty value is present", "[A]\nK=\n", "A", "K", ""},
    {"quotes are part of the value", "[A]\nK=\"v\"\n", "A", "K", "\"v\""},
    {"second equals sign is in the value", "[A]\nK=a=b\n", "A", "K", "a=b"},
    {"first duplicate key wins", "[A]\nK=1\nK=2\n", "A", "K", "1"},
    {"first section of a name wins", "[A]\nX=1\n[A]\nK=2\n", "A", "K", nullptr},
    {"key of another section", "[A]\nK=1\n[B]\n", "B", "K", nullptr},
    {"key before any section", "K=1\n[A]\n", "A", "K", nullptr},
    {"missing section", "[A]\nK=1\n", "B", "K", nullptr},
    {"missing key", "[A]\nK=1\n", "A", "J", nullptr},
    {"no final line break", "[A]\nK=v", "A", "K", "v"},
    {"lone CR ending the text", "[A]\nK=v\r", "A", "K", "v"},
    {"text after ] ignored", "[A] ; note\nK=v\n", "A", "K", "v"},
    {"unclosed bracket is no section", "[A]\n[B\nK=v\n", "A", "K", "v"},
    {"latin-1 names fold case", "[\xc9T\xc9]\nCL\xc9=v\n", "\xe9t\xe9", "cl\xe9", "v"},
    {"empty key never matches", "[A]\n=v\n", "A", "", nullptr},
    {"empty section never matches", "[]\nK=v\n", "", "K", nullptr},
};

TEST(IniLookup, FindsValuesByTheReadingRules) {
    for (const auto& c : kLookups) {
        const QString got = ini_lookup(L(c.text), L(c.section), L(c.key));
        if (c.expected) {
            EXPECT_FALSE(got.isNull()) << c.name;
            EXPECT_EQ(got, L(c.expected)) << c.name;
        } else {
            EXPECT_TRUE(got.isNull()) << c.name << ": " << got.toStdString();
        }
    }
}

struct WriteCase {
    const char* name;
    const char* before;
    const char* section;
    const char* key;
    const char* value;
    const char* after;
};

const WriteCase kWrites[] = {
    {"new text uses CRLF", "", "A", "K", "v", "[A]\r\nK=v\r\n"},
    {"replace keeps spelling and blanks", "[a]\r\n  k =  old  ; x\r\n", "A", "K", "new",
     "[a]\r\n  k =  new\r\n"},
    {"replace empty value", "[A]\nK=\nJ=1\n", "A", "K", "v", "[A]\nK=v\nJ=1\n"},
    {"replace first duplicate only", "[A]\nK=1\nK=2\n", "A", "K", "9", "[A]\nK=9\nK=2\n"},
    {"append key after last line of its section", "[A]\nK=1\n\n[B]\nJ=2\n", "A", "N", "v",
     "[A]\nK=1\nN=v\n\n[B]\nJ=2\n"},
    {"append key to last section without final break", "[A]\nK=1", "A", "N", "v",
     "[A]\nK=1\nN=v\n"},
    {"append key after a lone CR ending the text", "[A]\nK=1\r", "A", "N", "v",
     "[A]\nK=1\r\nN=v\n"},
    {"append key to empty section", "[A]\n\n[B]\n", "A", "N", "v", "[A]\nN=v\n\n[B]\n"},
    {"append key after a comment line in the section", "[A]\nK=1\n; note\n", "A", "N", "v",
     "[A]\nK=1\n; note\nN=v\n"},
    {"append section behind a blank line", "[A]\r\nK=1\r\n", "B", "J", "2",
     "[A]\r\nK=1\r\n\r\n[B]\r\nJ=2\r\n"},
    {"append section after a lone CR ending the text", "[A]\r\nK=1\r", "B", "J", "2",
     "[A]\r\nK=1\r\n\r\n[B]\r\nJ=2\r\n"},
    {"append section keeps an existing blank line", "[A]\nK=1\n\n", "B", "J", "2",
     "[A]\nK=1\n\n[B]\nJ=2\n"},
    {"append section after text without final break", "[A]\nK=1", "B", "J", "2",
     "[A]\nK=1\n\n[B]\nJ=2\n"},
    {"section goes into the first of its name", "[A]\nK=1\n[B]\n[A]\nJ=2\n", "A", "J", "3",
     "[A]\nK=1\nJ=3\n[B]\n[A]\nJ=2\n"},
    {"line breaks in a value become blanks", "", "A", "K", "a\r\nb", "[A]\r\nK=a  b\r\n"},
    {"names are written trimmed", "", " A ", " K ", "v", "[A]\r\nK=v\r\n"},
    {"key with = is refused", "[A]\n", "A", "K=J", "v", "[A]\n"},
    {"section with ] is refused", "[A]\n", "A]", "K", "v", "[A]\n"},
    {"empty key is refused", "[A]\n", "A", " ", "v", "[A]\n"},
    {"key starting with [ is refused", "[A]\n", "A", "[K", "v", "[A]\n"},
};

TEST(IniWrite, ChangesOnlyTheKeyWritten) {
    for (const auto& c : kWrites) {
        const QString after = ini_with_value(L(c.before), L(c.section), L(c.key), L(c.value));
        EXPECT_EQ(after, L(c.after)) << c.name;
        // What was written reads back (a refused write changes nothing).
        if (after != L(c.before)) {
            const QString one_line = L(c.value).replace(L("\r\n"), L("  "));
            EXPECT_EQ(ini_lookup(after, L(c.section), L(c.key)), one_line) << c.name;
        }
    }
}

TEST(IniWrite, LeavesUnknownSectionsKeysAndOddLinesAlone) {
    const QString before =
        L("; made by hand\r\n"
          "[ROVO_INFO]\r\nORIG_FAN_MODE=2\r\n"
          "[TSTAT_INFO]\r\nIP=10.0.0.9\r\nMY_OWN_KEY = keep me \r\njunk line\r\nPERIOD=5\r\n"
          "[EXTRA]\r\nZ=\xff\xfe\x01\r\n");
    QString text = before;
    text = ini_with_value(text, L("TSTAT_INFO"), L("PERIOD"), L("7"));
    text = ini_with_value(text, L("TSTAT_INFO"), L("IP"), L("10.0.0.10"));
    EXPECT_EQ(text, QString(before)
                        .replace(L("PERIOD=5"), L("PERIOD=7"))
                        .replace(L("IP=10.0.0.9"), L("IP=10.0.0.10")));
}

class IniFileModuleTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    IniFileModule ini{dir.path()};
    QString file() const { return dir.filePath(L("s.ini")); }
    void put(const QByteArray& content) const { ASSERT_TRUE(test::write_bytes(file(), content)); }
    QByteArray bytes() const { return test::read_bytes(file()); }
};

TEST_F(IniFileModuleTest, AppPathEndsInExactlyOneSeparator) {
    EXPECT_EQ(IniFileModule(L("/opt/dr")).fnc_App_Path(), L("/opt/dr/"));
    EXPECT_EQ(IniFileModule(L("/opt/dr/")).fnc_App_Path(), L("/opt/dr/"));
    EXPECT_EQ(IniFileModule(L("/")).fnc_App_Path(), L("/"));
}

TEST_F(IniFileModuleTest, InitMakesTheIniFolder) {
    ini.sub_Init_Ini_Path();
    EXPECT_EQ(ini.Ini_File_Path, dir.path() + L("/ini/ini_VEXA.txt"));
    EXPECT_TRUE(QFileInfo(dir.path() + L("/ini")).isDir());
}

TEST_F(IniFileModuleTest, InitLeavesThePathEmptyWhenTheFolderCannotBeMade) {
    put("a file where the folder should be");
    IniFileModule blocked(file());
    blocked.sub_Init_Ini_Path();
    EXPECT_TRUE(blocked.Ini_File_Path.isEmpty());
    EXPECT_FALSE(IniFileModule::fnc_Make_Dir_Path(file() + L("/sub/")));
    EXPECT_FALSE(IniFileModule::fnc_Make_Dir_Path(QString()));
    EXPECT_TRUE(IniFileModule::fnc_Make_Dir_Path(dir.path() + L("/a/b/c/")));
    EXPECT_TRUE(QFileInfo(dir.path() + L("/a/b/c")).isDir());
}

TEST_F(IniFileModuleTest, ReadCutsAValueTo249CharactersThenTrims) {
    const QByteArray long_value = QByteArray(248, 'x') + "  " + QByteArray(50, 'y');
    put("[A]\r\nK=" + long_value + "\r\nL=" + QByteArray(300, 'z') + "\r\n");
    EXPECT_EQ(ini.fnc_Read_Ini(file(), L("A"), L("K")), QString(248, QLatin1Char('x')));
    EXPECT_EQ(ini.fnc_Read_Ini(file(), L("a"), L("l")), QString(249, QLatin1Char('z')));
}

TEST_F(IniFileModuleTest, AnythingMissingReadsEmpty) {
    EXPECT_EQ(ini.fnc_Read_Ini(file(), L("A"), L("K")), QString());  // no file
    put("[A]\nK=v\n");
    EXPECT_EQ(ini.fnc_Read_Ini(QString(), L("A"), L("K")), QString());
    EXPECT_EQ(ini.fnc_Read_Ini(dir.path(), L("A"), L("K")), QString());  // a folder
    EXPECT_EQ(ini.fnc_Read_Ini(file(), L("A"), L("K")), L("v"));
}

TEST_F(IniFileModuleTest, BytesRoundTripAsLatin1AndLineBreaksStay) {
    const QByteArray before = "[A]\n\xe9t\xe9=\xff\x80\n[B]\nK=1\n";
    put(before);
    EXPECT_EQ(ini.fnc_Read_Ini(file(), L("A"), QString::fromLatin1("\xc9T\xc9")),
              QString::fromLatin1("\xff\x80"));
    ini.sub_Write_Ini(file(), L("B"), L("K"), QString::fromLatin1("\xe0"));
    EXPECT_EQ(bytes(), QByteArray("[A]\n\xe9t\xe9=\xff\x80\n[B]\nK=\xe0\n"));
}

TEST_F(IniFileModuleTest, EmptyFileNameWritesNothing) {
    ini.sub_Write_Ini(QString(), L("A"), L("K"), L("v"));
    EXPECT_TRUE(QDir(dir.path())
                    .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                    .isEmpty());
}

TEST_F(IniFileModuleTest, WriteIntoAMissingFolderFailsQuietly) {
    const QString path = dir.path() + L("/nope/s.ini");
    ini.sub_Write_Ini(path, L("A"), L("K"), L("v"));
    EXPECT_FALSE(QFileInfo::exists(path));
}

// How the bytes of a file become the text the rules work on, and values go in and out of it.
TEST(IniContent, AByteOrderMarkIsSetAsideAndMakesValuesUtf8) {
    const struct {
        const char* bytes;
        bool utf8;
        const char* text;  // the text after any mark, as Latin-1 bytes
    } cases[] = {
        {"\xef\xbb\xbf[A]\r\nK=v\r\n", true, "[A]\r\nK=v\r\n"},
        {"[A]\r\nK=v\r\n", false, "[A]\r\nK=v\r\n"},
        {"\xef\xbb\xbf", true, ""},
        {"\xef\xbb[A]\n", false, "\xef\xbb[A]\n"},              // half a mark is text
        {"\n\xef\xbb\xbf[A]\n", false, "\n\xef\xbb\xbf[A]\n"},  // only a leading one counts
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        const IniContent content = ini_content_from_bytes(QByteArray(c.bytes));
        EXPECT_TRUE(content.exists);
        EXPECT_EQ(content.utf8, c.utf8);
        EXPECT_EQ(content.text, QString::fromLatin1(c.text));
        EXPECT_EQ(ini_content_bytes(content), QByteArray(c.bytes));
    }
    // The first section is found behind the mark.
    EXPECT_EQ(ini_lookup(ini_content_from_bytes("\xef\xbb\xbf[A]\r\nK=v\r\n").text, L("A"), L("K")),
              L("v"));
}

TEST(IniContent, AValueIsStoredOnlyWhenTheEncodingHoldsItExactly) {
    const IniContent latin1 = ini_content_from_bytes("[A]\n");
    const IniContent utf8 = ini_content_from_bytes("\xef\xbb\xbf[A]\n");
    const struct {
        QString value;
        bool in_latin1, in_utf8;
    } cases[] = {
        {L("admin"), true, true},
        {L("\xc3\xa9t\xc3\xa9 \xc3\xbf"), true, true},  // é, ÿ: Latin-1 has them
        {L("admin\xe2\x82\xac"), false, true},          // €
        {L("\xf0\x9f\x98\x80"), false, true},           // beyond the 16-bit plane
        {QString(QChar(0xd800)), false, false},         // half a surrogate pair
        {QString(), true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.toStdString());
        EXPECT_EQ(ini_can_hold(latin1, c.value), c.in_latin1);
        EXPECT_EQ(ini_can_hold(utf8, c.value), c.in_utf8);
        if (c.in_latin1) {
            EXPECT_EQ(ini_encode_value(latin1, c.value).toLatin1(), c.value.toLatin1());
            EXPECT_EQ(ini_decode_value(latin1, ini_encode_value(latin1, c.value)), c.value);
        }
        if (c.in_utf8) {
            EXPECT_EQ(ini_encode_value(utf8, c.value).toLatin1(), c.value.toUtf8());
            EXPECT_EQ(ini_decode_value(utf8, ini_encode_value(utf8, c.value)), c.value);
        }
    }
    // Bytes that are no UTF-8 read as they are.
    EXPECT_EQ(ini_decode_value(utf8, QString::fromLatin1("\xe9t\xe9")),
              QString::fromLatin1("\xe9t\xe9"));
}

TEST_F(IniFileModuleTest, AUtf8FileReadsValuesAsUtf8AndCutsWholeCharacters) {
    // 248 letters and one character of two UTF-16 units: the cut may not halve it.
    const QByteArray value = QByteArray(248, 'a') + "\xf0\x9f\x98\x80" + "zz";
    put("\xef\xbb\xbf[A]\r\nK=" + value + "\r\nU=\xe2\x82\xac\r\n");
    EXPECT_EQ(ini.fnc_Read_Ini(file(), L("A"), L("U")), L("\xe2\x82\xac"));
    EXPECT_EQ(ini.fnc_Read_Ini(file(), L("A"), L("K")), QString(248, QLatin1Char('a')));
    ASSERT_TRUE(ini.write_keys(file(), {{L("A"), L("U"), L("\xc3\xa9")}}).ok());
    EXPECT_EQ(bytes(), "\xef\xbb\xbf[A]\r\nK=" + value + "\r\nU=\xc3\xa9\r\n");
}

TEST_F(IniFileModuleTest, AOneKeyWriteOfAValueTheFileCannotHoldChangesNothing) {
    put("[A]\r\nK=v\r\n");
    ini.sub_Write_Ini(file(), L("A"), L("K"), L("admin\xe2\x82\xac"));
    EXPECT_EQ(bytes(), QByteArray("[A]\r\nK=v\r\n"));
    ASSERT_FALSE(ini.last_write().ok());
    EXPECT_EQ(ini.last_write().error().code, EILSEQ);
    // A batch with one such value writes none of the others either.
    const Result<void> r =
        ini.write_keys(file(), {{L("A"), L("J"), L("1")}, {L("A"), L("K"), L("\xe2\x82\xac")}});
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(bytes(), QByteArray("[A]\r\nK=v\r\n"));
}

// Each line is looked at on its own: a search for "=" or "]" that ran on past the line's end
// made a read of a file of many such lines take hours at the size cap.
TEST_F(IniFileModuleTest, AFileOfManyLinesWithoutEqualsSignsOrClosingBracketsReads) {
    for (const char* line : {"a\n", "[a\n"}) {
        SCOPED_TRACE(line);
        const QByteArray tail = "[A]\nK=v\n";
        const qsizetype n = (IniFileModule::kMaxFileSize - tail.size()) / qstrlen(line);
        put(QByteArray(line).repeated(n) + tail);
        EXPECT_EQ(ini.fnc_Read_Ini(file(), L("A"), L("K")), L("v"));
        ASSERT_TRUE(ini.write_keys(file(), {{L("A"), L("K"), L("w")}}).ok());
        EXPECT_TRUE(bytes().endsWith("[A]\nK=w\n"));
    }
}

}  // namespace
}  // namespace dra
