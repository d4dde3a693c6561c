#pragma once

#include <QString>

namespace dra {

class EventLoop;

// A time stamp: the message literal (ending in "@ " or "@: ") followed by the local date and
// time in the general date format, taken afresh at each call.
QString stamp(const EventLoop& loop, const QString& literal);

}  // namespace dra
