#pragma once

#include <QString>

namespace dra {

// Detects a running instance of the program in the same program folder: the claim is an
// exclusive advisory lock (flock) on a file in that folder. The kernel drops the lock when its
// holder ends, a crash included, so no claim is ever left behind; and taking it writes nothing,
// so start-up never waits for the disk (a lock file with the holder's details written into it
// must be flushed to be trusted, which costs a disk flush at every start).
class InstanceGuard {
public:
    explicit InstanceGuard(const QString& app_dir);
    ~InstanceGuard();
    InstanceGuard(const InstanceGuard&) = delete;
    InstanceGuard& operator=(const InstanceGuard&) = delete;
    // True when this is the only instance; keeps the claim until destroyed. False also when the
    // lock file cannot be opened (a folder the program may not write to).
    bool acquire();

private:
    QString m_lock_path;
    int m_fd = -1;
};

}  // namespace dra
