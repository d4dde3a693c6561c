#include "config/ini_file.h"

#include "config/ini_text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace dra {

namespace {

constexpr int kValueLimit = 249;  // the profile reader's buffer of 250, less its terminator

// The file's text, one Latin-1 character a byte; false when it exists but cannot be read.
bool read_text(const QString& path, QString& text, bool& exists) {
    const QFileInfo info(path);
    exists = info.exists();
    text.clear();
    if (!exists) return true;
    // Only a regular file: a folder or a pipe of that name is no settings file.
    if (!info.isFile()) return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) return false;
    text = QString::fromLatin1(bytes);
    return true;
}

}  // namespace

IniFileModule::IniFileModule(QString program_dir) : m_program_dir(std::move(program_dir)) {}

QString IniFileModule::fnc_App_Path() const {
    if (m_program_dir.endsWith(QLatin1Char('/'))) return m_program_dir;
    return m_program_dir + QLatin1Char('/');
}

bool IniFileModule::fnc_Make_Dir_Path(const QString& path) {
    if (path.isEmpty()) return false;
    QDir().mkpath(path);
    return QFileInfo(path).isDir();
}

void IniFileModule::sub_Init_Ini_Path() {
    const QString folder = fnc_App_Path() + QStringLiteral("ini/");
    if (fnc_Make_Dir_Path(folder)) Ini_File_Path = folder + QStringLiteral("ini_VEXA.txt");
}

QString IniFileModule::fnc_Read_Ini(const QString& FileName, const QString& Section,
                                    const QString& Key) const {
    if (FileName.isEmpty()) return QString();
    QString text;
    bool exists = false;
    if (!read_text(FileName, text, exists) || !exists) return QString();
    return ini_trim(ini_lookup(text, Section, Key).left(kValueLimit));
}

void IniFileModule::sub_Write_Ini(const QString& FileName, const QString& Section,
                                  const QString& Key, const QString& Value) {
    if (FileName.isEmpty() || !ini_names_writable(Section, Key)) return;
    QString text;
    bool exists = false;
    // A file that is there but cannot be read is left alone rather than replaced by one key.
    if (!read_text(FileName, text, exists)) return;
    replace_file_atomically(FileName, ini_with_value(text, Section, Key, Value).toLatin1(),
                            m_fault);
}

}  // namespace dra
