#include "platform/instance_guard.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <cerrno>

namespace dra {

InstanceGuard::InstanceGuard(const QString& app_dir)
    : m_lock_path(QDir(app_dir).absoluteFilePath(QStringLiteral(".drclient.lock"))) {}

InstanceGuard::~InstanceGuard() {
    // Closing drops the lock. The file stays: removing it could let a later instance lock a
    // new file of that name while another still holds the old one.
    if (m_fd >= 0) ::close(m_fd);
}

bool InstanceGuard::acquire() {
    if (m_fd >= 0) return true;
    const QByteArray path = QFile::encodeName(m_lock_path);
    int fd = -1;
    do {
        fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return false;
    int rc = -1;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    return true;
}

}  // namespace dra
