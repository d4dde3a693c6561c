#pragma once

#include "fault.h"
#include "http_message.h"

#include <QByteArray>

namespace drsim {

// Faults of the connection (slow, hang, reset) meet a request before it is served; the others
// change the reply the device gives.
bool is_connection_fault(Fault::Kind kind);

// The bytes a device sends for its reply under a reply fault; with none, the reply as it is.
QByteArray reply_bytes(HttpResponse reply, const Fault& fault);

}  // namespace drsim
