#include "thermostat/cool_setpoint.h"

#include "config/connection_settings.h"
#include "forms/setup_form.h"
#include "platform/message_boxes.h"
#include "platform/text.h"
#include "reporting/execute_wait.h"
#include "thermostat/oid_catalogue.h"
#include "thermostat/reply_decoder.h"
#include "thermostat/tstat_values.h"
#include "transport/http_transport.h"

namespace dra {

namespace {

const QString kCaption = QStringLiteral("Demand Response Application");
constexpr std::int16_t kCoolSetbackCode = decoder_code(TstatOid::CurrentCoolSetback);

}  // namespace

CoolSetpoint::CoolSetpoint(SetupForm& setup, HttpTransport& transport, ReplyDecoder& decoder,
                           const ConnectionSettings& connection, TstatValues& values,
                           ExecuteWait& wait, MessageBoxes& boxes)
    : m_setup(setup),
      m_transport(transport),
      m_decoder(decoder),
      m_connection(connection),
      m_values(values),
      m_wait(wait),
      m_boxes(boxes) {}

std::int16_t CoolSetpoint::fnc_Validate_Cool_Setpoint() {
    TextBox& box = m_setup.txt_Cooling_Setpoint;
    try {
        if (cdbl(box.text()) < 45) box.set_text(s("45"));
        if (cdbl(box.text()) > 95) box.set_text(s("95"));
        return cint(cdbl(box.text()) * 10);
    } catch (const RuntimeError&) {
        m_boxes.show(s("Error! Invalid Cooling Set Point: ") + box.text(), kCaption, MsgIcon::None);
        return 0;
    }
}

Result<void, CoolSetpointFailure> CoolSetpoint::fnc_Set_Cool_Setpoint(std::int16_t Setpoint) {
    ListBox& log = m_transport.run_log();
    try {
        const Result<HttpReply> written = m_transport.sub_Send_HTTP_Request(
            m_connection.Tstat_IPAddress, m_connection.Tstat_UserName, m_connection.Tstat_Password,
            tstat_write_path(TstatOid::CurrentCoolSetback, Setpoint));
        if (!written) return CoolSetpointFailure::WriteFailed;
        m_decoder.sub_Decode_Tstat_Reply(kCoolSetbackCode, written.value());
        m_wait(1);
        log.add_item(s("Confirming Cooling Setpoint"));
        const Result<HttpReply> read_back = m_transport.sub_Send_HTTP_Request(
            m_connection.Tstat_IPAddress, m_connection.Tstat_UserName, m_connection.Tstat_Password,
            tstat_read_path(TstatOid::CurrentCoolSetback));
        if (!read_back) return CoolSetpointFailure::ReadBackFailed;
        m_decoder.sub_Decode_Tstat_Reply(kCoolSetbackCode, read_back.value());
        if (Setpoint == m_values.Current_Cool_Setback) {
            log.add_item(s("New Cooling Setpoint - SUCCESS!"));
            return {};
        }
        log.add_item(s("Cooling Setpoint - ERROR: ") + s("Cooling Setpoint: ") +
                     QString::number(Setpoint) + s(" Orig: ") +
                     QString::number(m_values.Current_Cool_Setback));
        return CoolSetpointFailure::ReadBackDiffers;
    } catch (const RuntimeError&) {
        m_boxes.show(s("Error! In Setting Cooling Setpoint in Tstat"), kCaption, MsgIcon::None);
        return CoolSetpointFailure::Trapped;
    }
}

}  // namespace dra
