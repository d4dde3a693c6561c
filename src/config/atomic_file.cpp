#include "config/atomic_file.h"

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>

namespace dra {

namespace {

constexpr mode_t kNewFileMode = 0600;

// The folder part of a path with its trailing '/', or "" for a bare name.
QByteArray folder_of(const QByteArray& path) {
    return path.left(path.lastIndexOf('/') + 1);
}

class TempFile {
public:
    ~TempFile() { abandon(); }
    bool create(const QByteArray& target) {
        const QByteArray dir = folder_of(target);
        // A hidden name beside the file: same folder, so the rename cannot cross file systems.
        m_name = dir + '.' + target.mid(dir.size()) + ".XXXXXX";
        m_fd = ::mkostemp(m_name.data(), O_CLOEXEC);  // mode 0600, never an existing file
        if (m_fd < 0) m_name.clear();
        return m_fd >= 0;
    }
    int fd() const { return m_fd; }
    const QByteArray& name() const { return m_name; }
    bool close() {
        const int fd = m_fd;
        m_fd = -1;
        return ::close(fd) == 0;
    }
    // After the rename the name belongs to the real file.
    void release() { m_name.clear(); }
    // A crash: the descriptor goes with the process, the file stays where it is.
    void crash() {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
        m_name.clear();
    }
    void abandon() {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
        if (!m_name.isEmpty()) ::unlink(m_name.constData());
        m_name.clear();
    }

private:
    int m_fd = -1;
    QByteArray m_name;
};

bool write_all(int fd, const char* p, qsizetype n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, p, static_cast<size_t>(n));
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        n -= w;
    }
    return true;
}

}  // namespace

bool replace_file_atomically(const QString& path, const QByteArray& data,
                             const WriteFaultHook& fault) {
    const auto at = [&](WriteStep s) { return fault ? fault(s) : WriteFault::None; };

    // Through a symbolic link the file it points to is replaced, not the link.
    const QFileInfo info(path);
    const QString real = info.isSymLink() ? info.symLinkTarget() : path;
    const QByteArray target = QFile::encodeName(real);

    mode_t mode = kNewFileMode;
    struct stat st {};
    if (::stat(target.constData(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) return false;
        mode = st.st_mode & 07777;
    } else if (errno != ENOENT) {
        return false;
    }

    TempFile temp;
    // One step: false when its call failed, or when the process died just before it.
    const auto step = [&](WriteStep s, const auto& action) {
        const WriteFault f = at(s);
        if (f == WriteFault::Crash) temp.crash();
        if (f != WriteFault::None) return false;
        return action();
    };

    if (!step(WriteStep::CreateTemp, [&] { return temp.create(target); })) return false;
    const WriteFault on_write = at(WriteStep::WriteData);
    if (on_write != WriteFault::None) {
        // A disk that fills up part of the way through.
        write_all(temp.fd(), data.constData(), data.size() / 2);
        if (on_write == WriteFault::Crash) temp.crash();
        return false;
    }
    if (!write_all(temp.fd(), data.constData(), data.size())) return false;
    if (!step(WriteStep::SyncData, [&] { return ::fsync(temp.fd()) == 0; })) return false;
    if (!step(WriteStep::SetMode, [&] { return ::fchmod(temp.fd(), mode) == 0; })) return false;
    // close() can report a deferred write error (network file systems).
    if (!step(WriteStep::CloseTemp, [&] { return temp.close(); })) return false;
    if (!step(WriteStep::Rename,
              [&] { return ::rename(temp.name().constData(), target.constData()) == 0; }))
        return false;
    temp.release();

    // The rename itself reaches the disk only with the folder; the file is replaced either way.
    if (at(WriteStep::SyncFolder) != WriteFault::None) return true;
    const QByteArray dir = folder_of(target);
    const int dfd =
        ::open(dir.isEmpty() ? "." : dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return true;
}

}  // namespace dra
