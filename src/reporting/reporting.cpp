#include "reporting/reporting.h"

#include "platform/event_loop.h"
#include "platform/text.h"

namespace dra {

QString stamp(const EventLoop& loop, const QString& literal) {
    return literal + general_date(loop.now());
}

}  // namespace dra
