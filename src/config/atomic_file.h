#pragma once

#include "platform/result.h"

#include <QByteArray>
#include <QString>
#include <functional>

namespace dra {

class FileCalls;

// The steps of a crash-safe file replacement, in the order they run.
enum class WriteStep { CreateTemp, WriteData, SyncData, SetMode, CloseTemp, Rename, SyncFolder };

// What a test makes happen at a step. Fail: the step's system call fails (a full disk, an I/O
// error), and the writer cleans up. Crash: the process dies just before the step; nothing more
// runs, not even the clean-up.
enum class WriteFault { None, Fail, Crash };

using WriteFaultHook = std::function<WriteFault(WriteStep)>;

// The file a chain of symbolic links starting at path ends at (path itself when it is no link);
// the end need not exist. Fails on a loop, past 40 links, or when a link cannot be read.
Result<QByteArray> final_link_target(const QByteArray& path, FileCalls& calls);

// Replaces the file at path with data. Through symbolic links the file at the end of the chain
// is replaced and the links stay. A temporary file in the same folder gets the data, is flushed
// to disk, takes the old file's mode (0600 when there was none) and is renamed over the old
// file. A reader sees the old content or the new one, never a part. A path that is no regular
// file, or a file this process may not write, is refused. On failure the temporary file is gone
// and the old file is as it was; the error tells which step failed, and its errno.
Result<void> replace_file_atomically(const QString& path, const QByteArray& data, FileCalls& calls,
                                     const WriteFaultHook& fault = {});

// Removes the temporary files that replacements of path left behind when the process died
// midway: only regular files of the writer's own naming pattern, beside path and beside the end
// of its link chain. Safe only while no other process may be replacing the file.
void remove_leftover_temp_files(const QString& path, FileCalls& calls);

}  // namespace dra
