// --export-history on a real file system: the range to the millisecond, times refused, what
// the CSV may be written onto, and the modes it is written with.

#include "history/curtailment_estimate.h"
#include "history/event_baseline.h"
#include "history/history_csv.h"
#include "history/history_export.h"
#include "history/history_store.h"
#include "history/interval_csv.h"
#include "support/file_bytes.h"
#include "support/text_literal.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <limits>
#include <thread>

namespace dra {
namespace {

using test::L;

// 2026-07-15T14:00:00Z
constexpr std::int64_t kA = 1784124000000;
constexpr std::int64_t kB = kA + 3600000;

mode_t mode_of(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode : 0;
}

class HistoryExportTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::FILE* err = std::tmpfile();

    QString store() const { return history_store_path(dir.path()); }
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(err);
        ASSERT_TRUE(QDir(dir.path()).mkpath(L("ini")));
        HistoryStore s;
        ASSERT_TRUE(s.open(store(), HistoryStore::Access::ReadWrite).ok());
        std::vector<SampleRecord> all;
        for (std::int64_t t : {kA - 1, kA, kA + 1, kB - 1, kB, kB + 1}) {
            SampleRecord r;
            r.t_ms = t;
            r.kw = 50;
            r.dr_state = L("Idle");
            all.push_back(r);
        }
        ASSERT_TRUE(s.append_samples(all).ok());
    }
    void TearDown() override { std::fclose(err); }
    QString error_text() const {
        std::fflush(err);
        std::rewind(err);
        QByteArray text(4096, '\0');
        text.resize(static_cast<int>(std::fread(text.data(), 1, 4096, err)));
        return QString::fromUtf8(text);
    }
    int run(const QString& from, const QString& to, const QString& csv) {
        return run_history_export(dir.path(), L("samples"), from, to, csv, stdout, err);
    }
    // The time column of the rows below the header.
    static QStringList times(const QByteArray& csv) {
        QStringList out;
        const QList<QByteArray> rows = csv.split('\n');
        for (int i = 1; i < rows.size(); ++i)
            if (!rows[i].isEmpty()) out << QString::fromUtf8(rows[i].left(rows[i].indexOf(',')));
        return out;
    }
};

// [A, B) to the millisecond, with the bounds given in milliseconds and in other offsets.
TEST_F(HistoryExportTest, RangeIsHalfOpenToTheMillisecond) {
    const struct {
        const char* from;
        const char* to;
        int rows;
    } cases[] = {
        {"2026-07-15T14:00:00.000Z", "2026-07-15T15:00:00.000Z", 3},  // A, A+1, B-1
        {"2026-07-15T10:00:00-04:00", "2026-07-15T11:00:00-04:00", 3},
        {"2026-07-15T14:00:00.001Z", "2026-07-15T14:59:59.999Z", 1},  // A+1 only
        {"2026-07-15T13:59:59.999Z", "2026-07-15T15:00:00.002Z", 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " " + c.to);
        const QString csv = dir.filePath(L("out.csv"));
        ASSERT_EQ(run(L(c.from), L(c.to), csv), 0) << error_text().toStdString();
        EXPECT_EQ(times(test::read_bytes(csv)).size(), c.rows);
    }
}

// A time that is not wholly ISO 8601 is refused (Qt's own reader takes the good part and
// makes it that day's midnight): exit 2, the argument named, and no file written.
TEST_F(HistoryExportTest, TimeThatIsNotWhollyIsoIsRefusedWithExitTwo) {
    for (const char* bad : {"2026-12-30Tgarbage", "2026-12-30T25:00", "2026-12-30T10:00+99:99",
                            "2026-02-30", "2026-12-30T10:60", "2026-12-30T10:00:00Zjunk"}) {
        SCOPED_TRACE(bad);
        const QString csv = dir.filePath(L("refused.csv"));
        std::rewind(err);
        EXPECT_EQ(run(L(bad), QString(), csv), 2);
        EXPECT_TRUE(error_text().contains(L("--from: \"") + L(bad) + L("\" is no ISO 8601 time")))
            << error_text().toStdString();
        EXPECT_EQ(run(QString(), L(bad), csv), 2);
        EXPECT_FALSE(QFileInfo::exists(csv));
    }
}

// A FIFO (or a device) named by --csv takes the rows as a stream and stays what it is; only a
// regular file is replaced.
TEST_F(HistoryExportTest, CsvOntoAFifoIsWrittenAsAStreamAndTheFifoStays) {
    const QString fifo = dir.filePath(L("pipe"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Held open for reading and writing: neither side's open waits, and the rows wait in the
    // pipe (a few hundred bytes) until read here.
    const int fd = ::open(QFile::encodeName(fifo).constData(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    const int code = run(L("2026-07-15T14:00:00Z"), L("2026-07-15T15:00:00Z"), fifo);
    QByteArray got;
    char buf[4096];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) got.append(buf, static_cast<int>(n));
    ::close(fd);
    EXPECT_EQ(code, 0) << error_text().toStdString();
    EXPECT_TRUE(S_ISFIFO(mode_of(fifo)));
    EXPECT_TRUE(got.startsWith("time,meter_kw,"));
    EXPECT_EQ(times(got).size(), 3);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
              QStringList{L("pipe")});
}

TEST_F(HistoryExportTest, CsvOntoADeviceIsWrittenAndTheDeviceStays) {
    // The null device made in the test's own folder: the real one is never put at risk.
    const QString null_dev = dir.filePath(L("null"));
    if (::mknod(QFile::encodeName(null_dev).constData(), S_IFCHR | 0600, makedev(1, 3)) != 0)
        GTEST_SKIP() << "no device node can be made here";
    EXPECT_EQ(run(QString(), QString(), null_dev), 0) << error_text().toStdString();
    EXPECT_TRUE(S_ISCHR(mode_of(null_dev)));
}

// A new CSV is private like the store; a file replaced keeps the mode its owner gave it.
TEST_F(HistoryExportTest, NewCsvIsOwnerOnlyAndAReplacedOneKeepsItsMode) {
    const mode_t old_mask = ::umask(0);
    const QString fresh = dir.filePath(L("fresh.csv"));
    const int first = run(QString(), QString(), fresh);
    const QString shared = dir.filePath(L("shared.csv"));
    const bool made = test::write_bytes(shared, "old") &&
                      ::chmod(QFile::encodeName(shared).constData(), 0644) == 0;
    const int second = run(QString(), QString(), shared);
    ::umask(old_mask);
    ASSERT_EQ(first, 0);
    ASSERT_TRUE(made);
    ASSERT_EQ(second, 0);
    EXPECT_EQ(mode_of(fresh) & 07777, 0600u);
    EXPECT_EQ(mode_of(shared) & 07777, 0644u);
    EXPECT_TRUE(test::read_bytes(shared).startsWith("time,"));
}

// A store that is a FIFO is refused at once (it used to block the export forever).
TEST_F(HistoryExportTest, StoreThatIsAFifoIsRefusedAtOnce) {
    ASSERT_TRUE(QFile::remove(store()));
    ASSERT_EQ(::mkfifo(QFile::encodeName(store()).constData(), 0600), 0);
    const QString csv = dir.filePath(L("out.csv"));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int code = run(QString(), QString(), csv);
        std::fflush(err);
        ::_exit(code);
    }
    int status = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (::waitpid(child, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (::waitpid(child, &status, WNOHANG) == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        FAIL() << "the export blocked on the FIFO";
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_TRUE(error_text().contains(L(" is no regular file"))) << error_text().toStdString();
    EXPECT_FALSE(QFileInfo::exists(csv));
}

// The events export reads the demand once for all its events: every row has the figures the
// event's own reading of the store gives, with events close together and far apart.
TEST_F(HistoryExportTest, EventsReadOnceGiveEachEventsOwnFigures) {
    constexpr std::int64_t kMinute = 60000, kDay = 1440 * kMinute;
    const std::int64_t day0 = kA - 60 * kDay;
    HistoryStore s;
    ASSERT_TRUE(s.open(store(), HistoryStore::Access::ReadWrite).ok());
    std::vector<SampleRecord> all;
    for (std::int64_t t = day0; t < kA; t += 10 * kMinute) {
        SampleRecord r;
        r.t_ms = t;
        r.utc_offset_s = -14400;
        r.kw = 40 + (t / (10 * kMinute)) % 37;
        r.dr_state = L("Idle");
        all.push_back(r);
    }
    ASSERT_TRUE(s.append_samples(all).ok());
    for (const std::int64_t start : {day0 + 20 * kDay + 15 * std::int64_t{3600000},
                                     day0 + 50 * kDay + 14 * std::int64_t{3600000},
                                     day0 + 50 * kDay + 17 * std::int64_t{3600000}, day0 + kDay}) {
        EventRecord e;
        e.trigger = L("meter");
        e.utc_offset_s = -14400;
        e.setup_ms = start - 1000;
        e.engaged_ms = start;
        e.restore_ms = start + 45 * kMinute;
        e.completed_ms = start + 60 * kMinute;
        e.outcome = L("completed");
        e.mean_kw = 41;
        e.curtailment_samples = 4;
        ASSERT_TRUE(s.save_event(e).ok());
    }
    QByteArray expected =
        csv_record(event_csv_header() + settlement_csv_header() + event_source_csv_header());
    auto days = baseline_days(s);
    ASSERT_TRUE(days.ok());
    auto events = s.events(std::numeric_limits<std::int64_t>::min(),
                           std::numeric_limits<std::int64_t>::max());
    ASSERT_TRUE(events.ok());
    ASSERT_EQ(events.value().size(), 4u);
    int estimated = 0;
    for (const EventRecord& e : events.value()) {
        auto est = estimate_event(s, e, days.value().event_days);
        auto settled = event_baseline(s, e, days.value());
        ASSERT_TRUE(est.ok() && settled.ok());
        if (est.value().enough) ++estimated;
        expected +=
            csv_record(event_csv_fields(e, est.value()) +
                       settlement_csv_fields(e, settled.value()) + event_source_csv_fields(e));
    }
    EXPECT_GE(estimated, 2);  // the figures are there to compare
    s.close();
    const QString csv = dir.filePath(L("events.csv"));
    ASSERT_EQ(run_history_export(dir.path(), L("events"), QString(), QString(), csv, stdout, err),
              0)
        << error_text().toStdString();
    EXPECT_EQ(test::read_bytes(csv), expected);
}

}  // namespace
}  // namespace dra
