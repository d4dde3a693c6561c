#include "oadr/oadr_settings.h"

#include "config/ini_file.h"

namespace dra {

namespace {

const QString kSection = QStringLiteral("OADR_INFO");

QString read(const IniFileModule& ini, const char* key) {
    return ini.fnc_Read_Ini(ini.Ini_File_Path, kSection, QString::fromLatin1(key));
}

void write(IniFileModule& ini, const char* key, const QString& value) {
    ini.sub_Write_Ini(ini.Ini_File_Path, kSection, QString::fromLatin1(key), value);
}

}  // namespace

OadrSettings OadrSettings::load(const IniFileModule& ini) {
    OadrSettings s;
    s.enabled = read(ini, "ENABLED") == QLatin1String("1");
    s.vtn_url = read(ini, "VTN_URL");
    s.ven_name = read(ini, "VEN_NAME");
    s.ven_id = read(ini, "VEN_ID");
    s.registration_id = read(ini, "REGISTRATION_ID");
    s.poll = read(ini, "POLL");
    s.cert = read(ini, "CERT");
    s.key = read(ini, "KEY");
    s.ca = read(ini, "CA");
    return s;
}

void OadrSettings::save(IniFileModule& ini) const {
    write(ini, "ENABLED", enabled ? QStringLiteral("1") : QStringLiteral("0"));
    write(ini, "VTN_URL", vtn_url);
    write(ini, "VEN_NAME", ven_name);
    save_registration(ini);
    write(ini, "POLL", poll);
    write(ini, "CERT", cert);
    write(ini, "KEY", key);
    write(ini, "CA", ca);
}

void OadrSettings::save_registration(IniFileModule& ini) const {
    write(ini, "VEN_ID", ven_id);
    write(ini, "REGISTRATION_ID", registration_id);
}

bool OadrSettings::operator==(const OadrSettings& o) const {
    return enabled == o.enabled && vtn_url == o.vtn_url && ven_name == o.ven_name &&
           ven_id == o.ven_id && registration_id == o.registration_id && poll == o.poll &&
           cert == o.cert && key == o.key && ca == o.ca;
}

}  // namespace dra
