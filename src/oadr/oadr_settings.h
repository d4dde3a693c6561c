#pragma once

#include "platform/result.h"

#include <QString>

namespace dra {

class IniFileModule;

// The OADR_INFO section. POLL empty: the VTN's requested frequency.
struct OadrSettings {
    bool enabled = false;
    QString vtn_url;
    QString ven_name;
    QString ven_id;
    QString registration_id;
    QString poll;
    QString cert;
    QString key;
    QString ca;

    static OadrSettings load(const IniFileModule& ini);
    // Writes every key of the section in one replace of the file; other sections keep their
    // bytes, and a crash leaves all old or all new.
    Result<void> save(IniFileModule& ini) const;
    // Only the two values the VEN keeps after registering.
    Result<void> save_registration(IniFileModule& ini) const;

    bool operator==(const OadrSettings& o) const;
    bool operator!=(const OadrSettings& o) const { return !(*this == o); }
};

}  // namespace dra
