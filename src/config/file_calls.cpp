#include "config/file_calls.h"

#include <fcntl.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>

namespace dra {

int FileCalls::open(const char* path, int flags, mode_t mode) {
    return ::open(path, flags, mode);
}
int FileCalls::mkostemp(char* name_template, int flags) {
    return ::mkostemp(name_template, flags);
}
ssize_t FileCalls::read(int fd, void* buf, size_t size) {
    return ::read(fd, buf, size);
}
ssize_t FileCalls::write(int fd, const void* buf, size_t size) {
    return ::write(fd, buf, size);
}
int FileCalls::fstat(int fd, struct stat* st) {
    return ::fstat(fd, st);
}
int FileCalls::stat(const char* path, struct stat* st) {
    return ::stat(path, st);
}
int FileCalls::lstat(const char* path, struct stat* st) {
    return ::lstat(path, st);
}
ssize_t FileCalls::readlink(const char* path, char* buf, size_t size) {
    return ::readlink(path, buf, size);
}
int FileCalls::access(const char* path, int how) {
    return ::access(path, how);
}
int FileCalls::fsync(int fd) {
    return ::fsync(fd);
}
int FileCalls::fchmod(int fd, mode_t mode) {
    return ::fchmod(fd, mode);
}
int FileCalls::close(int fd) {
    return ::close(fd);
}
int FileCalls::rename(const char* from, const char* to) {
    return ::rename(from, to);
}
int FileCalls::unlink(const char* path) {
    return ::unlink(path);
}

}  // namespace dra
