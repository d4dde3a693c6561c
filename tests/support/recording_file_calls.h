#pragma once

#include "config/file_calls.h"

#include <QByteArray>
#include <functional>
#include <map>
#include <vector>

namespace dra::test {

// The real file system calls, each recorded in order with the file it was about and its
// outcome; a chosen call can be made to fail with an errno of the test's choosing instead (an
// unreadable file as root, a disk that will not flush).
class RecordingFileCalls : public FileCalls {
public:
    struct Call {
        QByteArray name;  // "open", "fsync", ...
        QByteArray path;  // the file; for a descriptor, the file it was opened on
        int fd = -1;      // the descriptor it was about or returned, or -1
        long result = 0;
        int error = 0;  // errno when result is -1
    };
    // errno for a call that is to fail, 0 to let it through.
    using Injector = std::function<int(const QByteArray& name, const QByteArray& path)>;

    std::vector<Call> calls;
    Injector inject;

    // Makes every call of that name on that file (or on every file when path is empty) fail.
    void fail(QByteArray name, QByteArray path, int error);
    // The recorded calls of that name.
    std::vector<Call> named(const QByteArray& name) const;

    int open(const char* path, int flags, mode_t mode) override;
    int mkostemp(char* name_template, int flags) override;
    ssize_t read(int fd, void* buf, size_t size) override;
    ssize_t write(int fd, const void* buf, size_t size) override;
    int fstat(int fd, struct stat* st) override;
    int stat(const char* path, struct stat* st) override;
    int lstat(const char* path, struct stat* st) override;
    ssize_t readlink(const char* path, char* buf, size_t size) override;
    int access(const char* path, int how) override;
    int fsync(int fd) override;
    int fchmod(int fd, mode_t mode) override;
    int close(int fd) override;
    int rename(const char* from, const char* to) override;
    int unlink(const char* path) override;

private:
    // Runs the real call unless the injector fails it, and records the outcome.
    template <typename F>
    long call(const char* name, const QByteArray& path, int fd, F real);
    QByteArray path_of(int fd) const;
    std::map<int, QByteArray> m_open;
};

}  // namespace dra::test
