/*
 * Opens a path, decides from the open descriptor what kind of file it is, and reads its bytes.
 * OpenIfPresent does the opening, and the public constructor takes over the descriptor it made.
 * Read and ReadAll move the descriptor's own position, while ReadAt leaves it where it is. The
 * size seen at opening steers ReadAll, so a regular file is read no further than that.
 */
#include "io/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "text/error.h"

namespace korvane {

namespace fs = std::filesystem;

namespace {

// Built by appending: GCC 12 sees a false overlap in "literal" + string.
std::string Message(std::string_view what, const fs::path& path, std::string_view reason) {
    std::string text(what);
    text += " \"";
    text += path.string();
    text += "\". ";
    text += reason;
    return text;
}

}  // namespace

const char* NotAFileReason(FileKind kind) {
    switch (kind) {
    case FileKind::Folder:
        return "It is a folder, not a file";
    case FileKind::Fifo:
        return "It is a FIFO, not a file";
    case FileKind::Socket:
        return "It is a socket, not a file";
    case FileKind::Device:
    case FileKind::Regular:
        break;
    }
    // Regular ends up here too, so the text fits only a kind that the caller has already refused,
    // as OpenIfPresent does.
    return "It is a device, not a file";
}

FileKind FileKindOf(unsigned mode) {
    if (S_ISREG(mode)) return FileKind::Regular;
    if (S_ISDIR(mode)) return FileKind::Folder;
    if (S_ISFIFO(mode)) return FileKind::Fifo;
    if (S_ISSOCK(mode)) return FileKind::Socket;
    return FileKind::Device;
}

namespace {

// 256 MB, 4 GB: the limits callers give, rounded up to the unit.
std::string SizeText(std::uint64_t bytes) {
    constexpr std::uint64_t kMB = std::uint64_t{1} << 20, kGB = std::uint64_t{1} << 30;
    // The "- 1" lets a limit one byte short of a unit take that unit: 2^30 - 1 bytes gives 0 + 1,
    // "1 GB", not "1024 MB".
    if (bytes >= kGB - 1) return std::to_string(bytes / kGB + (bytes % kGB != 0)) + " GB";
    if (bytes >= kMB - 1) return std::to_string(bytes / kMB + (bytes % kMB != 0)) + " MB";
    return std::to_string(bytes) + " bytes";
}

}  // namespace

std::string CannotOpenFileMessage(const fs::path& path, std::string_view reason) {
    return Message("Cannot open file", path, reason);
}

std::string CannotReadFileMessage(const fs::path& path, std::string_view reason) {
    return Message("Cannot read file", path, reason);
}

std::optional<InputFile> InputFile::OpenIfPresent(const fs::path& path, Fifo fifo, int* error) {
    // Not blocked by a FIFO without a writer while it is looked at.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    // Only a failed first open gives nothing; every later failure throws, so a caller can tell an
    // absent file from an unsuitable one.
    if (fd < 0) {
        *error = errno;
        return std::nullopt;
    }
    *error = 0;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int e = errno;
        ::close(fd);
        throw Error(CannotOpenFileMessage(path, std::strerror(e)));
    }
    const FileKind kind = FileKindOf(st.st_mode);
    if (kind != FileKind::Regular && !(kind == FileKind::Fifo && fifo == Fifo::Read)) {
        ::close(fd);
        throw Error(CannotOpenFileMessage(path, NotAFileReason(kind)));
    }
    if (kind == FileKind::Fifo) {
        // Opened again without O_NONBLOCK, which waits for a writer as a
        // shell's reading does; one without a writer would read as empty.
        const int waiting = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
        // Saved before close, which may change errno. Closing fd here leaves the paths below with
        // one descriptor to look after.
        const int e = errno;
        ::close(fd);
        struct stat again {};
        if (waiting < 0) throw Error(CannotOpenFileMessage(path, std::strerror(e)));
        // The path was looked up twice, so device and inode must match for this to be the FIFO
        // checked above.
        if (::fstat(waiting, &again) != 0 || again.st_dev != st.st_dev || again.st_ino != st.st_ino) {
            ::close(waiting);
            throw Error(CannotOpenFileMessage(path, "It was replaced while it was opened"));
        }
        return InputFile(path, waiting, kind, 0);
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return InputFile(path, fd, kind, static_cast<std::uint64_t>(st.st_size));
}

InputFile::InputFile(const fs::path& path, Fifo fifo) {
    int error = 0;
    std::optional<InputFile> file = OpenIfPresent(path, fifo, &error);
    if (!file) throw Error(CannotOpenFileMessage(path, std::strerror(error)));
    path_ = std::move(file->path_);
    fd_ = file->fd_;
    kind_ = file->kind_;
    size_ = file->size_;
    // Otherwise the local file's destructor would close the descriptor that this object now holds.
    file->fd_ = -1;
}

InputFile::InputFile(const fs::path& path, int fd, FileKind kind, std::uint64_t size)
    : path_(path), fd_(fd), kind_(kind), size_(size) {}

InputFile::InputFile(InputFile&& other) noexcept
    : path_(std::move(other.path_)), fd_(other.fd_), kind_(other.kind_), size_(other.size_) {
    // -1 tells the destructor that there is nothing to close.
    other.fd_ = -1;
}

InputFile::~InputFile() {
    if (fd_ >= 0) ::close(fd_);
}

void InputFile::FailRead(int error) const { throw Error(CannotReadFileMessage(path_, std::strerror(error))); }

void InputFile::TooLarge(std::uint64_t limit, std::string_view what) const {
    std::string reason = "It is larger than ";
    reason += SizeText(limit);
    reason += ", the most that is read of ";
    reason += what;
    throw Error(CannotOpenFileMessage(path_, reason));
}

std::size_t InputFile::Read(std::span<std::uint8_t> buffer) {
    for (;;) {
        const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
        if (n >= 0) return static_cast<std::size_t>(n);
        // A signal that interrupts the call before any byte has arrived is no failure, so the read
        // is tried again.
        if (errno != EINTR) FailRead(errno);
    }
}

std::size_t InputFile::ReadAt(std::uint64_t offset, std::span<std::uint8_t> buffer) const {
    std::size_t done = 0;
    while (done < buffer.size()) {
        // One pread may give less than asked: if 100 bytes at offset 40 bring 60, the next call
        // asks for 40 at offset 100. A FIFO has no offsets, so there pread fails and FailRead
        // throws.
        const ssize_t n = ::pread(fd_, buffer.data() + done, buffer.size() - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) FailRead(errno);
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

std::vector<std::uint8_t> InputFile::ReadAll(std::uint64_t limit, std::string_view what) {
    // A file of exactly limit bytes passes. A FIFO has size 0 and passes too; its limit is kept in
    // the loop below.
    if (size_ > limit) TooLarge(limit, what);
    std::vector<std::uint8_t> bytes;
    try {
        // A FIFO tells no size: it grows a piece at a time.
        bytes.resize(static_cast<std::size_t>(kind_ == FileKind::Regular ? size_ : std::min<std::uint64_t>(limit, 64 * 1024)));
    } catch (const std::bad_alloc&) {
        throw Error(CannotReadFileMessage(path_, "Out of memory for its " + std::to_string(size_) + " bytes"));
    }
    std::size_t done = 0;
    for (;;) {
        if (done == bytes.size()) {
            if (kind_ == FileKind::Regular) break;  // what grew meanwhile is not read
            // A full buffer does not show whether the FIFO has ended, so one more byte is asked
            // for. This also catches a limit of 0, from which doubling would never grow.
            if (bytes.size() >= limit) {
                std::uint8_t more;
                if (Read(std::span(&more, 1)) == 0) break;
                TooLarge(limit, what);
            }
            // With a limit of 100000 the buffer goes from 65536 to 100000, not to 131072, so it
            // never holds more than the limit.
            bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(limit, std::uint64_t{bytes.size()} * 2)));
        }
        const std::size_t n = Read(std::span(bytes).subspan(done));
        if (n == 0) break;  // shortened meanwhile: what was read is judged
        done += n;
    }
    // Cuts off the zeros that no read filled, left by a file that shrank or a FIFO that ended
    // early.
    bytes.resize(done);
    return bytes;
}

std::vector<std::uint8_t> ReadWholeFile(const fs::path& path, std::uint64_t limit, std::string_view what) {
    return InputFile(path).ReadAll(limit, what);
}

}  // namespace korvane
