#pragma once

#include "config/atomic_file.h"

#include <QString>

namespace dra {

// Ini_File_Module: finds, reads and writes the settings file ini/ini_VEXA.txt beside the program.
// Names are matched without regard to case, anything missing reads as "", a write replaces or
// appends one key and leaves every other byte of the file as it was, and every write is
// crash-safe (temporary file in the same folder, flushed, renamed over the old one).
class IniFileModule {
public:
    // program_dir: the folder that plays the program's folder.
    explicit IniFileModule(QString program_dir);

    // The program folder with exactly one trailing separator.
    QString fnc_App_Path() const;
    // Makes every folder of path (which ends in a separator); true when it all exists afterwards.
    static bool fnc_Make_Dir_Path(const QString& path);
    // Sets Ini_File_Path, or leaves it empty when the folder cannot be made.
    void sub_Init_Ini_Path();
    // The value, cut to 249 characters and trimmed; "" for anything missing.
    QString fnc_Read_Ini(const QString& FileName, const QString& Section, const QString& Key) const;
    // Reports nothing; a failed write leaves the old file in place.
    void sub_Write_Ini(const QString& FileName, const QString& Section, const QString& Key,
                       const QString& Value);

    QString Ini_File_Path;

    // Tests make a write fail or "crash" at a chosen step.
    void set_write_fault_hook(WriteFaultHook hook) { m_fault = std::move(hook); }

private:
    QString m_program_dir;
    WriteFaultHook m_fault;
};

}  // namespace dra
