// A read-only view of a file through a private mapping, that survives the
// file being cut under it.
//
// Reading a page of a mapping beyond the end of a file that another program
// has shortened raises SIGBUS, which would kill the process. While at least
// one MappedFile exists, a SIGBUS handler looks the faulting address up among
// the live mappings; when it lies in one, the page is replaced by a page of
// zeros (an anonymous private mapping placed over it), the mapping is marked
// torn and the read goes on. A fault anywhere else goes to the handler that
// was there before, or gets the default action. The view's owner asks
// Changed() once it has read what it needs and throws away whatever it made
// from a torn or rewritten view.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace korvane {

class MappedFile {
public:
    // Maps the first size bytes of the open file fd, which may be closed
    // afterwards. Nothing is read yet: each page is read when it is first
    // touched. Returns nullptr with errno set when the mapping fails. A size
    // of 0 maps nothing and gives an empty view.
    static std::unique_ptr<MappedFile> Map(int fd, std::size_t size);
    // The same where st is what fstat gave of fd, just now.
    static std::unique_ptr<MappedFile> Map(int fd, std::size_t size, const struct stat& st);

    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    std::span<const std::uint8_t> bytes() const { return {data_, size_}; }

    // Lets the system take back the memory of the whole pages within
    // [from, to) of the view, which a reader is done with; a page touched
    // again is read from the file again. Costs what a scan of a large file
    // would otherwise keep resident.
    void Forget(std::size_t from, std::size_t to) const;

    // Whether a read of the view found the file shorter than when it was
    // mapped (those pages then read as zeros) or failed.
    bool Torn() const;

    // Torn(), or the file open as fd (the one mapped) has another size,
    // modification or change time than when it was mapped: what was read may
    // mix old and new bytes. A file renamed over the path does not count:
    // the view keeps showing the file it mapped.
    bool Changed(int fd) const;

private:
    MappedFile() = default;

    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t mapped_ = 0;  // whole pages
    int slot_ = -1;           // in the handler's table
    struct stat stat_ {};
};

}  // namespace korvane
