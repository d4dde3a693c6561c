// OADR_INFO on a real file: read back as written, the other sections' bytes untouched.

#include "config/ini_file.h"
#include "oadr/oadr_settings.h"
#include "support/text_literal.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QTemporaryDir>

namespace dra::test {
namespace {

TEST(OadrSettings, RoundTripLeavesTheOtherSectionsAsTheyWere) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    IniFileModule ini(dir.path());
    ini.sub_Init_Ini_Path();
    const QByteArray before =
        "[TSTAT_INFO]\r\nIP=10.0.0.2\r\n; a comment\r\nUNKNOWN=keep me\r\n"
        "[oadr_info]\r\nenabled=0\r\nEXTRA=stays\r\n[DOMAIN_INFO]\r\nDOMAIN=x\r\n";
    {
        QFile f(ini.Ini_File_Path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(before);
    }
    EXPECT_FALSE(OadrSettings::load(ini).enabled);

    OadrSettings s;
    s.enabled = true;
    s.vtn_url = L("https://vtn.example:8443/OpenADR2/Simple/2.0b");
    s.ven_name = L("hall");
    s.ven_id = L("VEN-9");
    s.registration_id = L("REG-9");
    s.poll = L("30");
    s.cert = L("/etc/ven/cert.pem");
    s.key = L("/etc/ven/key.pem");
    s.ca = L("/etc/ven/ca.pem");
    ASSERT_TRUE(s.save(ini).ok());
    EXPECT_EQ(OadrSettings::load(ini), s);

    QFile f(ini.Ini_File_Path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray after = f.readAll();
    EXPECT_TRUE(
        after.startsWith("[TSTAT_INFO]\r\nIP=10.0.0.2\r\n; a comment\r\nUNKNOWN=keep me\r\n"));
    EXPECT_TRUE(after.contains("EXTRA=stays\r\n"));
    EXPECT_TRUE(after.contains("[DOMAIN_INFO]\r\nDOMAIN=x\r\n"));
    EXPECT_EQ(after.count("[oadr_info]"), 1);  // the section found whatever its case
    EXPECT_FALSE(after.contains("[OADR_INFO]"));
}

}  // namespace
}  // namespace dra::test
