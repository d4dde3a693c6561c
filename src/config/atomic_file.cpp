#include "config/atomic_file.h"

#include "config/file_calls.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <fcntl.h>
#include <sys/stat.h>
#include <cerrno>
#include <climits>
#include <cstring>

namespace dra {

namespace {

constexpr mode_t kNewFileMode = 0600;
constexpr int kMaxLinks = 40;  // the kernel's own limit for a path
const char kTempSuffix[] = ".XXXXXX";

// The folder part of a path with its trailing '/', or "" for a bare name.
QByteArray folder_of(const QByteArray& path) {
    return path.left(path.lastIndexOf('/') + 1);
}

Error sys_error(const char* what, int code) {
    return fail(QString::fromUtf8(what) + QStringLiteral(": ") +
                    QString::fromLocal8Bit(std::strerror(code)),
                code);
}

class TempFile {
public:
    explicit TempFile(FileCalls& calls) : m_calls(calls) {}
    ~TempFile() { abandon(); }
    bool create(const QByteArray& target) {
        const QByteArray dir = folder_of(target);
        // A hidden name beside the file: same folder, so the rename cannot cross file systems.
        m_name = dir + '.' + target.mid(dir.size()) + kTempSuffix;
        m_fd = m_calls.mkostemp(m_name.data(), O_CLOEXEC);  // mode 0600, never an existing file
        if (m_fd < 0) m_name.clear();
        return m_fd >= 0;
    }
    int fd() const { return m_fd; }
    const QByteArray& name() const { return m_name; }
    bool close() {
        const int fd = m_fd;
        m_fd = -1;
        return m_calls.close(fd) == 0;
    }
    // After the rename the name belongs to the real file.
    void release() { m_name.clear(); }
    // A crash: the descriptor goes with the process, the file stays where it is.
    void crash() {
        if (m_fd >= 0) m_calls.close(m_fd);
        m_fd = -1;
        m_name.clear();
    }
    void abandon() {
        const int saved = errno;  // the failure being reported, not the clean-up's
        if (m_fd >= 0) m_calls.close(m_fd);
        m_fd = -1;
        if (!m_name.isEmpty()) m_calls.unlink(m_name.constData());
        m_name.clear();
        errno = saved;
    }

private:
    FileCalls& m_calls;
    int m_fd = -1;
    QByteArray m_name;
};

bool write_all(FileCalls& calls, int fd, const char* p, qsizetype n) {
    while (n > 0) {
        const ssize_t w = calls.write(fd, p, static_cast<size_t>(n));
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (w == 0) {
            errno = EIO;
            return false;
        }
        p += w;
        n -= w;
    }
    return true;
}

}  // namespace

Result<QByteArray> final_link_target(const QByteArray& path, FileCalls& calls) {
    QByteArray p = path;
    for (int links = 0;; ++links) {
        struct stat st {};
        if (calls.lstat(p.constData(), &st) != 0) {
            if (errno == ENOENT) return p;  // a new file at the end of the chain
            return sys_error("it cannot be examined", errno);
        }
        if (!S_ISLNK(st.st_mode)) return p;
        if (links == kMaxLinks) return sys_error("its links cannot be followed", ELOOP);
        char buf[PATH_MAX];
        const ssize_t n = calls.readlink(p.constData(), buf, sizeof buf);
        if (n < 0) return sys_error("its link cannot be read", errno);
        if (n == 0 || static_cast<size_t>(n) >= sizeof buf)
            return sys_error("its link cannot be read", ENAMETOOLONG);
        const QByteArray to(buf, static_cast<qsizetype>(n));
        // A relative link is relative to the folder of the link itself.
        p = to.startsWith('/') ? to : folder_of(p) + to;
    }
}

Result<void> replace_file_atomically(const QString& path, const QByteArray& data, FileCalls& calls,
                                     const WriteFaultHook& fault) {
    const auto at = [&](WriteStep s) { return fault ? fault(s) : WriteFault::None; };

    const Result<QByteArray> resolved = final_link_target(QFile::encodeName(path), calls);
    if (!resolved) return resolved.error();
    const QByteArray& target = resolved.value();

    mode_t mode = kNewFileMode;
    struct stat st {};
    if (calls.lstat(target.constData(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return fail(QStringLiteral("it is a folder"), EISDIR);
        if (!S_ISREG(st.st_mode)) return fail(QStringLiteral("it is not a regular file"), EINVAL);
        // The rename would replace a read-only file as well; its mode says it is not to be.
        if (calls.access(target.constData(), W_OK) != 0)
            return sys_error("it cannot be written", errno);
        mode = st.st_mode & 07777;
    } else if (errno != ENOENT) {
        return sys_error("it cannot be examined", errno);
    }

    TempFile temp(calls);
    // One step: its error when its call failed, or when the process died just before it.
    const auto step = [&](WriteStep s, const char* what, const auto& action) -> Result<void> {
        const WriteFault f = at(s);
        if (f == WriteFault::Crash) temp.crash();
        if (f != WriteFault::None) return sys_error(what, EIO);
        if (!action()) {
            const Error e = sys_error(what, errno);
            temp.abandon();
            return e;
        }
        return {};
    };

    if (auto r = step(WriteStep::CreateTemp, "a temporary file cannot be made beside it",
                      [&] { return temp.create(target); });
        !r)
        return r;
    const WriteFault on_write = at(WriteStep::WriteData);
    if (on_write != WriteFault::None) {
        // A disk that fills up part of the way through.
        (void)write_all(calls, temp.fd(), data.constData(), data.size() / 2);
        if (on_write == WriteFault::Crash) temp.crash();
        return sys_error("the new content cannot be written", ENOSPC);
    }
    if (!write_all(calls, temp.fd(), data.constData(), data.size())) {
        const Error e = sys_error("the new content cannot be written", errno);
        temp.abandon();
        return e;
    }
    if (auto r = step(WriteStep::SyncData, "the new content cannot be flushed to disk",
                      [&] { return calls.fsync(temp.fd()) == 0; });
        !r)
        return r;
    if (auto r = step(WriteStep::SetMode, "the file mode cannot be kept",
                      [&] { return calls.fchmod(temp.fd(), mode) == 0; });
        !r)
        return r;
    // close() can report a deferred write error (network file systems).
    if (auto r = step(WriteStep::CloseTemp, "the new content cannot be written",
                      [&] { return temp.close(); });
        !r)
        return r;
    if (auto r =
            step(WriteStep::Rename, "it cannot be replaced",
                 [&] { return calls.rename(temp.name().constData(), target.constData()) == 0; });
        !r)
        return r;
    temp.release();

    // The rename itself reaches the disk only with the folder. The file is replaced either way,
    // and a reader already sees the new content, so a failure here is no failure of the save.
    if (at(WriteStep::SyncFolder) != WriteFault::None) return {};
    const QByteArray dir = folder_of(target);
    const int dfd =
        calls.open(dir.isEmpty() ? "." : dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (dfd >= 0) {
        (void)calls.fsync(dfd);
        calls.close(dfd);
    }
    return {};
}

void remove_leftover_temp_files(const QString& path, FileCalls& calls) {
    if (path.isEmpty()) return;
    const QByteArray own = QFile::encodeName(path);
    QList<QByteArray> files{own};
    if (const Result<QByteArray> end = final_link_target(own, calls); end && end.value() != own)
        files.append(end.value());
    for (const QByteArray& file : files) {
        const QByteArray dir = folder_of(file);
        const QString name = QFile::decodeName(file.mid(dir.size()));
        // mkostemp's six characters are letters and digits.
        const QRegularExpression pattern(QStringLiteral("^\\.") + QRegularExpression::escape(name) +
                                         QStringLiteral("\\.[A-Za-z0-9]{6}$"));
        const QDir folder(dir.isEmpty() ? QStringLiteral(".") : QFile::decodeName(dir));
        const QStringList entries =
            folder.entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (const QString& entry : entries) {
            if (!pattern.match(entry).hasMatch()) continue;
            const QByteArray leftover = dir + QFile::encodeName(entry);
            struct stat st {};
            if (calls.lstat(leftover.constData(), &st) == 0 && S_ISREG(st.st_mode))
                calls.unlink(leftover.constData());
        }
    }
}

}  // namespace dra
