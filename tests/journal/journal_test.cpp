// The undo journal in one process: undo walks back through the imports,
// bytes and size; it never applies to a file that is not the one written, or
// no longer as written; the budget forgets the oldest; a torn or damaged
// tail is never taken for a record.
#include "journal/journal.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <tuple>
#include <string>
#include <vector>

#include "support/error_of.h"
#include "support/temp_dir.h"
#include "text/error.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::ErrorOf;

Bytes Pattern(std::size_t size, std::uint8_t seed) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(seed + i * 7);
    return bytes;
}

// What a write of data at position does to the file's bytes.
Bytes Written(Bytes rom, std::uint64_t position, const Bytes& data) {
    if (rom.size() < position + data.size()) rom.resize(position + data.size(), 0);
    std::copy(data.begin(), data.end(), rom.begin() + static_cast<std::ptrdiff_t>(position));
    return rom;
}

// The journal's hash, as its format defines it, to forge a head.
std::uint64_t FormatHash(const std::uint8_t* p, std::size_t n) {
    auto rotl = [](std::uint64_t x, int r) { return (x << r) | (x >> (64 - r)); };
    constexpr std::uint64_t k1 = 0x9E3779B185EBCA87ull, k2 = 0xC2B2AE3D27D4EB4Full;
    std::uint64_t h = 0x27D4EB2F165667C5ull ^ (n * k1);
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t w = 0;
        for (int b = 7; b >= 0; --b) w = w << 8 | p[i + static_cast<std::size_t>(b)];
        h ^= rotl(w * k2, 31) * k1;
        h = rotl(h, 27) * k1 + 0x85EBCA77C2B2AE63ull;
    }
    for (; i < n; ++i) h = rotl(h ^ (p[i] * k1), 11) * k2;
    h ^= h >> 33;
    h *= k2;
    h ^= h >> 29;
    h *= 0x165667B19E3779F9ull;
    return h ^ (h >> 32);
}

class JournalTest : public ::testing::Test {
protected:
    JournalTest() {
        options_.directory = dir_ / "state" / "journal";
        rom_ = dir_ / "rom.gba";
    }
    // Writes through the journal and returns the file's bytes after it.
    Bytes Write(std::uint64_t position, const Bytes& data) {
        JournaledWrite(rom_, position, data, options_);
        return testing::ReadBytes(rom_);
    }
    std::string UndoMessage() {
        return ErrorOf([&] { UndoNewest(rom_, options_); });
    }
    std::uintmax_t JournalSize() {
        std::uintmax_t total = 0;
        for (const auto& entry : fs::directory_iterator(options_.directory)) total += entry.file_size();
        return total;
    }

    testing::TempDir dir_;
    JournalOptions options_;
    fs::path rom_;
};

TEST_F(JournalTest, UndoWalksBackThroughEveryImportBytesAndSize) {
    const Bytes start = Pattern(0x100, 1);
    testing::WriteBytes(rom_, start);
    const struct {
        std::uint64_t position;
        std::size_t length;
    } writes[] = {
        {0x10, 0x20},    // inside the file
        {0xF0, 0x30},    // across the end: the file grows
        {0x18, 0x08},    // over the first one
        {0x200, 0x10},   // past the end, leaving a gap of zeros
        {0x0, 0x210},    // over everything
    };
    std::vector<Bytes> states{start};
    std::uint8_t seed = 0x40;
    for (const auto& w : writes) {
        const Bytes data = Pattern(w.length, seed += 0x11);
        ASSERT_EQ(Write(w.position, data), Written(states.back(), w.position, data));
        states.push_back(testing::ReadBytes(rom_));
        EXPECT_TRUE(CanUndo(rom_, options_));
    }
    for (std::size_t k = states.size() - 1; k > 0; --k) {
        const JournalAction action = UndoNewest(rom_, options_);
        EXPECT_EQ(action.kind, JournalAction::Kind::Undone);
        EXPECT_EQ(action.position, writes[k - 1].position);
        EXPECT_EQ(action.size, states[k - 1].size());
        ASSERT_EQ(testing::ReadBytes(rom_), states[k - 1]) << "undo of write " << k;
    }
    EXPECT_FALSE(CanUndo(rom_, options_));
    EXPECT_EQ(UndoMessage(), "Nothing to undo: the journal keeps no import into \"" + rom_.string() + "\"");
    EXPECT_EQ(testing::ReadBytes(rom_), start);
}

TEST_F(JournalTest, AWriteOfSeveralRangesIsOneRecordForUndo) {
    const Bytes start = Pattern(0x100, 2);
    testing::WriteBytes(rom_, start);
    const Bytes older = Write(0x40, Pattern(0x10, 0x90));
    const Bytes a = Pattern(0x20, 0x31), b = Pattern(4, 0x77), c = Pattern(0x30, 0x12);
    // Given out of order: one inside, one over the older import, one growing the file.
    const JournalRange ranges[] = {{0xF0, c}, {0x08, a}, {0x44, b}};
    JournaledWrite(rom_, ranges, options_);
    EXPECT_EQ(testing::ReadBytes(rom_), Written(Written(Written(older, 0x08, a), 0x44, b), 0xF0, c));
    const JournalAction action = UndoNewest(rom_, options_);
    EXPECT_EQ(action.position, 0x08u);
    EXPECT_EQ(testing::ReadBytes(rom_), older);
    UndoNewest(rom_, options_);
    EXPECT_EQ(testing::ReadBytes(rom_), start);

    // Overlapping ranges are refused before anything is written.
    const JournalRange overlapping[] = {{0x10, a}, {0x20, b}};
    EXPECT_NE(ErrorOf([&] { JournaledWrite(rom_, overlapping, options_); }).find("overlap at 0x20"),
              std::string::npos);
    EXPECT_EQ(testing::ReadBytes(rom_), start);
    EXPECT_FALSE(CanUndo(rom_, options_));
}

TEST_F(JournalTest, AnImportAfterAnUndoIsUndoneFirstThenTheOlderOnes) {
    const Bytes start = Pattern(0x40, 3);
    testing::WriteBytes(rom_, start);
    const Bytes first = Write(0x4, Pattern(8, 0x50));
    Write(0x20, Pattern(0x30, 0x60));
    UndoNewest(rom_, options_);
    ASSERT_EQ(testing::ReadBytes(rom_), first);
    Write(0x8, Pattern(4, 0x70));
    UndoNewest(rom_, options_);
    EXPECT_EQ(testing::ReadBytes(rom_), first);
    UndoNewest(rom_, options_);
    EXPECT_EQ(testing::ReadBytes(rom_), start);
    EXPECT_FALSE(CanUndo(rom_, options_));
}

TEST_F(JournalTest, TheJournalFollowsTheFileNotItsNameNorACopy) {
    const Bytes start = Pattern(0x40, 5);
    testing::WriteBytes(rom_, start);
    const Bytes after = Write(0x10, Pattern(0x10, 0x90));

    const fs::path copy = dir_ / "copy.gba";
    fs::copy_file(rom_, copy);
    EXPECT_FALSE(CanUndo(copy, options_));
    EXPECT_NE(ErrorOf([&] { UndoNewest(copy, options_); }).find("Nothing to undo"), std::string::npos);
    EXPECT_EQ(testing::ReadBytes(copy), after);

    const fs::path moved = dir_ / "moved.gba";
    fs::rename(rom_, moved);
    EXPECT_TRUE(CanUndo(moved, options_));
    UndoNewest(moved, options_);
    EXPECT_EQ(testing::ReadBytes(moved), start);
}

TEST_F(JournalTest, AFileChangedSinceItsImportIsNotUndone) {
    const struct {
        const char* change;
        std::function<void(Bytes&)> apply;
    } cases[] = {
        {"a byte of the import changed", [](Bytes& b) { b[0x12] ^= 1; }},
        {"the file grew", [](Bytes& b) { b.push_back(0); }},
        {"the file shrank", [](Bytes& b) { b.pop_back(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.change);
        fs::remove_all(options_.directory);
        testing::WriteBytes(rom_, Pattern(0x40, 7));
        Bytes changed = Write(0x10, Pattern(0x10, 0xA0));
        c.apply(changed);
        // In place, as an editor saving over the file would.
        testing::WriteBytes(rom_, changed);
        EXPECT_FALSE(CanUndo(rom_, options_));
        EXPECT_EQ(UndoMessage(), "The file \"" + rom_.string() +
                                     "\" has changed since its import at 0x10, so that import cannot be undone");
        EXPECT_EQ(testing::ReadBytes(rom_), changed);
    }
}

TEST_F(JournalTest, TheBudgetForgetsTheOldestImportsAndKeepsTheNewest) {
    // Each record costs two 64-byte heads plus its old and new bytes.
    const std::size_t length = 0x100;
    const std::uint64_t record = 2 * 64 + 2 * length;
    options_.budget = 64 + 2 * record;
    const Bytes start = Pattern(0x1000, 9);
    testing::WriteBytes(rom_, start);
    std::vector<Bytes> states{start};
    for (int i = 0; i < 5; ++i) {
        states.push_back(Write(0x100 * static_cast<unsigned>(i), Pattern(length, static_cast<std::uint8_t>(0x30 * i))));
        EXPECT_LE(JournalSize(), options_.budget);
    }
    for (std::size_t k = 5; k > 3; --k) {
        UndoNewest(rom_, options_);
        EXPECT_EQ(testing::ReadBytes(rom_), states[k - 1]);
    }
    EXPECT_NE(UndoMessage().find("Nothing to undo"), std::string::npos);
    EXPECT_EQ(testing::ReadBytes(rom_), states[3]);

    // One import larger than the whole budget is kept all the same.
    options_.budget = 100;
    Write(0x0, Pattern(0x800, 0x11));
    UndoNewest(rom_, options_);
    EXPECT_EQ(testing::ReadBytes(rom_), states[3]);
}

// The journal after one committed import, then the bytes a second import
// appends: its Begin record and its Commit mark.
class TornTailTest : public JournalTest {
protected:
    void SetUp() override {
        testing::WriteBytes(rom_, before_);
        first_ = Write(0x8, Pattern(0x10, 0x21));
        journal_ = JournalFile();
        committed_ = testing::ReadBytes(journal_);
        second_ = Write(0x30, Pattern(0x20, 0x43));  // grows the file
        full_ = testing::ReadBytes(journal_);
    }
    fs::path JournalFile() {
        for (const auto& entry : fs::directory_iterator(options_.directory)) return entry.path();
        return {};
    }

    const Bytes before_ = Pattern(0x40, 0x11);
    Bytes first_, second_, committed_, full_;
    fs::path journal_;
};

TEST_F(TornTailTest, EveryCutOfTheLastRecordIsEitherIgnoredOrRolledBack) {
    const std::size_t beginEnd = full_.size() - 64;  // the Commit mark is the last 64 bytes
    for (std::size_t cut = committed_.size(); cut < full_.size(); ++cut) {
        SCOPED_TRACE("journal cut at " + std::to_string(cut));
        testing::WriteBytes(journal_, Bytes(full_.begin(), full_.begin() + static_cast<std::ptrdiff_t>(cut)));
        // A torn Begin means the file was never touched; a whole one without
        // its Commit may have been followed by the whole write.
        const bool whole = cut >= beginEnd;
        testing::WriteBytes(rom_, whole ? second_ : first_);
        const JournalAction action = RecoverIfInterrupted(rom_, options_);
        EXPECT_EQ(action.kind, whole ? JournalAction::Kind::RolledBack : JournalAction::Kind::None);
        EXPECT_EQ(testing::ReadBytes(rom_), first_);
        // The older import is still the one undo finds, and a new write appends cleanly.
        Write(0x0, Pattern(4, 0x99));
        UndoNewest(rom_, options_);
        EXPECT_EQ(testing::ReadBytes(rom_), first_);
        UndoNewest(rom_, options_);
        EXPECT_EQ(testing::ReadBytes(rom_), before_);
    }
}

TEST_F(TornTailTest, ADamagedByteInTheLastRecordMakesItTorn) {
    for (const std::size_t at : {committed_.size() + 3, committed_.size() + 64 + 5, full_.size() - 64 - 1}) {
        SCOPED_TRACE("damage at " + std::to_string(at));
        Bytes damaged(full_.begin(), full_.end() - 64);  // no Commit
        damaged[at] ^= 0x40;
        testing::WriteBytes(journal_, damaged);
        testing::WriteBytes(rom_, first_);
        EXPECT_EQ(RecoverIfInterrupted(rom_, options_).kind, JournalAction::Kind::None);
        EXPECT_EQ(testing::ReadBytes(rom_), first_);
        UndoNewest(rom_, options_);
        EXPECT_EQ(testing::ReadBytes(rom_), before_);
    }
}

TEST_F(TornTailTest, AnInterruptedWriteWhoseFileNoLongerFitsIsLeftAloneAndSoIsItsRecord) {
    // The second write grew the file from 0x40 to 0x50 bytes, writing 0x30 to 0x50.
    auto with = [](Bytes b, std::size_t at, std::uint8_t value) {
        b[at] = value;
        return b;
    };
    Bytes appended = second_;
    appended.push_back(0);
    Bytes rewritten = Pattern(0x1000, 0x77);  // another program's file on the same inode
    const struct {
        const char* state;
        Bytes rom;
    } cases[] = {
        {"a byte neither old nor new", with(second_, 0x31, second_[0x31] ^ 0xFF)},
        {"a byte past the old end neither zero nor new", with(second_, 0x45, second_[0x45] ^ 0x01)},
        {"longer than the write left it", appended},
        {"shorter than before the write", Bytes(first_.begin(), first_.end() - 1)},
        {"rewritten in place, larger", rewritten},
        {"rewritten in place, the same size", Pattern(0x50, 0x99)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        testing::WriteBytes(journal_, Bytes(full_.begin(), full_.end() - 64));
        testing::WriteBytes(rom_, c.rom);
        const Bytes journal = testing::ReadBytes(journal_);
        EXPECT_EQ(InspectInterrupted(rom_, options_).kind, JournalAction::Kind::Kept);
        const JournalAction kept = RecoverIfInterrupted(rom_, options_);
        EXPECT_EQ(kept.kind, JournalAction::Kind::Kept);
        EXPECT_EQ(kept.journal, journal_);
        EXPECT_EQ(testing::ReadBytes(rom_), c.rom);
        EXPECT_EQ(testing::ReadBytes(journal_), journal);
        // Nor does any writer go past it.
        const std::string message = ErrorOf([&] { Write(0x0, Pattern(4, 1)); });
        EXPECT_NE(message.find("was changed by another program since; the journal's record for it is kept at \"" +
                               journal_.string() + "\" and nothing was changed"),
                  std::string::npos)
            << message;
        EXPECT_NE(UndoMessage().find("is kept at"), std::string::npos);
        EXPECT_EQ(testing::ReadBytes(rom_), c.rom);
        EXPECT_EQ(testing::ReadBytes(journal_), journal);
    }
}

TEST_F(TornTailTest, AReaderOnlyLooksAndTheNextWriterTakesItBack) {
    testing::WriteBytes(journal_, Bytes(full_.begin(), full_.end() - 64));
    testing::WriteBytes(rom_, second_);
    const Bytes journal = testing::ReadBytes(journal_);
    const JournalAction seen = InspectInterrupted(rom_, options_);
    EXPECT_EQ(seen.kind, JournalAction::Kind::Pending);
    EXPECT_EQ(seen.position, 0x30u);
    EXPECT_EQ(testing::ReadBytes(rom_), second_);
    EXPECT_EQ(testing::ReadBytes(journal_), journal);
    // The write that follows rolls it back first, then writes.
    EXPECT_EQ(Write(0x0, Pattern(4, 5)), Written(first_, 0x0, Pattern(4, 5)));
}

TEST_F(JournalTest, AWritePastTheEndIsNeverRolledBackOverBytesThatAnotherProgramAppended) {
    const Bytes start = Pattern(0x40, 9);
    testing::WriteBytes(rom_, start);
    Write(0x100, Pattern(0x20, 0x30));  // leaves a gap of zeros from 0x40 to 0x100
    fs::path journal;
    for (const auto& entry : fs::directory_iterator(options_.directory)) journal = entry.path();
    fs::resize_file(journal, fs::file_size(journal) - 64);  // killed before its Commit
    // The write had not reached the file yet; another program appends to it.
    Bytes grown = start;
    grown.resize(0x90, 0x5A);
    testing::WriteBytes(rom_, grown);
    EXPECT_EQ(RecoverIfInterrupted(rom_, options_).kind, JournalAction::Kind::Kept);
    EXPECT_EQ(testing::ReadBytes(rom_), grown);
    // Zeros where the gap was and part of the new bytes are the write's own.
    Bytes torn = start;
    torn.resize(0x110, 0);
    std::fill(torn.begin() + 0x100, torn.end(), 0);
    const Bytes data = Pattern(0x20, 0x30);
    std::copy(data.begin(), data.begin() + 8, torn.begin() + 0x100);
    testing::WriteBytes(rom_, torn);
    EXPECT_EQ(RecoverIfInterrupted(rom_, options_).kind, JournalAction::Kind::RolledBack);
    EXPECT_EQ(testing::ReadBytes(rom_), start);
}

TEST_F(JournalTest, AJournalThatOthersCouldHaveWrittenIsNeverUsed) {
    testing::WriteBytes(rom_, Pattern(0x40, 1));
    Write(0x0, Pattern(8, 2));
    fs::path journal;
    for (const auto& entry : fs::directory_iterator(options_.directory)) journal = entry.path();
    const Bytes rom = testing::ReadBytes(rom_);
    for (const auto& [path, mode, what] : {std::tuple{options_.directory, fs::perms(0777), "folder"},
                                           std::tuple{options_.directory, fs::perms(0720), "folder"},
                                           std::tuple{journal, fs::perms(0666), "file"}}) {
        SCOPED_TRACE(std::string(what) + " " + std::to_string(static_cast<int>(mode)));
        const fs::perms before = fs::status(path).permissions();
        fs::permissions(path, mode);
        const std::string message = UndoMessage();
        EXPECT_NE(message.find("may be written by other users, so Korvane does not trust it"), std::string::npos)
            << message;
        EXPECT_NE(message.find(path.string()), std::string::npos);
        EXPECT_NE(ErrorOf([&] { Write(0x8, Pattern(4, 3)); }).find("does not trust it"), std::string::npos);
        EXPECT_EQ(testing::ReadBytes(rom_), rom);
        fs::permissions(path, before);
    }
    UndoNewest(rom_, options_);
}

TEST_F(JournalTest, AHeadClaimingAHugePayloadOverASparseFileCostsNothing) {
    testing::WriteBytes(rom_, Pattern(0x40, 1));
    const Bytes rom = testing::ReadBytes(rom_);
    Write(0x0, Pattern(8, 2));
    fs::path journal;
    for (const auto& entry : fs::directory_iterator(options_.directory)) journal = entry.path();
    // The Begin head of the only record, made to claim 4 GiB of new bytes
    // with its hash mended, and the file made that long by a hole.
    Bytes bytes = testing::ReadBytes(journal);
    bytes.resize(64 + 64);
    const std::uint64_t claim = std::uint64_t{1} << 32;
    for (int i = 0; i < 8; ++i) bytes[64 + 40 + i] = static_cast<std::uint8_t>(claim >> (8 * i));
    const std::uint64_t hash = FormatHash(bytes.data() + 64, 56);
    for (int i = 0; i < 8; ++i) bytes[64 + 56 + i] = static_cast<std::uint8_t>(hash >> (8 * i));
    testing::WriteBytes(journal, bytes);
    fs::resize_file(journal, 64 + 64 + claim + 8);
    const auto journalNow = [&] { return fs::file_size(journal); };
    // The head is whole, the payload a hole: no record, and nothing read.
    EXPECT_EQ(InspectInterrupted(rom_, options_).kind, JournalAction::Kind::None);
    EXPECT_EQ(RecoverIfInterrupted(rom_, options_).kind, JournalAction::Kind::None);
    EXPECT_EQ(testing::ReadBytes(rom_), Written(rom, 0x0, Pattern(8, 2)));
    EXPECT_GT(journalNow(), claim);
}

TEST_F(JournalTest, AJournalOfAnotherFileIsNeverRead) {
    testing::WriteBytes(rom_, Pattern(0x40, 1));
    Write(0x0, Pattern(8, 2));
    fs::path journal;
    for (const auto& entry : fs::directory_iterator(options_.directory)) journal = entry.path();
    // What the journal of the file that had this inode before would hold:
    // its header names another inode.
    Bytes bytes = testing::ReadBytes(journal);
    bytes[24] ^= 1;
    testing::WriteBytes(journal, bytes);
    EXPECT_FALSE(CanUndo(rom_, options_));
    EXPECT_NE(UndoMessage().find("Nothing to undo"), std::string::npos);
    // The next write replaces it with a journal of its own.
    const Bytes before = testing::ReadBytes(rom_);
    Write(0x4, Pattern(8, 3));
    UndoNewest(rom_, options_);
    EXPECT_EQ(testing::ReadBytes(rom_), before);
}

TEST(JournalOptionsTest, TheFolderFollowsTheStateHome) {
    const char* saved = std::getenv("XDG_STATE_HOME");
    const std::string previous = saved ? saved : "";
    ::setenv("XDG_STATE_HOME", "/somewhere/state", 1);
    EXPECT_EQ(DefaultJournalOptions().directory, fs::path("/somewhere/state/korvane/journal"));
    ::setenv("XDG_STATE_HOME", "relative", 1);  // not absolute: ignored, as the rules of the variable say
    EXPECT_EQ(DefaultJournalOptions().directory.filename(), "journal");
    EXPECT_NE(DefaultJournalOptions().directory, fs::path("relative/korvane/journal"));
    EXPECT_EQ(DefaultJournalOptions().budget, 32u << 20);
    if (saved) ::setenv("XDG_STATE_HOME", previous.c_str(), 1); else ::unsetenv("XDG_STATE_HOME");
}

}  // namespace
}  // namespace korvane

namespace korvane {
namespace {

// The journals stay where earlier versions kept them, whatever the shape of
// HOME or XDG_STATE_HOME: a journal looked for elsewhere is an undo lost.
TEST(JournalPlace, TheDirectoryIsTheStateFolderJoinedAsPathsJoin) {
    const auto saved = [](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    };
    const auto restore = [](const char* name, const std::optional<std::string>& value) {
        if (value) ::setenv(name, value->c_str(), 1); else ::unsetenv(name);
    };
    const auto xdg = saved("XDG_STATE_HOME"), home = saved("HOME");
    const struct {
        const char* xdg;
        const char* home;
        std::filesystem::path expected;
    } cases[] = {
        {"/state", "/h", std::filesystem::path("/state") / "korvane" / "journal"},
        {"/state/", "/h", std::filesystem::path("/state/") / "korvane" / "journal"},
        {"/s/.", "/h", std::filesystem::path("/s/.") / "korvane" / "journal"},
        {"relative", "/home/u", std::filesystem::path("/home/u") / ".local" / "state" / "korvane" / "journal"},
        {nullptr, "/home/u/", std::filesystem::path("/home/u/") / ".local" / "state" / "korvane" / "journal"},
        {nullptr, "/", std::filesystem::path("/") / ".local" / "state" / "korvane" / "journal"},
    };
    for (const auto& c : cases) {
        if (c.xdg) ::setenv("XDG_STATE_HOME", c.xdg, 1); else ::unsetenv("XDG_STATE_HOME");
        ::setenv("HOME", c.home, 1);
        EXPECT_EQ(DefaultJournalOptions().directory.native(), c.expected.native()) << c.home;
    }
    restore("XDG_STATE_HOME", xdg);
    restore("HOME", home);
}

}  // namespace
}  // namespace korvane
