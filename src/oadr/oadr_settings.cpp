#include "oadr/oadr_settings.h"

#include "config/ini_file.h"

namespace dra {

namespace {

const QString kSection = QStringLiteral("OADR_INFO");

QString read(const IniFileModule& ini, const char* key) {
    return ini.fnc_Read_Ini(ini.Ini_File_Path, kSection, QString::fromLatin1(key));
}

QString s(const char* latin1) {
    return QString::fromLatin1(latin1);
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

Result<void> OadrSettings::save(IniFileModule& ini) const {
    return ini.write_keys(ini.Ini_File_Path, {{kSection, s("ENABLED"), enabled ? s("1") : s("0")},
                                              {kSection, s("VTN_URL"), vtn_url},
                                              {kSection, s("VEN_NAME"), ven_name},
                                              {kSection, s("VEN_ID"), ven_id},
                                              {kSection, s("REGISTRATION_ID"), registration_id},
                                              {kSection, s("POLL"), poll},
                                              {kSection, s("CERT"), cert},
                                              {kSection, s("KEY"), key},
                                              {kSection, s("CA"), ca}});
}

Result<void> OadrSettings::save_registration(IniFileModule& ini) const {
    return ini.write_keys(ini.Ini_File_Path, {{kSection, s("VEN_ID"), ven_id},
                                              {kSection, s("REGISTRATION_ID"), registration_id}});
}

bool OadrSettings::operator==(const OadrSettings& o) const {
    return enabled == o.enabled && vtn_url == o.vtn_url && ven_name == o.ven_name &&
           ven_id == o.ven_id && registration_id == o.registration_id && poll == o.poll &&
           cert == o.cert && key == o.key && ca == o.ca;
}

}  // namespace dra
