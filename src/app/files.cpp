#include "app/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "text/error.h"

namespace korvane {

namespace fs = std::filesystem;

std::string IoErrorMessage(int error, const fs::path& path) {
    switch (error) {
    case ENOENT: {
        // A missing folder is a bad name, a missing file in a folder is not.
        std::error_code ec;
        const fs::path parent = path.parent_path();
        if (!parent.empty() && !fs::is_directory(parent, ec)) return "Invalid filename";
        return "File not found";
    }
    case ENOTDIR:
    case ENAMETOOLONG:
    case EINVAL:
        return "Invalid filename";
    case EMFILE:
    case ENFILE:
        return "Too many open files";
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
        return "File access denied";
    default:
        return "I/O error " + std::to_string(error);
    }
}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

FileHandle::~FileHandle() {
    if (fd_ >= 0) ::close(fd_);
}

int FileHandle::Close() {
    if (fd_ < 0) return 0;
    const int result = ::close(fd_);
    fd_ = -1;
    return result == 0 ? 0 : errno;
}

FileHandle OpenExistingForReadWrite(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) throw Error(IoErrorMessage(errno, path));
    FileHandle file(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0) throw Error(IoErrorMessage(errno, path));
    if (S_ISDIR(st.st_mode) || (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        throw Error(IoErrorMessage(EACCES, path));
    return file;
}

namespace {

std::string Reason(int error) { return std::strerror(error); }

[[noreturn]] void CannotCreate(const fs::path& path, int error) {
    throw Error("Cannot create file \"" + path.string() + "\". " + Reason(error));
}

[[noreturn]] void CannotWrite(const fs::path& path, int error) {
    throw Error("Cannot write file \"" + path.string() + "\". " + Reason(error));
}

void WriteAll(int fd, std::span<const std::uint8_t> data, const fs::path& path) {
    const std::uint8_t* p = data.data();
    std::size_t left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            CannotWrite(path, errno);
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

}  // namespace

void WriteFileInPlace(const fs::path& path, std::uint64_t position, std::span<const std::uint8_t> data) {
    FileHandle file = OpenExistingForReadWrite(path);
    struct stat before {};
    const bool regular = ::fstat(file.fd(), &before) == 0 && S_ISREG(before.st_mode);
    const std::uint64_t end = position + data.size();
    try {
        // A full disk should stop the write while the file is still as it was.
        if (regular && static_cast<std::uint64_t>(before.st_size) < end) {
            const int error = ::posix_fallocate(file.fd(), 0, static_cast<off_t>(end));
            // Where the file system cannot reserve, the write itself reports.
            if (error != 0 && error != EOPNOTSUPP && error != EINVAL) CannotWrite(path, error);
        }
        while (!data.empty()) {
            const ssize_t n = ::pwrite(file.fd(), data.data(), data.size(), static_cast<off_t>(position));
            if (n < 0) {
                if (errno == EINTR) continue;
                CannotWrite(path, errno);
            }
            data = data.subspan(static_cast<std::size_t>(n));
            position += static_cast<std::uint64_t>(n);
        }
    } catch (...) {
        // Give back what the failed reservation or write made the file grow by.
        if (regular && ::ftruncate(file.fd(), before.st_size) != 0) {
            // Nothing more to do: the write's error is the one to report.
        }
        throw;
    }
    if (const int error = file.Close()) CannotWrite(path, error);
}

void WriteFileWhole(const fs::path& given, std::initializer_list<std::span<const std::uint8_t>> chunks) {
    // Through a symbolic link to the file it names, which is what gets replaced.
    std::error_code ec;
    fs::path path = given;
    if (fs::is_symlink(given, ec)) {
        fs::path resolved = fs::weakly_canonical(given, ec);
        if (!ec && !resolved.empty()) path = std::move(resolved);
    }
    struct stat target {};
    const bool exists = ::stat(path.c_str(), &target) == 0;
    if (exists && !S_ISREG(target.st_mode)) {
        if (S_ISDIR(target.st_mode)) CannotCreate(path, EISDIR);
        FileHandle out(::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
        if (out.fd() < 0) CannotCreate(path, errno);
        for (const auto& chunk : chunks) WriteAll(out.fd(), chunk, path);
        if (const int error = out.Close()) CannotWrite(path, error);
        return;
    }

    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    // A short name, so that any name the folder takes also works here.
    std::string pattern = (folder / ".korvane-XXXXXX").string();
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) CannotCreate(path, errno);
    const fs::path temporary = pattern;
    FileHandle out(fd);
    try {
        mode_t mode;
        if (exists) {
            mode = target.st_mode & 07777;
        } else {
            const mode_t mask = ::umask(0);
            ::umask(mask);
            mode = 0666 & ~mask;
        }
        ::fchmod(fd, mode);
        for (const auto& chunk : chunks) WriteAll(fd, chunk, path);
        if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS) CannotWrite(path, errno);
        if (const int error = out.Close()) CannotWrite(path, error);
        if (::rename(temporary.c_str(), path.c_str()) != 0) CannotCreate(path, errno);
    } catch (...) {
        ::unlink(temporary.c_str());
        throw;
    }
}

}  // namespace korvane
