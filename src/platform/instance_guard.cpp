#include "platform/instance_guard.h"

#include <QDir>
#include <QLockFile>

namespace dra {

InstanceGuard::InstanceGuard(QString app_dir)
    : m_lock_path(QDir(app_dir).absoluteFilePath(QStringLiteral(".drclient.lock"))) {}

InstanceGuard::~InstanceGuard() = default;

bool InstanceGuard::acquire() {
    if (m_lock && m_lock->isLocked()) return true;
    m_lock = std::make_unique<QLockFile>(m_lock_path);
    // Never stale by age: a long-running instance keeps its claim. A lock whose process is
    // gone (a crash) is still taken over.
    m_lock->setStaleLockTime(0);
    return m_lock->tryLock(0);
}

}  // namespace dra
