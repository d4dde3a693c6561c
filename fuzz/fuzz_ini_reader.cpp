// Arbitrary bytes as a settings file: every key the program knows is read, written and read
// back, on the text and through the module on a real file.
#include "config/ini_file.h"
#include "config/ini_text.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

using dra::ini_lookup;
using dra::ini_with_value;

void check(bool ok) {
    if (!ok) std::abort();
}

const char* const kNames[][2] = {{"VEXA_INFO", "IP"},
                                 {"VEXA_INFO", "PASS"},
                                 {"TSTAT_INFO", "PERIOD"},
                                 {"TSTAT_INFO", "AUTOMATION"},
                                 {"DOMAIN_INFO", "DOMAIN"},
                                 {"ROVO_INFO", "DR_END_TIME"},
                                 {"a", "b"},
                                 {" x ", "=y"},
                                 {"", "k"}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString text = QString::fromLatin1(bytes);
    // The value written comes from the input too, line breaks and blanks included.
    const QString value = QString::fromLatin1(bytes.left(40)).trimmed();
    const QString one_line = dra::ini_trim(QString(value)
                                               .replace(QLatin1Char('\r'), QLatin1Char(' '))
                                               .replace(QLatin1Char('\n'), QLatin1Char(' ')));

    for (const auto& name : kNames) {
        const QString s = QString::fromLatin1(name[0]), k = QString::fromLatin1(name[1]);
        ini_lookup(text, s, k);
        const QString out = ini_with_value(text, s, k, value);
        if (!dra::ini_names_writable(s, k)) {
            check(out == text);
            continue;
        }
        check(ini_lookup(out, s, k) == one_line);
        check(ini_with_value(out, s, k, value) == out);
        // Writing one key never changes what another key reads.
        for (const auto& other : kNames) {
            const QString s2 = QString::fromLatin1(other[0]), k2 = QString::fromLatin1(other[1]);
            if (s2.trimmed().compare(s.trimmed(), Qt::CaseInsensitive) == 0 &&
                k2.trimmed().compare(k.trimmed(), Qt::CaseInsensitive) == 0)
                continue;
            check(ini_lookup(out, s2, k2) == ini_lookup(text, s2, k2));
        }
    }

    // The module's own reading of the same bytes from a file.
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ini_VEXA.txt"));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly)) return 0;
        f.write(bytes);
    }
    dra::IniFileModule ini(dir.path());
    for (const auto& name : kNames) {
        const QString got =
            ini.fnc_Read_Ini(path, QString::fromLatin1(name[0]), QString::fromLatin1(name[1]));
        check(got.size() <= 249);
    }
    return 0;
}
