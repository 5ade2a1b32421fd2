// What writing an output file does to the file that is there already: the
// permissions that a shell redirection respects, the owner and mode of a
// replaced file, links, and the open ROM file, which no command may replace.
// Cases that depend on permissions run in a child process without the
// superuser's privileges.
#include <gtest/gtest.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

#include "app/commands.h"
#include "app/files.h"
#include "support/child_check.h"
#include "support/error_of.h"
#include "support/scripted_ui.h"
#include "support/temp_dir.h"
#include "text/error.h"
#include "image/bmp.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;
using testing::AsBytes;
using testing::Bytes;
using testing::ErrorOf;
using testing::ScriptedUi;
using testing::TempDir;

constexpr uid_t kNobody = 65534;

// Hands a file or folder to the user that Unprivileged runs as.
void Own(const fs::path& path) {
    if (::geteuid() == 0) {
        ASSERT_EQ(::lchown(path.c_str(), kNobody, kNobody), 0) << path;
    }
}

// Runs check in a child process as an ordinary user (nobody when the tests
// run as the superuser). Its result is "" or what went wrong.
std::string Unprivileged(const std::function<std::string()>& check) {
    return testing::InChild(
        [] {
            if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0))
                return std::string("cannot drop the privileges");
            return std::string();
        },
        check);
}

struct stat StatOf(const fs::path& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st;
}

std::size_t FilesIn(const fs::path& dir) {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), {}));
}

const Bytes kNew = AsBytes("new bytes");

TEST(OutputFiles, ATargetThatMayNotBeWrittenIsRefusedAndKept) {
    // In a folder that takes new files, so replacing it would have worked.
    TempDir dir;
    Own(dir.path());
    const struct {
        const char* name;
        mode_t mode;
        bool owned;  // by the user who writes
    } cases[] = {
        {"read-only.bin", 0444, true},
        {"someone-elses.bin", 0644, false},
    };
    for (const auto& c : cases) {
        const fs::path target = dir / c.name;
        testing::WriteBytes(target, AsBytes("old"));
        ::chmod(target.c_str(), c.mode);
        if (c.owned) Own(target);
        if (!c.owned && ::geteuid() != 0) continue;  // needs a file of another user
        EXPECT_EQ(Unprivileged([&] {
                      const std::string message = ErrorOf([&] { WriteFileWhole(target, {kNew}); });
                      const std::string expected = "Cannot create file \"" + target.string() + "\". Permission denied";
                      return message == expected ? "" : message;
                  }),
                  "")
            << c.name;
        EXPECT_EQ(testing::ReadBytes(target), AsBytes("old")) << c.name;
        EXPECT_EQ(StatOf(target).st_mode & 07777, c.mode) << c.name;
    }
    EXPECT_EQ(FilesIn(dir.path()), 2u);  // no temporary file left behind
}

TEST(OutputFiles, TheSuperuserToldNotToWriteAFileDoesNotEither) {
    // Without any write permission a file counts as read-only for everyone,
    // as the ROM file does.
    TempDir dir;
    const fs::path target = dir / "read-only.bin";
    testing::WriteBytes(target, AsBytes("old"));
    ::chmod(target.c_str(), 0444);
    EXPECT_EQ(ErrorOf([&] { WriteFileWhole(target, {kNew}); }),
              "Cannot create file \"" + target.string() + "\". Permission denied");
    EXPECT_EQ(testing::ReadBytes(target), AsBytes("old"));
}

TEST(OutputFiles, ATargetWhoseFolderTakesNoNewFileIsWrittenInPlace) {
    TempDir dir;
    const fs::path folder = dir / "closed";
    fs::create_directory(folder);
    const fs::path target = folder / "out.bin";
    testing::WriteBytes(target, AsBytes("an older, longer content"));
    Own(dir.path());
    Own(folder);
    Own(target);
    ::chmod(folder.c_str(), 0555);
    const ino_t inode = StatOf(target).st_ino;
    EXPECT_EQ(Unprivileged([&] {
                  WriteFileWhole(target, {AsBytes("new "), AsBytes("bytes")});
                  return "";
              }),
              "");
    EXPECT_EQ(testing::ReadBytes(target), kNew);
    EXPECT_EQ(StatOf(target).st_ino, inode);
    EXPECT_EQ(FilesIn(folder), 1u);
}

TEST(OutputFiles, AReplacedTargetKeepsItsOwnerAndMode) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs files of another owner";
    TempDir dir;
    Own(dir.path());
    const struct {
        const char* name;
        uid_t uid;
        gid_t gid;
        mode_t mode;
        bool asRunner;
    } cases[] = {
        // The superuser gives the new file any owner.
        {"others.bin", kNobody, kNobody, 0640, false},
        {"setgid.bin", kNobody, 0, 02750, false},
        // An ordinary user cannot give a new file the group root: the old
        // file is written in place and keeps it.
        {"group-root.bin", kNobody, 0, 0664, true},
    };
    for (const auto& c : cases) {
        const fs::path target = dir / c.name;
        testing::WriteBytes(target, AsBytes("old"));
        ASSERT_EQ(::chown(target.c_str(), c.uid, c.gid), 0);
        ::chmod(target.c_str(), c.mode);
        if (c.asRunner)
            EXPECT_EQ(Unprivileged([&] {
                          WriteFileWhole(target, {kNew});
                          return "";
                      }),
                      "");
        else
            WriteFileWhole(target, {kNew});
        const struct stat st = StatOf(target);
        EXPECT_EQ(testing::ReadBytes(target), kNew) << c.name;
        EXPECT_EQ(st.st_uid, c.uid) << c.name;
        EXPECT_EQ(st.st_gid, c.gid) << c.name;
        EXPECT_EQ(st.st_mode & 07777, c.mode) << c.name;
    }
    EXPECT_EQ(FilesIn(dir.path()), std::size(cases));
}

// A new file gets the mode the umask gives, as from a shell redirection,
// through both writers, and its chunks or pieces in order.
TEST(OutputFiles, ANewFileTakesTheModeOfTheUmask) {
    TempDir dir;
    Bytes big(3 << 20);
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 7 + (i >> 11));
    constexpr std::size_t kPieceRoom = 200000;
    for (const mode_t mask : {mode_t{022}, mode_t{027}, mode_t{077}}) {
        const mode_t before = ::umask(mask);
        const fs::path whole = dir / ("whole-" + std::to_string(mask));
        WriteFileWhole(whole, {AsBytes("ab"), {}, AsBytes("cde")});
        const fs::path streamed = dir / ("streamed-" + std::to_string(mask));
        {
            // Pieces of a buffer but its first bytes, of every size up to
            // the buffer's, more of them than there are buffers.
            WholeFileWriter writer(streamed, kPieceRoom);
            ASSERT_TRUE(writer.Started());
            for (std::size_t at = 0, n = 1; at < big.size(); at += n, n = n * 3 % (kPieceRoom - 7) + 1) {
                n = std::min(n, big.size() - at);
                const std::span<std::uint8_t> room = writer.Room();
                ASSERT_EQ(room.size(), kPieceRoom);
                std::copy_n(big.begin() + static_cast<std::ptrdiff_t>(at), n, room.begin() + 7);
                writer.Write(room.subspan(7, n));
            }
            writer.Commit();
        }
        ::umask(before);
        EXPECT_EQ(testing::ReadBytes(whole), AsBytes("abcde"));
        EXPECT_EQ(testing::ReadBytes(streamed), big);
        EXPECT_EQ(StatOf(whole).st_mode & 07777, 0666 & ~mask) << mask;
        EXPECT_EQ(StatOf(streamed).st_mode & 07777, 0666 & ~mask) << mask;
    }
    EXPECT_EQ(FilesIn(dir.path()), 6u);
}

TEST(OutputFiles, ADanglingLinkGetsItsTargetCreated) {
    TempDir dir;
    fs::create_directory(dir / "sub");
    const struct {
        std::vector<std::pair<const char*, const char*>> links;  // name, what it points to
        const char* created;
    } cases[] = {
        {{{"a.bin", "made-a.bin"}}, "made-a.bin"},
        {{{"b.bin", "sub/made-b.bin"}}, "sub/made-b.bin"},
        {{{"c.bin", "c2.bin"}, {"c2.bin", "sub/made-c.bin"}}, "sub/made-c.bin"},
    };
    for (const auto& c : cases) {
        for (const auto& [name, to] : c.links) fs::create_symlink(to, dir / name);
        const fs::path link = dir / c.links.front().first;
        WriteFileWhole(link, {kNew});
        EXPECT_TRUE(fs::is_symlink(link)) << link;
        EXPECT_EQ(testing::ReadBytes(dir / c.created), kNew) << link;
        EXPECT_EQ(fs::read_symlink(link), c.links.front().second);
    }
    fs::create_symlink("loop.bin", dir / "loop.bin");
    EXPECT_EQ(ErrorOf([&] { WriteFileWhole(dir / "loop.bin", {kNew}); }).rfind("Cannot create file \"", 0), 0u);
}

TEST(OutputFiles, NoCommandReplacesTheOpenRomFile) {
    // A stream of 8 bytes: 8 pixels of one 8 x 1 tile at 8 bits per pixel.
    const Bytes rom = testing::HexBytes("10 08 00 00 00 00 01 02 03 04 05 06 07");
    const struct {
        const char* command;
        const char* target;  // how the output names the ROM
    } cases[] = {
        {"unpack", "rom.gba"}, {"unpack", "link.gba"}, {"unpack", "hard.gba"},
        {"pack", "link.gba"},  {"export", "hard.gba"}, {"export", "rom.gba"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        testing::WriteBytes(dir / "rom.gba", rom);
        fs::create_symlink("rom.gba", dir / "link.gba");
        fs::create_hard_link(dir / "rom.gba", dir / "hard.gba");
        Workspace workspace;
        workspace.RomFileName = dir / "rom.gba";
        ScriptedUi ui;
        LoadRom(workspace, ui);
        Settings settings;
        settings.GoOff = "0";
        settings.EditLZ = "C";
        settings.TileW = 8;
        settings.TileH = settings.ColNum = settings.RowNum = 1;
        workspace.RomPalette.Count = 256;
        workspace.RomPalette.Colors.assign(256, 0);
        const fs::path target = dir / c.target;
        ui.Answer(FileDialog::SaveData, target);
        ui.Answer(FileDialog::SaveBMP, target);
        const std::string message = ErrorOf([&] {
            if (std::string(c.command) == "unpack") UnpackCommand(workspace, settings, ui);
            if (std::string(c.command) == "pack") PackCommand(workspace, settings, ui);
            if (std::string(c.command) == "export") ExportImageCommand(workspace, settings, ui);
        });
        EXPECT_EQ(message, "Cannot create file \"" + target.string() + "\". It is the open file \"" +
                               (dir / "rom.gba").string() + "\"")
            << c.command << " " << c.target;
        EXPECT_EQ(testing::ReadBytes(dir / "rom.gba"), rom) << c.command << " " << c.target;
        EXPECT_EQ(FilesIn(dir.path()), 3u);
    }
}

}  // namespace
}  // namespace korvane
