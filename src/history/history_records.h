#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace dra {

// One access cycle as the store keeps it. Times are UTC milliseconds since the epoch with the
// local offset of that moment; empty optionals and texts are values that were not read.
struct SampleRecord {
    std::int64_t id = 0;
    std::int64_t t_ms = 0;
    int utc_offset_s = 0;
    std::optional<std::int64_t> kw;
    // When the demand was read: the cycle reads the meter first and is written at its end, so
    // this is up to a cycle's length before t_ms. None: at t_ms (stores before it was kept).
    std::optional<std::int64_t> kw_read_ms;
    std::optional<double> threshold_kw;
    std::optional<double> inside_temp_f;
    std::optional<double> cool_setpoint_f;
    std::optional<double> bypass_temp_f;
    QString hvac_mode;
    QString hvac_state;
    QString fan_mode;
    QString fan_state;
    QString domain_answer;  // "YES", "NO", "failed", or empty when not asked
    QString dr_state;       // Idle, Prepared, Curtailment, Uptime
    QString failed_reads;   // blank-separated names
    std::vector<QString> log;
};

// One DR event from its first due cycle to its completion (or one run of pre-DR refusals).
struct EventRecord {
    std::int64_t id = 0;
    QString trigger;  // meter, domain, threshold zero, external
    int utc_offset_s = 0;
    std::optional<std::int64_t> setup_ms;
    std::optional<std::int64_t> engaged_ms;
    std::optional<std::int64_t> restore_ms;
    std::optional<std::int64_t> uptime_end_ms;
    std::optional<std::int64_t> completed_ms;
    std::optional<std::int64_t> orig_hvac_mode;
    std::optional<std::int64_t> orig_fan_mode;
    std::optional<double> orig_setpoint_f;
    std::optional<double> raised_setpoint_f;
    QString outcome;  // see kOutcome* below
    std::optional<double> bypass_temp_f;
    std::optional<std::int64_t> refusal_code;
    QString refusal_text;
    int refusals = 0;
    int restore_failures = 0;
    std::optional<double> peak_kw;
    std::optional<double> mean_kw;
    std::optional<double> max_inside_temp_f;
    int curtailment_samples = 0;  // how many kW readings the mean is made of
    QString recovery;             // what the restore at start-up or at session end reported
    // The building: the thermostat's name for itself, as last read; empty when never read.
    QString device_name;
    // What the trigger said when it called the event, for people ("54 kW at a threshold of
    // 50 kW", "OpenADR event evt-7"); empty for events of stores before it was kept.
    QString trigger_detail;
    QString oadr_event_id;  // the OpenADR event that called it; empty for other triggers

    // The start of the event as shown: the setup, else the engagement.
    std::optional<std::int64_t> start_ms() const { return setup_ms ? setup_ms : engaged_ms; }
    // The end of the event as known so far.
    std::optional<std::int64_t> end_ms() const {
        if (completed_ms) return completed_ms;
        if (uptime_end_ms) return uptime_end_ms;
        if (restore_ms) return restore_ms;
        return engaged_ms ? engaged_ms : setup_ms;
    }
};

inline const char* const kOutcomeRunning = "running";
inline const char* const kOutcomeCompleted = "completed";
inline const char* const kOutcomeBypass = "bypass abort";
inline const char* const kOutcomeUser = "user abort";
inline const char* const kOutcomeExternal = "external abort";
inline const char* const kOutcomeRefused = "pre-DR refusal";
inline const char* const kOutcomeRestoreFailed = "restore failed";
inline const char* const kOutcomeInterrupted = "interrupted";
inline const char* const kOutcomeOverridden = "overridden by occupant";

// The chart columns of every sample, oldest first.
struct SeriesColumns {
    std::vector<double> t_ms;
    std::vector<double> kw;          // NaN where not read
    std::vector<double> kw_read_ms;  // when each demand was read (t_ms where not known)
    std::vector<double> threshold_kw;
    std::vector<double> inside_temp_f;
    std::vector<double> cool_setpoint_f;
    std::vector<double> bypass_temp_f;
    std::int64_t last_id = 0;
    std::size_t size() const { return t_ms.size(); }
    void append(const SeriesColumns& more);
};

}  // namespace dra
