// File access with the messages the user sees.
//
// Output files are replaced whole through a temporary file beside them; the
// temporary file is removed again when the process is stopped by SIGINT,
// SIGTERM, SIGHUP or SIGQUIT while it exists, and SIGXFSZ is ignored so that
// a file size limit fails the write instead of killing the process. Both are
// set up by the first write, and only where the signal still has its default
// action. The ROM file is the one file written in place, under an exclusive
// lock and through the undo journal, and a failed write puts back what it
// overwrote.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>

#include "journal/journal.h"

namespace korvane {

// The I/O message for a system error number of opening or reading a file:
// "File not found", "Invalid filename", "Too many open files",
// "File access denied", or "I/O error %d".
std::string IoErrorMessage(int error, const std::filesystem::path& path);

// An open file descriptor, closed when it goes.
class FileHandle {
public:
    FileHandle() = default;
    explicit FileHandle(int fd) : fd_(fd) {}
    FileHandle(FileHandle&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    FileHandle& operator=(FileHandle&& other) noexcept;
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle();
    int fd() const { return fd_; }
    // Closes now and reports a failure of the close.
    int Close();

private:
    int fd_ = -1;
};

// Whether the existing file at path may be written: it has some write
// permission (a file without any counts as read-only also for the superuser,
// as the read-only attribute does elsewhere) and the process may open it for
// writing. False for a folder and for a file that does not exist.
bool IsWritableFile(const std::filesystem::path& path);
// The same for the file at path that stat (or fstat of it open) gave st of.
bool IsWritableFile(const struct stat& st, const std::filesystem::path& path);

// Throws Error unless IsWritableFile(path): the I/O message when the file
// cannot be found, else "File access denied: "path" cannot be written".
void RequireWritableFile(const std::filesystem::path& path);

// Opens an existing file for reading only. Throws Error with IoErrorMessage;
// a folder gives "File access denied: "path" is a folder", a file that may
// not be read "File access denied: "path" cannot be read: permission denied",
// a FIFO, socket or device "Cannot open file "PATH". It is a FIFO, not a
// file" (and so on), without waiting for a FIFO's writer.
FileHandle OpenExistingForRead(const std::filesystem::path& path);

// Opens an existing file for reading and writing; a file that IsWritableFile
// refuses gives "File access denied". Throws Error with IoErrorMessage.
FileHandle OpenExistingForReadWrite(const std::filesystem::path& path);

// How long a writer waits for another one's lock on the ROM file.
inline constexpr std::chrono::milliseconds kLockWait{10000};

// Takes a shared lock on the open file until it is closed, waiting up to
// lockWait for a writer's exclusive one, so that a reader never sees half a
// write. A file system without locks goes without. Throws Error "Cannot read
// file "%s". Another program holds it locked".
void LockForReading(const FileHandle& file, const std::filesystem::path& path,
                    std::chrono::milliseconds lockWait = kLockWait);

// Writes data into the existing file at path from position on, leaving the
// rest of the file as it is; the file grows when the data passes its end,
// and a gap before position stays a hole. Under an exclusive lock on the
// file (waiting up to lockWait for another holder), a regular file is written
// through the undo journal (JournaledWrite): the bytes to be overwritten and
// the old size are flushed to the journal first, room past the old end is
// reserved, and when the reservation, the write or the flush fails they are
// put back. Stopping signals wait until the file is whole again. Throws Error
// with IoErrorMessage when the file cannot be opened, "Cannot write file
// "%s". %s" or "Cannot write the undo journal "%s". %s" otherwise.
void WriteFileInPlace(const std::filesystem::path& path, std::uint64_t position,
                      std::span<const std::uint8_t> data, std::chrono::milliseconds lockWait = kLockWait);

// The same for several ranges written as one journal record: one undo, or a
// crash's recovery, takes all of them back together.
void WriteFileInPlace(const std::filesystem::path& path, std::span<const JournalRange> ranges,
                      std::chrono::milliseconds lockWait = kLockWait);

// Takes back an import into the file at path that a crash interrupted, or
// finishes an undo (RecoverIfInterrupted), under an exclusive lock. Costs a
// stat or two when the file has no journal; does nothing when the file
// cannot be opened. Throws Error.
JournalAction RecoverRomFile(const std::filesystem::path& path, std::chrono::milliseconds lockWait = kLockWait);

// What RecoverRomFile would do, without writing anything (InspectInterrupted),
// under a shared lock: for the commands that only read.
JournalAction InspectRomFile(const std::filesystem::path& path, std::chrono::milliseconds lockWait = kLockWait);

// Puts the file back as it was before its newest import not yet undone
// (UndoNewest), under an exclusive lock. Throws Error, changing nothing,
// when there is nothing to undo.
JournalAction UndoRomImport(const std::filesystem::path& path, std::chrono::milliseconds lockWait = kLockWait);

// Whether UndoRomImport would undo something, for the file open (and locked
// at least for reading) as file.
bool CanUndoRomImport(const FileHandle& file, const std::filesystem::path& path);

// Whether the file open as file has an undo journal: the stats that
// InspectRomFile and CanUndoRomImport make first, made once by a reader that
// holds the file locked, for both of them (a writer takes the lock before it
// makes a journal).
bool HasJournal(const FileHandle& file);
// InspectRomFile for the file open and locked for reading as file.
JournalAction InspectOpenRomFile(const FileHandle& file, const std::filesystem::path& path);
// CanUndoRomImport where HasJournal(file) is known.
bool CanUndoRomImport(const FileHandle& file, const std::filesystem::path& path, bool hasJournal);

// Writes the chunks one after another as the whole new content of path.
// The data goes to a temporary file beside the target that is renamed into
// place once it is complete, so a failure never leaves a half-written file
// nor destroys an existing one; the target keeps its mode and, where the
// process may give it, its owner. A symbolic link is followed to the file it
// names, which is created when it does not exist. An existing target that may
// not be written is refused, as a shell redirection refuses it. It is written
// in place instead when no new file can be made in its folder or its owner
// cannot be kept, and directly when it is no regular file (a device, a pipe).
// A target that is the file openFile names (the same file by device and
// inode, by whatever path) is refused. Throws Error
// "Cannot create file "%s". %s" or "Cannot write file "%s". %s".
void WriteFileWhole(const std::filesystem::path& path,
                    std::initializer_list<std::span<const std::uint8_t>> chunks,
                    const std::filesystem::path& openFile = {});

// WriteFileWhole for content that is made piece by piece: each piece is
// written on a second thread while the next ones are made, in a few buffers
// of the writer's that are taken in turns, so that the content never lies
// whole in memory. Only where WriteFileWhole would write through a temporary
// file; anywhere else (a device, a folder without room for a new file, a
// target that would be refused) Started() is false, nothing has been done,
// and the caller makes the content and hands it to WriteFileWhole, which does
// what it does there and gives its messages.
class WholeFileWriter {
public:
    // pieceRoom: the size of each buffer Room gives.
    WholeFileWriter(const std::filesystem::path& path, std::size_t pieceRoom,
                    const std::filesystem::path& openFile = {});
    // Unless Commit has put the file in place, stops the writing and removes
    // the temporary file: the target stays as it was.
    ~WholeFileWriter();
    WholeFileWriter(const WholeFileWriter&) = delete;
    WholeFileWriter& operator=(const WholeFileWriter&) = delete;

    bool Started() const { return state_ != nullptr; }
    // A buffer for the next piece, once its last piece has been written:
    // never the one of the piece handed over last, which is read on.
    std::span<std::uint8_t> Room();
    // The next piece of the content, in the buffer Room gave last, to write.
    void Write(std::span<const std::uint8_t> piece);
    // The pieces are the whole content: writes what is left and puts the
    // file in place. Throws Error as WriteFileWhole.
    void Commit();

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace korvane
