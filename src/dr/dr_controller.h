#pragma once

#include "dr/dr_event_state.h"
#include "dr/dr_observer.h"
#include "dr/event_marker.h"
#include "dr/pre_dr_refusal.h"
#include "thermostat/oid_catalogue.h"
#include "transport/http_transport.h"

#include <QDateTime>
#include <QString>
#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace dra {

class MainForm;
class SetupForm;
class EventLoop;
class IniFileModule;
class HttpTransport;
class ReplyDecoder;
class CoolSetpoint;
class PanelLock;
class MeterReader;
class DomainSignal;
class AlertQueue;
class TrayIcon;
class ExecuteWait;
class MessageBoxes;
struct ConnectionSettings;
struct TstatValues;

struct DrDeps {
    MainForm& main;
    SetupForm& setup;
    EventLoop& loop;
    IniFileModule& ini;
    const ConnectionSettings& connection;
    std::function<void()> get_configuration;  // sub_Get_Configuration
    HttpTransport& transport;
    ReplyDecoder& decoder;
    TstatValues& values;
    CoolSetpoint& setpoint;
    PanelLock& lock;
    MeterReader& meter;
    DomainSignal& domain;
    AlertQueue& alerts;
    TrayIcon& tray;
    ExecuteWait& wait;
    MessageBoxes& boxes;
};

// The access cycle and the DR event: decision, pre-DR setup, engagement, countdown, abort,
// restore, uptime and completion. It wires no handler itself: the composition root
// (Program::Impl) makes cmd_Access_TSTAT and the poll run the access cycle and
// Timer_DR_Countdown tick the countdown.
class DrController {
public:
    explicit DrController(DrDeps deps);
    ~DrController();
    DrController(const DrController&) = delete;
    DrController& operator=(const DrController&) = delete;

    // The click handler of cmd_Access_TSTAT: one access cycle.
    void cmd_Access_TSTAT_Click();
    // The user's abort unless a cause is given (the bypass temperature, an outside signal).
    void sub_Request_DR_Abort(DrAbortCause cause = DrAbortCause::User);
    void Timer_DR_Countdown_Timer();

    // The mode found, or why the event cannot start. A refusal that comes after the fan was set
    // on (the setpoint unknown, a record not saved) puts the fan back first.
    PreDrResult fnc_Pre_DR_Setup();
    // The refusal's box.
    void sub_Show_Pre_DR_Error(PreDrRefusal refusal);

    DR_Event_State state;
    bool Access_Cycle_Busy = false;

    // An outside DR signal (OpenADR): while it answers true the event is due exactly as on the
    // domain's yes. Unset, nothing changes.
    std::function<bool()> external_dr_signal;
    // A call by a remote command (MQTT): while it answers a number of minutes the event is due
    // as on the domain's yes, and its curtailment lasts that long. Unset, nothing changes.
    std::function<std::optional<std::int16_t>()> remote_dr_call;
    // The start of the next event known ahead that is to call DR (OpenADR): with precooling set
    // in [COMFORT], the cooling setpoint goes down that many minutes before it. Unset, or
    // answering none, nothing precools.
    std::function<std::optional<QDateTime>()> upcoming_event_start;
    // The cooling setpoint is held below its original ahead of an event.
    bool precooling() const { return m_precool.active; }
    // The mark of an event that may have left the thermostat changed (dr/event_marker.h).
    EventMarker& marker() { return m_marker; }
    // Finishes an event cut short, outside the access cycle: reads the fan mode, reverts what
    // the mark covers with the normal restore's commands and read-back, writes the POST keys
    // and DR_END_TIME and clears the mark. False, with the mark kept, when the thermostat did
    // not answer or refused.
    bool restore_unfinished(std::int16_t orig_setback, std::int16_t orig_fan);
    void report_recovered(DrRecovery how, const QString& event_start);
    // While set and unfinished, every access cycle tries to finish it in place of the DR step.
    void set_prerequisite(DrPrerequisite* p) { m_prerequisite = p; }

    // Observers are told of each milestone; the composition root adds them. Not owned.
    void add_observer(DrObserver* observer) { m_observers.push_back(observer); }
    // The same, told just before `next` (a probe that times or watches that observer).
    void add_observer_before(DrObserver* observer, const DrObserver* next) {
        m_observers.insert(std::find(m_observers.begin(), m_observers.end(), next), observer);
    }
    // Whether the hold after an occupant override keeps new events from engaging now.
    bool holding_off() const;

private:
    // The body of the cycle; throws RuntimeError at an unexpected failure.
    void run_access_cycle();
    void read_meter();
    void ask_domain();
    void set_hvac_mode();
    void set_fan_mode();
    void read_period();
    // False when the event was not due in this cycle (nothing of it ran).
    bool dr_step();
    // A pre-DR refusal: its box and the observers.
    void refuse(PreDrRefusal refusal);

    void engage();
    void running_step();
    // The inside temperature against the bypass temperature; true (after the abort request)
    // when it is reached.
    bool check_bypass();
    // A cycle in which the raised setpoint holds but the event is not due: only the bypass.
    void held_step();
    // A refusal after the pre-DR setup set the fan on: the fan goes back to its original mode
    // and the mark is cleared. When the command fails, the mark stays and every cycle tries
    // again before its DR step (false until it is back).
    bool put_fan_back();
    // In every cycle of an engaged event (curtailment and uptime): the cooling setpoint and the
    // HVAC mode read, and with the fan mode this cycle read, compared with what the event set
    // or found. True when the occupant changed one: the event has then ended, its fan back
    // where the occupant left it alone.
    bool check_override();
    // The DR status line after an override: when DR may engage again.
    QString hold_off_text() const;
    // A due event that the hold after an override keeps from engaging; true while it holds.
    bool held_off();

    // A record write that failed gets a run-log line with its reason; the DR status line
    // names it when it refuses the event.
    bool saved(const Result<void>& written);
    void refuse_not_saved(const Error& error);
    void restore();
    // The event's end; with overridden (what the occupant changed) in place of its completion.
    void complete(const QString& overridden = {});
    void sub_Reset_DR_Flags();
    // The restore's commands: the setpoint (when asked) with read-back, then the fan mode
    // against Current_Fan_Mode (when asked). False at the first that fails.
    bool revert_thermostat(std::int16_t orig_setback, bool setpoint, std::int16_t orig_fan,
                           bool fan);

    // One thermostat request with the connection copies: its reply, or why there is none.
    Result<HttpReply> tstat_request(const QString& path);
    // A read of one value of the OID table: on success decode its reply with the value's code
    // and, when asked, pause one second. The period completes a per-period OID.
    bool tstat_read(TstatOid value, bool pause, std::int16_t period = 0);
    void pause();
    void log(const QString& line);
    // One key of ROVO_INFO; the error names the key.
    Result<void> write_record(const char* key, const QString& value);
    QString now_text() const;
    template <typename F>
    void notify(F&& call) {
        for (DrObserver* o : m_observers) call(*o);
    }

    DrDeps d;
    std::vector<DrObserver*> m_observers;
    bool m_external_signal = false;
    std::int16_t m_remote_minutes = 0;  // of the call held for this event; 0: none
    bool m_engaging_remote = false;     // the remote call is what the DR step engages
    DrAbortCause m_abort_cause = DrAbortCause::User;
    DrCycleReport m_report;
    EventMarker m_marker{d.ini};
    DrPrerequisite* m_prerequisite = nullptr;
    bool m_fan_back_pending = false;
    // What the event has put on the thermostat (the fan on, the raised setpoint, and each
    // original again once reverted): an occupant's change is a value other than these. -1 for
    // a fan mode the event did not set or find.
    std::int16_t m_event_setpoint = 0;
    std::int16_t m_event_fan = -1;
    QDateTime m_hold_until;  // no new event before, after an occupant override

    // Precooling: from the lowered setpoint's record until the event engages over it, or until
    // the original is back.
    struct Precool {
        bool active = false;
        std::int16_t original = 0;  // the setpoint before it: what every end puts back
        std::int16_t setpoint = 0;  // the lowered one
        std::int16_t hvac = 0;      // the HVAC mode found
        std::int16_t fan = -1;      // the fan mode found; -1 when this cycle did not read it
        QDateTime event_start;
        bool abort = false;  // the user's abort, carried out in the next cycle
    };
    Precool m_precool;
    QDateTime m_precool_tried;  // the event start precooling was tried for (once each)
    bool m_precool_revert_pending = false;

    // Before the DR step, while precooling: the user's abort or the occupant's change ends it.
    // True when it did (nothing more of DR in that cycle).
    bool precool_before_step();
    // After the DR step: precooling starts when an event is near, hands over to the event that
    // engaged over it, or ends when its event is gone.
    void precool_after_step(bool due);
    void start_precool(const QDateTime& event_start, int degrees, int floor);
    // Logs why, then puts the original back: false when the thermostat did not take it (every
    // cycle then tries again before its DR step).
    bool end_precool(const QString& why);
    bool revert_precool();
    // The precooling is over with the original back (or left to the occupant).
    void finish_precool();
    // The occupant changed the thermostat while it precooled: the change is left, reported
    // and held off as during curtailment. True when so.
    bool check_precool_override();
    // The fan mode as this cycle's own read found it.
    bool fan_read_this_cycle() const;
    // The confirmed cooling setpoint command.
    bool set_cool_setpoint(std::int16_t tenths);
};

}  // namespace dra
