#pragma once

#include "dr/dr_observer.h"
#include "history/cycle_journal.h"
#include "history/history_records.h"
#include "history/history_store.h"

#include <QRegularExpression>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace dra {

class MainForm;
class SetupForm;
class EventLoop;
struct DR_Event_State;

struct HistoryRecorderDeps {
    MainForm& main;  // the run log it keeps, and where a failure is told
    const SetupForm& setup;
    EventLoop& loop;  // time, and the turns old samples are pruned in
    const DR_Event_State& state;
    // The store's file, asked at the first cycle and after every failed open.
    std::function<QString()> store_path;
    // Samples older than this many days are deleted; 0 keeps all. Asked before each pruning.
    std::function<int()> retention_days;
    // Runs work that need not be done within the cycle (settling a finished event's baseline)
    // after it, on the event loop; empty: the work is done at once.
    std::function<void(std::function<void()>)> later;
    // What the outside callers of DR said when one called an event: the OpenADR event asking
    // for DR now (its id; empty when none), the minutes of a call by an MQTT command. Unset:
    // unknown.
    std::function<QString()> openadr_event_id;
    std::function<std::optional<int>()> mqtt_call_minutes;
};

// What a trigger said when it called an event, as the event row keeps it: the meter's demand
// against the threshold, the domain's yes, the OpenADR event, the minutes an MQTT command asked.
QString trigger_detail(DrTrigger trigger, const std::optional<std::int64_t>& meter_kw,
                       const QString& threshold, const QString& oadr_event_id,
                       const std::optional<int>& mqtt_minutes);

// Keeps every access cycle and every DR event in the history store. It only reads the models;
// a store that cannot be opened or written costs one run-log line per cycle and nothing else.
class HistoryRecorder : public DrObserver {
public:
    explicit HistoryRecorder(HistoryRecorderDeps deps);
    ~HistoryRecorder() override;
    HistoryRecorder(const HistoryRecorder&) = delete;
    HistoryRecorder& operator=(const HistoryRecorder&) = delete;

    void cycle_started() override;
    void cycle_finished(const DrCycleReport& report) override;
    void dr_called(DrTrigger trigger) override;
    void pre_dr_done(std::int16_t orig_hvac_mode, std::int16_t orig_fan_mode,
                     std::int16_t orig_cool_setback) override;
    void pre_dr_refused(PreDrRefusal refusal) override;
    void engaged(std::int16_t raised_setpoint) override;
    void abort_requested(DrAbortCause cause, float inside_temperature) override;
    void restore_failed() override;
    void restored() override;
    void uptime_started() override;
    void completed(bool aborted) override;
    void overridden(const QString& what) override;

    // An event cut short has the thermostat back: at start-up the newest event a former run
    // left without a completion, at the end of a session the one running now. It is closed as
    // "interrupted" with how it was recovered, and written at once: the program may end next.
    void recovered(DrRecovery how, const QString& event_start) override;

    // Writes the cycles kept back. The program calls it as it ends and before a window reads.
    Result<void> flush();

    HistoryStore& store() { return m_store; }
    // The last event on file that ended, with its outcome and, once its baseline is settled,
    // its measured shed (none until then, or without enough history). Reads the store.
    struct LastOutcome {
        EventRecord event;
        std::optional<SettlementBaseline> baseline;
    };
    Result<std::optional<LastOutcome>> last_outcome();
    // The measured shed of that outcome: the settled baseline's, when it measured one.
    static std::optional<double> shed_kw(const LastOutcome& outcome);
    // The shed of the newest event whose settled baseline measured one, from the store; empty
    // when none has.
    Result<std::optional<double>> last_measured_shed_kw();
    // Called once the baselines of finished events are kept, for a part that shows the shed.
    std::function<void()> on_settled;
    // The store's file as last asked; empty before the first cycle.
    const QString& store_path() const { return m_path; }
    // Called after each cycle that was written, for a window that shows the history live.
    std::function<void()> on_recorded;
    // Whether such a window is shown: while it is, each cycle is written at once, not kept
    // back in the journal.
    std::function<bool()> shows_live;

    static constexpr const char* kNotRecorded = "History: not recorded (";
    static constexpr const char* kSetAside = "History: damaged store set aside as ";
    // Samples deleted by age in one turn of the event loop; the rest follow in later turns,
    // between cycles, so a long history to prune never holds the program up.
    static constexpr int kPruneBatch = 2000;

private:
    bool ensure_open();
    Result<void> open_store();
    Result<void> replay_journal();
    bool kept_back();
    // Writes the cycles kept back and the events not on file; a finished event is then
    // settled unless told not to.
    Result<void> write_pending(bool settle_closed = true);
    SampleRecord make_sample(const DrCycleReport& report);
    EventRecord& open_event();
    void add_curtailment_reading(const DrCycleReport& report);
    void note_event_source(const DrCycleReport& report);
    void prune_if_due(std::int64_t now_ms);
    void prune_batch(std::int64_t before_ms);
    void tell_set_aside();
    std::vector<QString> stored_lines();
    void settle(const EventRecord& e);
    void ask_settle();
    void settle_finished();
    std::int64_t now_ms() const;
    int offset_s() const;
    void anchor_time() const;

    HistoryRecorderDeps d;
    HistoryStore m_store;
    QString m_path;
    std::optional<EventRecord> m_event;
    std::vector<EventRecord> m_unsaved_events;  // replaced by a newer one before their write
    bool m_event_dirty = false;
    bool m_event_closed = false;  // written once more, then forgotten
    std::optional<DrTrigger> m_trigger;
    // What the outside callers said when the trigger was told this cycle.
    QString m_oadr_event_id;
    std::optional<int> m_mqtt_minutes;
    QString m_device_name;              // as the thermostat last named itself
    std::int64_t m_cycle_start_ms = 0;  // when this cycle began, and with it read the meter
    DrAbortCause m_abort_cause = DrAbortCause::User;
    bool m_uptime = false;
    bool m_refused_this_cycle = false;
    bool m_refused_last_cycle = false;
    bool m_curtailment_at_start = false;
    QString m_state_at_start;  // the DR state the cycle's demand was read in
    bool m_in_cycle = false;
    // Cycles written to the store together; until then each is in the journal, so a crash
    // loses none. Without a journal a crash loses at most this many less one (the start and
    // the end of an event are then written in their own cycle).
    static constexpr int kSamplesPerWrite = 10;
    static constexpr int kMaxPending = 24 * 60;
    std::vector<SampleRecord> m_pending;
    bool m_failing = false;
    bool m_event_urgent = false;  // an event ended: written in this cycle
    bool m_event_new = false;     // an event began and is not on file yet
    CycleJournal m_journal;
    std::vector<const EventRecord*> m_journal_events;
    // The store whose journal of a former run went to it; the journal is used for that store
    // only.
    QString m_journal_for;
    mutable bool m_anchored = false;
    mutable std::int64_t m_anchor_ms = 0;
    mutable std::uint32_t m_anchor_tick = 0;
    mutable int m_offset_s = 0;
    std::optional<std::int64_t> m_last_prune_ms;
    std::vector<EventRecord> m_unsettled;  // finished events whose baseline is still to be kept
    bool m_settle_asked = false;
    bool m_pruning = false;  // batches still to run
    QString m_told_set_aside;
    // A setting's number, parsed again only when its text changed.
    class CachedNumber {
    public:
        std::optional<double> of(const QString& now);

    private:
        QString m_text;
        std::optional<double> m_value;
        bool m_parsed = false;
    };
    CachedNumber m_threshold, m_bypass;
    // The user names masked in stored lines, their patterns, and the lines of the cycle
    // before as they were stored.
    std::pair<QString, QString> m_mask_names;
    bool m_mask_ready = false;
    std::vector<QRegularExpression> m_name_patterns;
    std::vector<std::pair<QString, QString>> m_masked_before;
    // Posted batches outlive nothing: they hold this weakly.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace dra
