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
    for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return ext == ".png";
}

}  // namespace

PictureFormat PictureFormatOfName(const std::filesystem::path& path) {
    return EndsWithPng(path) ? PictureFormat::Png : PictureFormat::Bmp;
}

LoadedPicture ReadPicture(std::span<const std::uint8_t> bytes, const std::filesystem::path& name) {
    const bool bmp = bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M';
    if (HasPngSignature(bytes) || (!bmp && EndsWithPng(name))) return ReadPng(bytes);
    return ReadBmp(bytes);
}

std::vector<std::uint8_t> ReadWholeFile(const std::filesystem::path& path, std::uint64_t maxSize,
                                        const std::string& tooLarge) {
    auto cannotOpen = [&path](int error) -> Error {
        return Error("Cannot open file \"" + path.string() + "\". " + std::strerror(error));
    };
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw cannotOpen(errno);
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};

    struct stat st {};
    if (::fstat(fd, &st) != 0) throw cannotOpen(errno);
    if (S_ISDIR(st.st_mode)) throw cannotOpen(EISDIR);
    if (static_cast<std::uint64_t>(st.st_size) > maxSize) throw Error(tooLarge);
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

LoadedPicture LoadPictureFile(const std::filesystem::path& path) {
    // Both formats state their sizes in 32 bits.
    return ReadPicture(ReadWholeFile(path, 0xFFFFFFFF, "The picture file \"" + path.string() + "\" is larger than 4 GB"),
                       path);
}

}  // namespace korvane
