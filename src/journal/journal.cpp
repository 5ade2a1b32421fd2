// Undo journal for in-place writes into a ROM file.
//
// A rollback journal: before a byte of the ROM changes, the bytes about to be
// overwritten and the file's old size go into the journal and are flushed to
// disk; only then is the ROM written and flushed, and last a commit mark is
// flushed after the record. Undo walks the committed records back, newest
// first.
//
// Where it lives. One journal file per ROM file, in
// $XDG_STATE_HOME/korvane/journal (default ~/.local/state/korvane/journal),
// named "<filesystem>-<inode>.journal" in hexadecimal: the filesystem's id
// from statfs (stable across reboots, unlike the device number of a disk
// found in another order), or the device number where the filesystem has no
// id. A copy of the ROM is a new inode and so finds no journal; renaming or
// moving the ROM within its filesystem keeps its journal. The ROM's folder is
// never written to, so a ROM in a read-only folder can be journaled too.
//
// Binding. The journal's header repeats the filesystem and inode, and every
// record holds the bytes it wrote and the size it left: a record is undone
// only while the file still holds exactly those bytes at that size, and an
// interrupted write is rolled back only while every byte of its range is the
// old byte, the new byte or (past the old end) zero. A file that replaced
// another on a reused inode, or that was changed since, is never written
// with another state's bytes.
//
// Format (all numbers little-endian):
//   header, 64 bytes: "KVJOURN1", version u32 = 1, u32 0, filesystem u64,
//     inode u64, 24 zero bytes, hash u64 of the 56 bytes before it;
//   entries, one after another, each a 64-byte head: magic u32 "KVEN",
//     type u32, seq u64, position u64, old size u64, old length u64,
//     new length u64, payload hash u64, head hash u64 of the 56 bytes before;
//     a Begin entry is followed by its payload: the old length's bytes that
//     stood at position, then the new length's bytes written there.
//   Types: 1 Begin (a write starts; seq grows by one per write), 2 Commit
//   (it ended), 3 Abort (it was taken back), 4 UndoBegin (an undo of record
//   seq starts), 5 UndoEnd (it ended), 6 BeginMany (a write of several
//   ranges starts, as one record: a move with its pointers, two streams).
//   The other entries carry no payload.
//   A BeginMany's head gives the first range's position, the old size, as
//   old length the size of its table and old bytes, as new length the sum of
//   the new bytes; its payload is the table (count u64, then per range
//   position u64, old length u64, new length u64, in rising order of position
//   and not overlapping), then every range's old bytes, then every range's
//   new bytes, each in the table's order.
// The reader stops at the first head that is short, fails its hash, or does
// not follow the rules of the states; the last Begin must also pass its
// payload hash. Every entry is flushed before anything depends on it, so only
// the tail can be torn, and a torn tail is cut off before the next append.
//
// Crash analysis of a write (steps: Begin durable, ROM reserved and written,
// ROM flushed, Commit durable):
//   - before Begin is durable the ROM has not been touched; a torn Begin is
//     cut off unread;
//   - after Begin and before Commit is durable the write is rolled back: the
//     file is cut to its old size, the old bytes go back, it is flushed, and
//     the record is cut off the journal (an Abort is appended where that
//     fails), so that its bytes give back their room. Rolling back is
//     idempotent, so a crash during it is mended by the next recovery. A
//     write whose ROM already holds every new byte is rolled back all the
//     same: it was never reported done. Only a writer rolls back: a reader
//     just tells of it. And only when the file is in a state the write can
//     have left, checked over every byte the rollback changes (the ranges,
//     and the file's growth past its old end, which must be the write's own
//     bytes or zero); otherwise file and record are left as they are, and
//     every writer refuses until the user removes the record;
//   - after Commit it is an import like any other, kept for undo.
// An undo appends UndoBegin before it touches the ROM and UndoEnd after the
// ROM is flushed; recovery finishes an undo that has an UndoBegin, so a crash
// during undo leaves either the state before the undo or the one after it.
// At most one record is ever in flight (recovery runs first under the lock),
// and it is the newest, so recovery never undoes an older import.
//
// Budget. After a write or an undo, when the journal file is larger than the
// budget (32 MiB unless told), it is rewritten, through a temporary file and
// a rename, with only the newest committed, not undone records that fit; the
// newest import is always kept. A journal left with nothing is removed.
//
// Trust. The journal folder and its files must belong to the user and be
// writable by no one else, or they are not used. A payload is checked
// against the journal file's real bytes (no hole, its hash read in pieces)
// before memory is given to it.
//
// Concurrency: every call runs under an exclusive flock on the ROM file,
// which the import holds while it writes, so no process ever rolls back
// another's write in progress.
#include "journal/journal.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "io/byte_reader.h"
#include "text/error.h"
#include "text/hex_text.h"

namespace korvane {

namespace fs = std::filesystem;

namespace {

constexpr char kFileMagic[8] = {'K', 'V', 'J', 'O', 'U', 'R', 'N', '1'};
constexpr std::uint32_t kVersion = 1;
constexpr std::uint32_t kEntryMagic = 0x4E45564Bu;  // "KVEN"
constexpr std::size_t kHeadSize = 64;

using Bytes = std::vector<std::uint8_t>;

std::uint64_t Rotl(std::uint64_t x, int r) { return (x << r) | (x >> (64 - r)); }

// A fast 64-bit hash for integrity, not against forgery, fed in pieces so
// that a payload can be checked before memory is given to it.
class Hasher {
public:
    explicit Hasher(std::uint64_t n) : h_(0x27D4EB2F165667C5ull ^ (n * k1)) {}
    // Every piece but the last must be a whole number of 8-byte words.
    void Feed(const std::uint8_t* p, std::size_t n) {
        std::size_t i = 0;
        for (; i + 8 <= n; i += 8) {
            std::uint64_t w;
            std::memcpy(&w, p + i, 8);
            h_ ^= Rotl(w * k2, 31) * k1;
            h_ = Rotl(h_, 27) * k1 + 0x85EBCA77C2B2AE63ull;
        }
        for (; i < n; ++i) h_ = Rotl(h_ ^ (p[i] * k1), 11) * k2;
    }
    std::uint64_t Final() const {
        std::uint64_t h = h_;
        h ^= h >> 33;
        h *= k2;
        h ^= h >> 29;
        h *= 0x165667B19E3779F9ull;
        return h ^ (h >> 32);
    }

private:
    static constexpr std::uint64_t k1 = 0x9E3779B185EBCA87ull, k2 = 0xC2B2AE3D27D4EB4Full;
    std::uint64_t h_;
};

std::uint64_t Hash64(const std::uint8_t* p, std::size_t n) {
    Hasher hasher(n);
    hasher.Feed(p, n);
    return hasher.Final();
}

void PutU32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void PutU64(std::uint8_t* p, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
using Head = std::array<std::uint8_t, kHeadSize>;

// Words of a head, which always holds all 64 bytes.
std::uint32_t GetU32(const Head& head, std::size_t at) { return ByteReader(head).U32(at).value(); }
std::uint64_t GetU64(const Head& head, std::size_t at) { return ByteReader(head).U64(at).value(); }

enum class EntryType : std::uint32_t { Begin = 1, Commit, Abort, UndoBegin, UndoEnd, BeginMany };

bool IsBegin(EntryType type) { return type == EntryType::Begin || type == EntryType::BeginMany; }

struct Entry {
    EntryType type = EntryType::Begin;
    std::uint64_t seq = 0, position = 0, oldSize = 0, oldLength = 0, newLength = 0, payloadHash = 0;
};

std::array<std::uint8_t, kHeadSize> EncodeEntry(const Entry& e) {
    std::array<std::uint8_t, kHeadSize> head{};
    PutU32(&head[0], kEntryMagic);
    PutU32(&head[4], static_cast<std::uint32_t>(e.type));
    PutU64(&head[8], e.seq);
    PutU64(&head[16], e.position);
    PutU64(&head[24], e.oldSize);
    PutU64(&head[32], e.oldLength);
    PutU64(&head[40], e.newLength);
    PutU64(&head[48], e.payloadHash);
    PutU64(&head[56], Hash64(head.data(), 56));
    return head;
}

std::optional<Entry> DecodeEntry(const Head& head) {
    if (GetU32(head, 0) != kEntryMagic || GetU64(head, 56) != Hash64(head.data(), 56)) return std::nullopt;
    const std::uint32_t type = GetU32(head, 4);
    if (type < 1 || type > 6) return std::nullopt;
    Entry e;
    e.type = static_cast<EntryType>(type);
    e.seq = GetU64(head, 8);
    e.position = GetU64(head, 16);
    e.oldSize = GetU64(head, 24);
    e.oldLength = GetU64(head, 32);
    e.newLength = GetU64(head, 40);
    e.payloadHash = GetU64(head, 48);
    const bool begin = IsBegin(e.type);
    // Lengths a real write can have; a head claiming more is damage. A
    // BeginMany's old length holds its table too, so it may pass the new one.
    if (begin && (e.newLength > (std::uint64_t{1} << 40) || e.oldLength > (std::uint64_t{1} << 41) ||
                  (e.type == EntryType::Begin && e.oldLength > e.newLength) || e.position > (std::uint64_t{1} << 62)))
        return std::nullopt;
    if (!begin && (e.oldLength != 0 || e.newLength != 0)) return std::nullopt;
    return e;
}

enum class State { Pending, Committed, Aborted, Undoing, Undone };

struct Record {
    Entry begin;
    std::uint64_t offset = 0;  // of its Begin head in the journal file
    State state = State::Pending;

    std::uint64_t PayloadSize() const { return begin.oldLength + begin.newLength; }
    std::uint64_t Cost() const { return 2 * kHeadSize + PayloadSize(); }
};

// One range of a record's write, with where its bytes lie in the payload.
struct Piece {
    std::uint64_t position = 0, oldLength = 0, newLength = 0;
    std::uint64_t oldAt = 0, newAt = 0;

    std::uint64_t End() const { return position + newLength; }
};

// A record's payload read and checked, with its ranges.
struct Payload {
    Bytes bytes;
    std::vector<Piece> pieces;
    std::uint64_t oldSize = 0;

    std::uint64_t NewSize() const {
        std::uint64_t size = oldSize;
        for (const Piece& p : pieces) size = std::max(size, p.End());
        return size;
    }
    std::span<const std::uint8_t> OldBytes(const Piece& p) const {
        return std::span<const std::uint8_t>(bytes).subspan(p.oldAt, p.oldLength);
    }
    std::span<const std::uint8_t> NewBytes(const Piece& p) const {
        return std::span<const std::uint8_t>(bytes).subspan(p.newAt, p.newLength);
    }
};

constexpr std::uint64_t kPieceRow = 24;

// The ranges of a BeginMany from its table, or nothing when the table does
// not describe its payload exactly.
std::optional<std::vector<Piece>> PiecesOf(const Entry& e, const Bytes& payload) {
    const ByteReader bytes(payload);
    const std::optional<std::uint64_t> count = bytes.U64(0);
    if (!count || *count == 0 || *count > (payload.size() - 8) / kPieceRow) return std::nullopt;
    const std::uint64_t table = 8 + *count * kPieceRow;
    std::vector<Piece> pieces(*count);
    std::uint64_t oldAt = table, newAt = 0, newTotal = 0;
    for (std::uint64_t i = 0; i < *count; ++i) {
        // Within the table, which the count was checked to fit.
        const std::uint64_t row = 8 + i * kPieceRow;
        Piece& p = pieces[i];
        p.position = *bytes.U64(row);
        p.oldLength = *bytes.U64(row + 8);
        p.newLength = *bytes.U64(row + 16);
        if (p.position > (std::uint64_t{1} << 62) || p.newLength > e.newLength || p.oldLength > p.newLength ||
            (i > 0 && p.position < pieces[i - 1].End()))
            return std::nullopt;
        p.oldAt = oldAt;
        oldAt += p.oldLength;
        newTotal += p.newLength;
        if (oldAt > e.oldLength || newTotal > e.newLength) return std::nullopt;
    }
    if (oldAt != e.oldLength || newTotal != e.newLength || pieces[0].position != e.position) return std::nullopt;
    newAt = e.oldLength;
    for (Piece& p : pieces) {
        p.newAt = newAt;
        newAt += p.newLength;
    }
    return pieces;
}

Entry Mark(EntryType type, const Record& r) {
    Entry e;
    e.type = type;
    e.seq = r.begin.seq;
    return e;
}

std::string Quoted(const fs::path& path) {
    std::string text(1, '"');
    text += path.string();
    text += '"';
    return text;
}

[[noreturn]] void Fail(const std::string& what, const fs::path& path, int error) {
    throw Error(what + " " + Quoted(path) + ". " + std::strerror(error));
}

[[noreturn]] void CannotWriteRom(const fs::path& path, int error) { Fail("Cannot write file", path, error); }
[[noreturn]] void CannotReadRom(const fs::path& path, int error) { Fail("Cannot read file", path, error); }
[[noreturn]] void CannotWriteJournal(const fs::path& path, int error) {
    Fail("Cannot write the undo journal", path, error);
}
[[noreturn]] void CannotReadJournal(const fs::path& path, int error) {
    Fail("Cannot read the undo journal", path, error);
}

// Reads up to n bytes at offset; fewer only at the end of the file.
std::size_t PreadAll(int fd, std::uint8_t* p, std::size_t n, std::uint64_t offset, int& error) {
    std::size_t done = 0;
    while (done < n) {
        const ssize_t got = ::pread(fd, p + done, n - done, static_cast<off_t>(offset + done));
        if (got < 0) {
            if (errno == EINTR) continue;
            error = errno;
            return done;
        }
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    error = 0;
    return done;
}

// 0, or the error number of the failed write.
int PwriteAll(int fd, const std::uint8_t* p, std::size_t n, std::uint64_t offset) {
    while (n > 0) {
        const ssize_t put = ::pwrite(fd, p, n, static_cast<off_t>(offset));
        if (put < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        p += put;
        n -= static_cast<std::size_t>(put);
        offset += static_cast<std::uint64_t>(put);
    }
    return 0;
}

int Flush(int fd) {
    while (::fsync(fd) != 0) {
        if (errno == EINTR) continue;
        return errno;
    }
    return 0;
}

// A new directory entry lasts a power cut only once its folder is flushed.
int FlushFolder(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    const int error = Flush(fd);
    ::close(fd);
    return error == EINVAL ? 0 : error;
}

int MakeFolders(const fs::path& folder) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
    const fs::path parent = folder.parent_path();
    if (!parent.empty() && parent != folder)
        if (const int error = MakeFolders(parent)) return error;
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return errno;
    return parent.empty() ? 0 : FlushFolder(parent);
}

struct Identity {
    std::uint64_t filesystem = 0;
    std::uint64_t inode = 0;
};

Identity IdentityFrom(const struct stat& st, const struct statfs* fs) {
    Identity id;
    id.inode = st.st_ino;
    id.filesystem = st.st_dev;
    if (fs != nullptr) {
        std::uint64_t fsid;
        static_assert(sizeof fs->f_fsid == sizeof fsid);
        std::memcpy(&fsid, &fs->f_fsid, sizeof fsid);
        if (fsid != 0) id.filesystem = fsid;
    }
    return id;
}

std::optional<Identity> IdentityOf(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return std::nullopt;
    struct statfs fs {};
    return IdentityFrom(st, ::fstatfs(fd, &fs) == 0 ? &fs : nullptr);
}

std::optional<Identity> IdentityOf(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    struct statfs fs {};
    return IdentityFrom(st, ::statfs(path.c_str(), &fs) == 0 ? &fs : nullptr);
}

// base / part / ..., as fs::path's / joins them (a separator unless base is
// empty or ends in one), in one string: each / of fs::path takes the whole
// path apart again, which made finding the journal a tenth of a short run.
fs::path Joined(std::string base, std::initializer_list<std::string_view> parts) {
    for (const std::string_view part : parts) {
        if (!base.empty() && base.back() != '/') base += '/';
        base += part;
    }
    return fs::path(std::move(base));
}

fs::path JournalPath(const Identity& id, const JournalOptions& options) {
    char name[64];
    std::snprintf(name, sizeof name, "%016llx-%llx.journal", static_cast<unsigned long long>(id.filesystem),
                  static_cast<unsigned long long>(id.inode));
    return Joined(options.directory.native(), {name});
}

std::uint64_t FileSize(int fd, const fs::path& path) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) CannotReadRom(path, errno);
    return static_cast<std::uint64_t>(st.st_size);
}

bool Writable(int fd) { return (::fcntl(fd, F_GETFL) & O_ACCMODE) != O_RDONLY; }

// A journal tells recovery what to write into a ROM, so only one that no one
// else can have written is read: the folder and the file must be the user's
// own and writable by no one else, as a shell's trusted files are.
[[noreturn]] void Untrusted(const fs::path& path, const std::string& why, bool folder) {
    throw Error(std::string("The undo journal ") + (folder ? "folder " : "") + Quoted(path) + " " + why +
                ", so Korvane does not trust it and uses no journal there. " +
                (folder ? "Remove it, or make it yours and private: chown \"$USER\" and chmod 700 it"
                        : "Remove it, or make it yours and private: chown \"$USER\" and chmod 600 it"));
}

void CheckTrusted(const fs::path& path, const struct stat& st, bool folder) {
    if (st.st_uid != ::geteuid())
        Untrusted(path, "belongs to another user (uid " + std::to_string(st.st_uid) + ")", folder);
    if (st.st_mode & (S_IWGRP | S_IWOTH)) Untrusted(path, "may be written by other users", folder);
    if (folder ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode))
        Untrusted(path, folder ? "is not a folder" : "is not a regular file", folder);
}

// False when the folder does not exist; throws when it is not to be trusted.
bool CheckFolderTrusted(const fs::path& folder) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) {
        if (errno == ENOENT) return false;
        CannotReadJournal(folder, errno);
    }
    CheckTrusted(folder, st, true);
    return true;
}

// The journal file of one ROM file, read and appended under the ROM's lock.
class Journal {
public:
    Journal(const RomFile& rom, const JournalOptions& options) : options_(options) {
        const auto id = IdentityOf(rom.fd);
        if (!id) CannotReadRom(rom.path, errno);
        id_ = *id;
        path_ = JournalPath(id_, options);
    }
    ~Journal() {
        if (fd_ >= 0) ::close(fd_);
    }
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;

    const fs::path& path() const { return path_; }
    std::vector<Record>& records() { return records_; }
    std::uint64_t size() const { return fileSize_; }

    // Reads the journal; false when this ROM has none.
    bool Load() {
        Close();
        records_.clear();
        if (!CheckFolderTrusted(options_.directory)) return false;
        fd_ = ::open(path_.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        if (fd_ < 0 && (errno == EACCES || errno == EROFS))
            fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd_ < 0) {
            if (errno == ENOENT) return false;
            if (errno == ELOOP) Untrusted(path_, "is a symbolic link", false);
            CannotReadJournal(path_, errno);
        }
        struct stat st {};
        if (::fstat(fd_, &st) != 0) CannotReadJournal(path_, errno);
        CheckTrusted(path_, st, false);
        fileSize_ = static_cast<std::uint64_t>(st.st_size);
        std::array<std::uint8_t, kHeadSize> head{};
        int error = 0;
        if (PreadAll(fd_, head.data(), head.size(), 0, error) != head.size() || !HeaderFits(head)) {
            // Another file's, or not ours at all: never read, replaced on the next write.
            if (error != 0) CannotReadJournal(path_, error);
            foreign_ = true;
            return false;
        }
        foreign_ = false;
        Scan();
        return true;
    }

    Payload ReadPayload(const Record& r) {
        auto damaged = [&] {
            return Error("The undo journal " + Quoted(path_) + " is damaged: the import at " +
                         HexNumber(r.begin.position) + " cannot be undone");
        };
        // A payload is checked against what the journal file really holds
        // before memory is given to it, so that a head claiming gigabytes
        // over a sparse file costs no more than the file's real bytes.
        if (!PayloadHolds(r)) throw damaged();
        Payload payload;
        payload.oldSize = r.begin.oldSize;
        payload.bytes.resize(r.PayloadSize());
        int error = 0;
        const std::size_t got =
            PreadAll(fd_, payload.bytes.data(), payload.bytes.size(), r.offset + kHeadSize, error);
        if (error != 0) CannotReadJournal(path_, error);
        if (got != payload.bytes.size() || Hash64(payload.bytes.data(), payload.bytes.size()) != r.begin.payloadHash)
            throw damaged();
        if (r.begin.type == EntryType::BeginMany) {
            auto pieces = PiecesOf(r.begin, payload.bytes);
            if (!pieces) throw damaged();
            payload.pieces = std::move(*pieces);
        } else {
            payload.pieces.push_back(
                Piece{r.begin.position, r.begin.oldLength, r.begin.newLength, 0, r.begin.oldLength});
        }
        return payload;
    }

    // Appends an entry and flushes it; a Begin also adds its record.
    void Append(const Entry& e, std::span<const std::uint8_t> payload = {}) {
        if (fd_ < 0 || foreign_) Create();
        if (fileSize_ > end_ && ::ftruncate(fd_, static_cast<off_t>(end_)) != 0) CannotWriteJournal(path_, errno);
        fileSize_ = end_;
        Bytes block(kHeadSize + payload.size());
        const auto head = EncodeEntry(e);
        std::copy(head.begin(), head.end(), block.begin());
        std::copy(payload.begin(), payload.end(), block.begin() + kHeadSize);
        // Until it is flushed, the block may or may not be there: the next
        // append cuts it off.
        fileSize_ = end_ + block.size();
        int error = PwriteAll(fd_, block.data(), block.size(), end_);
        if (error == 0) error = Flush(fd_);
        if (error != 0) {
            // A record reported as not made must not be found by the next
            // reader, or it would take the place of an older import.
            if (::ftruncate(fd_, static_cast<off_t>(end_)) == 0 && Flush(fd_) == 0) fileSize_ = end_;
            CannotWriteJournal(path_, error);
        }
        if (IsBegin(e.type)) records_.push_back(Record{e, end_, State::Pending});
        end_ += block.size();
        fileSize_ = end_;
        Apply(e);
    }

    // Cuts off the newest record, a write that was taken back, so that its
    // bytes give back their room (on a full disk they may be what filled it);
    // an Abort mark is appended instead when that fails.
    void ForgetNewest() {
        const Record r = records_.back();
        int error = ::ftruncate(fd_, static_cast<off_t>(r.offset)) == 0 ? 0 : errno;
        if (error == 0) error = Flush(fd_);
        if (error != 0) {
            Append(Mark(EntryType::Abort, r));
            return;
        }
        records_.pop_back();
        end_ = fileSize_ = r.offset;
    }

    // Keeps the newest committed records within the budget.
    void Compact() {
        std::vector<std::pair<const Record*, Bytes>> kept;  // newest first
        std::uint64_t total = kHeadSize;
        for (auto it = records_.rbegin(); it != records_.rend(); ++it) {
            if (it->state != State::Committed) continue;
            if (!kept.empty() && total + it->Cost() > options_.budget) break;
            Bytes payload;
            try {
                payload = ReadPayload(*it).bytes;
            } catch (const Error&) {
                break;  // nothing older than a damaged record can be undone anyway
            }
            total += it->Cost();
            kept.emplace_back(&*it, std::move(payload));
        }
        if (kept.empty()) {
            if (::unlink(path_.c_str()) != 0 && errno != ENOENT) CannotWriteJournal(path_, errno);
            Close();
            records_.clear();
            FlushFolder(options_.directory);
            return;
        }
        Bytes block = Header();
        for (auto it = kept.rbegin(); it != kept.rend(); ++it) {
            Entry begin = it->first->begin;
            Entry commit;
            commit.type = EntryType::Commit;
            commit.seq = begin.seq;
            const auto a = EncodeEntry(begin), b = EncodeEntry(commit);
            block.insert(block.end(), a.begin(), a.end());
            block.insert(block.end(), it->second.begin(), it->second.end());
            block.insert(block.end(), b.begin(), b.end());
        }
        const int fd = Replace(block);
        Close();
        fd_ = fd;
        Load();
    }

private:
    // Whether the record's payload lies wholly in written bytes of the
    // journal file, holes excluded, and passes its hash, read in pieces.
    bool PayloadHolds(const Record& r) {
        const std::uint64_t start = r.offset + kHeadSize, size = r.PayloadSize();
        if (start > fileSize_ || size > fileSize_ - start) return false;
        if (size > kDirectPayload) {
            // Every byte of ours was written, so a hole is no payload of ours.
            const off_t hole = ::lseek(fd_, static_cast<off_t>(start), SEEK_HOLE);
            if (hole >= 0 && static_cast<std::uint64_t>(hole) < start + size) return false;
            Hasher hasher(size);
            Bytes piece(kDirectPayload);
            for (std::uint64_t at = 0; at < size;) {
                const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), size - at));
                int error = 0;
                if (PreadAll(fd_, piece.data(), want, start + at, error) != want) {
                    if (error != 0) CannotReadJournal(path_, error);
                    return false;
                }
                hasher.Feed(piece.data(), want);
                at += want;
            }
            if (hasher.Final() != r.begin.payloadHash) return false;
        }
        return true;
    }

    // A payload up to this size is read whole at once; a larger one is
    // checked first, in pieces of this size (a multiple of the hash's words).
    static constexpr std::size_t kDirectPayload = 1u << 20;

    bool HeaderFits(const std::array<std::uint8_t, kHeadSize>& head) const {
        return std::memcmp(head.data(), kFileMagic, 8) == 0 && GetU32(head, 8) == kVersion &&
               GetU64(head, 16) == id_.filesystem && GetU64(head, 24) == id_.inode &&
               GetU64(head, 56) == Hash64(head.data(), 56);
    }

    Bytes Header() const {
        Bytes head(kHeadSize, 0);
        std::memcpy(head.data(), kFileMagic, 8);
        PutU32(&head[8], kVersion);
        PutU64(&head[16], id_.filesystem);
        PutU64(&head[24], id_.inode);
        PutU64(&head[56], Hash64(head.data(), 56));
        return head;
    }

    // Applies an entry's change of state; false when it breaks the rules.
    bool Apply(const Entry& e) {
        if (IsBegin(e.type)) return true;
        if (records_.empty()) return false;
        Record& last = records_.back();
        switch (e.type) {
        case EntryType::Commit:
        case EntryType::Abort:
            if (last.begin.seq != e.seq || last.state != State::Pending) return false;
            last.state = e.type == EntryType::Commit ? State::Committed : State::Aborted;
            return true;
        case EntryType::UndoBegin: {
            if (InFlight()) return false;
            Record* target = NewestCommitted();
            if (target == nullptr || target->begin.seq != e.seq) return false;
            target->state = State::Undoing;
            return true;
        }
        case EntryType::UndoEnd:
            for (Record& r : records_)
                if (r.state == State::Undoing) {
                    if (r.begin.seq != e.seq) return false;
                    r.state = State::Undone;
                    return true;
                }
            return false;
        case EntryType::Begin:
        case EntryType::BeginMany:
            break;
        }
        return false;
    }

public:
    Record* InFlight() {
        for (Record& r : records_)
            if (r.state == State::Pending || r.state == State::Undoing) return &r;
        return nullptr;
    }

    Record* NewestCommitted() {
        for (auto it = records_.rbegin(); it != records_.rend(); ++it)
            if (it->state == State::Committed) return &*it;
        return nullptr;
    }

    std::uint64_t NextSeq() const { return records_.empty() ? 1 : records_.back().begin.seq + 1; }

private:
    void Scan() {
        std::uint64_t offset = kHeadSize;
        while (offset <= fileSize_ && kHeadSize <= fileSize_ - offset) {
            Head head{};
            int error = 0;
            if (PreadAll(fd_, head.data(), head.size(), offset, error) != head.size()) {
                if (error != 0) CannotReadJournal(path_, error);
                break;
            }
            const auto e = DecodeEntry(head);
            if (!e) break;
            // Compared with what is left, so that no length can wrap the position.
            const std::uint64_t payload = IsBegin(e->type) ? e->oldLength + e->newLength : 0;
            if (payload > fileSize_ - offset - kHeadSize) break;
            const std::uint64_t next = offset + kHeadSize + payload;
            if (IsBegin(e->type)) {
                if (InFlight() != nullptr || e->seq < NextSeq()) break;
                records_.push_back(Record{*e, offset, State::Pending});
                if (next == fileSize_) {
                    // Only the last Begin can be torn; its payload decides.
                    try {
                        ReadPayload(records_.back());
                    } catch (const Error&) {
                        records_.pop_back();
                        break;
                    }
                }
            } else if (!Apply(*e)) {
                break;
            }
            offset = next;
        }
        end_ = offset;
    }

    // Puts block in place of the journal through a flushed temporary file.
    int Replace(const Bytes& block) {
        if (const int error = MakeFolders(options_.directory)) CannotWriteJournal(path_, error);
        CheckFolderTrusted(options_.directory);
        std::string pattern = (options_.directory / ".journal-XXXXXX").string();
        const int fd = ::mkstemp(pattern.data());
        if (fd < 0) CannotWriteJournal(path_, errno);
        int error = PwriteAll(fd, block.data(), block.size(), 0);
        if (error == 0) error = Flush(fd);
        if (error == 0 && ::rename(pattern.c_str(), path_.c_str()) != 0) error = errno;
        if (error == 0) error = FlushFolder(options_.directory);
        if (error != 0) {
            ::close(fd);
            ::unlink(pattern.c_str());
            CannotWriteJournal(path_, error);
        }
        return fd;
    }

    void Create() {
        const int fd = Replace(Header());
        Close();
        fd_ = fd;
        foreign_ = false;
        records_.clear();
        end_ = fileSize_ = kHeadSize;
    }

    void Close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        end_ = fileSize_ = 0;
    }

    JournalOptions options_;
    Identity id_;
    fs::path path_;
    int fd_ = -1;
    bool foreign_ = false;
    std::uint64_t end_ = 0;       // where the valid entries end
    std::uint64_t fileSize_ = 0;  // the file's size, torn tail included
    std::vector<Record> records_;
};

Bytes ReadRange(const RomFile& rom, std::uint64_t position, std::uint64_t length) {
    Bytes bytes(length);
    int error = 0;
    bytes.resize(PreadAll(rom.fd, bytes.data(), bytes.size(), position, error));
    if (error != 0) CannotReadRom(rom.path, error);
    return bytes;
}

// Whether every byte from `from` to `to` is zero, as the growth of a file
// that was reserved or written past a gap holds.
bool AllZero(const RomFile& rom, std::uint64_t from, std::uint64_t to) {
    constexpr std::uint64_t kPiece = 1u << 20;
    for (std::uint64_t at = from; at < to; at += kPiece) {
        const Bytes now = ReadRange(rom, at, std::min(kPiece, to - at));
        if (now.size() != std::min(kPiece, to - at)) return false;
        if (std::any_of(now.begin(), now.end(), [](std::uint8_t b) { return b != 0; })) return false;
    }
    return true;
}

// Whether the file is in a state that the record's write, stopped anywhere,
// can have left, over every byte a rollback would change: within each range
// each byte old or new (past the old end, zero or new); past the old end and
// outside every range, zero; the size between the old one and the new one.
bool MidWrite(const RomFile& rom, const Payload& payload) {
    const std::uint64_t size = FileSize(rom.fd, rom.path);
    if (size < payload.oldSize || size > payload.NewSize()) return false;
    std::uint64_t growth = payload.oldSize;  // checked up to here past the old end
    for (const Piece& p : payload.pieces) {
        const auto oldBytes = payload.OldBytes(p), newBytes = payload.NewBytes(p);
        if (p.position > growth && growth < size && !AllZero(rom, growth, std::min(p.position, size))) return false;
        const std::uint64_t stop = std::min(p.End(), size);
        if (stop > p.position) {
            const Bytes now = ReadRange(rom, p.position, stop - p.position);
            if (now.size() != stop - p.position) return false;
            for (std::size_t i = 0; i < now.size(); ++i) {
                const std::uint8_t before = i < oldBytes.size() ? oldBytes[i] : 0;
                if (now[i] != before && now[i] != newBytes[i]) return false;
            }
        }
        growth = std::max(growth, p.End());
    }
    return growth >= size || AllZero(rom, growth, size);
}

// Whether the file is exactly as the record's write left it.
bool AsWritten(const RomFile& rom, const Payload& payload) {
    if (FileSize(rom.fd, rom.path) != payload.NewSize()) return false;
    for (const Piece& p : payload.pieces) {
        const auto newBytes = payload.NewBytes(p);
        const Bytes now = ReadRange(rom, p.position, newBytes.size());
        if (!std::equal(now.begin(), now.end(), newBytes.begin(), newBytes.end())) return false;
    }
    return true;
}

// Puts the old size and bytes back; doing it twice does no harm. The size
// goes first, so that a file size limit the write ran into cannot stop it:
// the old bytes then all lie within the old size.
void Restore(const RomFile& rom, const Payload& payload) {
    if (FileSize(rom.fd, rom.path) != payload.oldSize && ::ftruncate(rom.fd, static_cast<off_t>(payload.oldSize)) != 0)
        CannotWriteRom(rom.path, errno);
    for (const Piece& p : payload.pieces) {
        const auto oldBytes = payload.OldBytes(p);
        if (const int error = PwriteAll(rom.fd, oldBytes.data(), oldBytes.size(), p.position))
            CannotWriteRom(rom.path, error);
    }
    if (const int error = Flush(rom.fd)) CannotWriteRom(rom.path, error);
}

JournalAction ActionOf(JournalAction::Kind kind, const Record& r, const RomFile& rom) {
    JournalAction action;
    action.kind = kind;
    action.undo = r.state == State::Undoing;
    action.position = r.begin.position;
    action.length = r.begin.newLength;
    action.size = FileSize(rom.fd, rom.path);
    return action;
}

// The in-flight record, and whether the file is in a state it explains:
// anywhere between before and after its write (or its undo, which puts the
// same old bytes back).
struct Flying {
    Record record;
    Payload payload;
    bool explained = false;
};

std::optional<Flying> FlyingOf(Journal& journal, const RomFile& rom) {
    if (!journal.Load()) return std::nullopt;
    Record* flying = journal.InFlight();
    if (flying == nullptr) return std::nullopt;
    Flying f{*flying, journal.ReadPayload(*flying), false};
    f.explained = MidWrite(rom, f.payload);
    return f;
}

JournalAction WithJournal(JournalAction action, const Journal& journal) {
    action.journal = journal.path();
    return action;
}

JournalAction Recover(Journal& journal, const RomFile& rom) {
    const auto f = FlyingOf(journal, rom);
    if (!f) return {};
    using Kind = JournalAction::Kind;
    // A file another program changed since is left alone, and so is the
    // record, for whoever wants to look at it.
    if (!f->explained) return WithJournal(ActionOf(Kind::Kept, f->record, rom), journal);
    if (!Writable(rom.fd))
        throw Error("The file " + Quoted(rom.path) + " holds an interrupted import at " +
                    HexNumber(f->record.begin.position) + " that can only be taken back with permission to write it");
    Restore(rom, f->payload);
    const bool undoing = f->record.state == State::Undoing;
    if (undoing)
        journal.Append(Mark(EntryType::UndoEnd, f->record));
    else
        journal.ForgetNewest();
    return WithJournal(ActionOf(undoing ? Kind::UndoFinished : Kind::RolledBack, f->record, rom), journal);
}

// Recovery before a write or an undo: a record it cannot finish stops them.
JournalAction RecoverBeforeWriting(Journal& journal, const RomFile& rom) {
    const JournalAction action = Recover(journal, rom);
    if (action.kind == JournalAction::Kind::Kept) throw Error(KeptRecordMessage(action, rom.path));
    return action;
}

void CompactIfOver(Journal& journal, const JournalOptions& options) {
    if (journal.size() <= options.budget) return;
    try {
        journal.Compact();
    } catch (const Error&) {
        // An oversized journal is no reason to fail the write that made it.
    }
}

// An open, locked ROM file of the calls by path.
class LockedRom {
public:
    // Opens for reading and writing, or for reading when that is refused and
    // reading is enough; fd() < 0 when it cannot be opened.
    LockedRom(const fs::path& path, bool mustWrite) : rom_{-1, path} {
        int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0 && !mustWrite && (errno == EACCES || errno == EROFS || errno == ETXTBSY))
            fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            error_ = errno;
            return;
        }
        while (::flock(fd, LOCK_EX) != 0) {
            if (errno == EINTR) continue;
            error_ = errno;
            ::close(fd);
            return;
        }
        rom_.fd = fd;
    }
    ~LockedRom() {
        if (rom_.fd >= 0) ::close(rom_.fd);  // the lock goes with it
    }
    LockedRom(const LockedRom&) = delete;
    LockedRom& operator=(const LockedRom&) = delete;

    const RomFile& rom() const { return rom_; }
    bool open() const { return rom_.fd >= 0; }
    [[noreturn]] void FailOpen() const { Fail("Cannot open file", rom_.path, error_); }

private:
    RomFile rom_;
    int error_ = 0;
};

}  // namespace

JournalOptions DefaultJournalOptions() {
    JournalOptions options;
    std::string state;
    if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg != nullptr && xdg[0] == '/') {
        state = xdg;
    } else {
        const char* home = std::getenv("HOME");
        if (home == nullptr || home[0] == '\0') {
            if (const passwd* pw = ::getpwuid(::getuid())) home = pw->pw_dir;
        }
        state = Joined(home != nullptr ? home : "/", {".local", "state"}).native();
    }
    options.directory = Joined(std::move(state), {"korvane", "journal"});
    return options;
}

fs::path JournalPathOf(int fd, const JournalOptions& options) {
    const auto id = IdentityOf(fd);
    return id ? JournalPath(*id, options) : fs::path();
}

void JournaledWrite(const RomFile& rom, std::uint64_t position, std::span<const std::uint8_t> data,
                    const JournalOptions& options) {
    const JournalRange range{position, data};
    JournaledWrite(rom, std::span<const JournalRange>(&range, 1), options);
}

void JournaledWrite(const RomFile& rom, std::span<const JournalRange> given, const JournalOptions& options) {
    struct stat st {};
    if (::fstat(rom.fd, &st) != 0) CannotReadRom(rom.path, errno);
    if (!S_ISREG(st.st_mode)) CannotWriteRom(rom.path, EINVAL);
    std::vector<JournalRange> ranges;
    for (const JournalRange& r : given)
        if (!r.data.empty()) ranges.push_back(r);
    if (ranges.empty() && !given.empty()) ranges.push_back(given.front());
    if (ranges.empty()) return;
    std::sort(ranges.begin(), ranges.end(),
              [](const JournalRange& a, const JournalRange& b) { return a.position < b.position; });
    std::uint64_t newTotal = 0;
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        if (ranges[i].position > (std::uint64_t{1} << 62) || ranges[i].data.size() > (std::uint64_t{1} << 40))
            CannotWriteRom(rom.path, EFBIG);
        if (i > 0 && ranges[i].position < ranges[i - 1].position + ranges[i - 1].data.size())
            throw Error("Cannot write file " + Quoted(rom.path) + ": two of the ranges of one write overlap at " +
                        HexNumber(ranges[i].position));
        newTotal += ranges[i].data.size();
    }
    if (newTotal > (std::uint64_t{1} << 40)) CannotWriteRom(rom.path, EFBIG);
    Journal journal(rom, options);
    RecoverBeforeWriting(journal, rom);

    const std::uint64_t oldSize = FileSize(rom.fd, rom.path);
    Payload plan;
    plan.oldSize = oldSize;
    Bytes table, olds, news;
    if (ranges.size() > 1) {
        table.resize(8 + ranges.size() * kPieceRow);
        PutU64(table.data(), ranges.size());
    }
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        const JournalRange& r = ranges[i];
        Piece p;
        p.position = r.position;
        p.newLength = r.data.size();
        p.oldLength = r.position < oldSize ? std::min<std::uint64_t>(r.data.size(), oldSize - r.position) : 0;
        const Bytes old = ReadRange(rom, r.position, p.oldLength);
        if (old.size() != p.oldLength) CannotReadRom(rom.path, EIO);
        p.oldAt = table.size() + olds.size();
        olds.insert(olds.end(), old.begin(), old.end());
        news.insert(news.end(), r.data.begin(), r.data.end());
        if (ranges.size() > 1) {
            std::uint8_t* row = table.data() + 8 + i * kPieceRow;
            PutU64(row, p.position);
            PutU64(row + 8, p.oldLength);
            PutU64(row + 16, p.newLength);
        }
        plan.pieces.push_back(p);
    }
    Entry begin;
    begin.type = ranges.size() > 1 ? EntryType::BeginMany : EntryType::Begin;
    begin.seq = journal.NextSeq();
    begin.position = ranges.front().position;
    begin.oldSize = oldSize;
    begin.oldLength = table.size() + olds.size();
    begin.newLength = news.size();
    Bytes& payload = plan.bytes;
    payload = std::move(table);
    payload.insert(payload.end(), olds.begin(), olds.end());
    std::uint64_t newAt = payload.size();
    for (Piece& p : plan.pieces) {
        p.newAt = newAt;
        newAt += p.newLength;
    }
    payload.insert(payload.end(), news.begin(), news.end());
    begin.payloadHash = Hash64(payload.data(), payload.size());
    journal.Append(begin, payload);
    const Record record{begin, 0, State::Pending};

    try {
        const std::uint64_t end = plan.NewSize();
        if (end > oldSize) {
            // Only what lies past the old end, so that a gap before a range stays a hole.
            std::uint64_t from = end;
            for (const Piece& p : plan.pieces)
                if (p.End() > oldSize) from = std::min(from, std::max(oldSize, p.position));
            const int error = ::posix_fallocate(rom.fd, static_cast<off_t>(from), static_cast<off_t>(end - from));
            // Where the filesystem cannot reserve, the write itself reports.
            if (error != 0 && error != EOPNOTSUPP && error != EINVAL) CannotWriteRom(rom.path, error);
        }
        for (const Piece& p : plan.pieces) {
            const auto bytes = plan.NewBytes(p);
            if (const int error = PwriteAll(rom.fd, bytes.data(), bytes.size(), p.position))
                CannotWriteRom(rom.path, error);
        }
        if (const int error = Flush(rom.fd)) CannotWriteRom(rom.path, error);
        journal.Append(Mark(EntryType::Commit, record));
    } catch (...) {
        // A write reported as failed leaves the file as it was; what cannot
        // be put back now, the next recovery puts back.
        try {
            Restore(rom, plan);
            journal.ForgetNewest();
        } catch (const Error&) {
        }
        throw;
    }
    CompactIfOver(journal, options);
}

JournalAction RecoverIfInterrupted(const RomFile& rom, const JournalOptions& options) {
    Journal journal(rom, options);
    return Recover(journal, rom);
}

JournalAction InspectInterrupted(const RomFile& rom, const JournalOptions& options) {
    Journal journal(rom, options);
    const auto f = FlyingOf(journal, rom);
    if (!f) return {};
    using Kind = JournalAction::Kind;
    return WithJournal(ActionOf(f->explained ? Kind::Pending : Kind::Kept, f->record, rom), journal);
}

std::string KeptRecordMessage(const JournalAction& action, const fs::path& rom) {
    std::string text = action.undo ? "An undo of the import" : "An import";
    text += " of " + std::to_string(action.length) + " bytes at " + HexNumber(action.position) + " into " + Quoted(rom);
    text += " was cut short, and the file was changed by another program since; the journal's record for it is kept at ";
    text += Quoted(action.journal);
    text += " and nothing was changed. Remove that record's file to write into the file again";
    return text;
}

JournalAction UndoNewest(const RomFile& rom, const JournalOptions& options) {
    Journal journal(rom, options);
    const JournalAction recovered = RecoverBeforeWriting(journal, rom);
    if (recovered.kind == JournalAction::Kind::RolledBack || recovered.kind == JournalAction::Kind::UndoFinished)
        return recovered;
    const Record* newest = journal.NewestCommitted();
    if (newest == nullptr)
        throw Error("Nothing to undo: the journal keeps no import into " + Quoted(rom.path));
    const Record r = *newest;
    const Payload payload = journal.ReadPayload(r);
    if (!AsWritten(rom, payload))
        throw Error("The file " + Quoted(rom.path) + " has changed since its import at " + HexNumber(r.begin.position) +
                    ", so that import cannot be undone");
    if (!Writable(rom.fd)) CannotWriteRom(rom.path, EACCES);
    journal.Append(Mark(EntryType::UndoBegin, r));
    Restore(rom, payload);
    journal.Append(Mark(EntryType::UndoEnd, r));
    CompactIfOver(journal, options);
    return ActionOf(JournalAction::Kind::Undone, r, rom);
}

bool CanUndo(const RomFile& rom, const JournalOptions& options) {
    Journal journal(rom, options);
    if (!journal.Load()) return false;
    if (journal.InFlight() != nullptr) return true;
    const Record* newest = journal.NewestCommitted();
    if (newest == nullptr) return false;
    try {
        return AsWritten(rom, journal.ReadPayload(*newest));
    } catch (const Error&) {
        return false;
    }
}

void JournaledWrite(const fs::path& path, std::uint64_t position, std::span<const std::uint8_t> data,
                    const JournalOptions& options) {
    LockedRom rom(path, true);
    if (!rom.open()) rom.FailOpen();
    JournaledWrite(rom.rom(), position, data, options);
}

void JournaledWrite(const fs::path& path, std::span<const JournalRange> ranges, const JournalOptions& options) {
    LockedRom rom(path, true);
    if (!rom.open()) rom.FailOpen();
    JournaledWrite(rom.rom(), ranges, options);
}

bool JournalExists(const fs::path& rom, const JournalOptions& options) {
    const auto id = IdentityOf(rom);
    struct stat st {};
    return id && ::stat(JournalPath(*id, options).c_str(), &st) == 0;
}

JournalAction RecoverIfInterrupted(const fs::path& path, const JournalOptions& options) {
    // The common case, no journal at all, costs no open and no lock.
    if (!JournalExists(path, options)) return {};
    LockedRom rom(path, false);
    if (!rom.open()) return {};
    return RecoverIfInterrupted(rom.rom(), options);
}

JournalAction InspectInterrupted(const fs::path& path, const JournalOptions& options) {
    if (!JournalExists(path, options)) return {};
    LockedRom rom(path, false);
    if (!rom.open()) return {};
    return InspectInterrupted(rom.rom(), options);
}

JournalAction UndoNewest(const fs::path& path, const JournalOptions& options) {
    LockedRom rom(path, true);
    if (!rom.open()) rom.FailOpen();
    return UndoNewest(rom.rom(), options);
}

bool CanUndo(const fs::path& path, const JournalOptions& options) {
    LockedRom rom(path, false);
    if (!rom.open()) return false;
    return CanUndo(rom.rom(), options);
}

}  // namespace korvane
