// Arbitrary bytes as the journal of cycles a former run kept back: whatever it reads must be
// what a record holds, and each cycle it reads must write back to the same bytes.
#include "history/cycle_journal.h"

#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const dra::CycleJournal::Contents c = dra::CycleJournal::parse(bytes);
    if (c.samples.empty()) {
        check(c.events.empty());
        return 0;
    }
    // A journal that reads as records reads the same once written out again: the first
    // record, made afresh from what was read, is the input's first record to the byte (the
    // generation and the events of the first record are not kept apart, so only a one-record
    // journal is compared whole).
    if (c.samples.size() == 1) {
        std::vector<const dra::EventRecord*> events;
        for (const dra::EventRecord& e : c.events) events.push_back(&e);
        std::uint64_t generation = 0;
        std::memcpy(&generation, bytes.constData() + 8, 8);
        std::vector<char> again;
        dra::CycleJournal::record(again, generation, c.samples.front(), events);
        check(bytes.startsWith(QByteArray(again.data(), static_cast<qsizetype>(again.size()))));
    }
    return 0;
}
