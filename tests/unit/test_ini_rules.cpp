#include "config/ini_file.h"
#include "config/ini_text.h"

#include <gtest/gtest.h>
#include <QDir>
#include "support/file_bytes.h"

#include <QFile>
#include <QTemporaryDir>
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

}  // namespace
}  // namespace dra
