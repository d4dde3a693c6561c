#include "dr/dr_controller.h"

#include "config/connection_settings.h"
#include "config/ini_file.h"
#include "forms/main_form.h"
#include "platform/event_loop.h"
#include "platform/text.h"
#include "reporting/execute_wait.h"
#include "thermostat/reply_decoder.h"
#include "thermostat/tstat_values.h"
#include "transport/http_transport.h"

#include <limits>

namespace dra {

DrController::DrController(DrDeps deps) : d(std::move(deps)) {}

DrController::~DrController() = default;

void DrController::Timer_DR_Countdown_Timer() {
    // An event that is never due again keeps the timer running: hold at the bottom instead of
    // wrapping round to a positive count that would look like a fresh phase.
    if (state.DR_Countdown > std::numeric_limits<std::int16_t>::min()) --state.DR_Countdown;
}

void DrController::sub_Request_DR_Abort(DrAbortCause cause) {
    if (!state.DR_Active) {
        // Precooling ahead of an event is the event's first step: the next cycle puts the
        // original back.
        if (!m_precool.active || m_precool.abort) return;
        m_precool.abort = true;
        d.main.txt_Automation.set_text(
            QStringLiteral("Status: Abort DR request received! Please Wait..."));
        notify([&](DrObserver& o) { o.abort_requested(cause, d.values.Inside_Temperature); });
        return;
    }
    state.DR_Countdown = -1;
    if (!state.Abort_Requested) m_abort_cause = cause;
    state.Abort_Requested = true;
    d.main.txt_Automation.set_text(
        QStringLiteral("Status: Abort DR request received! Please Wait..."));
    notify([&](DrObserver& o) { o.abort_requested(cause, d.values.Inside_Temperature); });
}

Result<HttpReply> DrController::tstat_request(const QString& path) {
    return d.transport.sub_Send_HTTP_Request(d.connection.Tstat_IPAddress,
                                             d.connection.Tstat_UserName,
                                             d.connection.Tstat_Password, path);
}

bool DrController::tstat_read(TstatOid value, bool pause_after, std::int16_t period) {
    const std::int16_t code = decoder_code(value);
    const Result<HttpReply> reply = tstat_request(tstat_read_path(value, period));
    if (!reply) {
        m_report.failed_reads.push_back(value);
        return false;
    }
    d.decoder.sub_Decode_Tstat_Reply(code, reply.value());
    if (pause_after) pause();
    return true;
}

void DrController::pause() {
    d.wait(1);
}

void DrController::log(const QString& line) {
    d.main.List1.add_item(line);
}

Result<void> DrController::write_record(const char* key, const QString& value) {
    d.ini.sub_Write_Ini(d.ini.Ini_File_Path, QStringLiteral("ROVO_INFO"), QString::fromLatin1(key),
                        value);
    if (d.ini.last_write()) return {};
    return fail(QString::fromLatin1(key) + QStringLiteral(" (") +
                    d.ini.last_write().error().reason + QLatin1Char(')'),
                d.ini.last_write().error().code);
}

bool DrController::saved(const Result<void>& written) {
    if (written) return true;
    log(QStringLiteral("ERROR! DR record not saved: ") + written.error().reason);
    return false;
}

void DrController::refuse_not_saved(const Error& error) {
    d.main.txt_Automation.set_text(QStringLiteral("Status: DR not engaged! Record not saved: ") +
                                   error.reason);
}

QString DrController::now_text() const {
    return general_date(d.loop.now());
}

}  // namespace dra
