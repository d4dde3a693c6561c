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

void EventMarker::write(const char* key, const QString& value) {
    m_ini.sub_Write_Ini(m_ini.Ini_File_Path, QStringLiteral("ROVO_INFO"), QString::fromLatin1(key),
                        value);
}

void EventMarker::mark(const QString& start_time, bool fan, bool setpoint) {
    if (m_record.set && m_record.fan == fan && m_record.setpoint == setpoint) return;
    // What is changed goes first: a crash between the two writes leaves no mark, and no
    // command has gone out yet.
    write(kChanged, changed_text(fan, setpoint));
    if (!m_record.set) {
        m_record.start = start_time;
        write(kInProgress, start_time);
    }
    m_record.set = true;
    m_record.fan = fan;
    m_record.setpoint = setpoint;
}

void EventMarker::clear() {
    if (!m_record.set) return;
    write(kInProgress, QStringLiteral("0"));
    m_record = Record{};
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
