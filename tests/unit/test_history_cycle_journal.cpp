// The journal of cycles kept back from the store: what a record holds comes back whole, and a
// file cut short, damaged or holding records of before its last emptying reads only what is
// sound and current.

#include "history/cycle_journal.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <cmath>
#include <cstring>
#include <functional>

namespace dra::test {
namespace {

QString L(const char* s) {
    return QString::fromUtf8(s);
}

SampleRecord full_sample(std::int64_t t) {
    SampleRecord s;
    s.t_ms = t;
    s.utc_offset_s = -4 * 3600;
    s.kw = 93;
    s.kw_read_ms = t - 13000;
    s.threshold_kw = 50.5;
    s.inside_temp_f = 76.5;
    s.cool_setpoint_f = 82;
    s.bypass_temp_f = std::nan("");  // kept as it was, not read as a value lost
    s.hvac_mode = L("Cool");
    s.hvac_state = L("");  // empty, not null
    s.fan_mode = L("On");
    s.fan_state = QString();
    s.domain_answer = L("YES");
    s.dr_state = L("Curtailment");
    s.failed_reads = L("meter domain");
    s.log = {L("Setback Cool is: 82"), QString(), L(""), L("Kühl \u00b0F \U0001F321")};
    return s;
}

EventRecord full_event(std::int64_t id) {
    EventRecord e;
    e.id = id;
    e.trigger = L("external");
    e.utc_offset_s = 3600;
    e.setup_ms = 1000;
    e.engaged_ms = 2000;
    e.completed_ms = -5;
    e.orig_hvac_mode = 3;
    e.orig_fan_mode = 1;
    e.orig_setpoint_f = 78;
    e.raised_setpoint_f = 82;
    e.outcome = L("running");
    e.refusal_code = -21;
    e.refusal_text = L("HVAC is in HEAT mode");
    e.refusals = 2;
    e.restore_failures = 1;
    e.peak_kw = 95.5;
    e.mean_kw = 90;
    e.max_inside_temp_f = 77.1;
    e.curtailment_samples = 7;
    e.recovery = L("");
    e.device_name = L("Hall");
    e.trigger_detail = L("OpenADR event evt-7");
    e.oadr_event_id = L("evt-7");
    return e;
}

void expect_same(const SampleRecord& a, const SampleRecord& b) {
    EXPECT_EQ(a.t_ms, b.t_ms);
    EXPECT_EQ(a.utc_offset_s, b.utc_offset_s);
    EXPECT_EQ(a.kw, b.kw);
    EXPECT_EQ(a.kw_read_ms, b.kw_read_ms);
    EXPECT_EQ(a.threshold_kw, b.threshold_kw);
    EXPECT_EQ(a.inside_temp_f, b.inside_temp_f);
    EXPECT_EQ(a.cool_setpoint_f, b.cool_setpoint_f);
    ASSERT_EQ(a.bypass_temp_f.has_value(), b.bypass_temp_f.has_value());
    if (a.bypass_temp_f) {
        EXPECT_EQ(std::isnan(*a.bypass_temp_f), std::isnan(*b.bypass_temp_f));
        if (!std::isnan(*a.bypass_temp_f)) {
            EXPECT_EQ(*a.bypass_temp_f, *b.bypass_temp_f);
        }
    }
    for (auto f : {&SampleRecord::hvac_mode, &SampleRecord::hvac_state, &SampleRecord::fan_mode,
                   &SampleRecord::fan_state, &SampleRecord::domain_answer, &SampleRecord::dr_state,
                   &SampleRecord::failed_reads}) {
        EXPECT_EQ(a.*f, b.*f);
        EXPECT_EQ((a.*f).isNull(), (b.*f).isNull());
    }
    ASSERT_EQ(a.log.size(), b.log.size());
    for (std::size_t i = 0; i < a.log.size(); ++i) {
        EXPECT_EQ(a.log[i], b.log[i]);
        EXPECT_EQ(a.log[i].isNull(), b.log[i].isNull()) << i;
    }
}

void expect_same(const EventRecord& a, const EventRecord& b) {
    EXPECT_EQ(a.id, b.id);
    EXPECT_EQ(a.utc_offset_s, b.utc_offset_s);
    for (auto f :
         {&EventRecord::setup_ms, &EventRecord::engaged_ms, &EventRecord::restore_ms,
          &EventRecord::uptime_end_ms, &EventRecord::completed_ms, &EventRecord::orig_hvac_mode,
          &EventRecord::orig_fan_mode, &EventRecord::refusal_code})
        EXPECT_EQ(a.*f, b.*f);
    for (auto f : {&EventRecord::orig_setpoint_f, &EventRecord::raised_setpoint_f,
                   &EventRecord::bypass_temp_f, &EventRecord::peak_kw, &EventRecord::mean_kw,
                   &EventRecord::max_inside_temp_f})
        EXPECT_EQ(a.*f, b.*f);
    EXPECT_EQ(a.refusals, b.refusals);
    EXPECT_EQ(a.restore_failures, b.restore_failures);
    EXPECT_EQ(a.curtailment_samples, b.curtailment_samples);
    for (auto f : {&EventRecord::trigger, &EventRecord::outcome, &EventRecord::refusal_text,
                   &EventRecord::recovery, &EventRecord::device_name, &EventRecord::trigger_detail,
                   &EventRecord::oadr_event_id}) {
        EXPECT_EQ(a.*f, b.*f);
        EXPECT_EQ((a.*f).isNull(), (b.*f).isNull());
    }
}

QByteArray record(std::uint64_t generation, const SampleRecord& s,
                  const std::vector<const EventRecord*>& events) {
    std::vector<char> out;
    CycleJournal::record(out, generation, s, events);
    return QByteArray(out.data(), static_cast<qsizetype>(out.size()));
}

TEST(CycleJournal, ARecordGivesBackEveryFieldOfItsCycleAndEvents) {
    const SampleRecord s = full_sample(1'780'000'000'000);
    const EventRecord on_file = full_event(12);
    EventRecord fresh;  // not on file yet, every optional empty, every text null
    const CycleJournal::Contents c = CycleJournal::parse(record(7, s, {&on_file, &fresh}));
    ASSERT_EQ(c.samples.size(), 1u);
    expect_same(c.samples[0], s);
    ASSERT_EQ(c.events.size(), 2u);
    expect_same(c.events[0], on_file);
    expect_same(c.events[1], fresh);
    EXPECT_EQ(c.events[1].id, 0);
}

// Each record holds the events not on file as they stand: the samples add up, the events are
// the newest record's.
TEST(CycleJournal, SamplesOfEveryRecordAndEventsOfTheNewest) {
    EventRecord e = full_event(0);
    QByteArray bytes = record(9, full_sample(1000), {&e});
    e.outcome = L("completed");
    e.completed_ms = 3000;
    bytes += record(9, full_sample(2000), {&e});
    bytes += record(9, full_sample(3000), {&e});
    const CycleJournal::Contents c = CycleJournal::parse(bytes);
    ASSERT_EQ(c.samples.size(), 3u);
    EXPECT_EQ(c.samples[0].t_ms, 1000);
    EXPECT_EQ(c.samples[2].t_ms, 3000);
    ASSERT_EQ(c.events.size(), 1u);
    EXPECT_EQ(c.events[0].outcome, L("completed"));
    EXPECT_EQ(c.events[0].completed_ms, 3000);
}

// A file that is not sound ends its reading at the first record that is not; the records
// before it count.
TEST(CycleJournal, ReadingStopsAtTheFirstRecordThatIsNotSoundAndCurrent) {
    EventRecord e = full_event(0);
    const QByteArray first = record(5, full_sample(1000), {&e});
    const QByteArray second = record(5, full_sample(2000), {&e});
    struct Case {
        const char* name;
        std::function<QByteArray()> bytes;
        std::size_t samples;
    };
    const std::vector<Case> cases = {
        {"two sound records", [&] { return first + second; }, 2},
        {"the second cut short", [&] { return first + second.left(second.size() - 1); }, 1},
        {"the second's header cut short", [&] { return first + second.left(10); }, 1},
        {"a byte of the second's payload changed",
         [&] {
             QByteArray b = first + second;
             b[first.size() + 40] = static_cast<char>(b[first.size() + 40] ^ 0x01);
             return b;
         },
         1},
        {"the second's length past the file",
         [&] {
             QByteArray b = first + second;
             b[first.size() + 6] = '\x7f';
             return b;
         },
         1},
        // What an emptying left behind: a record of the generation before, after the new one.
        {"a record of an older generation after the first",
         [&] { return first + record(4, full_sample(2000), {&e}); }, 1},
        {"zeros after the records", [&] { return first + second + QByteArray(4096, '\0'); }, 2},
        {"the first damaged",
         [&] {
             QByteArray b = first + second;
             b[0] = 'X';
             return b;
         },
         0},
        {"nothing", [] { return QByteArray(); }, 0},
        {"noise", [] { return QByteArray(300, '\xa5'); }, 0},
    };
    for (const Case& c : cases) {
        const CycleJournal::Contents read = CycleJournal::parse(c.bytes());
        EXPECT_EQ(read.samples.size(), c.samples) << c.name;
        EXPECT_EQ(read.events.size(), c.samples ? 1u : 0u) << c.name;
    }
}

// Appended records are in the file at once, as a program that dies next would leave them; an
// emptying starts afresh, and the file is the owner's alone.
TEST(CycleJournal, AppendedCyclesAreInTheFileAndAnEmptyingStartsAfresh) {
    QTemporaryDir dir;
    const QString path = CycleJournal::path_of(dir.filePath(L("history.sqlite")));
    EXPECT_TRUE(path.endsWith(L("history.sqlite-cycles")));
    CycleJournal j;
    EventRecord e = full_event(0);
    ASSERT_TRUE(j.append(path, full_sample(1000), {&e}).ok());
    ASSERT_TRUE(j.append(path, full_sample(2000), {}).ok());
    auto read = CycleJournal::read(path);
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read.value().samples.size(), 2u);
    EXPECT_TRUE(read.value().events.empty());  // the newest record had none
    struct stat st {};
    ASSERT_EQ(stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    j.clear();
    EXPECT_TRUE(CycleJournal::read(path).value().empty());
    // Fewer and shorter records than before: what lies past them is never read as new.
    SampleRecord small;
    small.t_ms = 3000;
    ASSERT_TRUE(j.append(path, small, {}).ok());
    read = CycleJournal::read(path);
    ASSERT_EQ(read.value().samples.size(), 1u);
    EXPECT_EQ(read.value().samples[0].t_ms, 3000);

    j.close();
    ASSERT_TRUE(CycleJournal::remove(path).ok());
    EXPECT_TRUE(CycleJournal::remove(path).ok());  // no file is no fault
    EXPECT_TRUE(CycleJournal::read(path).value().empty());
}

// A full journal refuses the cycle (the caller writes it to the store); a link in the file's
// place is not followed, and a folder there is refused.
TEST(CycleJournal, AFullJournalOrOneThatIsNoRegularFileRefuses) {
    QTemporaryDir dir;
    const QString path = CycleJournal::path_of(dir.filePath(L("history.sqlite")));
    {
        CycleJournal j;
        SampleRecord big;
        big.log.assign(200, QString(300, QLatin1Char('x')));  // about 120 kB a record
        EXPECT_TRUE(j.append(path, big, {}).ok());
        EXPECT_TRUE(j.append(path, big, {}).ok());
        EXPECT_FALSE(j.append(path, big, {}).ok());
        // What it took is still there, and whole.
        EXPECT_EQ(CycleJournal::read(path).value().samples.size(), 2u);
        j.clear();
        EXPECT_TRUE(j.append(path, big, {}).ok());
    }
    ASSERT_TRUE(QFile::remove(path));
    const QString elsewhere = dir.filePath(L("elsewhere"));
    {
        QFile f(elsewhere);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("untouched");
    }
    ASSERT_TRUE(QFile::link(elsewhere, path));
    CycleJournal j;
    EXPECT_FALSE(j.append(path, full_sample(1), {}).ok());
    EXPECT_FALSE(CycleJournal::read(path).ok());
    QFile f(elsewhere);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("untouched"));
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QDir().mkpath(path));
    EXPECT_FALSE(j.append(path, full_sample(1), {}).ok());
    EXPECT_FALSE(CycleJournal::read(path).ok());
}

}  // namespace
}  // namespace dra::test
