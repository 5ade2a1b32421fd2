// File access with the messages the user sees.
#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <span>
#include <string>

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

// Opens an existing file for reading and writing. A file without any write
// permission counts as read-only also for the superuser, as the read-only
// attribute does elsewhere. Throws Error with IoErrorMessage.
FileHandle OpenExistingForReadWrite(const std::filesystem::path& path);

// Writes data into the existing file at path from position on, leaving the
// rest of the file as it is; the file grows when the data passes its end.
// Room a growing file needs is reserved before a byte is written, and a failed
// reservation or write shrinks the file back to its old size. Throws Error
// with IoErrorMessage when the file cannot be opened, and "Cannot write file
// "%s". %s" when the reservation, the write or the closing fails.
void WriteFileInPlace(const std::filesystem::path& path, std::uint64_t position,
                      std::span<const std::uint8_t> data);

// Writes the chunks one after another as the whole new content of path.
// The data goes to a temporary file beside it that is renamed into place
// once it is complete, so a failure never leaves a half-written file nor
// destroys an existing one. A path that exists but is no regular file (a
// device, a pipe) is written directly. Throws Error
// "Cannot create file "%s". %s" or "Cannot write file "%s". %s".
void WriteFileWhole(const std::filesystem::path& path,
                    std::initializer_list<std::span<const std::uint8_t>> chunks);

}  // namespace korvane
