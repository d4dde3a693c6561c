#pragma once

#include "history/curtailment_estimate.h"
#include "history/history_records.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

namespace dra {

// One field as RFC 4180 writes it: quoted when it holds a comma, a quote or a line break, with
// each quote doubled.
QString csv_field(const QString& text);
// One record: the fields joined by commas, ended by CRLF, in UTF-8.
QByteArray csv_record(const QStringList& fields);

// ISO 8601 with the local offset: 2026-07-14T15:00:00-05:00.
QString iso_time(std::int64_t utc_ms, int utc_offset_s);
// Reads an ISO 8601 time (with an offset or Z; a time without one is taken as local time).
std::optional<std::int64_t> parse_iso_time(const QString& text);

QStringList sample_csv_header();
QStringList sample_csv_fields(const SampleRecord& s);
QStringList event_csv_header();
QStringList event_csv_fields(const EventRecord& e, const CurtailmentEstimate& estimate);
// The columns the events export ends with: the building and what the trigger said.
QStringList event_source_csv_header();
QStringList event_source_csv_fields(const EventRecord& e);

}  // namespace dra
