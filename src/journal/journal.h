// An undo journal for the writes that change a ROM file in place.
// The format, where it lives and why it is crash-safe: see journal.cpp.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace korvane {

inline constexpr std::uint64_t kDefaultJournalBudget = 32u << 20;

struct JournalOptions {
    // The folder holding one journal file per ROM file.
    std::filesystem::path directory;
    // Bytes a ROM's journal may take; the oldest imports are forgotten first,
    // the newest one is always kept.
    std::uint64_t budget = kDefaultJournalBudget;
};

// $XDG_STATE_HOME/korvane/journal, or ~/.local/state/korvane/journal.
JournalOptions DefaultJournalOptions();

// An open ROM file: fd is open for reading and writing (reading is enough
// for CanUndo), and the caller holds an exclusive flock on it for as long as
// a call runs, so that no other process sees a record half-way.
struct RomFile {
    int fd = -1;
    std::filesystem::path path;  // for messages only
};

// What a call did to bring the ROM back.
struct JournalAction {
    enum class Kind {
        None,
        RolledBack,     // an interrupted write was taken back
        UndoFinished,   // an interrupted undo was brought to its end
        Undone,         // the newest import was undone
        Kept,           // an interrupted write or undo that the file's state no longer
                        // explains: file and record are left as they are
        Pending,        // an interrupted write or undo, seen by a reader only: the next
                        // writer (or RecoverIfInterrupted) takes it back
    } kind = Kind::None;
    bool undo = false;           // the interrupted operation was an undo
    std::uint64_t position = 0;  // where that write wrote
    std::uint64_t length = 0;    // how many bytes it wrote
    std::uint64_t size = 0;      // the file's size now
    std::filesystem::path journal;  // the journal file holding the record
};

// Writes data at position into the regular file, after its old bytes and
// size are safely in the journal. Room past the old end is reserved first
// (a gap before position stays a hole); a failed reservation or write puts
// the old bytes and size back. Runs RecoverIfInterrupted first. Throws Error.
void JournaledWrite(const RomFile& rom, std::uint64_t position, std::span<const std::uint8_t> data,
                    const JournalOptions& options);

// One range of a write of several ranges.
struct JournalRange {
    std::uint64_t position = 0;
    std::span<const std::uint8_t> data;
};

// Writes every range as one record: recovery and undo take all of them back
// together, so a crash leaves the file before or after the whole write. The
// ranges must not overlap; their order does not matter. Throws Error.
void JournaledWrite(const RomFile& rom, std::span<const JournalRange> ranges, const JournalOptions& options);

// Takes back a write, or finishes an undo, that a crash interrupted, when the
// file is in a state that write or undo, stopped anywhere, can have left;
// otherwise changes nothing and says Kept. Every writer calls this first.
// Nothing to do is cheap: one stat of a journal file that mostly does not exist.
JournalAction RecoverIfInterrupted(const RomFile& rom, const JournalOptions& options);

// What RecoverIfInterrupted would do, for a reader: None, Pending or Kept,
// and nothing is written, neither the file nor the journal.
JournalAction InspectInterrupted(const RomFile& rom, const JournalOptions& options);

// The message for a Kept record: file and record are left alone.
std::string KeptRecordMessage(const JournalAction& action, const std::filesystem::path& rom);

// Restores the bytes and size the file had before its newest import that is
// not yet undone; an interrupted import or undo that recovery finishes counts
// as this call's work. Throws Error, changing nothing, when there is nothing
// to undo or the file has changed since that import.
JournalAction UndoNewest(const RomFile& rom, const JournalOptions& options);

// Whether UndoNewest would undo something.
bool CanUndo(const RomFile& rom, const JournalOptions& options);

// The same calls by path: they open the file and take the lock themselves.
// RecoverIfInterrupted and CanUndo quietly do nothing when the file cannot be
// opened, so that the command's own reading reports it.
void JournaledWrite(const std::filesystem::path& rom, std::uint64_t position,
                    std::span<const std::uint8_t> data, const JournalOptions& options);
void JournaledWrite(const std::filesystem::path& rom, std::span<const JournalRange> ranges,
                    const JournalOptions& options);
JournalAction RecoverIfInterrupted(const std::filesystem::path& rom, const JournalOptions& options);
JournalAction InspectInterrupted(const std::filesystem::path& rom, const JournalOptions& options);
JournalAction UndoNewest(const std::filesystem::path& rom, const JournalOptions& options);
bool CanUndo(const std::filesystem::path& rom, const JournalOptions& options);

// Whether the ROM file at path has a journal file at all: a stat or two, for
// callers that lock and open the ROM only when there is something to read.
bool JournalExists(const std::filesystem::path& rom, const JournalOptions& options);

// The journal file of the ROM file open as fd.
std::filesystem::path JournalPathOf(int fd, const JournalOptions& options);

}  // namespace korvane
