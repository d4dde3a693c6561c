// The settings file at its 1 MiB cap: the load's seventeen reads of a file of lines without "="
// beside a reference file of key lines of the same size (a line search that ran past its line
// made the first quadratic: hours at the cap), and a Save's sixteen keys beside sixteen
// single-key writes on the same file, which is what a Save was (a replace of the file for every
// key). Goals: the key-less file loads within twice the reference's time; the Save costs under
// half of the sixteen writes.

#include "config/ini_file.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

const char* const kKeys[] = {"IP",         "USER",    "PASS",         "PERIOD",         "KW_THRESH",
                             "COMP_OFF",   "COMP_ON", "BY_PASS_TEMP", "COOL_SETPOINT",  "ENABLE_DR",
                             "AUTOMATION", "DOMAIN",  "DOMAIN_CHECK", "DISREGARD_VEXA", "K1",
                             "K2",         "K3"};

template <typename Fn>
double median_seconds(Fn&& fn) {
    std::vector<double> runs;
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer t;
        t.start();
        fn();
        runs.push_back(static_cast<double>(t.nsecsElapsed()) / 1e9);
    }
    std::sort(runs.begin(), runs.end());
    return runs[2];
}

void put(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (f.open(QIODevice::WriteOnly)) f.write(bytes);
}

QByteArray at_cap(const QByteArray& line) {
    const QByteArray tail = "[TSTAT_INFO]\r\nPERIOD=5\r\n";
    return line.repeated((dra::IniFileModule::kMaxFileSize - tail.size()) / line.size()) + tail;
}

}  // namespace

int main() {
    QTemporaryDir dir;
    dra::IniFileModule ini(dir.path());
    const QString path = dir.filePath(QStringLiteral("ini_VEXA.txt"));
    const auto load = [&] {
        for (const char* key : kKeys)
            ini.fnc_Read_Ini(path, QStringLiteral("TSTAT_INFO"), QString::fromLatin1(key));
    };

    put(path, at_cap("aaaaaaaaa\r\n"));  // as long as the reference lines
    const double keyless_s = median_seconds(load);
    put(path, at_cap("KEY=value\r\n"));
    const double keyed_s = median_seconds(load);

    std::vector<dra::IniKeyValue> save;
    save.reserve(16);
    for (int i = 0; i < 16; ++i)
        save.push_back(
            {QStringLiteral("TSTAT_INFO"), QString::fromLatin1(kKeys[i]), QStringLiteral("v")});
    const double save_s = median_seconds([&] { (void)ini.write_keys(path, save); });
    const double one_s = median_seconds(
        [&] { ini.sub_Write_Ini(path, QStringLiteral("TSTAT_INFO"), QStringLiteral("IP"), {}); });

    std::printf("load of 17 keys, 1 MiB of lines without '='   %.4f s\n", keyless_s);
    std::printf("reference: 1 MiB of key lines                 %.4f s\n", keyed_s);
    std::printf("Save of 16 keys on a 1 MiB file               %.4f s\n", save_s);
    std::printf("reference: 16 one-key writes on that file     %.4f s\n", 16 * one_s);
    const bool load_met = keyless_s <= 2 * keyed_s;
    const bool save_met = save_s < 16 * one_s / 2;
    std::printf("goal: the key-less file loads within twice the reference -> %s\n",
                load_met ? "met" : "NOT met");
    std::printf("goal: a Save costs under half of sixteen one-key writes -> %s\n",
                save_met ? "met" : "NOT met");
    return load_met && save_met ? 0 : 1;
}
