#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

namespace dra {

// Date-times go out in UTC with "Z" (the schema refuses an offset such as +00:00).
QString oadr_date_time(const QDateTime& t);
// A date-time as the VTN writes it: "Z" or an offset, with or without a fraction.
std::optional<QDateTime> parse_oadr_date_time(const QString& text);

// RFC 5545 durations: "PT1H30M", "PT45S", "P1DT2H", "PT0S".
QString oadr_duration(qint64 seconds);
// Seconds, or none for a text that is no duration. A sign is taken; weeks and days are whole.
std::optional<qint64> parse_oadr_duration(const QString& text);

}  // namespace dra
