// Opening and reading the ROM file again: what the workspace holds after a
// success and after each kind of failure.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app/commands.h"
#include "app/files.h"
#include "support/error_of.h"
#include "support/scripted_ui.h"
#include "support/temp_dir.h"
#include "text/error.h"

namespace korvane {
namespace {

using testing::AsBytes;
using testing::Bytes;
using testing::ScriptedUi;
using testing::TempDir;

// Drives OpenRomCommand and LoadRom against real files in temporary folders, then looks at the
// Workspace fields and at the menus the ScriptedUi recorded. The open command takes its path from
// the answer queued in the scripted UI; the LoadRom tests skip the dialog and set RomFileName
// themselves. LoadError turns a throw into its text, so that one workspace can be checked both for
// the message and for what survived. WriteFileWhole is tested apart from any workspace, by its
// output and its error texts.
std::string LoadError(Workspace& workspace, ScriptedUi& ui) {
    return testing::ErrorOf([&] { LoadRom(workspace, ui); });
}

TEST(OpenRom, ReadsTheWholeFileAndEnablesTheMenus) {
    TempDir dir;
    testing::WriteBytes(dir / "a.gba", AsBytes("bananabanana"));
    Workspace workspace;
    // A stale offset, planted so that the zero expected below can only come from the open.
    workspace.ImageOffset = 77;
    ScriptedUi ui;
    ui.Answer(FileDialog::OpenRom, dir / "a.gba");
    OpenRomCommand(workspace, ui);
    EXPECT_EQ(workspace.RomData, AsBytes("bananabanana"));
    EXPECT_EQ(workspace.RomSize, 12);
    EXPECT_EQ(workspace.ImageOffset, 0);
    EXPECT_EQ(ui.enabled, (std::vector{MenuItem::MImage, MenuItem::MOpenPLT}));
}

// Zero length is a valid image, not a failure: the menu comes on although RomData is empty, so
// what runs from it must cope with no bytes at all.
TEST(OpenRom, AnEmptyFileOpens) {
    TempDir dir;
    testing::WriteBytes(dir / "empty.bin", {});
    Workspace workspace;
    ScriptedUi ui;
    ui.Answer(FileDialog::OpenRom, dir / "empty.bin");
    OpenRomCommand(workspace, ui);
    EXPECT_EQ(workspace.RomSize, 0);
    EXPECT_TRUE(workspace.RomData.empty());
    EXPECT_TRUE(ui.WasEnabled(MenuItem::MOpenPLT));
}

TEST(OpenRom, CancellingChangesNothing) {
    Workspace workspace;
    workspace.RomFileName = "/somewhere/old.gba";
    workspace.RomData = AsBytes("old");
    ScriptedUi ui;
    // nullopt is the dialog closed without a choice; the command then has to end before it stores
    // a name or reads a file.
    ui.Answer(FileDialog::OpenRom, std::nullopt);
    OpenRomCommand(workspace, ui);
    EXPECT_EQ(workspace.RomFileName, "/somewhere/old.gba");
    EXPECT_EQ(workspace.RomData, AsBytes("old"));
    EXPECT_TRUE(ui.enabled.empty());
}

// The new path is stored before the read succeeds, so after the throw RomFileName names
// missing.gba while RomData still holds the four bytes of a.gba. After a failed open the two must
// not be taken for a pair.
TEST(OpenRom, AFailedOpenKeepsTheOldImageButNamesTheNewFile) {
    TempDir dir;
    testing::WriteBytes(dir / "a.gba", AsBytes("AAAA"));
    Workspace workspace;
    ScriptedUi ui;
    ui.Answer(FileDialog::OpenRom, dir / "a.gba");
    ui.Answer(FileDialog::OpenRom, dir / "missing.gba");
    OpenRomCommand(workspace, ui);
    // The first open filled this list; it is emptied so that the last check speaks of the failed
    // open alone.
    ui.enabled.clear();
    EXPECT_THROW(OpenRomCommand(workspace, ui), Error);
    EXPECT_EQ(workspace.RomFileName, dir / "missing.gba");
    EXPECT_EQ(workspace.RomData, AsBytes("AAAA"));
    EXPECT_TRUE(ui.enabled.empty());
}

TEST(LoadRom, FailuresCarryTheIoMessage) {
    TempDir dir;
    ::mkdir((dir / "folder").c_str(), 0755);
    // POSIX open gives ENOENT both for a missing file and for a missing folder on the way to it,
    // so the error number alone cannot choose between the first two messages.
    const std::pair<std::filesystem::path, std::string> cases[] = {
        {dir / "missing.gba", "File not found"},
        {dir / "no-such-folder" / "a.gba", "Invalid filename"},
        {dir / "folder", "File access denied: \"" + (dir / "folder").string() + "\" is a folder"},
    };
    for (const auto& [path, message] : cases) {
        Workspace workspace;
        workspace.RomFileName = path;
        workspace.RomData = AsBytes("before");
        // Six is the length of "before": data and size have to survive a failure together.
        workspace.RomSize = 6;
        ScriptedUi ui;
        EXPECT_EQ(LoadError(workspace, ui), message) << path;
        EXPECT_EQ(workspace.RomData, AsBytes("before"));
        EXPECT_EQ(workspace.RomSize, 6);
        EXPECT_TRUE(ui.enabled.empty());
    }
}

TEST(LoadRom, ReadsAFileThatMayNotBeWrittenAndRemembersIt) {
    TempDir dir;
    testing::WriteBytes(dir / "a.gba", AsBytes("data"));
    // The owner may write only under 0644. The other two modes must still load, and differ in
    // RomWritable alone.
    for (const mode_t mode : {0644, 0444, 0400}) {
        ::chmod((dir / "a.gba").c_str(), mode);
        Workspace workspace;
        workspace.RomFileName = dir / "a.gba";
        ScriptedUi ui;
        LoadRom(workspace, ui);
        EXPECT_EQ(workspace.RomData, AsBytes("data")) << mode;
        EXPECT_EQ(workspace.RomWritable, mode == 0644) << mode;
    }
}

TEST(LoadRom, SeesTheFileAsItIsNow) {
    TempDir dir;
    testing::WriteBytes(dir / "a.gba", AsBytes("long content"));
    Workspace workspace;
    workspace.RomFileName = dir / "a.gba";
    ScriptedUi ui;
    LoadRom(workspace, ui);
    // Five bytes in place of twelve: a reload that copied over the old buffer without shrinking it
    // would keep the tail of "long content".
    testing::WriteBytes(dir / "a.gba", AsBytes("short"));
    workspace.ImageOffset = 5;
    LoadRom(workspace, ui);
    EXPECT_EQ(workspace.RomData, AsBytes("short"));
    EXPECT_EQ(workspace.RomSize, 5);
    EXPECT_EQ(workspace.ImageOffset, 0);
}

TEST(IoErrorMessage, MapsOtherErrorsToTheirNumber) {
    // EMFILE has a text of its own, while EIO, which is 5, falls through to the numbered form. The
    // second argument shows up in neither.
    EXPECT_EQ(IoErrorMessage(EMFILE, "x"), "Too many open files");
    EXPECT_EQ(IoErrorMessage(EIO, "x"), "I/O error 5");
}

TEST(WriteFileWhole, ReplacesTheFileWholeAndKeepsItsMode) {
    TempDir dir;
    const auto path = dir / "out.bin";
    testing::WriteBytes(path, AsBytes("an older, longer content"));
    ::chmod(path.c_str(), 0640);
    // Two pieces, written one after the other as 9 bytes. The old content has 24, so writing over
    // it without cutting it would leave 15 old bytes at the end.
    const Bytes a = AsBytes("new "), b = AsBytes("bytes");
    WriteFileWhole(path, {a, b});
    EXPECT_EQ(testing::ReadBytes(path), AsBytes("new bytes"));
    struct stat st {};
    ::stat(path.c_str(), &st);
    // The mask drops the file type bits of st_mode. 0640 is neither the usual 0644 of a new file
    // nor the 0600 of mkstemp, so it has to be carried over from the replaced file.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // No temporary file is left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(WriteFileWhole, ReplacesTheFileALinkNamesAndTakesLongNames) {
    TempDir dir;
    testing::WriteBytes(dir / "target.bin", AsBytes("old"));
    // The target is relative, so it counts from the link's folder and not from the working
    // directory.
    std::filesystem::create_symlink("target.bin", dir / "link.bin");
    const Bytes data = AsBytes("new");
    WriteFileWhole(dir / "link.bin", {data});
    // A rename onto the link's own name would put a plain file in its place and leave target.bin
    // old.
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.bin"));
    EXPECT_EQ(testing::ReadBytes(dir / "target.bin"), data);

    // The name has 254 bytes and common Linux file systems allow 255, so a temporary name made by
    // adding a suffix to it would not fit.
    const auto longName = dir / (std::string(250, 'a') + ".bin");
    WriteFileWhole(longName, {data});
    EXPECT_EQ(testing::ReadBytes(longName), data);
}

TEST(WriteFileWhole, ReportsAFullDeviceAndAMissingFolder) {
    const Bytes data(100, 1);
    try {
        // /dev/full opens normally and fails each write with ENOSPC, which leads to the write
        // message; the missing folder below fails earlier, at creation.
        WriteFileWhole("/dev/full", {data});
        ADD_FAILURE() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Cannot write file \"/dev/full\". ", 0), 0u) << e.what();
    }
    TempDir dir;
    try {
        WriteFileWhole(dir / "missing" / "out.bin", {data});
        ADD_FAILURE() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Cannot create file \"", 0), 0u) << e.what();
    }
}

}  // namespace
}  // namespace korvane

namespace korvane {
namespace {

TEST(LoadRom, RefusesFilesOf2GiBAndMoreWithoutReadingThem) {
    testing::TempDir dir;
    const auto path = dir / "huge.bin";
    testing::WriteBytes(path, {});
    // 2147483648 is the smallest size refused, one more than a 32-bit signed int holds. The shift
    // is done in uintmax_t because 1 << 31 does not fit an int.
    std::filesystem::resize_file(path, std::uintmax_t{1} << 31);  // sparse: no disk used
    Workspace workspace;
    workspace.RomFileName = path;
    testing::ScriptedUi ui;
    try {
        LoadRom(workspace, ui);
        ADD_FAILURE() << "no error";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(),
                     "The file is too large: 2147483648 bytes, and at most 2147483647 bytes (2 GiB less one) can be opened");
    }
    EXPECT_EQ(workspace.RomSize, 0);
    EXPECT_TRUE(workspace.RomData.empty());
    EXPECT_TRUE(ui.enabled.empty());
}

}  // namespace
}  // namespace korvane
