#include "history/history_recorder.h"

#include "history/cycle_journal.h"
#include "history/event_baseline.h"

#include "dr/dr_event_state.h"
#include "forms/main_form.h"
#include "forms/setup_form.h"
#include "platform/event_loop.h"
#include "platform/text.h"
#include "thermostat/oid_catalogue.h"
#include "thermostat/tstat_reading.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <limits>

namespace dra {

namespace {

constexpr std::int64_t kDayMs = 24LL * 3600 * 1000;
// Pruning by age runs at the first written cycle and then once an hour.
constexpr std::int64_t kPruneEveryMs = 3600LL * 1000;

const char* trigger_name(DrTrigger t) {
    switch (t) {
        case DrTrigger::Domain:
            return "domain";
        case DrTrigger::Meter:
            return "meter";
        case DrTrigger::ThresholdZero:
            return "threshold zero";
        case DrTrigger::Remote:
            return "mqtt";
        case DrTrigger::External:
            break;
    }
    // The other outside caller of the DR step is the OpenADR client.
    return "openadr";
}

// The device's resolution: tenths of a degree, so a value that went through a float on its way
// here is stored as the device sent it (78.2, not 78.1999969482422).
double tenths(double degrees) {
    return std::round(degrees * 10.0) / 10.0;
}

QString dr_state_name(const DR_Event_State& st) {
    if (st.DR_Active) return st.Restore_Done ? s("Uptime") : s("Curtailment");
    return st.Pre_DR_Done ? s("Prepared") : s("Idle");
}

}  // namespace

QString trigger_detail(DrTrigger trigger, const std::optional<std::int64_t>& meter_kw,
                       const QString& threshold, const QString& oadr_event_id,
                       const std::optional<int>& mqtt_minutes) {
    switch (trigger) {
        case DrTrigger::Meter:
            if (!meter_kw) return {};
            return QStringLiteral("%1 kW at a threshold of %2 kW").arg(*meter_kw).arg(threshold);
        case DrTrigger::Domain:
            return QStringLiteral("the domain page answered YES");
        case DrTrigger::ThresholdZero:
            return QStringLiteral("threshold 0 kW");
        case DrTrigger::External:
            if (oadr_event_id.isEmpty()) return {};
            return QStringLiteral("OpenADR event ") + oadr_event_id;
        case DrTrigger::Remote:
            if (!mqtt_minutes) return {};
            return QStringLiteral("MQTT dr command for %1 min").arg(*mqtt_minutes);
    }
    return {};
}

// A user name shows in stored lines as a password does in the run log.
const QString kMaskedName = QStringLiteral("********");

HistoryRecorder::HistoryRecorder(HistoryRecorderDeps deps) : d(std::move(deps)) {
    m_store.clock = [this] { return d.loop.now(); };
}

HistoryRecorder::~HistoryRecorder() = default;

// The clock's local time costs tens of microseconds a reading; the tick counter next to nothing.
// The time is taken from the clock every quarter of an hour (and its offset with it) and from
// the tick counter in between, so a clock that is set or a change of the offset shows within
// that time.
void HistoryRecorder::anchor_time() const {
    const QDateTime now = d.loop.now();
    m_anchor_ms = now.toMSecsSinceEpoch();
    m_anchor_tick = d.loop.tick_count();
    m_offset_s = now.offsetFromUtc();
    m_anchored = true;
}

std::int64_t HistoryRecorder::now_ms() const {
    constexpr std::uint32_t kReanchorMs = 15 * 60 * 1000;
    if (!m_anchored || d.loop.tick_count() - m_anchor_tick >= kReanchorMs) anchor_time();
    return m_anchor_ms + static_cast<std::uint32_t>(d.loop.tick_count() - m_anchor_tick);
}

int HistoryRecorder::offset_s() const {
    (void)now_ms();
    return m_offset_s;
}

bool HistoryRecorder::ensure_open() {
    if (!m_store.is_open() && !open_store()) return false;
    // The cycles a former run kept back are on file before anything reads the store.
    if (m_journal_for != m_path) (void)replay_journal();
    return true;
}

Result<void> HistoryRecorder::open_store() {
    m_path = d.store_path ? d.store_path() : QString();
    if (m_path.isEmpty()) return fail(QStringLiteral("no settings folder"));
    Result<void> r = m_store.open(m_path, HistoryStore::Access::ReadWrite, d.loop.now());
    tell_set_aside();
    return r;
}

Result<void> HistoryRecorder::replay_journal() {
    m_journal.close();
    const QString path = CycleJournal::path_of(m_path);
    auto left = CycleJournal::read(path);
    if (!left) return left.error();
    CycleJournal::Contents& c = left.value();
    if (!c.empty()) {
        std::vector<EventRecord*> events;
        for (EventRecord& e : c.events) events.push_back(&e);
        if (auto r = m_store.record_cycles(c.samples, events); !r) {
            if (is_corruption(r.error())) m_store.close();
            tell_set_aside();
            return r;
        }
    }
    if (auto r = CycleJournal::remove(path); !r) return r;
    m_journal_for = m_path;
    return {};
}

void HistoryRecorder::tell_set_aside() {
    const QString& aside = m_store.set_aside_path();
    if (aside.isEmpty() || aside == m_told_set_aside) return;
    m_told_set_aside = aside;
    d.main.List1.add_item(QString::fromLatin1(kSetAside) + QFileInfo(aside).fileName());
}

void HistoryRecorder::cycle_started() {
    m_in_cycle = true;
    m_trigger.reset();
    m_refused_this_cycle = false;
    // The demand is the cycle's first reading, taken before the DR step can change the state.
    m_curtailment_at_start = d.state.DR_Active && !d.state.Restore_Done;
    m_state_at_start = dr_state_name(d.state);
    // The meter is the cycle's first request: its demand is read now, not when the cycle ends.
    m_cycle_start_ms = now_ms();
    m_oadr_event_id.clear();
    m_mqtt_minutes.reset();
}

void HistoryRecorder::dr_called(DrTrigger trigger) {
    m_trigger = trigger;
    // Asked now: the caller forgets its call once the event engages or is refused.
    if (trigger == DrTrigger::External && d.openadr_event_id)
        m_oadr_event_id = d.openadr_event_id();
    if (trigger == DrTrigger::Remote && d.mqtt_call_minutes) m_mqtt_minutes = d.mqtt_call_minutes();
}

EventRecord& HistoryRecorder::open_event() {
    if (!m_event || m_event_closed || m_event->outcome == QLatin1String(kOutcomeRefused)) {
        // The one it replaces still goes on file with the next write.
        if (m_event && m_event_dirty) m_unsaved_events.push_back(std::move(*m_event));
        m_event = EventRecord{};
        m_event_closed = false;
        m_uptime = false;
        m_abort_cause = DrAbortCause::User;
        m_event->trigger =
            QString::fromLatin1(trigger_name(m_trigger.value_or(DrTrigger::External)));
        m_event->utc_offset_s = offset_s();
        m_event->outcome = QString::fromLatin1(kOutcomeRunning);
        m_event->device_name = m_device_name;
        if (m_trigger == DrTrigger::External) m_event->oadr_event_id = m_oadr_event_id;
        // A new event is kept in the journal in the cycle it began; without the journal it
        // goes on file in that cycle.
        m_event_new = true;
    }
    m_event_dirty = true;
    return *m_event;
}

void HistoryRecorder::pre_dr_done(std::int16_t orig_hvac_mode, std::int16_t orig_fan_mode,
                                  std::int16_t orig_cool_setback) {
    EventRecord& e = open_event();
    e.setup_ms = now_ms();
    e.orig_hvac_mode = orig_hvac_mode;
    e.orig_fan_mode = orig_fan_mode;
    if (orig_cool_setback > 0) e.orig_setpoint_f = orig_cool_setback / 10.0;
}

void HistoryRecorder::pre_dr_refused(PreDrRefusal refusal) {
    const std::int16_t code = pre_dr_refusal_code(refusal);
    m_refused_this_cycle = true;
    const std::int64_t now = now_ms();
    // Refusals in consecutive due cycles with the same code are one refused event.
    if (m_event && m_event->outcome == QLatin1String(kOutcomeRefused) && m_refused_last_cycle &&
        m_event->refusal_code == std::int64_t{code}) {
        ++m_event->refusals;
        m_event->completed_ms = now;
        m_event_dirty = true;
        return;
    }
    // A setup that was done but refused before the engagement is that refusal, not a new one.
    const bool prepared_only = m_event && !m_event_closed &&
                               m_event->outcome == QLatin1String(kOutcomeRunning) &&
                               !m_event->engaged_ms;
    if (!prepared_only) m_event_closed = true;
    EventRecord& e = open_event();
    e.outcome = QString::fromLatin1(kOutcomeRefused);
    e.setup_ms = now;
    e.completed_ms = now;
    e.refusal_code = code;
    e.refusal_text = pre_dr_refusal_text(refusal);
    e.refusals = 1;
}

void HistoryRecorder::engaged(std::int16_t raised_setpoint) {
    EventRecord& e = open_event();
    if (!e.engaged_ms) e.engaged_ms = now_ms();
    e.raised_setpoint_f = raised_setpoint / 10.0;
}

void HistoryRecorder::abort_requested(DrAbortCause cause, float inside_temperature) {
    if (!m_event || m_event_closed) return;
    m_abort_cause = cause;
    if (cause == DrAbortCause::Bypass) m_event->bypass_temp_f = tenths(double{inside_temperature});
    m_event_dirty = true;
}

void HistoryRecorder::restore_failed() {
    EventRecord& e = open_event();
    ++e.restore_failures;
    e.outcome = QString::fromLatin1(kOutcomeRestoreFailed);
}

void HistoryRecorder::restored() {
    EventRecord& e = open_event();
    e.restore_ms = now_ms();
    e.outcome = QString::fromLatin1(kOutcomeRunning);
}

void HistoryRecorder::uptime_started() {
    open_event();
    m_uptime = true;
}

void HistoryRecorder::completed(bool aborted) {
    EventRecord& e = open_event();
    const std::int64_t now = now_ms();
    e.completed_ms = now;
    if (m_uptime) e.uptime_end_ms = now;
    if (!aborted)
        e.outcome = QString::fromLatin1(kOutcomeCompleted);
    else if (m_abort_cause == DrAbortCause::Bypass)
        e.outcome = QString::fromLatin1(kOutcomeBypass);
    else if (m_abort_cause == DrAbortCause::External)
        e.outcome = QString::fromLatin1(kOutcomeExternal);
    else
        e.outcome = QString::fromLatin1(kOutcomeUser);
    m_event_closed = true;
    m_event_urgent = true;
}

void HistoryRecorder::overridden(const QString& what) {
    // What changed is in the run log of this cycle, kept with its sample.
    (void)what;
    EventRecord& e = open_event();
    const std::int64_t now = now_ms();
    e.completed_ms = now;
    if (m_uptime) e.uptime_end_ms = now;
    e.outcome = QString::fromLatin1(kOutcomeOverridden);
    m_event_closed = true;
    m_event_urgent = true;
}

void HistoryRecorder::note_event_source(const DrCycleReport& report) {
    // The name is read at the end of a cycle, after its DR step; the event it began takes it.
    if (!report.thermostat.device_name.isEmpty()) m_device_name = report.thermostat.device_name;
    if (!m_event) return;
    EventRecord& e = *m_event;
    if (e.device_name.isEmpty() && !m_device_name.isEmpty()) {
        e.device_name = m_device_name;
        m_event_dirty = true;
    }
    // What the trigger said in the cycle the event began; later due cycles keep it.
    if (m_trigger && e.trigger_detail.isEmpty()) {
        e.trigger_detail =
            trigger_detail(*m_trigger, report.meter_kw, d.setup.txt_kW_Threshold.text(),
                           m_oadr_event_id, m_mqtt_minutes);
        m_event_dirty = true;
    }
}

void HistoryRecorder::add_curtailment_reading(const DrCycleReport& report) {
    // The readings of cycles that began in Curtailment: those taken under the raised setpoint.
    if (!m_event || !m_curtailment_at_start || !m_event->engaged_ms) return;
    EventRecord& e = *m_event;
    if (report.meter_kw) {
        const double kw = *report.meter_kw;
        const double n = e.curtailment_samples;
        e.mean_kw = (e.mean_kw.value_or(0) * n + kw) / (n + 1);
        e.peak_kw = std::max(e.peak_kw.value_or(kw), kw);
        ++e.curtailment_samples;
    }
    if (report.thermostat.inside_temperature_f) {
        const double inside = tenths(*report.thermostat.inside_temperature_f);
        e.max_inside_temp_f = std::max(e.max_inside_temp_f.value_or(inside), inside);
    }
    m_event_dirty = true;
}

SampleRecord HistoryRecorder::make_sample(const DrCycleReport& report) {
    SampleRecord s;
    s.t_ms = now_ms();
    s.utc_offset_s = offset_s();
    const TstatReading& t = report.thermostat;
    if (report.meter_kw && m_cycle_start_ms != 0) s.kw_read_ms = std::min(m_cycle_start_ms, s.t_ms);
    const bool inside_failed = std::find(report.failed_reads.begin(), report.failed_reads.end(),
                                         TstatOid::InsideTemperature) != report.failed_reads.end();
    if (report.meter_kw) s.kw = *report.meter_kw;
    s.threshold_kw = m_threshold.of(d.setup.txt_kW_Threshold.text());
    s.bypass_temp_f = m_bypass.of(d.setup.txt_ByPass_Temperature.text());
    if (t.inside_temperature_f && !inside_failed) s.inside_temp_f = tenths(*t.inside_temperature_f);
    if (t.cool_setpoint && *t.cool_setpoint > 0) s.cool_setpoint_f = *t.cool_setpoint / 10.0;
    if (t.hvac_mode) s.hvac_mode = display_name(*t.hvac_mode);
    if (t.hvac_state) s.hvac_state = display_name(*t.hvac_state);
    if (t.fan_mode) s.fan_mode = display_name(*t.fan_mode);
    if (t.fan_mode_invalid) s.fan_mode = QStringLiteral("Error!");
    if (t.fan_state) s.fan_state = display_name(*t.fan_state);
    // A page that says neither counts as a failed answer, as the run log's "Access Error!" does.
    const bool domain_failed =
        report.domain == DomainAnswer::Failed || report.domain == DomainAnswer::OtherText;
    switch (report.domain) {
        case DomainAnswer::NotAsked:
            break;
        case DomainAnswer::Yes:
            s.domain_answer = QStringLiteral("YES");
            break;
        case DomainAnswer::No:
            s.domain_answer = QStringLiteral("NO");
            break;
        case DomainAnswer::OtherText:
        case DomainAnswer::Failed:
            s.domain_answer = QStringLiteral("failed");
            break;
    }
    s.dr_state = m_state_at_start.isEmpty() ? dr_state_name(d.state) : m_state_at_start;
    QStringList failures;
    if (report.meter_failed) failures << QStringLiteral("meter");
    if (domain_failed) failures << QStringLiteral("domain");
    for (TstatOid value : report.failed_reads) failures << read_name(value);
    s.failed_reads = failures.join(QLatin1Char(' '));
    s.log = stored_lines();
    return s;
}

std::optional<double> HistoryRecorder::CachedNumber::of(const QString& now) {
    if (!m_parsed || now != m_text) {
        m_text = now;
        m_value = parse_number(now);
        m_parsed = true;
    }
    return m_value;
}

std::vector<QString> HistoryRecorder::stored_lines() {
    std::vector<QString> lines = d.main.List1.items();
    const QString tstat_user = d.setup.txt_Tstat_UserName.text();
    const QString meter_user = d.setup.txt_VEXA_UserName.text();
    if (tstat_user != m_mask_names.first || meter_user != m_mask_names.second || !m_mask_ready) {
        m_mask_names = {tstat_user, meter_user};
        m_mask_ready = true;
        m_name_patterns.clear();
        for (const QString& name : {tstat_user, meter_user})
            if (!name.isEmpty())
                m_name_patterns.emplace_back(QStringLiteral("(?<![\\w])") +
                                             QRegularExpression::escape(name) +
                                             QStringLiteral("(?![\\w])"));
        m_masked_before.clear();
    }
    // The request lines are the same from cycle to cycle: a line masked in the cycle before is
    // taken as it was, and only new lines go through the patterns.
    static const QRegularExpression kUserField(QStringLiteral(" User:(.+?) Password:"));
    std::vector<std::pair<QString, QString>> masked;
    for (QString& line : lines) {
        if (m_name_patterns.empty() && !line.contains(QLatin1String(" User:"))) continue;
        const auto known =
            std::find_if(m_masked_before.begin(), m_masked_before.end(),
                         [&line](const std::pair<QString, QString>& m) { return m.first == line; });
        if (known != m_masked_before.end()) {
            masked.push_back(*known);
            line = known->second;
            continue;
        }
        QString out = line;
        // The request line names the user between "User:" and " Password:"; a device's reply
        // may echo the name anywhere, so the names set up are masked wherever they stand as a
        // word.
        if (out.contains(QLatin1String(" User:")))
            out.replace(kUserField,
                        QStringLiteral(" User:") + kMaskedName + QStringLiteral(" Password:"));
        for (const QRegularExpression& name : m_name_patterns)
            if (out.contains(name)) out.replace(name, kMaskedName);
        masked.emplace_back(line, out);
        line = std::move(out);
    }
    m_masked_before.swap(masked);
    return lines;
}

void HistoryRecorder::cycle_finished(const DrCycleReport& report) {
    m_in_cycle = false;
    m_refused_last_cycle = m_refused_this_cycle;
    note_event_source(report);
    add_curtailment_reading(report);
    m_pending.push_back(make_sample(report));
    // A settling put off while this cycle ran goes after it.
    if (!m_unsettled.empty()) ask_settle();
    if (kept_back()) return;
    const Result<void> r = write_pending();
    if (!r) {
        const QString why =
            r.error().reason.isEmpty() ? QStringLiteral("unknown") : r.error().reason;
        d.main.List1.add_item(QString::fromLatin1(kNotRecorded) + why + QLatin1Char(')'));
    }
}

// Cycles are written to the store a batch at a time (a write costs about the same for one cycle
// or ten) and each is kept in the journal beside it until then. The cycle in which an event
// ended is written at once, for the parts that read finished events.
bool HistoryRecorder::kept_back() {
    if (m_event_urgent || m_failing || !m_store.is_open() ||
        static_cast<int>(m_pending.size()) >= kSamplesPerWrite || (shows_live && shows_live()))
        return false;
    if (m_journal_for != m_path) return !m_event_new;
    m_journal_events.clear();
    for (const EventRecord& e : m_unsaved_events) m_journal_events.push_back(&e);
    if (m_event_dirty && m_event) m_journal_events.push_back(&*m_event);
    // A cycle the journal could not take is written now.
    return m_journal.append(CycleJournal::path_of(m_path), m_pending.back(), m_journal_events).ok();
}

Result<void> HistoryRecorder::flush() {
    // What a former run left in the journal is on file before a window reads, also before
    // this run's first cycle.
    if (!m_store.is_open() && d.store_path &&
        QFileInfo::exists(CycleJournal::path_of(d.store_path())))
        (void)ensure_open();
    if (m_pending.empty() && !m_event_dirty && m_unsaved_events.empty()) return {};
    return write_pending();
}

Result<void> HistoryRecorder::write_pending(bool settle_closed) {
    Result<void> r;
    if (!m_store.is_open()) r = open_store();
    if (r && m_journal_for != m_path) r = replay_journal();
    if (r) {
        std::vector<EventRecord*> events;
        for (EventRecord& e : m_unsaved_events) events.push_back(&e);
        if (m_event_dirty && m_event) events.push_back(&*m_event);
        r = m_store.record_cycles(m_pending, events);
        // A damaged file the store could not set aside is tried again by the next open.
        if (!r && is_corruption(r.error())) m_store.close();
    }
    tell_set_aside();
    m_failing = !r;
    if (!r) {
        // Kept for when the store works again, within a bound: a store that stays broken
        // must not grow the program.
        if (static_cast<int>(m_pending.size()) > kMaxPending)
            m_pending.erase(m_pending.begin(),
                            m_pending.begin() + (static_cast<int>(m_pending.size()) - kMaxPending));
        return r;
    }
    const std::int64_t last = m_pending.empty() ? now_ms() : m_pending.back().t_ms;
    m_pending.clear();
    m_unsaved_events.clear();
    m_event_dirty = false;
    m_event_urgent = false;
    m_event_new = false;
    // What the journal kept is on file now.
    m_journal.clear();
    if (m_event_closed && m_event && m_event->outcome != QLatin1String(kOutcomeRefused)) {
        if (settle_closed) settle(*m_event);
        m_event.reset();
    }
    prune_if_due(last);
    if (on_recorded) on_recorded();
    return {};
}

void HistoryRecorder::settle(const EventRecord& e) {
    if (!e.engaged_ms) return;
    m_unsettled.push_back(e);
    ask_settle();
}

void HistoryRecorder::ask_settle() {
    if (!d.later) {
        settle_finished();
        return;
    }
    if (m_settle_asked) return;
    m_settle_asked = true;
    d.later([this, alive = std::weak_ptr<bool>(m_alive)] {
        if (alive.expired()) return;
        m_settle_asked = false;
        // A cycle waiting on a device lets events run: the settling waits for its end.
        if (!m_in_cycle) settle_finished();
    });
}

void HistoryRecorder::settle_finished() {
    // Kept for the record of how each event was settled; the exports and the window make it
    // afresh from the samples, so a failure here loses nothing.
    std::vector<EventRecord> events;
    events.swap(m_unsettled);
    if (events.empty() || !m_store.is_open()) return;
    auto days = baseline_days(m_store);
    if (!days) return;
    for (const EventRecord& e : events)
        if (auto b = event_baseline(m_store, e, days.value()); b)
            (void)m_store.save_baseline(e.id, b.value());
    if (on_settled) on_settled();
}

Result<std::optional<double>> HistoryRecorder::last_measured_shed_kw() {
    if (!ensure_open()) return std::optional<double>();
    return m_store.last_measured_shed_kw();
}

Result<std::optional<HistoryRecorder::LastOutcome>> HistoryRecorder::last_outcome() {
    std::optional<LastOutcome> out;
    if (!ensure_open()) return out;
    auto last = m_store.last_finished_event();
    if (!last) return last.error();
    if (!last.value()) return out;
    LastOutcome o;
    o.event = *last.value();
    auto b = m_store.baseline(o.event.id);
    if (!b) return b.error();
    o.baseline = b.value();
    out = std::move(o);
    return out;
}

std::optional<double> HistoryRecorder::shed_kw(const LastOutcome& outcome) {
    if (!outcome.baseline || outcome.baseline->verdict == ShedVerdict::NotEnoughHistory)
        return std::nullopt;
    return outcome.baseline->shed_kw;
}

void HistoryRecorder::prune_if_due(std::int64_t now) {
    if (m_pruning) return;
    if (m_last_prune_ms && now - *m_last_prune_ms < kPruneEveryMs) return;
    m_last_prune_ms = now;
    const int days = d.retention_days ? d.retention_days() : 0;
    if (days <= 0) return;
    prune_batch(now - days * kDayMs);
}

void HistoryRecorder::prune_batch(std::int64_t before_ms) {
    m_pruning = false;
    if (!m_store.is_open()) return;
    auto deleted = m_store.prune_samples_before(before_ms, kPruneBatch);
    if (!deleted || deleted.value() < kPruneBatch) return;
    m_pruning = true;
    std::weak_ptr<bool> alive = m_alive;
    d.loop.post(0, [this, alive, before_ms] {
        if (alive.expired()) return;
        // A cycle waiting on a device lets events run; its write must not wait on a batch.
        if (m_in_cycle) {
            m_pruning = false;
            m_last_prune_ms.reset();
            return;
        }
        prune_batch(before_ms);
    });
}

void HistoryRecorder::recovered(DrRecovery how, const QString& event_start) {
    (void)event_start;
    const bool at_startup = how == DrRecovery::AtStartup;
    const QString text = at_startup ? QStringLiteral("recovered at start-up")
                                    : QStringLiteral("restored at session end");
    if (!ensure_open()) return;
    if (!m_event || m_event_closed) {
        // The event of a former run: the newest one on file without a completion.
        auto all = m_store.events(std::numeric_limits<std::int64_t>::min(),
                                  std::numeric_limits<std::int64_t>::max());
        if (!all) return;
        auto open = std::find_if(all.value().rbegin(), all.value().rend(),
                                 [](const EventRecord& e) { return !e.completed_ms; });
        if (open == all.value().rend()) return;
        m_event = *open;
    }
    EventRecord& e = *m_event;
    e.recovery = text;
    e.completed_ms = now_ms();
    if (e.outcome == QLatin1String(kOutcomeRunning) ||
        e.outcome == QLatin1String(kOutcomeRestoreFailed))
        e.outcome = QString::fromLatin1(kOutcomeInterrupted);
    m_event_closed = true;
    m_event_dirty = true;
    if (m_in_cycle) return;  // written with the cycle
    // With the cycles kept back, so that the journal never holds the event as it was before.
    (void)write_pending(false);
}

}  // namespace dra
