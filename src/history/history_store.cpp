#include "history/history_store.h"

#include "config/file_calls.h"
#include "history/log_line_table.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstring>

namespace dra {

namespace {

const char* const kSchemaV1 = R"(
CREATE TABLE samples(id INTEGER PRIMARY KEY, t_ms INTEGER NOT NULL, kw INTEGER, threshold_kw REAL,
    inside_temp_f REAL, cool_setpoint_f REAL, hvac_mode TEXT, fan_mode TEXT, dr_state TEXT);
CREATE TABLE events(id INTEGER PRIMARY KEY, trigger TEXT, engaged_ms INTEGER,
    completed_ms INTEGER, outcome TEXT);
PRAGMA user_version = 1;
)";

const char* const kSchemaV2 = R"(
CREATE TABLE samples(id INTEGER PRIMARY KEY, t_ms INTEGER NOT NULL, kw INTEGER, threshold_kw REAL,
    inside_temp_f REAL, cool_setpoint_f REAL, hvac_mode TEXT, fan_mode TEXT, dr_state TEXT,
    utc_offset_s INTEGER NOT NULL DEFAULT 0, bypass_temp_f REAL, hvac_state TEXT, fan_state TEXT,
    domain_answer TEXT, failed_reads TEXT, log TEXT);
CREATE INDEX samples_by_time ON samples(t_ms);
CREATE TABLE events(id INTEGER PRIMARY KEY, trigger TEXT, engaged_ms INTEGER,
    completed_ms INTEGER, outcome TEXT, utc_offset_s INTEGER NOT NULL DEFAULT 0, setup_ms INTEGER,
    restore_ms INTEGER, uptime_end_ms INTEGER, orig_hvac_mode INTEGER, orig_fan_mode INTEGER,
    orig_setpoint_f REAL, raised_setpoint_f REAL, bypass_temp_f REAL, refusal_code INTEGER,
    refusal_text TEXT, refusals INTEGER NOT NULL DEFAULT 0,
    restore_failures INTEGER NOT NULL DEFAULT 0, peak_kw REAL, mean_kw REAL,
    max_inside_temp_f REAL, curtailment_samples INTEGER NOT NULL DEFAULT 0, recovery TEXT);
PRAGMA user_version = 2;
)";

// Version 2 to 3: the settlement baseline of each event with the days it looked at, and the
// days the user excluded from every baseline. Tables only: every row of version 2 stays.
const char* const kMigrate2to3 = R"(
CREATE TABLE excluded_days(day INTEGER PRIMARY KEY, note TEXT);
CREATE TABLE event_baselines(event_id INTEGER PRIMARY KEY, day_kind TEXT NOT NULL,
    used_days INTEGER NOT NULL, adjusted INTEGER NOT NULL, raw_factor REAL NOT NULL,
    factor REAL NOT NULL, cap_hit TEXT, verdict TEXT NOT NULL, shed_kw REAL, avoided_kwh REAL);
CREATE TABLE event_baseline_days(event_id INTEGER NOT NULL, day INTEGER NOT NULL,
    excluded TEXT, PRIMARY KEY(event_id, day));
PRAGMA user_version = 3;
)";

// Version 3 to 4: each distinct run-log line once. New samples keep the numbers of their lines
// in log_ids; the rows of before keep their lines in log as they were.
const QByteArray kMigrate3to4 = QByteArray(LogLineTable::schema_sql()) +
                                "ALTER TABLE samples ADD COLUMN log_ids BLOB;\n"
                                "PRAGMA user_version = 4;\n";

// Version 4 to 5: when each cycle's demand was read (kw_lead_ms before its t_ms), and for each
// event the building, what its trigger said and the OpenADR event that called it. Rows of before
// read as unknown: the demand at t_ms, the texts empty.
const char* const kMigrate4to5 = R"(
ALTER TABLE samples ADD COLUMN kw_lead_ms INTEGER;
ALTER TABLE events ADD COLUMN device_name TEXT;
ALTER TABLE events ADD COLUMN trigger_detail TEXT;
ALTER TABLE events ADD COLUMN oadr_event_id TEXT;
PRAGMA user_version = 5;
)";

// Version 1 to 2: the columns and the log table that version 1 did not have.
const char* const kMigrate1to2 = R"(
ALTER TABLE samples ADD COLUMN utc_offset_s INTEGER NOT NULL DEFAULT 0;
ALTER TABLE samples ADD COLUMN bypass_temp_f REAL;
ALTER TABLE samples ADD COLUMN hvac_state TEXT;
ALTER TABLE samples ADD COLUMN fan_state TEXT;
ALTER TABLE samples ADD COLUMN domain_answer TEXT;
ALTER TABLE samples ADD COLUMN failed_reads TEXT;
ALTER TABLE samples ADD COLUMN log TEXT;
CREATE INDEX samples_by_time ON samples(t_ms);
ALTER TABLE events ADD COLUMN utc_offset_s INTEGER NOT NULL DEFAULT 0;
ALTER TABLE events ADD COLUMN setup_ms INTEGER;
ALTER TABLE events ADD COLUMN restore_ms INTEGER;
ALTER TABLE events ADD COLUMN uptime_end_ms INTEGER;
ALTER TABLE events ADD COLUMN orig_hvac_mode INTEGER;
ALTER TABLE events ADD COLUMN orig_fan_mode INTEGER;
ALTER TABLE events ADD COLUMN orig_setpoint_f REAL;
ALTER TABLE events ADD COLUMN raised_setpoint_f REAL;
ALTER TABLE events ADD COLUMN bypass_temp_f REAL;
ALTER TABLE events ADD COLUMN refusal_code INTEGER;
ALTER TABLE events ADD COLUMN refusal_text TEXT;
ALTER TABLE events ADD COLUMN refusals INTEGER NOT NULL DEFAULT 0;
ALTER TABLE events ADD COLUMN restore_failures INTEGER NOT NULL DEFAULT 0;
ALTER TABLE events ADD COLUMN peak_kw REAL;
ALTER TABLE events ADD COLUMN mean_kw REAL;
ALTER TABLE events ADD COLUMN max_inside_temp_f REAL;
ALTER TABLE events ADD COLUMN curtailment_samples INTEGER NOT NULL DEFAULT 0;
ALTER TABLE events ADD COLUMN recovery TEXT;
PRAGMA user_version = 2;
)";

const char* const kSampleColumns =
    "id, t_ms, utc_offset_s, kw, threshold_kw, inside_temp_f, cool_setpoint_f, bypass_temp_f, "
    "hvac_mode, hvac_state, fan_mode, fan_state, domain_answer, dr_state, failed_reads, log, ";

// A store of version 3 or older has no log_ids column (nor the lines' table).
const char* log_ids_column(bool has_lines) {
    return has_lines ? "log_ids" : "NULL";
}

// A store of version 4 or older (opened read-only) has no read times nor event sources.
const char* kw_lead_column(bool has_sources) {
    return has_sources ? ", kw_lead_ms" : ", NULL";
}
const char* event_source_columns(bool has_sources) {
    return has_sources ? ", device_name, trigger_detail, oadr_event_id" : ", NULL, NULL, NULL";
}

const char* const kEventColumns =
    "id, trigger, utc_offset_s, setup_ms, engaged_ms, restore_ms, uptime_end_ms, completed_ms, "
    "orig_hvac_mode, orig_fan_mode, orig_setpoint_f, raised_setpoint_f, outcome, bypass_temp_f, "
    "refusal_code, refusal_text, refusals, restore_failures, peak_kw, mean_kw, "
    "max_inside_temp_f, curtailment_samples, recovery";
const char* const kEventSourceColumns = ", device_name, trigger_detail, oadr_event_id";

QByteArray sql(const char* head, const char* columns, const char* tail) {
    return QByteArray(head) + columns + tail;
}

// with_log: the lines from the sample's numbers through lines, else from its old log text.
SampleRecord read_sample(const SqliteStatement& st, bool with_log, LogLineTable* lines) {
    SampleRecord s;
    s.id = st.column_int(0);
    s.t_ms = st.column_int(1);
    s.utc_offset_s = static_cast<int>(st.column_int(2));
    s.kw = st.column_opt_int(3);
    s.threshold_kw = st.column_opt_double(4);
    s.inside_temp_f = st.column_opt_double(5);
    s.cool_setpoint_f = st.column_opt_double(6);
    s.bypass_temp_f = st.column_opt_double(7);
    s.hvac_mode = st.column_text(8);
    s.hvac_state = st.column_text(9);
    s.fan_mode = st.column_text(10);
    s.fan_state = st.column_text(11);
    s.domain_answer = st.column_text(12);
    s.dr_state = st.column_text(13);
    s.failed_reads = st.column_text(14);
    if (s.kw && !st.is_null(17)) s.kw_read_ms = s.t_ms - st.column_int(17);
    if (with_log) {
        if (!st.is_null(16) && lines) {
            auto l = lines->lines_of(st.column_blob(16), st.column_text(15));
            if (l) s.log = std::move(l).value();
        } else {
            s.log = LogLineTable::split_lines(st.column_text(15));
        }
    }
    return s;
}

EventRecord read_event(const SqliteStatement& st) {
    EventRecord e;
    e.id = st.column_int(0);
    e.trigger = st.column_text(1);
    e.utc_offset_s = static_cast<int>(st.column_int(2));
    e.setup_ms = st.column_opt_int(3);
    e.engaged_ms = st.column_opt_int(4);
    e.restore_ms = st.column_opt_int(5);
    e.uptime_end_ms = st.column_opt_int(6);
    e.completed_ms = st.column_opt_int(7);
    e.orig_hvac_mode = st.column_opt_int(8);
    e.orig_fan_mode = st.column_opt_int(9);
    e.orig_setpoint_f = st.column_opt_double(10);
    e.raised_setpoint_f = st.column_opt_double(11);
    e.outcome = st.column_text(12);
    e.bypass_temp_f = st.column_opt_double(13);
    e.refusal_code = st.column_opt_int(14);
    e.refusal_text = st.column_text(15);
    e.refusals = static_cast<int>(st.column_int(16));
    e.restore_failures = static_cast<int>(st.column_int(17));
    e.peak_kw = st.column_opt_double(18);
    e.mean_kw = st.column_opt_double(19);
    e.max_inside_temp_f = st.column_opt_double(20);
    e.curtailment_samples = static_cast<int>(st.column_int(21));
    e.recovery = st.column_text(22);
    e.device_name = st.column_text(23);
    e.trigger_detail = st.column_text(24);
    e.oadr_event_id = st.column_text(25);
    return e;
}

void bind_event(SqliteStatement& st, const EventRecord& e) {
    st.bind_text(2, e.trigger);
    st.bind_int(3, std::int64_t{e.utc_offset_s});
    st.bind_int(4, e.setup_ms);
    st.bind_int(5, e.engaged_ms);
    st.bind_int(6, e.restore_ms);
    st.bind_int(7, e.uptime_end_ms);
    st.bind_int(8, e.completed_ms);
    st.bind_int(9, e.orig_hvac_mode);
    st.bind_int(10, e.orig_fan_mode);
    st.bind_double(11, e.orig_setpoint_f);
    st.bind_double(12, e.raised_setpoint_f);
    st.bind_text(13, e.outcome);
    st.bind_double(14, e.bypass_temp_f);
    st.bind_int(15, e.refusal_code);
    st.bind_text_or_null(16, e.refusal_text);
    st.bind_int(17, std::int64_t{e.refusals});
    st.bind_int(18, std::int64_t{e.restore_failures});
    st.bind_double(19, e.peak_kw);
    st.bind_double(20, e.mean_kw);
    st.bind_double(21, e.max_inside_temp_f);
    st.bind_int(22, std::int64_t{e.curtailment_samples});
    st.bind_text_or_null(23, e.recovery);
    st.bind_text_or_null(24, e.device_name);
    st.bind_text_or_null(25, e.trigger_detail);
    st.bind_text_or_null(26, e.oadr_event_id);
}

double nan_if_null(const SqliteStatement& st, int col) {
    return st.is_null(col) ? std::numeric_limits<double>::quiet_NaN() : st.column_double(col);
}

}  // namespace

void SeriesColumns::append(const SeriesColumns& more) {
    auto add = [](std::vector<double>& to, const std::vector<double>& from) {
        to.insert(to.end(), from.begin(), from.end());
    };
    add(t_ms, more.t_ms);
    add(kw, more.kw);
    add(kw_read_ms, more.kw_read_ms);
    add(threshold_kw, more.threshold_kw);
    add(inside_temp_f, more.inside_temp_f);
    add(cool_setpoint_f, more.cool_setpoint_f);
    add(bypass_temp_f, more.bypass_temp_f);
    if (more.last_id > last_id) last_id = more.last_id;
}

bool is_corruption(const Error& e) {
    const int primary = e.code & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

struct HistoryStore::Statements {
    SqliteStatement begin, commit, rollback, insert_sample, insert_event, update_event;
};

HistoryStore::HistoryStore() = default;
HistoryStore::~HistoryStore() {
    close();
}

const char* HistoryStore::schema_v1_sql() {
    return kSchemaV1;
}

const char* HistoryStore::schema_v2_sql() {
    return kSchemaV2;
}

QByteArray HistoryStore::schema_v4_sql() {
    return QByteArray(kSchemaV2) + kMigrate2to3 + kMigrate3to4;
}

bool HistoryStore::is_open() const {
    return m_db.is_open();
}

void HistoryStore::close() {
    m_lines.reset();
    m_st.reset();
    m_db.close();
    m_schema = 0;
}

Result<void> HistoryStore::open(const QString& path, Access access, const QDateTime& now) {
    close();
    m_path = path;
    m_access = access;
    m_read_only_reason.clear();
    m_set_aside.clear();
    Result<void> r = open_file(path, access);
    if (!r && access == Access::ReadWrite && is_corruption(r.error())) {
        close();
        if (auto moved = set_aside(now); !moved) return moved;
        r = open_file(path, access);
    }
    if (!r) close();
    return r;
}

Result<void> HistoryStore::check_files(const QString& path, Access access) {
    FileCalls real;
    FileCalls& calls = m_calls ? *m_calls : real;
    // A refusal here is no damage of the file: its code must never read as corruption.
    const auto refused = [](const QString& why) { return fail(why, SQLITE_CANTOPEN); };
    const QByteArray main_file = QFile::encodeName(path);
    bool exists = false;
    for (const char* suffix : {"", "-wal", "-shm"}) {
        const QByteArray file = main_file + suffix;
        struct stat st {};
        if (calls.lstat(file.constData(), &st) != 0) {
            if (errno == ENOENT) continue;
            return refused(QStringLiteral("%1: %2").arg(QFile::decodeName(file),
                                                        QString::fromLocal8Bit(strerror(errno))));
        }
        if (S_ISLNK(st.st_mode))
            return refused(
                QStringLiteral("%1 is a symbolic link; the store is not followed out of its "
                               "folder")
                    .arg(QFile::decodeName(file)));
        if (!S_ISREG(st.st_mode))
            return refused(QStringLiteral("%1 is no regular file").arg(QFile::decodeName(file)));
        if (*suffix == '\0') exists = true;
    }
    if (exists) return {};
    if (access == Access::ReadOnly) return fail(QStringLiteral("no history store at %1").arg(path));
    // Made here, private, so that SQLite's journal files, which take the mode of the store,
    // are private too: the run-log lines are the building's business.
    const int fd = calls.open(main_file.constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return refused(QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(strerror(errno))));
    calls.close(fd);
    return {};
}

Result<void> HistoryStore::open_file(const QString& path, Access access) {
    Result<void> r = open_database(path, access);
    if (!r) return r;
    // Asked of the file, not of its version number: a newer schema may have changed it.
    auto has =
        m_db.query_int("SELECT COUNT(*) FROM pragma_table_info('samples') WHERE name = 'log_ids'");
    m_lines = std::make_unique<LogLineTable>(m_db);
    if (!has || has.value() == 0 || !m_lines->prepare()) m_lines.reset();
    auto sources = m_db.query_int(
        "SELECT COUNT(*) FROM pragma_table_info('events') WHERE name = 'oadr_event_id'");
    m_has_sources = sources && sources.value() > 0;
    return r;
}

Result<void> HistoryStore::open_database(const QString& path, Access access) {
    if (auto checked = check_files(path, access); !checked) return checked;
    auto db = SqliteDb::open(
        path, access == Access::ReadOnly ? SqliteDb::Mode::ReadOnly : SqliteDb::Mode::ReadWrite);
    if (!db) return db.error();
    m_db = std::move(db.value());
    // A lock held by another writer is waited on briefly only: the DR logic does not wait.
    sqlite3_busy_timeout(m_db.handle(), access == Access::ReadOnly ? 2000 : 20);
    auto version = m_db.query_int("PRAGMA user_version");
    if (!version) return version.error();
    m_schema = static_cast<int>(version.value());
    if (m_schema > kSchemaVersion) {
        m_read_only_reason = QStringLiteral(
                                 "the store has schema %1, newer than this program's %2; "
                                 "it is opened read-only")
                                 .arg(m_schema)
                                 .arg(kSchemaVersion);
        if (access == Access::ReadWrite) {
            m_db.close();
            auto ro = SqliteDb::open(path, SqliteDb::Mode::ReadOnly);
            if (!ro) return ro.error();
            m_db = std::move(ro.value());
        }
        return {};
    }
    if (access == Access::ReadOnly) {
        if (m_schema < 1) return fail(QStringLiteral("%1 holds no history").arg(path));
        if (m_schema < kSchemaVersion)
            m_read_only_reason = QStringLiteral("the store has the older schema %1").arg(m_schema);
        else
            m_read_only_reason = QStringLiteral("opened read-only");
        return {};
    }
    return prepare_schema();
}

Result<void> HistoryStore::prepare_schema() {
    if (auto r = m_db.exec("PRAGMA journal_mode = WAL"); !r) return r;
    // WAL with NORMAL keeps every commit atomic and durable across a crash of the program; only
    // a power loss may drop the last commits.
    if (auto r = m_db.exec("PRAGMA synchronous = NORMAL"); !r) return r;
    if (m_schema == 0) {
        if (auto r = m_db.exec("BEGIN IMMEDIATE"); !r) return r;
        for (const char* step : {kSchemaV2, kMigrate2to3, kMigrate3to4.constData(), kMigrate4to5})
            if (auto r = m_db.exec(step); !r) {
                (void)m_db.exec("ROLLBACK");
                return r;
            }
        if (auto r = m_db.exec("COMMIT"); !r) return r;
        m_schema = kSchemaVersion;
    } else if (m_schema < kSchemaVersion) {
        if (auto r = migrate_from(m_schema); !r) return r;
    }
    auto st = std::make_unique<Statements>();
    auto prep = [this](SqliteStatement& into, const QByteArray& text) -> Result<void> {
        auto p = SqliteStatement::prepare(m_db, text.constData());
        if (!p) return p.error();
        into = std::move(p.value());
        return {};
    };
    for (auto [into, text] : std::initializer_list<std::pair<SqliteStatement*, QByteArray>>{
             {&st->begin, "BEGIN IMMEDIATE"},
             {&st->commit, "COMMIT"},
             {&st->rollback, "ROLLBACK"},
             {&st->insert_sample,
              "INSERT INTO samples(t_ms, utc_offset_s, kw, threshold_kw, inside_temp_f, "
              "cool_setpoint_f, bypass_temp_f, hvac_mode, hvac_state, fan_mode, fan_state, "
              "domain_answer, dr_state, failed_reads, log, log_ids, kw_lead_ms) VALUES(?1, ?2, "
              "?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17)"},
             {&st->insert_event,
              sql("INSERT INTO events(", kEventColumns, kEventSourceColumns) +
                  ") VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, "
                  "?16, ?17, ?18, ?19, ?20, ?21, ?22, ?23, ?24, ?25, ?26)"},
             {&st->update_event,
              "UPDATE events SET trigger = ?2, utc_offset_s = ?3, setup_ms = ?4, engaged_ms = ?5, "
              "restore_ms = ?6, uptime_end_ms = ?7, completed_ms = ?8, orig_hvac_mode = ?9, "
              "orig_fan_mode = ?10, orig_setpoint_f = ?11, raised_setpoint_f = ?12, outcome = ?13, "
              "bypass_temp_f = ?14, refusal_code = ?15, refusal_text = ?16, refusals = ?17, "
              "restore_failures = ?18, peak_kw = ?19, mean_kw = ?20, max_inside_temp_f = ?21, "
              "curtailment_samples = ?22, recovery = ?23, device_name = ?24, "
              "trigger_detail = ?25, oadr_event_id = ?26 WHERE id = ?1"}}) {
        if (auto r = prep(*into, text); !r) return r;
    }
    m_st = std::move(st);
    return {};
}

Result<void> HistoryStore::migrate_from(int version) {
    if (auto r = m_db.exec("BEGIN IMMEDIATE"); !r) return r;
    Result<void> r;
    if (version == 1) r = m_db.exec(kMigrate1to2);
    if (r && version <= 2) r = m_db.exec(kMigrate2to3);
    if (r && version <= 3) r = m_db.exec(kMigrate3to4.constData());
    if (r && version <= 4) r = m_db.exec(kMigrate4to5);
    if (!r) {
        (void)m_db.exec("ROLLBACK");
        return r;
    }
    if (auto c = m_db.exec("COMMIT"); !c) return c;
    m_schema = kSchemaVersion;
    return {};
}

Result<void> HistoryStore::set_aside(const QDateTime& now) {
    const QDateTime when = now.isValid() ? now : QDateTime::currentDateTime();
    const QString stamp = when.toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString target = m_path + QStringLiteral(".corrupt-") + stamp;
    for (int n = 2; QFileInfo::exists(target); ++n)
        target =
            m_path + QStringLiteral(".corrupt-") + stamp + QLatin1Char('-') + QString::number(n);
    if (!QFile::rename(m_path, target))
        return fail(QStringLiteral("the corrupt store could not be set aside"));
    // The journal files belong to the damaged file; they go with it, never into the new one.
    for (const char* suffix : {"-wal", "-shm"}) {
        const QString side = m_path + QLatin1String(suffix);
        if (QFileInfo::exists(side)) QFile::rename(side, target + QLatin1String(suffix));
    }
    m_set_aside = target;
    return {};
}

template <typename F>
Result<void> HistoryStore::write_with_recovery(F write) {
    Result<void> r = write();
    if (r || m_access != Access::ReadWrite || !is_corruption(r.error())) return r;
    close();
    if (auto moved = set_aside(clock ? clock() : QDateTime()); !moved) return r;
    if (auto reopened = open_file(m_path, Access::ReadWrite); !reopened) {
        close();
        return reopened;
    }
    return write();
}

Result<void> HistoryStore::fault(const char* step) {
    if (write_fault) return write_fault(step);
    return {};
}

Result<void> HistoryStore::write_event(EventRecord& e) {
    if (auto f = fault("event"); !f) return f;
    if (e.id != 0) {
        SqliteStatement& st = m_st->update_event;
        st.reset();
        st.bind_int(1, e.id);
        bind_event(st, e);
        if (auto r = st.run(); !r) return r;
        // A store started afresh (the old one damaged) does not have the event yet.
        if (sqlite3_changes(m_db.handle()) > 0) return {};
    }
    SqliteStatement& st = m_st->insert_event;
    st.reset();
    if (e.id != 0)
        st.bind_int(1, e.id);
    else
        st.bind_null(1);
    bind_event(st, e);
    if (auto r = st.run(); !r) return r;
    if (e.id == 0) e.id = m_db.last_insert_rowid();
    return {};
}

Result<void> HistoryStore::record_cycle(SampleRecord& s, EventRecord* event) {
    std::vector<SampleRecord> one{std::move(s)};
    Result<void> r =
        record_cycles(one, event ? std::vector<EventRecord*>{event} : std::vector<EventRecord*>{});
    s = std::move(one.front());
    return r;
}

Result<void> HistoryStore::record_cycles(std::vector<SampleRecord>& samples,
                                         const std::vector<EventRecord*>& events) {
    return write_with_recovery([&] { return write_cycles(samples, events); });
}

Result<void> HistoryStore::write_cycles(std::vector<SampleRecord>& samples,
                                        const std::vector<EventRecord*>& events) {
    if (!m_db.is_open()) return fail(QStringLiteral("the store is not open"));
    if (!m_read_only_reason.isEmpty() || !m_st) return fail(m_read_only_reason);
    if (auto f = fault("begin"); !f) return f;
    if (auto r = m_st->begin.run(); !r) return r;
    std::vector<EventRecord*> new_events;
    for (EventRecord* e : events)
        if (e->id == 0) new_events.push_back(e);
    auto body = [&]() -> Result<void> {
        for (SampleRecord& s : samples)
            if (auto r = insert_sample(s); !r) return r;
        for (EventRecord* e : events)
            if (auto r = write_event(*e); !r) return r;
        if (auto f = fault("commit"); !f) return f;
        return m_st->commit.run();
    };
    Result<void> r = body();
    if (!r) {
        for (SampleRecord& s : samples) s.id = 0;
        (void)m_st->rollback.run();
        if (m_lines) m_lines->forget_uncommitted();
        for (EventRecord* e : new_events) e->id = 0;
    }
    return r;
}

Result<void> HistoryStore::save_event(EventRecord& event) {
    return write_with_recovery([&]() -> Result<void> {
        if (!m_db.is_open()) return fail(QStringLiteral("the store is not open"));
        if (!m_read_only_reason.isEmpty() || !m_st) return fail(m_read_only_reason);
        const bool is_new = event.id == 0;
        if (auto r = m_st->begin.run(); !r) return r;
        Result<void> r = write_event(event);
        if (r) r = m_st->commit.run();
        if (!r) {
            (void)m_st->rollback.run();
            if (is_new) event.id = 0;
        }
        return r;
    });
}

Result<void> HistoryStore::append_samples(std::vector<SampleRecord>& samples) {
    return write_with_recovery([&]() -> Result<void> {
        if (!m_db.is_open()) return fail(QStringLiteral("the store is not open"));
        if (!m_read_only_reason.isEmpty() || !m_st) return fail(m_read_only_reason);
        if (auto r = m_st->begin.run(); !r) return r;
        for (SampleRecord& s : samples)
            if (auto r = insert_sample(s); !r) {
                (void)m_st->rollback.run();
                if (m_lines) m_lines->forget_uncommitted();
                for (SampleRecord& undone : samples) undone.id = 0;
                return r;
            }
        Result<void> c = m_st->commit.run();
        if (!c) {
            (void)m_st->rollback.run();
            if (m_lines) m_lines->forget_uncommitted();
            for (SampleRecord& undone : samples) undone.id = 0;
        }
        return c;
    });
}

Result<void> HistoryStore::insert_sample(SampleRecord& s) {
    {
        if (auto f = fault("sample"); !f) return f;
        SqliteStatement& st = m_st->insert_sample;
        st.bind_int(1, s.t_ms);
        st.bind_int(2, std::int64_t{s.utc_offset_s});
        st.bind_int(3, s.kw);
        st.bind_double(4, s.threshold_kw);
        st.bind_double(5, s.inside_temp_f);
        st.bind_double(6, s.cool_setpoint_f);
        st.bind_double(7, s.bypass_temp_f);
        st.bind_text_or_null(8, s.hvac_mode);
        st.bind_text_or_null(9, s.hvac_state);
        st.bind_text_or_null(10, s.fan_mode);
        st.bind_text_or_null(11, s.fan_state);
        st.bind_text_or_null(12, s.domain_answer);
        st.bind_text(13, s.dr_state);
        st.bind_text_or_null(14, s.failed_reads);
        if (s.kw && s.kw_read_ms)
            st.bind_int(17, s.t_ms - *s.kw_read_ms);
        else
            st.bind_null(17);
        if (auto f = fault("log"); !f) return f;
        if (s.log.empty()) {
            st.bind_null(15);
            st.bind_null(16);
        } else {
            if (!m_lines)
                return fail(QStringLiteral("the store's table of run-log lines is missing"));
            auto kept = m_lines->keep(s.log, s.t_ms);
            if (!kept) return kept.error();
            st.bind_text_or_null(15, kept.value().first_seen);
            st.bind_blob(16, kept.value().ids);
        }
        if (auto r = st.run(); !r) return r;
        const std::int64_t id = m_db.last_insert_rowid();
        s.id = id;
        return {};
    }
}

Result<int> HistoryStore::prune_samples_before(std::int64_t t_ms, int max_rows) {
    int deleted = 0;
    const Result<void> r = write_with_recovery([&]() -> Result<void> {
        if (!m_st)
            return fail(m_read_only_reason.isEmpty() ? QStringLiteral("the store is not open")
                                                     : m_read_only_reason);
        // The oldest first through the time index, so a batch costs its own rows only.
        auto del = SqliteStatement::prepare(
            m_db,
            "DELETE FROM samples WHERE id IN (SELECT id FROM samples WHERE t_ms < ?1 "
            "ORDER BY t_ms LIMIT ?2)");
        if (!del) return del.error();
        del.value().bind_int(1, t_ms);
        del.value().bind_int(2, std::int64_t{max_rows});
        if (auto run = del.value().run(); !run) return run;
        deleted = sqlite3_changes(m_db.handle());
        // The lines only deleted samples used go once no sample before t_ms is left.
        if (m_lines && deleted < max_rows)
            if (auto lines = m_lines->prune_before(t_ms); !lines) return lines.error();
        return {};
    });
    if (!r) return r.error();
    return deleted;
}

Result<std::vector<SampleRecord>> HistoryStore::samples(std::int64_t from_ms, std::int64_t to_ms,
                                                        bool with_log) {
    std::vector<SampleRecord> out;
    auto r = each_sample(from_ms, to_ms, with_log, [&out](SampleRecord&& s) {
        out.push_back(std::move(s));
        return true;
    });
    if (!r) return r.error();
    return out;
}

Result<void> HistoryStore::each_sample(std::int64_t from_ms, std::int64_t to_ms, bool with_log,
                                       const std::function<bool(SampleRecord&&)>& take) {
    auto st = SqliteStatement::prepare(
        m_db, (sql("SELECT ", kSampleColumns, log_ids_column(m_lines != nullptr)) +
               kw_lead_column(m_has_sources) +
               " FROM samples WHERE t_ms >= ?1 AND t_ms < ?2 ORDER BY t_ms, id")
                  .constData());
    if (!st) return st.error();
    st.value().bind_int(1, from_ms);
    st.value().bind_int(2, to_ms);
    for (;;) {
        auto row = st.value().step();
        if (!row) return row.error();
        if (!row.value()) return {};
        if (!take(read_sample(st.value(), with_log, m_lines.get()))) return {};
    }
}

Result<std::vector<KwReading>> HistoryStore::kw_readings(std::int64_t from_ms, std::int64_t to_ms) {
    // Each demand where it was read, at the local offset of its cycle.
    auto st = SqliteStatement::prepare(
        m_db, m_has_sources ? "SELECT t_ms - COALESCE(kw_lead_ms, 0) + utc_offset_s * 1000, kw "
                              "FROM samples WHERE t_ms >= ?1 AND t_ms < ?2 AND kw IS NOT NULL "
                              "ORDER BY t_ms"
                            : "SELECT t_ms + utc_offset_s * 1000, kw FROM samples WHERE "
                              "t_ms >= ?1 AND t_ms < ?2 AND kw IS NOT NULL ORDER BY t_ms");
    if (!st) return st.error();
    st.value().bind_int(1, from_ms);
    st.value().bind_int(2, to_ms);
    std::vector<KwReading> out;
    for (;;) {
        auto row = st.value().step();
        if (!row) return row.error();
        if (!row.value()) break;
        out.push_back({st.value().column_int(0), static_cast<double>(st.value().column_int(1))});
    }
    // A clock set back makes local times go back too.
    if (!std::is_sorted(out.begin(), out.end(), [](const KwReading& a, const KwReading& b) {
            return a.local_ms < b.local_ms;
        }))
        std::stable_sort(out.begin(), out.end(), [](const KwReading& a, const KwReading& b) {
            return a.local_ms < b.local_ms;
        });
    return out;
}

Result<std::vector<EventRecord>> HistoryStore::events(std::int64_t from_ms, std::int64_t to_ms) {
    auto st = SqliteStatement::prepare(
        m_db, (sql("SELECT ", kEventColumns, event_source_columns(m_has_sources)) +
               " FROM events WHERE COALESCE(setup_ms, engaged_ms, 0) < ?2 AND "
               "COALESCE(completed_ms, uptime_end_ms, restore_ms, engaged_ms, setup_ms, 0) "
               ">= ?1 OR (completed_ms IS NULL AND COALESCE(setup_ms, engaged_ms, 0) < ?2) "
               "ORDER BY COALESCE(setup_ms, engaged_ms, 0), id")
                  .constData());
    if (!st) return st.error();
    st.value().bind_int(1, from_ms);
    st.value().bind_int(2, to_ms);
    std::vector<EventRecord> out;
    for (;;) {
        auto row = st.value().step();
        if (!row) return row.error();
        if (!row.value()) break;
        out.push_back(read_event(st.value()));
    }
    return out;
}

Result<std::optional<EventRecord>> HistoryStore::last_finished_event() {
    std::optional<EventRecord> out;
    auto st = SqliteStatement::prepare(
        m_db, (sql("SELECT ", kEventColumns, event_source_columns(m_has_sources)) +
               " FROM events WHERE completed_ms IS NOT NULL ORDER BY completed_ms DESC, id DESC "
               "LIMIT 1")
                  .constData());
    if (!st) return st.error();
    auto row = st.value().step();
    if (!row) return row.error();
    if (row.value()) out = read_event(st.value());
    return out;
}

Result<std::optional<double>> HistoryStore::last_measured_shed_kw() {
    std::optional<double> out;
    if (m_schema < 3) return out;
    auto st = SqliteStatement::prepare(
        m_db,
        "SELECT b.shed_kw FROM event_baselines b JOIN events e ON e.id = b.event_id "
        "WHERE b.shed_kw IS NOT NULL AND e.completed_ms IS NOT NULL "
        "ORDER BY e.completed_ms DESC, e.id DESC LIMIT 1");
    if (!st) return st.error();
    auto row = st.value().step();
    if (!row) return row.error();
    if (row.value()) out = st.value().column_opt_double(0);
    return out;
}

Result<SeriesColumns> HistoryStore::series_after(std::int64_t after_id) {
    auto st = SqliteStatement::prepare(
        m_db, m_has_sources
                  ? "SELECT id, t_ms, kw, threshold_kw, inside_temp_f, cool_setpoint_f, "
                    "bypass_temp_f, t_ms - COALESCE(kw_lead_ms, 0) FROM samples WHERE id > ?1 "
                    "ORDER BY id"
                  : "SELECT id, t_ms, kw, threshold_kw, inside_temp_f, cool_setpoint_f, "
                    "bypass_temp_f, t_ms FROM samples WHERE id > ?1 ORDER BY id");
    if (!st) return st.error();
    st.value().bind_int(1, after_id);
    SeriesColumns c;
    c.last_id = after_id;
    SqliteStatement& s = st.value();
    for (;;) {
        auto row = s.step();
        if (!row) return row.error();
        if (!row.value()) break;
        c.last_id = s.column_int(0);
        c.t_ms.push_back(static_cast<double>(s.column_int(1)));
        c.kw.push_back(nan_if_null(s, 2));
        c.threshold_kw.push_back(nan_if_null(s, 3));
        c.inside_temp_f.push_back(nan_if_null(s, 4));
        c.cool_setpoint_f.push_back(nan_if_null(s, 5));
        c.bypass_temp_f.push_back(nan_if_null(s, 6));
        c.kw_read_ms.push_back(static_cast<double>(s.column_int(7)));
    }
    return c;
}

Result<std::vector<std::pair<std::int64_t, QString>>> HistoryStore::log_lines(std::int64_t from_ms,
                                                                              std::int64_t to_ms) {
    auto st = SqliteStatement::prepare(
        m_db, (QByteArray("SELECT t_ms, log, ") + log_ids_column(m_lines != nullptr) +
               " FROM samples WHERE t_ms >= ?1 AND t_ms < ?2 ORDER BY t_ms, id")
                  .constData());
    if (!st) return st.error();
    st.value().bind_int(1, from_ms);
    st.value().bind_int(2, to_ms);
    std::vector<std::pair<std::int64_t, QString>> out;
    for (;;) {
        auto row = st.value().step();
        if (!row) return row.error();
        if (!row.value()) break;
        const std::int64_t t = st.value().column_int(0);
        std::vector<QString> lines;
        if (!st.value().is_null(2) && m_lines) {
            auto l = m_lines->lines_of(st.value().column_blob(2), st.value().column_text(1));
            if (!l) return l.error();
            lines = std::move(l).value();
        } else {
            lines = LogLineTable::split_lines(st.value().column_text(1));
        }
        for (const QString& line : lines) out.emplace_back(t, line);
    }
    return out;
}

Result<std::map<std::int64_t, QString>> HistoryStore::excluded_days() {
    std::map<std::int64_t, QString> out;
    if (m_schema < 3) return out;
    auto st = SqliteStatement::prepare(m_db, "SELECT day, note FROM excluded_days ORDER BY day");
    if (!st) return st.error();
    for (;;) {
        auto row = st.value().step();
        if (!row) return row.error();
        if (!row.value()) break;
        out.emplace(st.value().column_int(0), st.value().column_text(1));
    }
    return out;
}

Result<void> HistoryStore::set_day_excluded(std::int64_t day, bool excluded, const QString& note) {
    if (!m_db.is_open()) return fail(QStringLiteral("the store is not open"));
    if (!m_read_only_reason.isEmpty() || !m_st) return fail(m_read_only_reason);
    auto st = SqliteStatement::prepare(
        m_db, excluded ? "INSERT OR REPLACE INTO excluded_days(day, note) VALUES(?1, ?2)"
                       : "DELETE FROM excluded_days WHERE day = ?1");
    if (!st) return st.error();
    st.value().bind_int(1, day);
    if (excluded) st.value().bind_text_or_null(2, note);
    return st.value().run();
}

Result<void> HistoryStore::save_baseline(std::int64_t event_id, const SettlementBaseline& b) {
    if (!m_db.is_open()) return fail(QStringLiteral("the store is not open"));
    if (!m_read_only_reason.isEmpty() || !m_st) return fail(m_read_only_reason);
    if (auto r = m_st->begin.run(); !r) return r;
    auto body = [&]() -> Result<void> {
        auto head = SqliteStatement::prepare(
            m_db,
            "INSERT OR REPLACE INTO event_baselines(event_id, day_kind, used_days, adjusted, "
            "raw_factor, factor, cap_hit, verdict, shed_kw, avoided_kwh) VALUES(?1, ?2, ?3, ?4, "
            "?5, ?6, ?7, ?8, ?9, ?10)");
        if (!head) return head.error();
        SqliteStatement& h = head.value();
        h.bind_int(1, event_id);
        h.bind_text(2, day_kind_name(b.kind));
        h.bind_int(3, std::int64_t{b.used_days});
        h.bind_int(4, std::int64_t{b.adjusted ? 1 : 0});
        h.bind_double(5, b.raw_factor);
        h.bind_double(6, b.factor);
        h.bind_text_or_null(7, cap_hit_name(b.cap));
        h.bind_text(8, shed_verdict_text(b.verdict));
        h.bind_double(9, b.shed_kw);
        h.bind_double(10, b.avoided_kwh);
        if (auto r = h.run(); !r) return r;
        auto del =
            SqliteStatement::prepare(m_db, "DELETE FROM event_baseline_days WHERE event_id = ?1");
        if (!del) return del.error();
        del.value().bind_int(1, event_id);
        if (auto r = del.value().run(); !r) return r;
        auto day = SqliteStatement::prepare(
            m_db, "INSERT INTO event_baseline_days(event_id, day, excluded) VALUES(?1, ?2, ?3)");
        if (!day) return day.error();
        for (const BaselineDay& d : b.days) {
            SqliteStatement& st = day.value();
            st.reset();
            st.bind_int(1, event_id);
            st.bind_int(2, d.day);
            st.bind_text_or_null(3, day_exclusion_text(d.excluded));
            if (auto r = st.run(); !r) return r;
        }
        return m_st->commit.run();
    };
    Result<void> r = body();
    if (!r) (void)m_st->rollback.run();
    return r;
}

Result<std::optional<SettlementBaseline>> HistoryStore::baseline(std::int64_t event_id) {
    std::optional<SettlementBaseline> out;
    if (m_schema < 3) return out;
    auto head = SqliteStatement::prepare(
        m_db,
        "SELECT day_kind, used_days, adjusted, raw_factor, factor, cap_hit, verdict, shed_kw, "
        "avoided_kwh FROM event_baselines WHERE event_id = ?1");
    if (!head) return head.error();
    head.value().bind_int(1, event_id);
    auto row = head.value().step();
    if (!row) return row.error();
    if (!row.value()) return out;
    const SqliteStatement& h = head.value();
    SettlementBaseline b;
    b.kind = h.column_text(0) == QLatin1String("weekend") ? DayKind::Weekend : DayKind::Weekday;
    b.used_days = static_cast<int>(h.column_int(1));
    b.adjusted = h.column_int(2) != 0;
    b.raw_factor = h.column_double(3);
    b.factor = h.column_double(4);
    b.cap = cap_hit_from_name(h.column_text(5));
    b.verdict = shed_verdict_from_text(h.column_text(6));
    b.shed_kw = h.column_opt_double(7);
    b.avoided_kwh = h.column_opt_double(8);
    auto days = SqliteStatement::prepare(
        m_db,
        "SELECT day, excluded FROM event_baseline_days WHERE event_id = ?1 ORDER BY day DESC");
    if (!days) return days.error();
    days.value().bind_int(1, event_id);
    for (;;) {
        auto d = days.value().step();
        if (!d) return d.error();
        if (!d.value()) break;
        b.days.push_back(
            {days.value().column_int(0), day_exclusion_from_text(days.value().column_text(1))});
    }
    out = std::move(b);
    return out;
}

}  // namespace dra
