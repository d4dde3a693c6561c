#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

namespace dra {

// The steps of a crash-safe file replacement, in the order they run.
enum class WriteStep { CreateTemp, WriteData, SyncData, SetMode, CloseTemp, Rename, SyncFolder };

// What a test makes happen at a step. Fail: the step's system call fails (a full disk, an I/O
// error), and the writer cleans up. Crash: the process dies just before the step; nothing more
// runs, not even the clean-up.
enum class WriteFault { None, Fail, Crash };

using WriteFaultHook = std::function<WriteFault(WriteStep)>;

// Replaces the file at path with data: a temporary file in the same folder gets the data, is
// flushed to disk, takes the old file's mode (0600 when there was none) and is renamed over the
// old file. A reader sees the old content or the new one, never a part. False when the file was
// not replaced; the temporary file is gone then and the old file is as it was.
bool replace_file_atomically(const QString& path, const QByteArray& data,
                             const WriteFaultHook& fault = {});

}  // namespace dra
