#include "dr/event_marker.h"

#include "config/ini_file.h"

#include <QStringList>

namespace dra {

namespace {

const char* const kInProgress = "DR_IN_PROGRESS";
const char* const kChanged = "DR_CHANGED";

QString changed_text(bool fan, bool setpoint) {
    QStringList parts;
    if (fan) parts << QStringLiteral("FAN");
    if (setpoint) parts << QStringLiteral("SETPOINT");
    return parts.join(QLatin1Char(' '));
}

}  // namespace

Result<void> EventMarker::write(const char* key, const QString& value) {
    m_ini.sub_Write_Ini(m_ini.Ini_File_Path, QStringLiteral("ROVO_INFO"), QString::fromLatin1(key),
                        value);
    const Result<void>& written = m_ini.last_write();
    if (written) return {};
    return fail(
        QString::fromLatin1(key) + QStringLiteral(" (") + written.error().reason + QLatin1Char(')'),
        written.error().code);
}

Result<void> EventMarker::mark(const QString& start_time, bool fan, bool setpoint) {
    if (m_record.set && m_record.fan == fan && m_record.setpoint == setpoint) return {};
    // What is changed goes first: a crash or a failure between the two writes leaves no mark,
    // and no command has gone out yet.
    if (Result<void> r = write(kChanged, changed_text(fan, setpoint)); !r) return r;
    if (!m_record.set) {
        if (Result<void> r = write(kInProgress, start_time); !r) return r;
        m_record.start = start_time;
    }
    m_record.set = true;
    m_record.fan = fan;
    m_record.setpoint = setpoint;
    return {};
}

Result<void> EventMarker::clear() {
    if (!m_record.set) return {};
    if (Result<void> r = write(kInProgress, QStringLiteral("0")); !r) return r;
    m_record = Record{};
    return {};
}

Result<void> EventMarker::unmark_fan() {
    if (!m_record.setpoint) return clear();
    if (!m_record.fan) return {};
    if (Result<void> r = write(kChanged, changed_text(false, true)); !r) return r;
    m_record.fan = false;
    return {};
}

const EventMarker::Record& EventMarker::load() {
    const auto read = [this](const char* key) {
        return m_ini.fnc_Read_Ini(m_ini.Ini_File_Path, QStringLiteral("ROVO_INFO"),
                                  QString::fromLatin1(key));
    };
    m_record = Record{};
    const QString start = read(kInProgress);
    if (start.isEmpty() || start == QStringLiteral("0")) return m_record;
    const QStringList changed =
        read(kChanged).toUpper().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    m_record.set = true;
    m_record.start = start;
    m_record.fan = changed.contains(QStringLiteral("FAN"));
    m_record.setpoint = changed.contains(QStringLiteral("SETPOINT"));
    // A mark without a readable list of changes may cover either: restore both.
    if (!m_record.fan && !m_record.setpoint) m_record.fan = m_record.setpoint = true;
    return m_record;
}

}  // namespace dra
