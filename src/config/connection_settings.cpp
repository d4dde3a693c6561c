#include "config/connection_settings.h"

#include "forms/setup_form.h"

namespace dra {

void sub_Get_Configuration(const SetupForm& setup, ConnectionSettings& out) {
    out.Tstat_IPAddress = setup.txt_Tstat_IPAddress.text();
    out.Tstat_UserName = setup.txt_Tstat_UserName.text();
    out.Tstat_Password = setup.txt_Tstat_Password.text();
    out.Meter_IPAddress = setup.txt_VEXA_IPAddress.text();
    out.Meter_UserName = setup.txt_VEXA_UserName.text();
    out.Meter_Password = setup.txt_VEXA_Password.text();
}

}  // namespace dra
