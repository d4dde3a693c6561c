#pragma once

#include <sys/stat.h>
#include <sys/types.h>

namespace dra {

// The system calls of the settings file layer, one virtual function each, so that a test can
// record them in order with their results, or make a chosen one fail as a full disk or a
// refused permission would. The functions themselves make the real calls; errno is theirs.
class FileCalls {
public:
    virtual ~FileCalls() = default;
    virtual int open(const char* path, int flags, mode_t mode);
    virtual int mkostemp(char* name_template, int flags);
    virtual ssize_t read(int fd, void* buf, size_t size);
    virtual ssize_t write(int fd, const void* buf, size_t size);
    virtual int fstat(int fd, struct stat* st);
    virtual int stat(const char* path, struct stat* st);
    virtual int lstat(const char* path, struct stat* st);
    virtual ssize_t readlink(const char* path, char* buf, size_t size);
    virtual int access(const char* path, int how);
    virtual int fsync(int fd);
    virtual int fchmod(int fd, mode_t mode);
    virtual int close(int fd);
    virtual int rename(const char* from, const char* to);
    virtual int unlink(const char* path);
};

}  // namespace dra
