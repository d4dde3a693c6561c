#include "config/ini_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <algorithm>
#include <cerrno>
#include <cstring>

namespace dra {

namespace {

constexpr int kValueLimit = 249;  // the profile reader's buffer of 250, less its terminator

Error sys_error(const char* what, int code) {
    return fail(QString::fromUtf8(what) + QStringLiteral(": ") +
                    QString::fromLocal8Bit(std::strerror(code)),
                code);
}

Error too_large() {
    return fail(QStringLiteral("it is larger than 1 MiB"), EFBIG);
}

// Closes a descriptor on every path out.
class Descriptor {
public:
    Descriptor(FileCalls& calls, int fd) : m_calls(calls), m_fd(fd) {}
    ~Descriptor() {
        if (m_fd >= 0) m_calls.close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

private:
    FileCalls& m_calls;
    int m_fd;
};

// Only a regular file: a folder, a pipe or a device of that name is no settings file.
Result<void> check_kind(const struct stat& st) {
    if (S_ISDIR(st.st_mode)) return fail(QStringLiteral("it is a folder"), EISDIR);
    if (!S_ISREG(st.st_mode)) return fail(QStringLiteral("it is not a regular file"), EINVAL);
    if (st.st_size > IniFileModule::kMaxFileSize) return too_large();
    return {};
}

Result<QByteArray> read_bytes(FileCalls& calls, const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    // Looked at before it is opened: opening a device can do things of its own.
    struct stat st {};
    if (calls.stat(name.constData(), &st) != 0) {
        if (errno == ENOENT) return fail(QString(), ENOENT);
        return sys_error("it cannot be examined", errno);
    }
    if (Result<void> kind = check_kind(st); !kind) return kind.error();
    // Non-blocking: a pipe put there since must not make the open wait for a writer.
    const int fd = calls.open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0);
    if (fd < 0) return sys_error("it cannot be opened", errno);
    const Descriptor closer(calls, fd);
    if (calls.fstat(fd, &st) != 0) return sys_error("it cannot be examined", errno);
    if (Result<void> kind = check_kind(st); !kind) return kind.error();
    QByteArray bytes;
    bytes.resize(static_cast<qsizetype>(st.st_size) + 1);
    qsizetype got = 0;
    // One byte past the size shows a file that grew past the cap after the stat.
    while (got <= IniFileModule::kMaxFileSize) {
        if (got == bytes.size())
            bytes.resize(std::min<qsizetype>(bytes.size() * 2, IniFileModule::kMaxFileSize + 1));
        const ssize_t n =
            calls.read(fd, bytes.data() + got, static_cast<size_t>(bytes.size() - got));
        if (n < 0) {
            if (errno == EINTR) continue;
            return sys_error("it cannot be read", errno);
        }
        if (n == 0) break;
        got += n;
    }
    if (got > IniFileModule::kMaxFileSize) return too_large();
    bytes.truncate(got);
    return bytes;
}

}  // namespace

IniFileModule::IniFileModule(QString program_dir, FileCalls* calls)
    : m_program_dir(std::move(program_dir)), m_calls(calls ? calls : &m_system) {}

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

Result<IniContent> IniFileModule::read_file(const QString& FileName) const {
    if (FileName.isEmpty()) return fail(QStringLiteral("no settings file is set"));
    Result<QByteArray> bytes = read_bytes(*m_calls, FileName);
    if (!bytes) {
        if (bytes.error().code == ENOENT) return IniContent{};
        return bytes.error();
    }
    return ini_content_from_bytes(bytes.value());
}

QString IniFileModule::fnc_Read_Ini(const QString& FileName, const QString& Section,
                                    const QString& Key) const {
    if (FileName.isEmpty()) return QString();
    const Result<IniContent> content = read_file(FileName);
    if (!content || !content.value().exists) return QString();
    QString value =
        ini_decode_value(content.value(), ini_lookup(content.value().text, Section, Key));
    if (value.size() > kValueLimit) {
        qsizetype n = kValueLimit;
        if (value[n - 1].isHighSurrogate()) --n;  // never half a character
        value.truncate(n);
    }
    return ini_trim(value);
}

void IniFileModule::sub_Write_Ini(const QString& FileName, const QString& Section,
                                  const QString& Key, const QString& Value) {
    m_last_write = write_keys(FileName, {{Section, Key, Value}});
}

Result<void> IniFileModule::write_keys(const QString& FileName,
                                       const std::vector<IniKeyValue>& writes) {
    if (FileName.isEmpty()) return fail(QStringLiteral("no settings file is set"));
    for (const IniKeyValue& w : writes)
        if (!ini_names_writable(w.section, w.key))
            return fail(
                QStringLiteral("%1/%2 is no name that can be written").arg(w.section, w.key),
                EINVAL);
    // A file that is there but cannot be read is left alone rather than replaced by a few keys.
    Result<IniContent> read = read_file(FileName);
    if (!read) return read.error();
    IniContent content = std::move(read.value());
    for (const IniKeyValue& w : writes) {
        if (!ini_can_hold(content, w.value))
            return fail(QStringLiteral("the value of %1/%2 holds a character that the file "
                                       "cannot store")
                            .arg(w.section, w.key),
                        EILSEQ);
        content.text =
            ini_with_value(content.text, w.section, w.key, ini_encode_value(content, w.value));
    }
    const QByteArray bytes = ini_content_bytes(content);
    if (bytes.size() > kMaxFileSize)
        return fail(QStringLiteral("it would grow larger than 1 MiB"), EFBIG);
    return replace_file_atomically(FileName, bytes, *m_calls, m_fault);
}

void IniFileModule::remove_leftover_temp_files() {
    dra::remove_leftover_temp_files(Ini_File_Path, *m_calls);
}

}  // namespace dra
