#pragma once

#include "dr/dr_observer.h"
#include "oadr/oadr_messages.h"
#include "oadr/oadr_parser.h"
#include "oadr/oadr_settings.h"
#include "platform/async_http_client.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace dra {

class AsyncHttpClient;
class DrController;
class EventLoop;
class IniFileModule;
class ListBox;
class SetupForm;

struct OadrVenDeps {
    EventLoop& loop;
    AsyncHttpClient& http;
    IniFileModule& ini;
    SetupForm& setup;                 // Enable DR and Abort DR decide each opt
    ListBox& log;                     // the run log
    DrController& dr;                 // the outside signal and the abort
    std::function<QString()> new_id;  // request, opt and report IDs; a UUID when unset
};

// The OpenADR 2.0b VEN over simple HTTP, pull model. It registers with the VTN, polls at the
// VTN's frequency (or POLL), answers each event once per modification number, keeps each event's
// far/near/active/completed on its own clock, and while an opted-in event's SIMPLE level is 1 or
// more it calls DR through the access cycle. Every exchange is asynchronous and bounded in time;
// a VTN that fails is retried with back-off, and nothing here ever waits for it.
class OadrVen : public DrObserver {
public:
    enum class State { Off, Registering, Registered, Error };

    struct Event {
        OadrEventInfo info;
        bool opt_in = false;
        bool user_opted_out = false;  // a user or bypass abort ended DR under it
        bool cancelled = false;
        bool overridden = false;  // the occupant overrode DR under it
        QString shown_status;     // last logged local status
    };

    static constexpr int kTimeLimitMs = 30000;
    static constexpr qint64 kMaxReplyBytes = qint64{256} * 1024;
    static constexpr int kMaxBackoffS = 300;
    // Events kept at once; a VTN that lists more has the later ones refused.
    static constexpr int kMaxEvents = 100;
    // The answer to an event that cannot be read.
    static constexpr int kInvalidData = 454;

    explicit OadrVen(OadrVenDeps deps);
    ~OadrVen() override;
    OadrVen(const OadrVen&) = delete;
    OadrVen& operator=(const OadrVen&) = delete;

    // Reads OADR_INFO; registers when it is enabled. Nothing at all happens when it is not.
    void start();
    // New settings from the OpenADR window: saved, then applied (switching off cancels the
    // registration; a new VTN or name registers afresh). The outcome of the write.
    Result<void> apply_settings(const OadrSettings& s);
    const OadrSettings& settings() const { return m_settings; }

    State state() const { return m_state; }
    // "not registered", "registered as VEN_ID" or "error: REASON".
    QString state_text() const;
    // The reason of the Error state.
    const QString& error() const { return m_error; }
    const std::vector<Event>& events() const { return m_events; }
    // far, near, active, completed or cancelled, on this VEN's clock.
    QString local_status(const Event& e) const;
    // The SIMPLE level of the event now, or none outside its intervals.
    std::optional<double> level_now(const Event& e) const;
    // Whether an event asks for DR now: the hook of the access cycle's decision.
    bool dr_signal() const;
    // The id of the event that asks for DR now (the first, when more do); empty when none.
    QString calling_event_id() const;
    // The start of the earliest opted-in event that has not begun and will call DR: what the
    // DR controller precools for.
    std::optional<QDateTime> next_event_start() const;
    // Seconds between polls in use.
    qint64 poll_interval_s() const;
    // This VEN's clock, in UTC.
    QDateTime now() const;

    // One call per message sent, with the exchange's outcome (the headless trace).
    std::function<void(const QString& message, bool ok)> on_message;
    // Something shown in the OpenADR window changed.
    std::function<void()> on_changed;

    // DrObserver
    void cycle_finished(const DrCycleReport& report) override;
    void dr_called(DrTrigger trigger) override;
    void engaged(std::int16_t raised_setpoint) override;
    void abort_requested(DrAbortCause cause, float inside_temperature) override;
    void completed(bool aborted) override;
    void overridden(const QString& what) override;
    void precool_started(const QDateTime& event_start, std::int16_t original,
                         std::int16_t setpoint) override;
    void precool_ended() override;

private:
    struct Outgoing {
        QString service;
        QString name;
        QByteArray body;
        QString expect;  // the reply's name; empty: any
        std::function<void(const OadrMessage&)> on_reply;
        bool retry = true;  // a failed poll is not retried: the next poll comes anyway
        int attempts = 0;
        std::uint64_t generation = 0;
    };
    struct ReportJob {
        OadrReportRequest request;
        QDateTime last_sent;
        bool status = false;  // the status report, else the usage report
    };
    struct Reading {
        QDateTime at;
        double kw;
    };
    // An event version this VEN refused (unreadable, or past the bound), while the VTN lists it.
    struct Refusal {
        QString event_id;
        QString modification;
    };

    void send(const char* service, const char* name, QByteArray body, const char* expect,
              std::function<void(const OadrMessage&)> on_reply, bool retry = true);
    void pump();
    void finished(Outgoing item, const Result<AsyncHttpReply>& reply);
    void failed(Outgoing item, const QString& reason);

    void enable();
    void begin_registration();
    void registered(const OadrMessage& m);
    void schedule_poll(qint64 delay_ms);
    void poll_reply(const OadrMessage& m);
    void distribute(const OadrMessage& m);
    void reregister();
    void registered_report(const OadrMessage& m);
    void send_due_reports();
    void tick();
    void update_signal();
    // Sends optOut for every event that is calling DR now, and for the one precooled for, once
    // each; overridden marks them as the occupant's.
    void decline_called_events(bool overridden = false);
    void stop(bool cancel_registration, bool keep_events = false);
    Result<void> save_settings();
    void set_state(State s, const QString& error = QString());
    void log(const QString& line);
    void changed();
    QString id();
    bool opt_rule() const;
    oadr::UsageReportMeta usage_meta() const;
    oadr::StatusReportMeta status_meta() const;
    // From an occupant override until the end of the event it overrode.
    bool manual_override() const;
    // The first opted-in event whose level asks for DR now; null when none does.
    const Event* calling_event() const;

    OadrVenDeps d;
    OadrSettings m_settings;
    State m_state = State::Off;
    QString m_error;
    qint64 m_vtn_poll_s = 10;
    std::vector<Event> m_events;
    std::vector<Refusal> m_refused;
    std::deque<Outgoing> m_queue;
    bool m_in_flight = false;
    bool m_waiting_backoff = false;
    int m_failures = 0;
    std::uint64_t m_generation = 0;  // bumps on stop: old timers and replies are dropped
    std::uint64_t m_poll_token = 0;
    int m_clock_timer = 0;
    bool m_registered = false;
    bool m_signal = false;
    bool m_engaged_by_oadr = false;
    DrTrigger m_last_trigger = DrTrigger::Domain;
    std::vector<ReportJob> m_reports;
    std::deque<Reading> m_readings;
    QString m_report_rid;
    QString m_report_specifier;
    QString m_status_rid;
    QString m_status_specifier;
    bool m_online = false;    // the thermostat answered in the last cycle
    QDateTime m_precool_for;  // the start of the event the thermostat precools for
    std::shared_ptr<bool> m_alive;
};

}  // namespace dra
