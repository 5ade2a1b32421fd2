/*
 * Chooses between the PNG and BMP readers and passes the region limits on to the chosen one.
 * ReadPicture judges bytes already in memory, while LoadPictureFile reads just enough of the file
 * to judge it and then has the file read again from its path. Both decide through IsPng, so the
 * same start and name lead to the same format.
 */
#include "image/picture_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "image/png.h"
#include "text/error.h"
#include "tiles/bmp.h"

namespace korvane {

namespace {

bool EndsWithPng(const std::filesystem::path& path) {
    std::string ext = path.extension().string();
    // Folds ASCII letters only, whatever the locale: ".PNG" becomes ".png".
    for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return ext == ".png";
}

}  // namespace

PictureFormat PictureFormatOfName(const std::filesystem::path& path) {
    return EndsWithPng(path) ? PictureFormat::Png : PictureFormat::Bmp;
}

namespace {

bool IsPng(std::span<const std::uint8_t> start, const std::filesystem::path& name) {
    // Content outranks the name: "BM" data in a file called a.png goes to the BMP reader. With
    // neither mark, a.png goes to ReadPng, which refuses it for lacking the signature.
    const bool bmp = start.size() >= 2 && start[0] == 'B' && start[1] == 'M';
    return HasPngSignature(start) || (!bmp && EndsWithPng(name));
}

}  // namespace

LoadedPicture ReadPicture(std::span<const std::uint8_t> bytes, const std::filesystem::path& name,
                          std::uint32_t regionWidth, std::uint32_t regionHeight) {
    if (IsPng(bytes, name)) return ReadPng(bytes, regionWidth, regionHeight);
    return ReadBmp(bytes, regionWidth, regionHeight);
}

std::vector<std::uint8_t> ReadWholeFile(const std::filesystem::path& path, std::uint64_t maxSize,
                                        const std::string& tooLarge) {
    auto cannotOpen = [&path](int error) -> Error {
        return Error("Cannot open file \"" + path.string() + "\". " + std::strerror(error));
    };
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw cannotOpen(errno);
    // Closes the descriptor on every way out, the throws below included.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};

    struct stat st {};
    if (::fstat(fd, &st) != 0) throw cannotOpen(errno);
    // Opening a directory for reading succeeds, so it has to be refused here.
    if (S_ISDIR(st.st_mode)) throw cannotOpen(EISDIR);
    if (static_cast<std::uint64_t>(st.st_size) > maxSize) throw Error(tooLarge);
    // The size is fixed here; bytes added to the file afterwards are not read.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(st.st_size));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw cannotOpen(errno);
        }
        if (n == 0) break;  // shortened meanwhile: what was read is judged
        done += static_cast<std::size_t>(n);
    }
    bytes.resize(done);
    return bytes;
}

LoadedPicture LoadPictureFile(const std::filesystem::path& path, std::uint32_t regionWidth,
                              std::uint32_t regionHeight) {
    // The signature decides; the BMP reader reads its file itself, as far as
    // it needs.
    std::uint8_t start[sizeof kPngSignature] = {};
    // Stays 0 when the file cannot be opened or read, which leaves the choice to the name.
    std::size_t got = 0;
    if (const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC); fd >= 0) {
        const ssize_t n = ::read(fd, start, sizeof start);
        got = n > 0 ? static_cast<std::size_t>(n) : 0;
        ::close(fd);
    }
    if (!IsPng(std::span(start, got), path)) return LoadBmpFile(path, regionWidth, regionHeight);
    // A PNG states its sizes in 32 bits.
    return ReadPng(ReadWholeFile(path, 0xFFFFFFFF, "PNG image is not valid: the file is larger than 4 GB"),
                   regionWidth, regionHeight);
}

}  // namespace korvane
