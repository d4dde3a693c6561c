#pragma once

#include "history/history_records.h"
#include "history/settlement_baseline.h"
#include "history/sqlite_db.h"
#include "platform/result.h"

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace dra {

class LogLineTable;

// The event history on disk: an SQLite file in WAL mode, so readers (the History window, an
// export) never block the program's writes. A file of a newer schema is opened read-only and
// never changed; a corrupt file is renamed aside with a time stamp and a new one started.
class FileCalls;

class HistoryStore {
public:
    static constexpr int kSchemaVersion = 5;
    enum class Access { ReadWrite, ReadOnly };

    HistoryStore();
    ~HistoryStore();
    HistoryStore(const HistoryStore&) = delete;
    HistoryStore& operator=(const HistoryStore&) = delete;

    // ReadWrite creates the file (mode 0600), migrates an older schema and sets a corrupt file
    // aside (named after now). ReadOnly fails on a missing file and changes nothing. A path (or
    // its -wal or -shm) that is a symbolic link or no regular file is refused: SQLite would
    // follow the link out of the folder, or block on a FIFO.
    Result<void> open(const QString& path, Access access, const QDateTime& now = {});
    void close();
    bool is_open() const;
    const QString& path() const { return m_path; }
    // Why the store takes no writes (a newer schema, or opened read-only); empty when it does.
    const QString& read_only_reason() const { return m_read_only_reason; }
    // The file a corrupt store was renamed to by the last open; empty when none was.
    const QString& set_aside_path() const { return m_set_aside; }
    int schema_version() const { return m_schema; }

    // The writes below are all or nothing. A write that finds the file damaged inside sets it
    // aside, starts a new store and is made once more there; set_aside_path() then names it.

    // One cycle in one transaction: the sample with its log lines and, when given, the event
    // (inserted when its id is 0, its id then set; an event not in the file is inserted with
    // its id).
    Result<void> record_cycle(SampleRecord& sample, EventRecord* event);
    // The same for cycles kept back and written together; all or nothing.
    Result<void> record_cycles(std::vector<SampleRecord>& samples,
                               const std::vector<EventRecord*>& events);
    // One event alone, in a transaction of its own (inserted when its id is 0).
    Result<void> save_event(EventRecord& event);
    // Many samples (with their log lines) in one transaction, for imports and tools.
    Result<void> append_samples(std::vector<SampleRecord>& samples);
    // Deletes samples (and their log lines) older than t_ms, at most max_rows of the oldest in
    // one transaction; events are always kept. Returns how many were deleted.
    Result<int> prune_samples_before(std::int64_t t_ms,
                                     int max_rows = std::numeric_limits<int>::max());

    // Samples in [from_ms, to_ms), oldest first, with their log lines when asked.
    Result<std::vector<SampleRecord>> samples(std::int64_t from_ms, std::int64_t to_ms,
                                              bool with_log);
    // The demand readings of the samples in [from_ms, to_ms) in local time, sorted.
    // The same one at a time, without holding them all: take gets each in turn and answers
    // whether it wants more.
    Result<void> each_sample(std::int64_t from_ms, std::int64_t to_ms, bool with_log,
                             const std::function<bool(SampleRecord&&)>& take);
    Result<std::vector<KwReading>> kw_readings(std::int64_t from_ms, std::int64_t to_ms);
    // Events that overlap [from_ms, to_ms), oldest first.
    Result<std::vector<EventRecord>> events(std::int64_t from_ms, std::int64_t to_ms);
    // The event that ended last (by its completion); none in a store without one.
    Result<std::optional<EventRecord>> last_finished_event();
    // The shed of the newest finished event whose kept baseline measured one; empty when none
    // did (or the store is older than baselines).
    Result<std::optional<double>> last_measured_shed_kw();
    // The chart columns of samples with an id above after_id.
    Result<SeriesColumns> series_after(std::int64_t after_id);
    // The run-log lines of the cycles in [from_ms, to_ms), each cycle headed by its time.
    Result<std::vector<std::pair<std::int64_t, QString>>> log_lines(std::int64_t from_ms,
                                                                    std::int64_t to_ms);

    // The local days (day numbers) the user excluded from every baseline, with a note.
    Result<std::map<std::int64_t, QString>> excluded_days();
    Result<void> set_day_excluded(std::int64_t day, bool excluded, const QString& note = {});
    // An event's settlement baseline: how it was made, which days were used or excluded and
    // why, the factor and the cap. Replaces what the event had.
    Result<void> save_baseline(std::int64_t event_id, const SettlementBaseline& baseline);
    // What was saved, without the intervals (they follow from the samples); empty when
    // nothing was (or the store is older).
    Result<std::optional<SettlementBaseline>> baseline(std::int64_t event_id);

    // Test hook: consulted before each write step ("begin", "sample", "log", "event",
    // "commit"); an error returned fails that step as SQLite would.
    std::function<Result<void>(const char* step)> write_fault;
    // Test hook: the file calls the checks and the creation of the file go through.
    void set_file_calls(FileCalls* calls) { m_calls = calls; }
    // The local time a damaged file found by a write is named after (the wall clock when unset).
    std::function<QDateTime()> clock;

    // The earlier schema that stores of version 1 have; kept to build migration fixtures.
    static const char* schema_v1_sql();
    static const char* schema_v2_sql();
    // Version 4 as a new store of version 4 had it (for the migration tests).
    static QByteArray schema_v4_sql();

private:
    Result<void> open_file(const QString& path, Access access);
    Result<void> open_database(const QString& path, Access access);
    Result<void> check_files(const QString& path, Access access);
    // Runs a write; one that finds the file damaged sets it aside and runs once more.
    template <typename F>
    Result<void> write_with_recovery(F write);
    Result<void> prepare_schema();
    Result<void> migrate_from(int version);
    Result<void> set_aside(const QDateTime& now);
    Result<void> fault(const char* step);
    Result<void> write_event(EventRecord& e);
    Result<void> write_cycles(std::vector<SampleRecord>& samples,
                              const std::vector<EventRecord*>& events);
    Result<void> insert_sample(SampleRecord& s);

    struct Statements;
    SqliteDb m_db;
    std::unique_ptr<LogLineTable> m_lines;
    std::unique_ptr<Statements> m_st;
    QString m_path;
    QString m_read_only_reason;
    QString m_set_aside;
    Access m_access = Access::ReadOnly;
    int m_schema = 0;
    bool m_has_sources = false;  // the read times and the events' sources (version 5)
    FileCalls* m_calls = nullptr;
};

// Whether an error of the store means the file itself is damaged (not the disk or a lock).
bool is_corruption(const Error& e);

}  // namespace dra
