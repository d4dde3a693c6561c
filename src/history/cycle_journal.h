#pragma once

#include "history/history_records.h"
#include "platform/result.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <vector>

namespace dra {

// The cycles kept back from the store, in a file beside it: each cycle appends its sample and
// the events not yet on file as they stand, in one write, so a program that ends without a word
// loses none of them. The file is emptied once the store holds what it held, and what a former
// run left in it goes to the store when the store is next opened for writing.
//
// A record is a header (a mark, the payload's length, its generation, a checksum) and the
// payload; a record cut short by a crash, damaged, or of an earlier generation ends the file's
// reading: the records before it count. The file has a fixed size, taken when it is made; a
// cycle that does not fit is refused, and the caller writes it to the store at once.
class CycleJournal {
public:
    CycleJournal() = default;
    ~CycleJournal();
    CycleJournal(const CycleJournal&) = delete;
    CycleJournal& operator=(const CycleJournal&) = delete;

    // The journal of the store at store_path.
    static QString path_of(const QString& store_path);

    // Appends one cycle: its sample and the events whose changes the store does not hold yet.
    // The file is made (owner-only) at the first append; a symbolic link or anything but a
    // regular file in its place is refused.
    Result<void> append(const QString& path, const SampleRecord& sample,
                        const std::vector<const EventRecord*>& events);
    // Empties the journal once the store holds what it held.
    void clear();
    // Lets the file go (the store was closed or its path changed).
    void close();

    struct Contents {
        std::vector<SampleRecord> samples;  // every kept cycle, oldest first
        std::vector<EventRecord> events;    // the events as the newest record left them
        bool empty() const { return samples.empty() && events.empty(); }
    };
    // What a journal holds; a missing file holds nothing. Reads up to the first record that is
    // cut short, damaged or of an earlier generation.
    static Result<Contents> read(const QString& path);
    // The same from the file's bytes.
    static Contents parse(const QByteArray& bytes);
    // One record's bytes, as append stores them, into out.
    static void record(std::vector<char>& out, std::uint64_t generation, const SampleRecord& sample,
                       const std::vector<const EventRecord*>& events);
    // Removes a journal whose records are in the store; no file is no fault.
    static Result<void> remove(const QString& path);

private:
    Result<void> open_file(const QString& path);
    void start_generation();

    QString m_path;
    // The file, mapped: a record is a copy into memory, written out by the system (a program
    // that dies leaves it in the file; so does one whose machine stays up).
    char* m_map = nullptr;
    qsizetype m_used = 0;
    // Each emptying begins a generation: records of an older one are never read as new.
    std::uint64_t m_generation = 0;
    std::vector<char> m_buffer;
};

}  // namespace dra
