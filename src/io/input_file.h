// Reading a file that came from outside: opened once, checked to be a file
// (a folder, a device or a socket is named as what it is), and read within a
// limit that the caller gives. Every failure names the path and the reason
// in one style:
//   Cannot open file "PATH". REASON   (opening, what it is, its size)
//   Cannot read file "PATH". REASON   (a read that failed after the opening)
// where REASON is the system's text ("No such file or directory") or one of
// "It is a folder, not a file", "It is a device, not a file", "It is a FIFO,
// not a file", "It is a socket, not a file", "It is larger than 256 MB, the
// most that is read of a palette file".
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

enum class FileKind { Regular, Folder, Fifo, Device, Socket };

// What a file's st_mode says it is, and the REASON above for what is no file.
FileKind FileKindOf(unsigned mode);
const char* NotAFileReason(FileKind kind);

std::string CannotOpenFileMessage(const std::filesystem::path& path, std::string_view reason);
std::string CannotReadFileMessage(const std::filesystem::path& path, std::string_view reason);

class InputFile {
public:
    // Whether a FIFO is read like a file (as far as it gives bytes); else it
    // is refused without waiting for a writer.
    enum class Fifo { Refuse, Read };

    // Throws Error "Cannot open file ..." when the file cannot be opened or
    // is no regular file (nor an allowed FIFO).
    explicit InputFile(const std::filesystem::path& path, Fifo fifo = Fifo::Refuse);
    // The same, but a file that cannot be opened at all (missing, not
    // permitted) gives nothing, with the system's error number in *error.
    static std::optional<InputFile> OpenIfPresent(const std::filesystem::path& path, Fifo fifo, int* error);

    InputFile(InputFile&& other) noexcept;
    InputFile& operator=(InputFile&&) = delete;
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    ~InputFile();

    const std::filesystem::path& path() const { return path_; }
    FileKind kind() const { return kind_; }
    // The size of a regular file when it was opened; 0 for a FIFO.
    std::uint64_t size() const { return size_; }

    // Up to buffer.size() bytes from where the last Read stopped; 0 at the
    // end. Throws Error "Cannot read file ...".
    std::size_t Read(std::span<std::uint8_t> buffer);
    // buffer.size() bytes from offset, fewer only where the file ends.
    // Throws Error "Cannot read file ...".
    std::size_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> buffer) const;
    // The rest of the file, refused before it is read when it is larger than
    // limit (REASON "It is larger than LIMIT, the most that is read of
    // WHAT"). A file that shrinks meanwhile gives what it still holds.
    std::vector<std::uint8_t> ReadAll(std::uint64_t limit, std::string_view what);

private:
    InputFile(const std::filesystem::path& path, int fd, FileKind kind, std::uint64_t size);
    [[noreturn]] void FailRead(int error) const;
    [[noreturn]] void TooLarge(std::uint64_t limit, std::string_view what) const;

    std::filesystem::path path_;
    int fd_ = -1;
    FileKind kind_ = FileKind::Regular;
    std::uint64_t size_ = 0;
};

// InputFile(path).ReadAll(limit, what).
std::vector<std::uint8_t> ReadWholeFile(const std::filesystem::path& path, std::uint64_t limit,
                                        std::string_view what);

}  // namespace korvane
