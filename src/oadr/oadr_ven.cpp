#include "oadr/oadr_ven.h"

#include "config/ini_file.h"
#include "dr/dr_controller.h"
#include "forms/setup_form.h"
#include "oadr/oadr_time.h"
#include "platform/async_http_client.h"
#include "platform/control.h"
#include "platform/event_loop.h"
#include "platform/text.h"

#include <QUuid>
#include <algorithm>
#include <cmath>

namespace dra {

namespace {

constexpr int kMaxRetries = 5;
constexpr int kMaxReadings = 10000;
const QString kPrefix = QStringLiteral("OpenADR: ");

}  // namespace

OadrVen::OadrVen(OadrVenDeps deps) : d(std::move(deps)), m_alive(std::make_shared<bool>(true)) {}

OadrVen::~OadrVen() {
    if (m_clock_timer) d.loop.remove_timer(m_clock_timer);
}

QDateTime OadrVen::now() const {
    return d.loop.now().toUTC();
}

QString OadrVen::id() {
    return d.new_id ? d.new_id() : QUuid::createUuid().toString(QUuid::WithoutBraces);
}

void OadrVen::log(const QString& line) {
    d.log.add_item(kPrefix + line);
}

void OadrVen::changed() {
    if (on_changed) on_changed();
}

bool OadrVen::opt_rule() const {
    return d.setup.chk_Enable_DR.checked() && !d.setup.chk_Abort_DR.checked();
}

oadr::StatusReportMeta OadrVen::status_meta() const {
    oadr::StatusReportMeta meta;
    meta.r_id = m_status_rid;
    meta.report_specifier_id = m_status_specifier;
    return meta;
}

bool OadrVen::manual_override() const {
    // Also ahead of the event's start, when the occupant overrode its precooling.
    for (const Event& e : m_events)
        if (e.overridden && !e.cancelled && local_status(e) != QLatin1String("completed"))
            return true;
    return false;
}

oadr::UsageReportMeta OadrVen::usage_meta() const {
    oadr::UsageReportMeta meta;
    meta.r_id = m_report_rid;
    meta.report_specifier_id = m_report_specifier;
    return meta;
}

qint64 OadrVen::poll_interval_s() const {
    if (const auto v = parse_number(m_settings.poll); v && *v >= 1)
        return static_cast<qint64>(std::min(*v, 86400.0));
    return std::clamp<qint64>(m_vtn_poll_s, 1, 86400);
}

QString OadrVen::state_text() const {
    switch (m_state) {
        case State::Registered:
            return QStringLiteral("registered as ") + m_settings.ven_id;
        case State::Error:
            return QStringLiteral("error: ") + m_error;
        case State::Registering:
            return QStringLiteral("not registered (registering)");
        case State::Off:
            break;
    }
    return QStringLiteral("not registered");
}

void OadrVen::set_state(State s, const QString& error) {
    m_state = s;
    m_error = error;
    changed();
}

// --- settings and life cycle -------------------------------------------------------------------

void OadrVen::start() {
    m_settings = OadrSettings::load(d.ini);
    if (m_settings.enabled) enable();
}

void OadrVen::enable() {
    if (m_report_rid.isEmpty()) {
        m_report_rid = id();
        m_report_specifier = id();
        m_status_rid = id();
        m_status_specifier = id();
    }
    if (m_settings.vtn_url.trimmed().isEmpty()) {
        set_state(State::Error, QStringLiteral("no VTN_URL"));
        log(QStringLiteral("error: no VTN_URL"));
        return;
    }
    d.http.set_tls(TlsFiles{m_settings.cert, m_settings.key, m_settings.ca});
    if (!m_clock_timer) m_clock_timer = d.loop.add_timer(1000, [this] { tick(); });
    begin_registration();
}

Result<void> OadrVen::apply_settings(const OadrSettings& s) {
    const OadrSettings old = m_settings;
    m_settings = s;
    const bool same_vtn = old.vtn_url == s.vtn_url;
    if (!same_vtn) {
        // A registration belongs to the VTN that gave it.
        m_settings.ven_id.clear();
        m_settings.registration_id.clear();
    }
    if (old.enabled && !s.enabled) {
        stop(true);
        return save_settings();
    }
    Result<void> saved = save_settings();
    if (!s.enabled) return saved;
    const bool same = same_vtn && old.ven_name == s.ven_name && old.cert == s.cert &&
                      old.key == s.key && old.ca == s.ca && old.enabled;
    if (same && m_state == State::Registered) {
        schedule_poll(poll_interval_s() * 1000);  // a new POLL counts from now
        return saved;
    }
    // The same VTN keeps its events: a DR event it called goes on while the VEN registers anew.
    stop(false, same_vtn && old.enabled);
    enable();
    return saved;
}

Result<void> OadrVen::save_settings() {
    Result<void> w = m_settings.save(d.ini);
    if (!w) log(QStringLiteral("settings not saved: ") + w.error().reason);
    return w;
}

void OadrVen::stop(bool cancel_registration, bool keep_events) {
    ++m_generation;
    m_queue.clear();
    m_waiting_backoff = false;
    m_failures = 0;
    ++m_poll_token;
    if (m_clock_timer) {
        d.loop.remove_timer(m_clock_timer);
        m_clock_timer = 0;
    }
    const bool was_registered = m_registered;
    m_registered = false;
    m_reports.clear();
    set_state(State::Off);
    if (keep_events) return;
    m_events.clear();
    m_refused.clear();
    update_signal();
    if (cancel_registration && was_registered && !m_settings.registration_id.isEmpty()) {
        send(
            "EiRegisterParty", "oadrCancelPartyRegistration",
            oadr::cancel_party_registration(id(), m_settings.registration_id, m_settings.ven_id),
            "oadrCanceledPartyRegistration",
            [this](const OadrMessage&) {
                log(QStringLiteral("registration cancelled"));
                m_settings.registration_id.clear();
                if (auto w = m_settings.save_registration(d.ini); !w)
                    log(QStringLiteral("settings not saved: ") + w.error().reason);
                changed();
            },
            false);
    }
}

// --- the exchange queue ------------------------------------------------------------------------

void OadrVen::send(const char* service, const char* name, QByteArray body, const char* expect,
                   std::function<void(const OadrMessage&)> on_reply, bool retry) {
    Outgoing o;
    o.service = QString::fromLatin1(service);
    o.name = QString::fromLatin1(name);
    o.body = std::move(body);
    o.expect = QString::fromLatin1(expect);
    o.on_reply = std::move(on_reply);
    o.retry = retry;
    o.generation = m_generation;
    m_queue.push_back(std::move(o));
    pump();
}

void OadrVen::pump() {
    if (m_in_flight || m_waiting_backoff || m_queue.empty()) return;
    Outgoing item = std::move(m_queue.front());
    m_queue.pop_front();
    m_in_flight = true;
    AsyncHttpRequest req;
    QString base = m_settings.vtn_url.trimmed();
    while (base.endsWith(QLatin1Char('/'))) base.chop(1);
    req.url = base + QLatin1Char('/') + item.service;
    req.body = item.body;
    req.content_type = QStringLiteral("application/xml");
    req.time_limit_ms = kTimeLimitMs;
    req.max_reply_bytes = kMaxReplyBytes;
    std::weak_ptr<bool> alive = m_alive;
    d.http.post(req, [this, alive, item = std::move(item)](const Result<AsyncHttpReply>& r) {
        if (alive.expired()) return;
        finished(item, r);
    });
}

void OadrVen::finished(Outgoing item, const Result<AsyncHttpReply>& reply) {
    m_in_flight = false;
    if (item.generation != m_generation) {
        pump();
        return;
    }
    QString reason;
    OadrMessage msg;
    if (!reply) {
        reason = reply.error().reason;
    } else if (reply.value().status != 200) {
        reason = QStringLiteral("HTTP status ") + QString::number(reply.value().status);
    } else if (reply.value().body.trimmed().isEmpty()) {
        // The VTN answers an oadrResponse with nothing at all.
        if (item.name != QLatin1String("oadrResponse")) reason = QStringLiteral("empty reply");
    } else if (auto parsed = parse_oadr_message(reply.value().body); !parsed) {
        reason = parsed.error().reason;
    } else {
        msg = std::move(parsed).value();
        if (msg.response_code != 0 && (msg.response_code < 200 || msg.response_code > 299))
            reason = QStringLiteral("VTN answered ") + QString::number(msg.response_code) +
                     QLatin1Char(' ') + msg.response_description;
        else if (!item.expect.isEmpty() && msg.name != item.expect &&
                 msg.name != QLatin1String("oadrRequestReregistration"))
            reason = QStringLiteral("unexpected ") + msg.name;
    }
    if (!reason.isEmpty()) {
        failed(std::move(item), reason);
        pump();
        return;
    }
    m_failures = 0;
    if (on_message) on_message(item.name, true);
    if (m_state == State::Error && m_registered) set_state(State::Registered);
    if (msg.name == QLatin1String("oadrRequestReregistration")) {
        reregister();
    } else if (item.on_reply) {
        item.on_reply(msg);
    }
    pump();
}

void OadrVen::failed(Outgoing item, const QString& reason) {
    if (on_message) on_message(item.name, false);
    log(item.name + QStringLiteral(" failed: ") + reason);
    ++m_failures;
    set_state(State::Error, reason);
    const int backoff_s = std::min(kMaxBackoffS, 5 << std::min(m_failures - 1, 8));
    const std::uint64_t gen = m_generation;
    // Registration goes on until it succeeds; other messages have a few tries.
    const bool registration = item.service == QLatin1String("EiRegisterParty") &&
                              item.name != QLatin1String("oadrCancelPartyRegistration");
    if (item.name == QLatin1String("oadrPoll")) {
        schedule_poll(std::max<qint64>(backoff_s, poll_interval_s()) * 1000);
        return;
    }
    // A message that is not tried again (a report: the next one follows anyway) holds up
    // nothing else.
    if (!item.retry || (!registration && item.attempts >= kMaxRetries)) return;
    ++item.attempts;
    m_queue.push_front(std::move(item));
    m_waiting_backoff = true;
    d.loop.post(backoff_s * 1000, [this, gen, alive = std::weak_ptr<bool>(m_alive)] {
        if (alive.expired() || gen != m_generation) return;
        m_waiting_backoff = false;
        pump();
    });
}

// --- registration and polling --------------------------------------------------------------------

void OadrVen::begin_registration() {
    set_state(State::Registering);
    send("EiRegisterParty", "oadrQueryRegistration", oadr::query_registration(id()),
         "oadrCreatedPartyRegistration", [this](const OadrMessage& m) {
             if (m.poll_freq_s) m_vtn_poll_s = *m.poll_freq_s;
             send("EiRegisterParty", "oadrCreatePartyRegistration",
                  oadr::create_party_registration(id(), m_settings.ven_id, m_settings.ven_name),
                  "oadrCreatedPartyRegistration", [this](const OadrMessage& r) { registered(r); });
         });
}

void OadrVen::registered(const OadrMessage& m) {
    if (m.ven_id.isEmpty() || m.registration_id.isEmpty()) {
        Outgoing again;
        again.service = QStringLiteral("EiRegisterParty");
        again.name = QStringLiteral("oadrCreatePartyRegistration");
        again.body = oadr::create_party_registration(id(), m_settings.ven_id, m_settings.ven_name);
        again.expect = QStringLiteral("oadrCreatedPartyRegistration");
        again.on_reply = [this](const OadrMessage& r) { registered(r); };
        again.generation = m_generation;
        failed(std::move(again), QStringLiteral("registration without venID or registrationID"));
        return;
    }
    if (m.poll_freq_s) m_vtn_poll_s = *m.poll_freq_s;
    m_settings.ven_id = m.ven_id;
    m_settings.registration_id = m.registration_id;
    if (auto w = m_settings.save_registration(d.ini); !w)
        log(QStringLiteral("settings not saved: ") + w.error().reason);
    m_registered = true;
    set_state(State::Registered);
    log(QStringLiteral("registered as ") + m.ven_id);

    const QString report_request = id();
    send("EiReport", "oadrRegisterReport",
         oadr::register_report(report_request, m_settings.ven_id, usage_meta(), status_meta(),
                               now()),
         "oadrRegisteredReport", [this, report_request](const OadrMessage& r) {
             registered_report(r);
             std::vector<QString> pending;
             for (const ReportJob& j : m_reports) pending.push_back(j.request.report_request_id);
             send("EiReport", "oadrCreatedReport",
                  oadr::created_report(report_request, m_settings.ven_id, pending), "", nullptr);
         });
    send("EiEvent", "oadrRequestEvent", oadr::request_event(id(), m_settings.ven_id), "",
         [this](const OadrMessage& r) {
             if (r.name == QLatin1String("oadrDistributeEvent")) distribute(r);
         });
    schedule_poll(poll_interval_s() * 1000);
}

void OadrVen::reregister() {
    log(QStringLiteral("the VTN asks to register again"));
    ++m_poll_token;
    m_registered = false;
    send("EiRegisterParty", "oadrResponse", oadr::response(QString(), m_settings.ven_id), "",
         nullptr, false);
    begin_registration();
}

void OadrVen::schedule_poll(qint64 delay_ms) {
    const std::uint64_t token = ++m_poll_token;
    const std::uint64_t gen = m_generation;
    d.loop.post(static_cast<int>(std::min<qint64>(delay_ms, 1 << 30)),
                [this, token, gen, alive = std::weak_ptr<bool>(m_alive)] {
                    if (alive.expired() || token != m_poll_token || gen != m_generation) return;
                    send(
                        "OadrPoll", "oadrPoll", oadr::poll(m_settings.ven_id), "",
                        [this](const OadrMessage& m) { poll_reply(m); }, false);
                });
}

void OadrVen::poll_reply(const OadrMessage& m) {
    if (m.name == QLatin1String("oadrDistributeEvent"))
        distribute(m);
    else if (m.name != QLatin1String("oadrResponse"))
        log(m.name + QStringLiteral(" is not handled"));
    schedule_poll(poll_interval_s() * 1000);
}

// --- events ------------------------------------------------------------------------------------

void OadrVen::distribute(const OadrMessage& m) {
    std::vector<oadr::EventAnswer> answers;
    std::vector<QString> listed;
    std::vector<Refusal> refusals;  // the refusals still listed: each version is refused once
    const auto refused_before = [this](const QString& id, const QString& modification) {
        return std::any_of(m_refused.begin(), m_refused.end(), [&](const Refusal& r) {
            return r.event_id == id && r.modification == modification;
        });
    };
    const auto find = [this](const QString& id) {
        return std::find_if(m_events.begin(), m_events.end(),
                            [&](const Event& e) { return e.info.id == id; });
    };

    for (const OadrBadEvent& bad : m.bad_events) {
        if (bad.id.isEmpty()) {
            log(QStringLiteral("event refused: ") + bad.reason);
            continue;
        }
        // A bad modification of a known event leaves that event as it was.
        listed.push_back(bad.id);
        const bool again = refused_before(bad.id, bad.modification);
        refusals.push_back({bad.id, bad.modification});
        if (again) continue;
        log(QStringLiteral("event ") + bad.id + QStringLiteral(" refused: ") + bad.reason);
        if (bad.response_required)
            answers.push_back({bad.id, bad.modification_number, false, kInvalidData, bad.reason});
    }

    const auto answer = [&](const Event& e, bool modified) {
        const OadrEventInfo& info = e.info;
        if (info.response_required)
            answers.push_back({info.id, info.modification_number, e.opt_in});
        QString line = QStringLiteral("event ") + info.id;
        if (e.cancelled)
            line += QStringLiteral(" cancelled,");
        else if (modified)
            line += QStringLiteral(" modification ") + QString::number(info.modification_number);
        line += e.opt_in ? QStringLiteral(" opted in") : QStringLiteral(" opted out");
        log(line);
    };
    const auto make_event = [this](const OadrEventInfo& info, bool user_opted_out) {
        Event e;
        e.info = info;
        e.cancelled = info.status == QLatin1String("cancelled");
        e.user_opted_out = user_opted_out;
        e.opt_in = opt_rule() && !user_opted_out;
        e.shown_status = local_status(e);
        return e;
    };

    std::vector<const OadrEventInfo*> fresh;
    for (const OadrEventInfo& info : m.events) {
        listed.push_back(info.id);
        const auto it = find(info.id);
        if (it == m_events.end()) {
            fresh.push_back(&info);
            continue;
        }
        // The same modification again, or an older one, gets no second answer.
        if (info.modification_number <= it->info.modification_number) continue;
        // An opt-out the user gave stays with the event through its modifications.
        *it = make_event(info, it->user_opted_out);
        answer(*it, true);
    }
    const auto is_listed = [&listed](const QString& id) {
        return std::find(listed.begin(), listed.end(), id) != listed.end();
    };
    // An event the VTN no longer lists is over for this VEN.
    for (Event& e : m_events)
        if (!is_listed(e.info.id)) e.cancelled = true;

    // New events by start: past the bound the later ones are refused. Only events the VTN no
    // longer lists make room, the oldest first; one it lists (the active one above all) stays,
    // so that it is never new twice.
    std::stable_sort(
        fresh.begin(), fresh.end(),
        [](const OadrEventInfo* a, const OadrEventInfo* b) { return a->start < b->start; });
    for (const OadrEventInfo* info : fresh) {
        if (find(info->id) != m_events.end()) continue;  // listed twice in one message
        const QString modification = QString::number(info->modification_number);
        if (refused_before(info->id, modification)) {
            refusals.push_back({info->id, modification});
            continue;
        }
        // The same event also listed unreadable in this message: that refusal stands.
        if (std::any_of(refusals.begin(), refusals.end(),
                        [&](const Refusal& r) { return r.event_id == info->id; }))
            continue;
        if (static_cast<int>(m_events.size()) >= kMaxEvents) {
            const auto over = std::find_if(m_events.begin(), m_events.end(),
                                           [&](const Event& e) { return !is_listed(e.info.id); });
            if (over != m_events.end()) m_events.erase(over);
        }
        if (static_cast<int>(m_events.size()) >= kMaxEvents) {
            refusals.push_back({info->id, modification});
            const QString reason = QStringLiteral("more than ") + QString::number(kMaxEvents) +
                                   QStringLiteral(" events");
            log(QStringLiteral("event ") + info->id + QStringLiteral(" refused: ") + reason);
            if (info->response_required)
                answers.push_back(
                    {info->id, info->modification_number, false, 200, QStringLiteral("OK")});
            continue;
        }
        m_events.push_back(make_event(*info, false));
        answer(m_events.back(), false);
    }
    m_refused = std::move(refusals);

    if (!answers.empty())
        send("EiEvent", "oadrCreatedEvent",
             oadr::created_event(m.request_id, m_settings.ven_id, answers), "", nullptr);
    update_signal();
    changed();
}

QString OadrVen::local_status(const Event& e) const {
    if (e.cancelled || e.info.status == QLatin1String("cancelled"))
        return QStringLiteral("cancelled");
    const QDateTime t = now();
    if (e.info.duration_s > 0 && t >= e.info.start.addSecs(e.info.duration_s))
        return QStringLiteral("completed");
    if (t >= e.info.start) return QStringLiteral("active");
    if (t >= e.info.start.addSecs(-e.info.ramp_up_s)) return QStringLiteral("near");
    return QStringLiteral("far");
}

std::optional<double> OadrVen::level_now(const Event& e) const {
    if (local_status(e) != QLatin1String("active")) return std::nullopt;
    const qint64 at = e.info.start.msecsTo(now());
    for (const OadrInterval& iv : e.info.intervals) {
        const qint64 from = iv.offset_s * 1000;
        if (at >= from && (iv.duration_s == 0 || at < from + iv.duration_s * 1000)) return iv.level;
    }
    return std::nullopt;
}

const OadrVen::Event* OadrVen::calling_event() const {
    if (m_state == State::Off) return nullptr;
    for (const Event& e : m_events) {
        if (!e.opt_in || e.user_opted_out || e.cancelled) continue;
        if (const auto level = level_now(e); level && *level >= 1) return &e;
    }
    return nullptr;
}

bool OadrVen::dr_signal() const {
    return calling_event() != nullptr;
}

QString OadrVen::calling_event_id() const {
    const Event* e = calling_event();
    return e ? e->info.id : QString();
}

std::optional<QDateTime> OadrVen::next_event_start() const {
    if (m_state == State::Off) return std::nullopt;
    const QDateTime t = now();
    std::optional<QDateTime> next;
    for (const Event& e : m_events) {
        if (!e.opt_in || e.user_opted_out || e.cancelled || e.info.start <= t) continue;
        const bool calls = std::any_of(e.info.intervals.begin(), e.info.intervals.end(),
                                       [](const OadrInterval& iv) { return iv.level >= 1; });
        if (calls && (!next || e.info.start < *next)) next = e.info.start;
    }
    return next;
}

void OadrVen::update_signal() {
    const bool signal = dr_signal();
    const DR_Event_State& st = d.dr.state;
    // The event ended or was cancelled during curtailment: the thermostat is restored at the
    // next running step.
    if (m_signal && !signal && m_engaged_by_oadr && st.DR_Active && !st.Restore_Done &&
        !st.Abort_Requested) {
        log(QStringLiteral("event over, DR abort requested"));
        d.dr.sub_Request_DR_Abort(DrAbortCause::External);
    }
    m_signal = signal;
}

void OadrVen::tick() {
    for (Event& e : m_events) {
        const QString status = local_status(e);
        if (status == e.shown_status) continue;
        e.shown_status = status;
        if (status != QLatin1String("cancelled"))
            log(QStringLiteral("event ") + e.info.id + QStringLiteral(" ") + status);
    }
    update_signal();
    send_due_reports();
    // The window shows each event's level now, which moves between intervals too.
    changed();
}

// --- the DR event seen from here ---------------------------------------------------------------

void OadrVen::dr_called(DrTrigger trigger) {
    m_last_trigger = trigger;
}

void OadrVen::engaged(std::int16_t) {
    m_engaged_by_oadr = m_last_trigger == DrTrigger::External;
}

void OadrVen::abort_requested(DrAbortCause cause, float) {
    if (cause == DrAbortCause::External || m_state == State::Off) return;
    // The user (or the bypass temperature) ended DR: the events that called it are declined.
    decline_called_events();
}

void OadrVen::overridden(const QString&) {
    m_engaged_by_oadr = false;
    if (m_state == State::Off) return;
    // The occupant's change at the thermostat is an opt-out of the events that called DR.
    decline_called_events(true);
}

void OadrVen::decline_called_events(bool overridden) {
    const QDateTime t = now();
    for (Event& e : m_events) {
        if (!e.opt_in || e.user_opted_out || e.cancelled) continue;
        const auto level = level_now(e);
        const bool precooled =
            m_precool_for.isValid() && e.info.start == m_precool_for && t < e.info.start;
        if ((!level || *level < 1) && !precooled) continue;
        e.user_opted_out = true;
        e.overridden = overridden;
        log(QStringLiteral("event ") + e.info.id + QStringLiteral(" opted out"));
        send("EiOpt", "oadrCreateOpt",
             oadr::create_opt(id(), id(), m_settings.ven_id, e.info.id, e.info.modification_number,
                              false, now()),
             "oadrCreatedOpt", nullptr);
    }
    update_signal();
    changed();
}

void OadrVen::precool_started(const QDateTime& event_start, std::int16_t, std::int16_t) {
    m_precool_for = event_start;
}

void OadrVen::precool_ended() {
    m_precool_for = QDateTime();
}

void OadrVen::completed(bool) {
    m_engaged_by_oadr = false;
}

// --- reports -----------------------------------------------------------------------------------

void OadrVen::cycle_finished(const DrCycleReport& report) {
    if (m_state == State::Off) return;
    m_online = std::find(report.failed_reads.begin(), report.failed_reads.end(),
                         TstatOid::InsideTemperature) == report.failed_reads.end() &&
               report.thermostat.inside_temperature_f.has_value();
    if (!report.meter_kw) return;
    m_readings.push_back({now(), static_cast<double>(*report.meter_kw)});
    while (static_cast<int>(m_readings.size()) > kMaxReadings) m_readings.pop_front();
}

void OadrVen::registered_report(const OadrMessage& m) {
    m_reports.clear();
    for (const OadrReportRequest& r : m.report_requests) {
        const bool status = r.report_specifier_id == m_status_specifier;
        if (!r.report_specifier_id.isEmpty() && r.report_specifier_id != m_report_specifier &&
            !status)
            continue;
        m_reports.push_back({r, now(), status});
        log(QStringLiteral("report ") + r.report_request_id + QStringLiteral(" every ") +
            oadr_duration(r.report_back_s));
    }
}

void OadrVen::send_due_reports() {
    if (!m_registered) return;
    const QDateTime t = now();
    for (ReportJob& job : m_reports) {
        const OadrReportRequest& r = job.request;
        const qint64 period = r.report_back_s > 0   ? r.report_back_s
                              : r.granularity_s > 0 ? r.granularity_s
                                                    : 60;
        const qint64 elapsed = job.last_sent.secsTo(t);
        if (elapsed < period) continue;
        const QDateTime from = job.last_sent;
        const QDateTime to = from.addSecs(elapsed / period * period);
        job.last_sent = to;
        if (job.status) {
            // A VTN that does not answer gets no status on top of the polls that find it back.
            if (m_failures > 0 || m_waiting_backoff) continue;
            send("EiReport", "oadrUpdateReport",
                 oadr::update_status_report(id(), m_settings.ven_id, r.report_request_id,
                                            status_meta(), to, m_online, manual_override(), t),
                 "oadrUpdatedReport", nullptr, false);
            continue;
        }
        const qint64 g = r.granularity_s > 0 ? r.granularity_s : period;
        // The latest reading of each granule; a granule without a reading is left out.
        std::vector<oadr::ReportSample> samples;
        for (const Reading& reading : m_readings) {
            if (reading.at < from || reading.at >= to) continue;
            const QDateTime start = from.addSecs(from.secsTo(reading.at) / g * g);
            if (!samples.empty() && samples.back().start == start)
                samples.back().kw = reading.kw;
            else
                samples.push_back({start, reading.kw});
        }
        if (samples.empty()) continue;
        send("EiReport", "oadrUpdateReport",
             oadr::update_report(id(), m_settings.ven_id, r.report_request_id, usage_meta(), from,
                                 samples, t),
             "oadrUpdatedReport", nullptr, false);
    }
}

}  // namespace dra
