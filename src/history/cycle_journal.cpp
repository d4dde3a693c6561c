#include "history/cycle_journal.h"

#include <QDateTime>
#include <QFile>
#include <QIODevice>
#include <cerrno>
#include <cstring>
#include <type_traits>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dra {

namespace {

constexpr char kMark[4] = {'D', 'R', 'C', '1'};
// The mark, the payload's length, the generation, the checksum.
constexpr qsizetype kHeaderBytes = 4 + 4 + 8 + 8;
// The file's size, made at once so that a record never has to grow it; a cycle takes about a
// kilobyte, and a batch about ten of them.
constexpr qsizetype kCapacity = qsizetype{256} * 1024;

quint64 checksum(quint64 generation, const char* data, qsizetype n) {
    // FNV-1a over the generation and the payload: a torn or garbled record must not read as
    // one, nor a record of before the last emptying as one of now.
    quint64 h = 14695981039346656037ull;
    for (int i = 0; i < 8; ++i) {
        h ^= (generation >> (8 * i)) & 0xff;
        h *= 1099511628211ull;
    }
    for (qsizetype i = 0; i < n; ++i) {
        h ^= static_cast<unsigned char>(data[i]);
        h *= 1099511628211ull;
    }
    return h;
}

// The payload's fields in the machine's own byte order: the file never leaves the machine
// that wrote it (nor, in practice, the run after).
class Writer {
public:
    explicit Writer(std::vector<char>& out) : m_out(out) {}
    template <typename T>
    void raw(const T& v) {
        static_assert(std::is_trivially_copyable_v<T>);
        const auto* p = reinterpret_cast<const char*>(&v);
        m_out.insert(m_out.end(), p, p + sizeof v);
    }
    void i64(std::int64_t v) { raw(v); }
    void i32(int v) { raw(static_cast<std::int32_t>(v)); }
    void text(const QString& t) {
        if (t.isNull()) {
            raw(std::uint32_t{0xffffffffu});
            return;
        }
        raw(static_cast<std::uint32_t>(t.size()));
        const auto* p = reinterpret_cast<const char*>(t.constData());
        m_out.insert(m_out.end(), p, p + t.size() * qsizetype{sizeof(QChar)});
    }
    template <typename T>
    void opt(const std::optional<T>& v) {
        raw(static_cast<std::uint8_t>(v.has_value()));
        if (v) raw(*v);
    }

private:
    std::vector<char>& m_out;
};

class Reader {
public:
    Reader(const char* data, qsizetype n) : m_p(data), m_end(data + n) {}
    bool ok() const { return m_ok; }
    bool at_end() const { return m_p == m_end; }
    template <typename T>
    T raw() {
        static_assert(std::is_trivially_copyable_v<T>);
        T v{};
        if (m_end - m_p < static_cast<qsizetype>(sizeof v)) {
            m_ok = false;
            m_p = m_end;
            return v;
        }
        std::memcpy(&v, m_p, sizeof v);
        m_p += sizeof v;
        return v;
    }
    std::int64_t i64() { return raw<std::int64_t>(); }
    int i32() { return raw<std::int32_t>(); }
    QString text() {
        const auto n = raw<std::uint32_t>();
        if (n == 0xffffffffu || !m_ok) return {};
        const qsizetype bytes = qsizetype{n} * qsizetype{sizeof(QChar)};
        if (m_end - m_p < bytes) {
            m_ok = false;
            m_p = m_end;
            return {};
        }
        QString t(static_cast<qsizetype>(n), Qt::Uninitialized);
        std::memcpy(static_cast<void*>(t.data()), m_p, static_cast<std::size_t>(bytes));
        m_p += bytes;
        return t;
    }
    template <typename T>
    void opt(std::optional<T>& v) {
        v.reset();
        const auto has = raw<std::uint8_t>();
        if (has > 1) m_ok = false;
        if (has == 1) {
            const T value = raw<T>();
            if (m_ok) v = value;
        }
    }
    // A count of items that each take at least min_bytes: more than is left is damage.
    std::uint32_t count(qsizetype min_bytes) {
        const auto n = raw<std::uint32_t>();
        if (qsizetype{n} * min_bytes > m_end - m_p) {
            m_ok = false;
            return 0;
        }
        return n;
    }

private:
    const char* m_p;
    const char* m_end;
    bool m_ok = true;
};

void put_sample(Writer& w, const SampleRecord& r) {
    w.i64(r.t_ms);
    w.i32(r.utc_offset_s);
    w.opt(r.kw);
    w.opt(r.kw_read_ms);
    w.opt(r.threshold_kw);
    w.opt(r.inside_temp_f);
    w.opt(r.cool_setpoint_f);
    w.opt(r.bypass_temp_f);
    for (const QString* t : {&r.hvac_mode, &r.hvac_state, &r.fan_mode, &r.fan_state,
                             &r.domain_answer, &r.dr_state, &r.failed_reads})
        w.text(*t);
    w.raw(static_cast<std::uint32_t>(r.log.size()));
    for (const QString& line : r.log) w.text(line);
}

void get_sample(Reader& rd, SampleRecord& r) {
    r.t_ms = rd.i64();
    r.utc_offset_s = rd.i32();
    rd.opt(r.kw);
    rd.opt(r.kw_read_ms);
    rd.opt(r.threshold_kw);
    rd.opt(r.inside_temp_f);
    rd.opt(r.cool_setpoint_f);
    rd.opt(r.bypass_temp_f);
    for (QString* t : {&r.hvac_mode, &r.hvac_state, &r.fan_mode, &r.fan_state, &r.domain_answer,
                       &r.dr_state, &r.failed_reads})
        *t = rd.text();
    r.log.resize(rd.count(4));
    for (QString& line : r.log) line = rd.text();
}

void put_event(Writer& w, const EventRecord& e) {
    w.i64(e.id);
    w.i32(e.utc_offset_s);
    for (const auto* t : {&e.setup_ms, &e.engaged_ms, &e.restore_ms, &e.uptime_end_ms,
                          &e.completed_ms, &e.orig_hvac_mode, &e.orig_fan_mode, &e.refusal_code})
        w.opt(*t);
    for (const auto* v : {&e.orig_setpoint_f, &e.raised_setpoint_f, &e.bypass_temp_f, &e.peak_kw,
                          &e.mean_kw, &e.max_inside_temp_f})
        w.opt(*v);
    w.i32(e.refusals);
    w.i32(e.restore_failures);
    w.i32(e.curtailment_samples);
    for (const QString* t : {&e.trigger, &e.outcome, &e.refusal_text, &e.recovery, &e.device_name,
                             &e.trigger_detail, &e.oadr_event_id})
        w.text(*t);
}

void get_event(Reader& rd, EventRecord& e) {
    e.id = rd.i64();
    e.utc_offset_s = rd.i32();
    for (auto* t : {&e.setup_ms, &e.engaged_ms, &e.restore_ms, &e.uptime_end_ms, &e.completed_ms,
                    &e.orig_hvac_mode, &e.orig_fan_mode, &e.refusal_code})
        rd.opt(*t);
    for (auto* v : {&e.orig_setpoint_f, &e.raised_setpoint_f, &e.bypass_temp_f, &e.peak_kw,
                    &e.mean_kw, &e.max_inside_temp_f})
        rd.opt(*v);
    e.refusals = rd.i32();
    e.restore_failures = rd.i32();
    e.curtailment_samples = rd.i32();
    for (QString* t : {&e.trigger, &e.outcome, &e.refusal_text, &e.recovery, &e.device_name,
                       &e.trigger_detail, &e.oadr_event_id})
        *t = rd.text();
}

QString os_error(const QString& what) {
    return QStringLiteral("%1: %2").arg(what, QString::fromLocal8Bit(std::strerror(errno)));
}

// Opens path as a regular file, never through a link: the descriptor, or -1 with the reason
// (and errno ENOENT when there is no file).
int open_regular(const QString& path, int flags, QString& why) {
    const int fd =
        ::open(QFile::encodeName(path).constData(), flags | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        const int e = errno;
        why = e == ELOOP ? QStringLiteral("%1 is a symbolic link").arg(path) : os_error(path);
        errno = e;
        return -1;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        why = QStringLiteral("%1 is no regular file").arg(path);
        errno = EINVAL;
        return -1;
    }
    return fd;
}

}  // namespace

CycleJournal::~CycleJournal() {
    close();
}

QString CycleJournal::path_of(const QString& store_path) {
    return store_path + QStringLiteral("-cycles");
}

void CycleJournal::record(std::vector<char>& out, std::uint64_t generation,
                          const SampleRecord& sample,
                          const std::vector<const EventRecord*>& events) {
    out.assign(kHeaderBytes, '\0');
    Writer w(out);
    put_sample(w, sample);
    w.raw(static_cast<std::uint32_t>(events.size()));
    for (const EventRecord* e : events) put_event(w, *e);
    const qsizetype payload = static_cast<qsizetype>(out.size()) - kHeaderBytes;
    const auto length = static_cast<std::uint32_t>(payload);
    const quint64 sum = checksum(generation, out.data() + kHeaderBytes, payload);
    std::memcpy(out.data(), kMark, 4);
    std::memcpy(out.data() + 4, &length, 4);
    std::memcpy(out.data() + 8, &generation, 8);
    std::memcpy(out.data() + 16, &sum, 8);
}

CycleJournal::Contents CycleJournal::parse(const QByteArray& bytes) {
    Contents out;
    qsizetype at = 0;
    std::optional<std::uint64_t> generation;
    while (bytes.size() - at >= kHeaderBytes) {
        const char* head = bytes.constData() + at;
        if (std::memcmp(head, kMark, 4) != 0) break;
        std::uint32_t length = 0;
        std::uint64_t gen = 0, sum = 0;
        std::memcpy(&length, head + 4, 4);
        std::memcpy(&gen, head + 8, 8);
        std::memcpy(&sum, head + 16, 8);
        // The records of one generation follow each other from the start; what lies past
        // them is of before the last emptying.
        if (generation && gen != *generation) break;
        if (qsizetype{length} > bytes.size() - at - kHeaderBytes) break;
        const char* body = head + kHeaderBytes;
        if (checksum(gen, body, length) != sum) break;
        Reader rd(body, length);
        SampleRecord sample;
        get_sample(rd, sample);
        std::vector<EventRecord> events(rd.count(8));
        for (EventRecord& e : events) get_event(rd, e);
        if (!rd.ok() || !rd.at_end()) break;
        generation = gen;
        out.samples.push_back(std::move(sample));
        // Every record holds each event not yet on file: the newest record says all.
        out.events = std::move(events);
        at += kHeaderBytes + qsizetype{length};
    }
    return out;
}

Result<CycleJournal::Contents> CycleJournal::read(const QString& path) {
    QString refused;
    const int fd = open_regular(path, O_RDONLY, refused);
    if (fd < 0) {
        if (errno == ENOENT) return Contents{};
        return fail(refused);
    }
    QByteArray bytes;
    char chunk[65536];
    // No more than a journal of this program holds: a larger file is read that far.
    while (bytes.size() < kCapacity) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const QString why = os_error(path);
            ::close(fd);
            return fail(why);
        }
        if (n == 0) break;
        bytes.append(chunk, n);
    }
    ::close(fd);
    return parse(bytes);
}

Result<void> CycleJournal::remove(const QString& path) {
    if (::unlink(QFile::encodeName(path).constData()) == 0 || errno == ENOENT) return {};
    return fail(os_error(path));
}

Result<void> CycleJournal::open_file(const QString& path) {
    if (m_map && path == m_path) return {};
    close();
    QString refused;
    const int fd = open_regular(path, O_RDWR | O_CREAT, refused);
    if (fd < 0) return fail(refused);
    // The blocks are taken now: a full disk fails here, never at a record's store into the
    // mapping.
    if (const int e = posix_fallocate(fd, 0, kCapacity); e != 0) {
        errno = e;
        const QString why = os_error(path);
        ::close(fd);
        return fail(why);
    }
    void* map = mmap(nullptr, kCapacity, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    const QString why = map == MAP_FAILED ? os_error(path) : QString();
    ::close(fd);  // the mapping keeps the file
    if (map == MAP_FAILED) return fail(why);
    m_map = static_cast<char*>(map);
    m_path = path;
    // A new generation begins: whatever the file held is of before.
    m_generation = static_cast<std::uint64_t>(QDateTime::currentMSecsSinceEpoch()) << 16;
    start_generation();
    return {};
}

void CycleJournal::start_generation() {
    ++m_generation;
    m_used = 0;
    std::memset(m_map, 0, kHeaderBytes);
}

Result<void> CycleJournal::append(const QString& path, const SampleRecord& sample,
                                  const std::vector<const EventRecord*>& events) {
    if (auto r = open_file(path); !r) return r;
    record(m_buffer, m_generation, sample, events);
    const auto n = static_cast<qsizetype>(m_buffer.size());
    if (n > kCapacity - m_used) return fail(QStringLiteral("%1 is full").arg(m_path));
    std::memcpy(m_map + m_used, m_buffer.data(), static_cast<std::size_t>(n));
    m_used += n;
    // The reading stops where this run's records end.
    if (kCapacity - m_used >= kHeaderBytes) std::memset(m_map + m_used, 0, kHeaderBytes);
    return {};
}

void CycleJournal::clear() {
    if (m_map && m_used > 0) start_generation();
}

void CycleJournal::close() {
    if (m_map) munmap(m_map, kCapacity);
    m_map = nullptr;
    m_used = 0;
    m_path.clear();
}

}  // namespace dra
