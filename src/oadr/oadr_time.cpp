#include "oadr/oadr_time.h"

#include <QRegularExpression>
#include <cmath>

namespace dra {

QString oadr_date_time(const QDateTime& t) {
    return t.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + QLatin1Char('Z');
}

std::optional<QDateTime> parse_oadr_date_time(const QString& text) {
    static const QRegularExpression re(QStringLiteral(
        R"(^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(?:\.(\d+))?(Z|[+-]\d{2}:\d{2})$)"));
    const auto m = re.match(text.trimmed());
    if (!m.hasMatch()) return std::nullopt;
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    const int ms =
        m.captured(7).isEmpty() ? 0 : (m.captured(7) + QStringLiteral("00")).left(3).toInt();
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(), ms);
    if (!date.isValid() || !time.isValid()) return std::nullopt;
    int offset_s = 0;
    const QString zone = m.captured(8);
    if (zone != QLatin1String("Z")) {
        const int sign = zone.startsWith(QLatin1Char('-')) ? -1 : 1;
        offset_s = sign * (zone.mid(1, 2).toInt() * 3600 + zone.mid(4, 2).toInt() * 60);
    }
    return QDateTime(date, time, Qt::UTC).addSecs(-offset_s);
}

QString oadr_duration(qint64 seconds) {
    QString out = seconds < 0 ? QStringLiteral("-PT") : QStringLiteral("PT");
    qint64 left = seconds < 0 ? -seconds : seconds;
    if (left == 0) return QStringLiteral("PT0S");
    const qint64 h = left / 3600, m = left / 60 % 60, sec = left % 60;
    if (h) out += QString::number(h) + QLatin1Char('H');
    if (m) out += QString::number(m) + QLatin1Char('M');
    if (sec) out += QString::number(sec) + QLatin1Char('S');
    return out;
}

std::optional<qint64> parse_oadr_duration(const QString& text) {
    static const QRegularExpression re(QStringLiteral(
        R"(^([+-])?P(?:(\d+)W)?(?:(\d+)D)?(?:T(?:(\d+)H)?(?:(\d+)M)?(?:(\d+(?:\.\d+)?)S)?)?$)"));
    const QString t = text.trimmed();
    const auto m = re.match(t);
    if (!m.hasMatch() || t.endsWith(QLatin1Char('P')) || t.endsWith(QLatin1Char('T')))
        return std::nullopt;
    bool any = false;
    double total = 0;
    const double unit[] = {0, 0, 604800, 86400, 3600, 60, 1};
    for (int i = 2; i <= 6; ++i) {
        if (m.captured(i).isEmpty()) continue;
        any = true;
        total += m.captured(i).toDouble() * unit[i];
    }
    if (!any || total > 1e12) return std::nullopt;
    const qint64 s = std::llround(total);
    return m.captured(1) == QLatin1String("-") ? -s : s;
}

}  // namespace dra
