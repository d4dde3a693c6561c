#include "support/recording_file_calls.h"

#include <cerrno>

namespace dra::test {

void RecordingFileCalls::fail(QByteArray name, QByteArray path, int error) {
    inject = [name = std::move(name), path = std::move(path), error](const QByteArray& n,
                                                                     const QByteArray& p) {
        return n == name && (path.isEmpty() || p == path) ? error : 0;
    };
}

std::vector<RecordingFileCalls::Call> RecordingFileCalls::named(const QByteArray& name) const {
    std::vector<Call> out;
    for (const Call& c : calls)
        if (c.name == name) out.push_back(c);
    return out;
}

QByteArray RecordingFileCalls::path_of(int fd) const {
    const auto it = m_open.find(fd);
    return it == m_open.end() ? QByteArray() : it->second;
}

template <typename F>
long RecordingFileCalls::call(const char* name, const QByteArray& path, int fd, F real) {
    Call c{name, path, fd, 0, 0};
    const int injected = inject ? inject(c.name, path) : 0;
    if (injected != 0) {
        c.result = -1;
        c.error = injected;
    } else {
        c.result = static_cast<long>(real());
        c.error = c.result < 0 ? errno : 0;
    }
    calls.push_back(c);
    errno = c.error;
    return c.result;
}

int RecordingFileCalls::open(const char* path, int flags, mode_t mode) {
    const int fd = static_cast<int>(
        call("open", path, -1, [&] { return FileCalls::open(path, flags, mode); }));
    if (fd >= 0) {
        calls.back().fd = fd;
        m_open[fd] = path;
    }
    return fd;
}

int RecordingFileCalls::mkostemp(char* name_template, int flags) {
    const QByteArray pattern = name_template;
    const int fd = static_cast<int>(
        call("mkostemp", pattern, -1, [&] { return FileCalls::mkostemp(name_template, flags); }));
    if (fd >= 0) {
        calls.back().fd = fd;
        calls.back().path = name_template;
        m_open[fd] = name_template;
    }
    return fd;
}

ssize_t RecordingFileCalls::read(int fd, void* buf, size_t size) {
    return call("read", path_of(fd), fd, [&] { return FileCalls::read(fd, buf, size); });
}

ssize_t RecordingFileCalls::write(int fd, const void* buf, size_t size) {
    return call("write", path_of(fd), fd, [&] { return FileCalls::write(fd, buf, size); });
}

int RecordingFileCalls::fstat(int fd, struct stat* st) {
    return static_cast<int>(
        call("fstat", path_of(fd), fd, [&] { return FileCalls::fstat(fd, st); }));
}

int RecordingFileCalls::stat(const char* path, struct stat* st) {
    return static_cast<int>(call("stat", path, -1, [&] { return FileCalls::stat(path, st); }));
}

int RecordingFileCalls::lstat(const char* path, struct stat* st) {
    return static_cast<int>(call("lstat", path, -1, [&] { return FileCalls::lstat(path, st); }));
}

ssize_t RecordingFileCalls::readlink(const char* path, char* buf, size_t size) {
    return call("readlink", path, -1, [&] { return FileCalls::readlink(path, buf, size); });
}

int RecordingFileCalls::access(const char* path, int how) {
    return static_cast<int>(call("access", path, -1, [&] { return FileCalls::access(path, how); }));
}

int RecordingFileCalls::fsync(int fd) {
    return static_cast<int>(call("fsync", path_of(fd), fd, [&] { return FileCalls::fsync(fd); }));
}

int RecordingFileCalls::fchmod(int fd, mode_t mode) {
    return static_cast<int>(
        call("fchmod", path_of(fd), fd, [&] { return FileCalls::fchmod(fd, mode); }));
}

int RecordingFileCalls::close(int fd) {
    const QByteArray path = path_of(fd);
    m_open.erase(fd);
    const bool injected = inject && inject("close", path) != 0;
    const int r = static_cast<int>(call("close", path, fd, [&] { return FileCalls::close(fd); }));
    // A failing close() still frees the descriptor.
    if (injected) {
        const int saved = errno;
        FileCalls::close(fd);
        errno = saved;
    }
    return r;
}

int RecordingFileCalls::rename(const char* from, const char* to) {
    const int r =
        static_cast<int>(call("rename", from, -1, [&] { return FileCalls::rename(from, to); }));
    calls.back().path = QByteArray(from) + " -> " + to;
    return r;
}

int RecordingFileCalls::unlink(const char* path) {
    return static_cast<int>(call("unlink", path, -1, [&] { return FileCalls::unlink(path); }));
}

}  // namespace dra::test
