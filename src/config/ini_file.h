#pragma once

#include "config/atomic_file.h"
#include "config/file_calls.h"
#include "config/ini_text.h"
#include "platform/result.h"

#include <QString>
#include <vector>

namespace dra {

// One key to write: section, key, value.
struct IniKeyValue {
    QString section, key, value;
};

// Ini_File_Module: finds, reads and writes the settings file ini/ini_VEXA.txt beside the program.
// Names are matched without regard to case, anything missing reads as "", a write replaces or
// appends keys and leaves every other byte of the file as it was, and every write is crash-safe
// (temporary file in the same folder, flushed, renamed over the old one).
class IniFileModule {
public:
    // Past this size a settings file is refused for reading and writing: it is no settings file
    // of this program, and each of the load's seventeen reads would take all of it in.
    static constexpr qint64 kMaxFileSize = 1 << 20;

    // program_dir: the folder that plays the program's folder. calls: the file system (tests
    // record or fail its calls); the real one when none is given.
    explicit IniFileModule(QString program_dir, FileCalls* calls = nullptr);

    // The program folder with exactly one trailing separator.
    QString fnc_App_Path() const;
    // Makes every folder of path (which ends in a separator); true when it all exists afterwards.
    static bool fnc_Make_Dir_Path(const QString& path);
    // Sets Ini_File_Path, or leaves it empty when the folder cannot be made.
    void sub_Init_Ini_Path();
    // The value, cut to 249 characters and trimmed; "" for anything missing or unreadable.
    QString fnc_Read_Ini(const QString& FileName, const QString& Section, const QString& Key) const;
    // One key; reports nothing (last_write() keeps the outcome). A failed write leaves the old
    // file in place.
    void sub_Write_Ini(const QString& FileName, const QString& Section, const QString& Key,
                       const QString& Value);

    // The whole file. A missing file is no error (exists is false); a file that is there but
    // cannot be read, is no regular file or is larger than kMaxFileSize is one.
    Result<IniContent> read_file(const QString& FileName) const;
    // Writes every key in order on one reading of the file and replaces the file once: the
    // bytes are those that the one-key writes would leave one after the other, and a crash
    // leaves all old or all new. Nothing is written when the file cannot be read, a name cannot
    // be written, a value is one the file's encoding cannot hold, or the file would pass the cap.
    Result<void> write_keys(const QString& FileName, const std::vector<IniKeyValue>& writes);
    // The outcome of the last sub_Write_Ini.
    const Result<void>& last_write() const { return m_last_write; }
    // Removes the temporary copies that a write killed midway left beside the settings file.
    // Only while this is the one instance: another one could be midway through a write.
    void remove_leftover_temp_files();

    QString Ini_File_Path;

    // Tests make a write fail or "crash" at a chosen step.
    void set_write_fault_hook(WriteFaultHook hook) { m_fault = std::move(hook); }

private:
    QString m_program_dir;
    FileCalls m_system;
    FileCalls* m_calls;
    WriteFaultHook m_fault;
    Result<void> m_last_write;
};

}  // namespace dra
