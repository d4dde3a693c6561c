/*
 * Translates fault kinds to the control port's words and back through one table, so both
 * directions agree.
 */
#include "fault.h"

#include <array>
#include <utility>

namespace drsim {

namespace {

// The size is written by hand: a new kind needs a row and a larger size, or kind_name() reports it
// as "none".
const std::array<std::pair<Fault::Kind, const char*>, 9> kNames = {{
    {Fault::Kind::None, "none"},
    {Fault::Kind::Slow, "slow"},
    {Fault::Kind::Hang, "hang"},
    {Fault::Kind::AuthRefused, "auth"},
    {Fault::Kind::TryAgain, "try-again"},
    {Fault::Kind::Status, "status"},
    {Fault::Kind::Broken, "broken"},
    {Fault::Kind::Truncated, "truncated"},
    {Fault::Kind::Reset, "reset"},
}};

}  // namespace

// Case-sensitive; out is unchanged on false.
bool Fault::parse_kind(const QString& text, Kind& out) {
    for (const auto& [kind, name] : kNames) {
        if (text == QLatin1String(name)) {
            out = kind;
            return true;
        }
    }
    return false;
}

QString Fault::kind_name(Kind kind) {
    for (const auto& [k, name] : kNames) {
        if (k == kind) return QString::fromLatin1(name);
    }
    return QStringLiteral("none");
}

}  // namespace drsim
