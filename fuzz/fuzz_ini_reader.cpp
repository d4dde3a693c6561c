// Arbitrary bytes as a settings file: every key the program knows is read, written and read
// back, on the text and through the module, which reads and replaces a file held in memory (no
// disk under an input, so an input costs the parsing alone).
#include "config/file_calls.h"
#include "config/ini_file.h"
#include "config/ini_text.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

using dra::ini_lookup;
using dra::ini_with_value;

void check(bool ok) {
    if (!ok) std::abort();
}

const char kFolder[] = "/settings/";
const char kPath[] = "/settings/ini_VEXA.txt";

// The one file the module sees, as the file calls it makes would find it.
class MemoryFile : public dra::FileCalls {
public:
    QByteArray content;

    int open(const char* path, int, mode_t) override {
        if (std::strcmp(path, kFolder) == 0) return kFolderFd;
        if (std::strcmp(path, kPath) != 0) return none();
        m_read = 0;
        return kFileFd;
    }
    int fstat(int, struct stat* st) override {
        *st = {};
        st->st_mode = S_IFREG | 0600;
        st->st_size = content.size();
        return 0;
    }
    ssize_t read(int, void* buf, size_t size) override {
        const qsizetype n =
            std::min<qsizetype>(static_cast<qsizetype>(size), content.size() - m_read);
        std::memcpy(buf, content.constData() + m_read, static_cast<size_t>(n));
        m_read += n;
        return n;
    }
    int stat(const char* path, struct stat* st) override { return lstat(path, st); }
    int lstat(const char* path, struct stat* st) override {
        if (std::strcmp(path, kPath) != 0) return none();
        return fstat(kFileFd, st);
    }
    int mkostemp(char*, int) override {
        m_temp.clear();
        return kTempFd;
    }
    ssize_t write(int, const void* buf, size_t size) override {
        m_temp.append(static_cast<const char*>(buf), static_cast<qsizetype>(size));
        return static_cast<ssize_t>(size);
    }
    int rename(const char*, const char* to) override {
        check(std::strcmp(to, kPath) == 0);
        content = m_temp;
        return 0;
    }
    ssize_t readlink(const char*, char*, size_t) override { return none(); }
    int access(const char*, int) override { return 0; }
    int fsync(int) override { return 0; }
    int fchmod(int, mode_t) override { return 0; }
    int close(int) override { return 0; }
    int unlink(const char*) override { return 0; }

private:
    static constexpr int kFileFd = 3, kTempFd = 4, kFolderFd = 5;
    static int none() {
        errno = ENOENT;
        return -1;
    }
    QByteArray m_temp;
    qsizetype m_read = 0;
};

const char* const kNames[][2] = {{"VEXA_INFO", "IP"},
                                 {"VEXA_INFO", "PASS"},
                                 {"TSTAT_INFO", "PERIOD"},
                                 {"TSTAT_INFO", "AUTOMATION"},
                                 {"DOMAIN_INFO", "DOMAIN"},
                                 {"ROVO_INFO", "DR_END_TIME"},
                                 {"a", "b"},
                                 {" x ", "=y"},
                                 {"", "k"}};
constexpr int kNameCount = sizeof kNames / sizeof kNames[0];

struct Names {
    QString section[kNameCount], key[kNameCount];
    bool writable[kNameCount];
    bool same[kNameCount][kNameCount];  // the same key, spelled alike or not
    Names() {
        for (int i = 0; i < kNameCount; ++i) {
            section[i] = QString::fromLatin1(kNames[i][0]);
            key[i] = QString::fromLatin1(kNames[i][1]);
            writable[i] = dra::ini_names_writable(section[i], key[i]);
        }
        for (int i = 0; i < kNameCount; ++i)
            for (int j = 0; j < kNameCount; ++j)
                same[i][j] =
                    section[i].trimmed().compare(section[j].trimmed(), Qt::CaseInsensitive) == 0 &&
                    key[i].trimmed().compare(key[j].trimmed(), Qt::CaseInsensitive) == 0;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const Names names;
    static MemoryFile file;
    static dra::IniFileModule ini(QStringLiteral("/"), &file);

    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const dra::IniContent content = dra::ini_content_from_bytes(bytes);
    check(dra::ini_content_bytes(content) == bytes);
    const QString& text = content.text;
    // The value written comes from the input too, line breaks and blanks included; as UTF-8,
    // so that some values are ones a Latin-1 file cannot hold.
    const QString value = QString::fromUtf8(bytes.left(40)).trimmed();
    const bool holds = dra::ini_can_hold(content, value);
    const QString stored = dra::ini_encode_value(content, value);
    const QString one_line = dra::ini_trim(QString(stored)
                                               .replace(QLatin1Char('\r'), QLatin1Char(' '))
                                               .replace(QLatin1Char('\n'), QLatin1Char(' ')));

    QString before[kNameCount];
    for (int i = 0; i < kNameCount; ++i)
        before[i] = ini_lookup(text, names.section[i], names.key[i]);

    QString written = text;  // every writable key in turn, as a Save writes them
    std::vector<dra::IniKeyValue> writes;
    for (int i = 0; i < kNameCount; ++i) {
        const QString& s = names.section[i];
        const QString& k = names.key[i];
        const QString out = ini_with_value(text, s, k, stored);
        if (!names.writable[i]) {
            check(out == text);
            continue;
        }
        check(ini_lookup(out, s, k) == one_line);
        check(ini_with_value(out, s, k, stored) == out);
        // Writing one key never changes what another key reads.
        for (int j = 0; j < kNameCount; ++j)
            if (!names.same[i][j])
                check(ini_lookup(out, names.section[j], names.key[j]) == before[j]);
        written = ini_with_value(written, s, k, stored);
        writes.push_back({s, k, value});
    }

    // The module reads the same bytes from the file, and one batch write leaves exactly what the
    // one-key writes would have, or nothing changed at all.
    file.content = bytes;
    const bool too_large = bytes.size() > dra::IniFileModule::kMaxFileSize;
    for (int i = 0; i < kNameCount; ++i) {
        const QString got =
            ini.fnc_Read_Ini(QString::fromLatin1(kPath), names.section[i], names.key[i]);
        check(got.size() <= 249);
        if (!too_large && !content.utf8) check(got == dra::ini_trim(before[i].left(249)));
    }
    const dra::Result<void> r = ini.write_keys(QString::fromLatin1(kPath), writes);
    dra::IniContent after = content;
    after.text = written;
    const QByteArray expected = dra::ini_content_bytes(after);
    if (holds && !too_large && expected.size() <= dra::IniFileModule::kMaxFileSize) {
        check(r.ok());
        check(file.content == expected);
    } else {
        check(!r.ok());
        check(file.content == bytes);
    }
    return 0;
}
