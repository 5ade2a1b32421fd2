#include "app/files.h"

#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/auxv.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#if defined(__x86_64__)
#include <cpuid.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "io/input_file.h"
#include "io/page_buffer.h"
#include "journal/journal.h"
#include "text/error.h"
#include "threads/thread_count.h"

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

namespace {

bool HasWriteBit(const struct stat& st) { return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0; }

std::string Reason(int error) { return std::strerror(error); }

[[noreturn]] void CannotCreate(const fs::path& path, int error) {
    throw Error("Cannot create file \"" + path.string() + "\". " + Reason(error));
}

[[noreturn]] void CannotWrite(const fs::path& path, int error) {
    throw Error("Cannot write file \"" + path.string() + "\". " + Reason(error));
}

// --- Stopping signals -------------------------------------------------------

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Temporary files that a stopping signal removes. A slot is armed only once
// its path is complete, and the handler reads nothing else.
struct TemporarySlot {
    std::atomic<int> state{0};  // 0 free, 1 being filled, 2 armed
    char path[PATH_MAX]{};      // initialised: the table is then static zeroes, not 16 pages written at start
};
static_assert(std::atomic<int>::is_always_lock_free);
TemporarySlot gTemporaries[16];

extern "C" void RemoveTemporariesAndStop(int signal) {
    for (auto& slot : gTemporaries)
        if (slot.state.load(std::memory_order_acquire) == 2) ::unlink(slot.path);
    // SA_RESETHAND has brought back the default action: the signal raised
    // again stops the process as soon as this handler returns.
    ::raise(signal);
}

sigset_t StopSignalSet() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : kStopSignals) sigaddset(&set, s);
    return set;
}

// Stopping signals wait while it lives, and arrive when it goes.
class StopSignalsHeld {
public:
    StopSignalsHeld() {
        const sigset_t set = StopSignalSet();
        ::pthread_sigmask(SIG_BLOCK, &set, &previous_);
    }
    ~StopSignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
    StopSignalsHeld(const StopSignalsHeld&) = delete;
    StopSignalsHeld& operator=(const StopSignalsHeld&) = delete;

private:
    sigset_t previous_;
};

// Sets action for signal where it has the default one, else leaves it as it
// is; one call where it had the default or already this action. Swapped
// first and put back, rather than looked at first: a call fewer for each.
// The caller holds the stopping signals, so that none of them meets an
// action that is then put back.
void SetWhereDefault(int signal, const struct sigaction& action) {
    struct sigaction previous {};
    if (::sigaction(signal, &action, &previous) != 0) return;
    const bool same = !(previous.sa_flags & SA_SIGINFO) && previous.sa_handler == action.sa_handler;
    if (!same && ((previous.sa_flags & SA_SIGINFO) || previous.sa_handler != SIG_DFL))
        ::sigaction(signal, &previous, nullptr);
}

// Checked at every write, not once, so that a handler set up later by
// someone else is respected and one that was reset is set up again.
void HandleStopSignals(const StopSignalsHeld&) {
    struct sigaction action {};
    action.sa_handler = RemoveTemporariesAndStop;
    action.sa_mask = StopSignalSet();
    action.sa_flags = SA_RESETHAND;
    for (int s : kStopSignals) SetWhereDefault(s, action);
    // A file size limit then fails the write with EFBIG, which is reported.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    SetWhereDefault(SIGXFSZ, ignore);
}

void HandleStopSignals() {
    const StopSignalsHeld held;
    HandleStopSignals(held);
}

// Bits that tell this process from others: the random bytes the system
// gives each program it starts, with no call to ask for them (the name is
// made with O_EXCL in any case; these only make a clash rare).
std::uint64_t ProcessBits() {
#if defined(AT_RANDOM)
    if (const auto* bytes = reinterpret_cast<const unsigned char*>(::getauxval(AT_RANDOM))) {
        std::uint64_t bits;
        std::memcpy(&bits, bytes, sizeof bits);
        return bits;
    }
#endif
    return static_cast<std::uint64_t>(::getpid()) << 40;
}

// Opens a new file at `name`, whose last six characters it replaces with
// ones that no file of the folder has, as mkstemp does but with the mode
// given: a file made 0666 gets the mode that the umask and the folder's
// default ACL give any new file, with no umask and chmod calls of its own.
int CreateUnique(std::string& name, mode_t mode) {
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static std::atomic<std::uint64_t> counter{0};
    const std::size_t at = name.size() - 6;
    for (int attempt = 0; attempt < 1000; ++attempt) {
        struct timespec now {};
        ::clock_gettime(CLOCK_REALTIME, &now);
        std::uint64_t bits = (static_cast<std::uint64_t>(now.tv_nsec) << 20) ^ static_cast<std::uint64_t>(now.tv_sec) ^
                             ProcessBits() ^
                             (counter.fetch_add(1, std::memory_order_relaxed) * 0x9E3779B97F4A7C15ULL);
        bits *= 0xD6E8FEB86659FD93ULL;
        for (std::size_t i = 0; i < 6; ++i) {
            name[at + i] = kLetters[(bits >> 58) % 62];
            bits *= 0xD6E8FEB86659FD93ULL;
        }
        const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

// A new file with a unique name in a folder, removed when it goes unless it
// has been renamed into place, and removed by a stopping signal meanwhile.
// Made 0600 when it is to take the mode of a file it replaces, so that it is
// never more open than that file while it is written.
class TemporaryFile {
public:
    explicit TemporaryFile(const fs::path& folder, mode_t mode = 0600)
        : TemporaryFile(folder, mode, StopSignalsHeld()) {}
    // Made while the caller holds the stopping signals: none between creating and arming.
    TemporaryFile(const fs::path& folder, mode_t mode, const StopSignalsHeld&) {
        // A short name, so that any name the folder takes also works here.
        name_ = (folder / ".korvane-XXXXXX").string();
        const int fd = CreateUnique(name_, mode);
        if (fd < 0) {
            error_ = errno;
            return;
        }
        file_ = FileHandle(fd);
        live_ = true;
        if (name_.size() < PATH_MAX) {
            for (auto& slot : gTemporaries) {
                int expected = 0;
                if (!slot.state.compare_exchange_strong(expected, 1)) continue;
                std::memcpy(slot.path, name_.c_str(), name_.size() + 1);
                slot.state.store(2, std::memory_order_release);
                slot_ = &slot;
                break;
            }
        }
    }
    ~TemporaryFile() { Remove(); }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    int error() const { return error_; }  // of the creation; 0 when it was made
    int fd() const { return file_.fd(); }
    int Close() { return file_.Close(); }

    void Remove() {
        file_ = FileHandle();
        if (live_) ::unlink(name_.c_str());
        live_ = false;
        Disarm();
    }
    // The system's error number, or 0.
    int RenameTo(const fs::path& target) {
        if (::rename(name_.c_str(), target.c_str()) != 0) return errno;
        live_ = false;
        Disarm();
        return 0;
    }

private:
    void Disarm() {
        if (slot_ != nullptr) slot_->state.store(0, std::memory_order_release);
        slot_ = nullptr;
    }

    std::string name_;
    FileHandle file_;
    int error_ = 0;
    bool live_ = false;  // the file exists under name_
    TemporarySlot* slot_ = nullptr;
};

// --- Writing ----------------------------------------------------------------

// The system's error number, or 0.
int WriteAllAt(int fd, std::span<const std::uint8_t> data, std::uint64_t position) {
    while (!data.empty()) {
        const ssize_t n = ::pwrite(fd, data.data(), data.size(), static_cast<off_t>(position));
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        data = data.subspan(static_cast<std::size_t>(n));
        position += static_cast<std::uint64_t>(n);
    }
    return 0;
}

int WriteAll(int fd, std::span<const std::uint8_t> data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        data = data.subspan(static_cast<std::size_t>(n));
    }
    return 0;
}

// All the chunks in one call where the system takes them whole, as it does
// for the small files of most commands.
int WriteAllOf(int fd, std::initializer_list<std::span<const std::uint8_t>> chunks) {
    constexpr std::size_t kMost = 8;
    if (chunks.size() > kMost) {
        for (const auto& chunk : chunks)
            if (const int error = WriteAll(fd, chunk)) return error;
        return 0;
    }
    struct iovec pieces[kMost];
    std::size_t count = 0;
    for (const auto& chunk : chunks)
        if (!chunk.empty()) pieces[count++] = {const_cast<std::uint8_t*>(chunk.data()), chunk.size()};
    std::size_t first = 0;
    while (first < count) {
        const ssize_t n = ::writev(fd, pieces + first, static_cast<int>(count - first));
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        auto left = static_cast<std::size_t>(n);
        while (first < count && left >= pieces[first].iov_len) left -= pieces[first++].iov_len;
        if (first < count) {
            pieces[first].iov_base = static_cast<std::uint8_t*>(pieces[first].iov_base) + left;
            pieces[first].iov_len -= left;
        }
    }
    return 0;
}

// Reserves [from, to) of a regular file, so that a full disk stops a write
// before its first byte. 0 also where the file system cannot reserve: the
// write itself reports then.
int Reserve(int fd, std::uint64_t from, std::uint64_t to) {
    if (to <= from) return 0;
    const int error = ::posix_fallocate(fd, static_cast<off_t>(from), static_cast<off_t>(to - from));
    return error == EOPNOTSUPP || error == EINVAL ? 0 : error;
}

// A flush that a pipe or a device does not take is no failure.
int Flush(int fd) {
    if (::fsync(fd) == 0 || errno == EINVAL || errno == EROFS) return 0;
    return errno;
}

// Takes the lock, waiting up to `wait` for another holder. A file system
// without locks lets the caller go on without one.
void Lock(int fd, int operation, std::chrono::milliseconds wait, const fs::path& path) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        if (::flock(fd, operation | LOCK_NB) == 0) return;
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) return;
        if (std::chrono::steady_clock::now() >= deadline)
            throw Error("Cannot " + std::string(operation == LOCK_EX ? "write" : "read") + " file \"" +
                        path.string() + "\". Another program holds it locked");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Through symbolic links to the path they end at, which need not exist;
// exists tells whether it does, and st is then what stat gives of it (lstat
// of a path that is no link gives the same).
fs::path FollowLinks(const fs::path& given, struct stat& st, bool& exists) {
    fs::path path = given;
    for (int depth = 0; depth < 40; ++depth) {
        exists = ::lstat(path.c_str(), &st) == 0;
        if (!exists || !S_ISLNK(st.st_mode)) return path;
        std::error_code ec;
        const fs::path target = fs::read_symlink(path, ec);
        if (ec) return path;
        path = target.is_absolute() ? target : path.parent_path() / target;
    }
    CannotCreate(given, ELOOP);
}

std::uint64_t TotalSize(std::initializer_list<std::span<const std::uint8_t>> chunks) {
    std::uint64_t total = 0;
    for (const auto& chunk : chunks) total += chunk.size();
    return total;
}

// Over the existing file itself, which keeps its owner, mode and links: for
// a folder where no new file can be made. The room is reserved first, so a
// full disk leaves the old content; a failure after that cannot.
void WriteWholeInPlace(const fs::path& path, std::initializer_list<std::span<const std::uint8_t>> chunks) {
    FileHandle out(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
    if (out.fd() < 0) CannotCreate(path, errno);
    struct stat before {};
    if (::fstat(out.fd(), &before) != 0) CannotWrite(path, errno);
    const std::uint64_t total = TotalSize(chunks);
    const auto oldSize = static_cast<std::uint64_t>(before.st_size);
    if (const int error = Reserve(out.fd(), oldSize, total)) {
        if (::ftruncate(out.fd(), before.st_size) != 0) {
            // The reservation's error is the one to report.
        }
        CannotWrite(path, error);
    }
    std::uint64_t position = 0;
    for (const auto& chunk : chunks) {
        if (const int error = WriteAllAt(out.fd(), chunk, position)) CannotWrite(path, error);
        position += chunk.size();
    }
    if (::ftruncate(out.fd(), static_cast<off_t>(total)) != 0) CannotWrite(path, errno);
    if (const int error = Flush(out.fd())) CannotWrite(path, error);
    if (const int error = out.Close()) CannotWrite(path, error);
}

}  // namespace

bool IsWritableFile(const struct stat& st, const fs::path& path) {
    if (S_ISDIR(st.st_mode) || !HasWriteBit(st)) return false;
    return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
}

bool IsWritableFile(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && IsWritableFile(st, path);
}

void RequireWritableFile(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) throw Error(IoErrorMessage(errno, path));
    if (!IsWritableFile(path)) throw Error("File access denied: \"" + path.string() + "\" cannot be written");
}

FileHandle OpenExistingForRead(const fs::path& path) {
    // The bare message would not tell which file, nor that a folder is no
    // file at all.
    const std::string denied = "File access denied: \"" + path.string() + "\"";
    // Not waiting for a FIFO's writer before it is seen to be one.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        const int error = errno;
        if (error == EACCES || error == EPERM) throw Error(denied + " cannot be read: permission denied");
        throw Error(IoErrorMessage(error, path));
    }
    FileHandle file(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0) throw Error(IoErrorMessage(errno, path));
    if (S_ISDIR(st.st_mode)) throw Error(denied + " is a folder");
    // A ROM is not read as a stream, and a device's size is not its contents.
    if (const FileKind kind = FileKindOf(st.st_mode); kind != FileKind::Regular)
        throw Error(CannotOpenFileMessage(path, NotAFileReason(kind)));
    // Of the flags F_SETFL sets, the file was opened with O_NONBLOCK alone.
    ::fcntl(fd, F_SETFL, 0);
    return file;
}

FileHandle OpenExistingForReadWrite(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) throw Error(IoErrorMessage(errno, path));
    FileHandle file(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0) throw Error(IoErrorMessage(errno, path));
    if (S_ISDIR(st.st_mode) || !HasWriteBit(st)) throw Error(IoErrorMessage(EACCES, path));
    return file;
}

void LockForReading(const FileHandle& file, const fs::path& path, std::chrono::milliseconds lockWait) {
    Lock(file.fd(), LOCK_SH, lockWait, path);
}

void WriteFileInPlace(const fs::path& path, std::uint64_t position, std::span<const std::uint8_t> data,
                      std::chrono::milliseconds lockWait) {
    const JournalRange range{position, data};
    WriteFileInPlace(path, std::span<const JournalRange>(&range, 1), lockWait);
}

void WriteFileInPlace(const fs::path& path, std::span<const JournalRange> ranges,
                      std::chrono::milliseconds lockWait) {
    HandleStopSignals();
    FileHandle file = OpenExistingForReadWrite(path);
    // Another writer's failure must not put back its old bytes or size over
    // ours, and no recovery may take back our write while it runs.
    Lock(file.fd(), LOCK_EX, lockWait, path);
    struct stat before {};
    if (::fstat(file.fd(), &before) != 0) CannotWrite(path, errno);

    const StopSignalsHeld held;  // the file is whole again before one stops us
    if (S_ISREG(before.st_mode)) {
        // The journal keeps what the write replaces, for undo and for a crash.
        try {
            JournaledWrite(RomFile{file.fd(), path}, ranges, DefaultJournalOptions());
        } catch (const std::bad_alloc&) {
            throw Error("Out of memory: the bytes that the write into \"" + path.string() +
                        "\" replaces cannot be kept");
        }
    } else {
        // A device or a pipe has no size to give back and nothing to keep.
        int error = 0;
        for (const JournalRange& r : ranges)
            if (error == 0) error = WriteAllAt(file.fd(), r.data, r.position);
        if (error == 0) error = Flush(file.fd());
        if (error != 0) CannotWrite(path, error);
    }
    if (const int closeError = file.Close()) CannotWrite(path, closeError);
}

JournalAction RecoverRomFile(const fs::path& path, std::chrono::milliseconds lockWait) {
    HandleStopSignals();
    const JournalOptions options = DefaultJournalOptions();
    if (!JournalExists(path, options)) return {};
    // Read-only is enough to see that nothing is in flight.
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0 && (errno == EACCES || errno == EROFS || errno == ETXTBSY))
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return {};  // the reading that follows names the fault
    FileHandle file(fd);
    Lock(file.fd(), LOCK_EX, lockWait, path);
    return RecoverIfInterrupted(RomFile{file.fd(), path}, options);
}

JournalAction InspectRomFile(const fs::path& path, std::chrono::milliseconds lockWait) {
    const JournalOptions options = DefaultJournalOptions();
    if (!JournalExists(path, options)) return {};
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return {};  // the reading that follows names the fault
    FileHandle file(fd);
    // A writer's record in flight is its own until it lets go.
    Lock(file.fd(), LOCK_SH, lockWait, path);
    return InspectInterrupted(RomFile{file.fd(), path}, options);
}

JournalAction UndoRomImport(const fs::path& path, std::chrono::milliseconds lockWait) {
    HandleStopSignals();
    FileHandle file = OpenExistingForReadWrite(path);
    Lock(file.fd(), LOCK_EX, lockWait, path);
    const StopSignalsHeld held;
    return UndoNewest(RomFile{file.fd(), path}, DefaultJournalOptions());
}

bool CanUndoRomImport(const FileHandle& file, const fs::path& path) {
    return CanUndoRomImport(file, path, JournalExists(path, DefaultJournalOptions()));
}

bool HasJournal(const FileHandle& file) {
    const fs::path journal = JournalPathOf(file.fd(), DefaultJournalOptions());
    struct stat st {};
    return !journal.empty() && ::stat(journal.c_str(), &st) == 0;
}

JournalAction InspectOpenRomFile(const FileHandle& file, const fs::path& path) {
    return InspectInterrupted(RomFile{file.fd(), path}, DefaultJournalOptions());
}

bool CanUndoRomImport(const FileHandle& file, const fs::path& path, bool hasJournal) {
    if (!hasJournal) return false;
    const JournalOptions options = DefaultJournalOptions();
    try {
        return CanUndo(RomFile{file.fd(), path}, options);
    } catch (const Error&) {
        return false;
    }
}

namespace {

// Whether target, as stat gave it, is the file at openFile.
bool IsOpenFile(const struct stat& target, const fs::path& openFile) {
    struct stat open {};
    return !openFile.empty() && ::stat(openFile.c_str(), &open) == 0 && open.st_dev == target.st_dev &&
           open.st_ino == target.st_ino;
}

// Gives the new file fd the owner and mode of the file it is to replace;
// false where the owner cannot be given, and the old file is to be kept.
bool TakeOwnerAndMode(int fd, const struct stat& target) {
    if ((target.st_uid != ::geteuid() || target.st_gid != ::getegid()) &&
        ::fchown(fd, target.st_uid, target.st_gid) != 0)
        return false;
    // After the owner, which clears the set-id bits.
    ::fchmod(fd, target.st_mode & 07777);
    return true;
}

}  // namespace

void WriteFileWhole(const fs::path& given, std::initializer_list<std::span<const std::uint8_t>> chunks,
                    const fs::path& openFile) {
    // Through a symbolic link to the file it names, which is what gets
    // replaced, or created when the link dangles.
    struct stat target {};
    bool exists = false;
    const fs::path path = FollowLinks(given, target, exists);
    if (exists && IsOpenFile(target, openFile))
        throw Error("Cannot create file \"" + given.string() + "\". It is the open file \"" + openFile.string() +
                    "\"");
    if (exists && S_ISDIR(target.st_mode)) CannotCreate(path, EISDIR);
    if (exists && !S_ISREG(target.st_mode)) {
        HandleStopSignals();
        FileHandle out(::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
        if (out.fd() < 0) CannotCreate(path, errno);
        for (const auto& chunk : chunks)
            if (const int error = WriteAll(out.fd(), chunk)) CannotWrite(path, error);
        if (const int error = out.Close()) CannotWrite(path, error);
        return;
    }
    if (exists && !IsWritableFile(target, path)) CannotCreate(path, EACCES);

    // The handlers are set up and the file made while the signals are held once.
    std::optional<StopSignalsHeld> held(std::in_place);
    HandleStopSignals(*held);
    TemporaryFile temporary(path.has_parent_path() ? path.parent_path() : fs::path("."), exists ? 0600 : 0666, *held);
    held.reset();
    if (const int error = temporary.error()) {
        if (exists && (error == EACCES || error == EPERM)) return WriteWholeInPlace(path, chunks);
        CannotCreate(path, error);
    }
    // Where the owner cannot be given to a new file, the old one is kept.
    if (exists && !TakeOwnerAndMode(temporary.fd(), target)) {
        temporary.Remove();
        return WriteWholeInPlace(path, chunks);
    }
    if (const int error = WriteAllOf(temporary.fd(), chunks)) CannotWrite(path, error);
    if (const int error = Flush(temporary.fd())) CannotWrite(path, error);
    if (const int error = temporary.Close()) CannotWrite(path, error);
    if (const int error = temporary.RenameTo(path)) CannotCreate(path, error);
}

namespace {

// The count of pieces made, and above it what the writing thread is to do
// once it has written them; the count written, and whether a write failed.
constexpr std::uint32_t kMadeDone = std::uint32_t{1} << 30;
constexpr std::uint32_t kMadeStop = std::uint32_t{1} << 31;
constexpr std::uint32_t kCount = kMadeDone - 1;
constexpr std::uint32_t kWriteFailed = std::uint32_t{1} << 31;
// Buffers taken in turns: enough for the making to run a piece or two ahead
// of a write, few enough to stay in the cache.
constexpr std::size_t kPieceBuffers = 4;

// A count one thread sets and another waits on. The waiter spins a while
// before it sleeps: a piece takes some 50 us to make or to write, and a
// thread woken from sleep on this kind of machine (a virtual one) often took
// longer than that to run again. Set makes the waking call only for a
// waiter that sleeps. A line of its own, apart from the other one's.
class alignas(64) Signal {
public:
    std::uint32_t Get() const { return value_.load(std::memory_order_acquire); }
    void Set(std::uint32_t value) {
        value_.store(value, std::memory_order_seq_cst);
        if (sleeping_.load(std::memory_order_seq_cst)) value_.notify_one();
    }
    // Until the value is no longer old; returns the new one.
    std::uint32_t WaitWhile(std::uint32_t old) {
        const auto until = std::chrono::steady_clock::now() + kSpin;
        do {
            for (int i = 0; i < 64; ++i) {
                if (const std::uint32_t now = Get(); now != old) return now;
                Pause();
            }
        } while (std::chrono::steady_clock::now() < until);
        // Either Set sees that this one sleeps, or this one sees what Set
        // stored before it looked.
        sleeping_.store(true, std::memory_order_seq_cst);
        std::uint32_t now = value_.load(std::memory_order_seq_cst);
        while (now == old) {
            value_.wait(old, std::memory_order_seq_cst);
            now = value_.load(std::memory_order_seq_cst);
        }
        sleeping_.store(false, std::memory_order_relaxed);
        return now;
    }

private:
    static constexpr std::chrono::microseconds kSpin{500};
    static void Pause() {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }
    std::atomic<std::uint32_t> value_{0};
    std::atomic<bool> sleeping_{false};
};

#if defined(__linux__)
// The CPUs of the process but the one this thread runs on, where there are
// others: a thread started here and put on this very CPU only took turns
// with this one.
std::optional<cpu_set_t> AwayFromHere() {
    cpu_set_t mask;
    CPU_ZERO(&mask);
    const int here = ::sched_getcpu();
    if (here < 0 || ::sched_getaffinity(0, sizeof mask, &mask) != 0 || !CPU_ISSET(here, &mask) ||
        CPU_COUNT(&mask) < 2)
        return std::nullopt;
    CPU_CLR(here, &mask);
    return mask;
}
#endif

#if defined(__x86_64__)
bool HasFlushOpt() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    return __get_cpuid_count(7, 0, &a, &b, &c, &d) != 0 && (b & bit_CLFLUSHOPT) != 0;
}

[[gnu::target("clflushopt")]] void FlushLinesOpt(const std::uint8_t* from, const std::uint8_t* to) {
    for (; from < to; from += 64) __builtin_ia32_clflushopt(from);
}

void FlushLines(const std::uint8_t* from, const std::uint8_t* to) {
    for (; from < to; from += 64) __builtin_ia32_clflush(from);
}
#endif

// Takes a written piece out of the caches, this thread's and the making
// one's. Else the lines this thread read stay shared with it, and each write
// of the making thread into them, a few pieces later, waited for this CPU to
// let go of the line: that made the decoding of an unpack half as fast again.
void LetGoOf(std::span<const std::uint8_t> piece) {
#if defined(__x86_64__)
    static const bool flushOpt = HasFlushOpt();
    const auto first = reinterpret_cast<std::uintptr_t>(piece.data()) & ~std::uintptr_t{63};
    const auto* const from = reinterpret_cast<const std::uint8_t*>(first);
    if (flushOpt)
        FlushLinesOpt(from, piece.data() + piece.size());
    else
        FlushLines(from, piece.data() + piece.size());
#else
    (void)piece;
#endif
}

}  // namespace

struct WholeFileWriter::State {
    State(fs::path target, std::size_t room, const fs::path& folder, mode_t mode)
        : path(std::move(target)), pieceRoom(room), temporary(folder, mode) {}

    // On the writing thread: the pieces, as they are made, until all of
    // them are, a write fails, or it is told to stop.
    void WritePieces() {
        std::uint32_t done = 0;
        for (std::uint32_t now = made.Get();; now = made.Get()) {
            if ((now & kMadeStop) != 0) return;
            if ((now & kCount) > done) {
                const std::span<const std::uint8_t> piece = pieces[done % kPieceBuffers];
                error = WriteAll(temporary.fd(), piece);
                if (error != 0) {
                    written.Set(done | kWriteFailed);
                    return;
                }
                LetGoOf(piece);
                written.Set(++done);
                continue;
            }
            if ((now & kMadeDone) != 0) return;
            made.WaitWhile(now);
        }
    }

    const fs::path path;  // the target, through its links
    const std::size_t pieceRoom;
    TemporaryFile temporary;
    PageBuffer buffers;
    std::span<const std::uint8_t> pieces[kPieceBuffers];
    std::uint32_t handed = 0;  // pieces handed over, on the making thread
    Signal made;
    Signal written;
    // The error of the first write that failed; the writing thread sets it
    // before it says so in written.
    int error = 0;
    bool writing = false;  // the writing thread runs
    pthread_t writer{};

    // Without a thread where none can be made: the pieces are then written
    // as they come.
    void StartWriter() {
        pthread_attr_t attributes;
        if (::pthread_attr_init(&attributes) != 0) return;
#if defined(__linux__)
        // Given before it starts: a new thread was often put on the CPU of
        // the one starting it, and then waited milliseconds for it to stop.
        if (const auto away = AwayFromHere()) ::pthread_attr_setaffinity_np(&attributes, sizeof *away, &*away);
#endif
        writing = ::pthread_create(&writer, &attributes, &State::RunWriter, this) == 0;
        ::pthread_attr_destroy(&attributes);
    }
    void JoinWriter() {
        ::pthread_join(writer, nullptr);
        writing = false;
    }
    static void* RunWriter(void* state) {
        static_cast<State*>(state)->WritePieces();
        return nullptr;
    }
};

WholeFileWriter::WholeFileWriter(const fs::path& given, std::size_t pieceRoom, const fs::path& openFile) {
    // Every case that WriteFileWhole does not write through a new temporary
    // file, or refuses, is left to it.
    HandleStopSignals();
    fs::path path;
    struct stat target {};
    bool exists = false;
    try {
        path = FollowLinks(given, target, exists);
    } catch (const Error&) {
        return;
    }
    if (exists && (!S_ISREG(target.st_mode) || !IsWritableFile(target, path) || IsOpenFile(target, openFile))) return;
    auto state = std::make_unique<State>(path, pieceRoom,
                                         path.has_parent_path() ? path.parent_path() : fs::path("."),
                                         exists ? 0600 : 0666);
    const int fd = state->temporary.fd();
    if (state->temporary.error() != 0) return;
    if (exists && !TakeOwnerAndMode(fd, target)) return;
    state->buffers = PageBuffer(pieceRoom * kPieceBuffers);
    // On one CPU the second thread would only take turns with the making,
    // and each turn costs a switch: each piece is then written as it comes.
    if (ThreadCount() > 1) state->StartWriter();
    state_ = std::move(state);
}

WholeFileWriter::~WholeFileWriter() {
    if (state_ == nullptr || !state_->writing) return;
    state_->made.Set(kMadeStop);
    state_->JoinWriter();
}

std::span<std::uint8_t> WholeFileWriter::Room() {
    State& s = *state_;
    const std::uint32_t next = s.handed;
    // The buffer's last piece was handed over kPieceBuffers pieces ago. A
    // writer that has failed writes no more: its buffers are free.
    if (s.writing && next >= kPieceBuffers) {
        const std::uint32_t needed = next - kPieceBuffers + 1;
        for (std::uint32_t now = s.written.Get(); (now & kWriteFailed) == 0 && now < needed;)
            now = s.written.WaitWhile(now);
    }
    return s.buffers.bytes().subspan(next % kPieceBuffers * s.pieceRoom, s.pieceRoom);
}

void WholeFileWriter::Write(std::span<const std::uint8_t> piece) {
    State& s = *state_;
    if (s.writing) {
        s.pieces[s.handed % kPieceBuffers] = piece;
        s.made.Set(++s.handed);
        return;
    }
    ++s.handed;
    if (s.error == 0) s.error = WriteAll(s.temporary.fd(), piece);
}

void WholeFileWriter::Commit() {
    State& s = *state_;
    if (s.writing) {
        // Not waiting for the thread to end, only for the writes, which
        // saves waking up once more; the thread is joined when this goes.
        s.made.Set(s.handed | kMadeDone);
        for (std::uint32_t now = s.written.Get(); (now & kWriteFailed) == 0 && now < s.handed;)
            now = s.written.WaitWhile(now);
    }
    if (s.error != 0) CannotWrite(s.path, s.error);
    if (const int error = Flush(s.temporary.fd())) CannotWrite(s.path, error);
    if (const int error = s.temporary.Close()) CannotWrite(s.path, error);
    if (const int error = s.temporary.RenameTo(s.path)) CannotCreate(s.path, error);
}

}  // namespace korvane
