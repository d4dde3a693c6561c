#pragma once

#include <QString>
#include <memory>

class QLockFile;

namespace dra {

// Detects a running instance of the program in the same program folder.
class InstanceGuard {
public:
    explicit InstanceGuard(QString app_dir);
    ~InstanceGuard();
    // True when this is the only instance; keeps the claim until destroyed.
    bool acquire();

private:
    QString m_lock_path;
    std::unique_ptr<QLockFile> m_lock;
};

}  // namespace dra
