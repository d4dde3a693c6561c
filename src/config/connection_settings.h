#pragma once

#include <QString>

namespace dra {

class SetupForm;

// The six connection copies, written only by sub_Get_Configuration.
struct ConnectionSettings {
    QString Tstat_IPAddress, Tstat_UserName, Tstat_Password;
    QString Meter_IPAddress, Meter_UserName, Meter_Password;
};

// Copies the connection fields of the setup window, each text unchanged.
void sub_Get_Configuration(const SetupForm& setup, ConnectionSettings& out);

}  // namespace dra
