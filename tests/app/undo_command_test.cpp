// The import's write goes through the undo journal: opening the ROM takes
// back an import a crash cut short, the workspace says whether there is an
// import to undo, and the undo command walks back and reads the file again.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/commands.h"
#include "app/files.h"
#include "support/scripted_ui.h"
#include "support/temp_dir.h"
#include "text/error.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::HexBytes;

class UndoCommand : public ::testing::Test {
protected:
    UndoCommand() {
        testing::WriteBytes(rom_, start_);
        ui_.Answer(FileDialog::OpenRom, rom_);
        OpenRomCommand(workspace_, ui_);
    }
    void Import(std::uint64_t position, const std::string& header, const std::string& body) {
        WriteStreamIntoRom(rom_, position, HexBytes(header), HexBytes(body));
        LoadRom(workspace_, ui_);
    }

    testing::TempDir dir_;
    fs::path rom_ = dir_ / "rom.gba";
    const Bytes start_ = Bytes(0x20, 0xEE);
    testing::ScriptedUi ui_;
    Workspace workspace_;
};

TEST_F(UndoCommand, WalksBackThroughTheImportsAndReadsTheFileAgain) {
    EXPECT_FALSE(workspace_.RomCanUndo);
    Import(0x4, "10 04 00 00", "00 10 32 23 01");
    const Bytes first = testing::ReadBytes(rom_);
    EXPECT_TRUE(workspace_.RomCanUndo);
    Import(0x1C, "10 04 00 00", "00 AA BB CC DD");  // grows the file to 0x25 bytes
    ASSERT_EQ(workspace_.RomSize, 0x25);

    workspace_.ImageOffset = 7;
    const JournalAction undone = UndoImportCommand(workspace_, ui_);
    EXPECT_EQ(undone.position, 0x1Cu);
    EXPECT_EQ(testing::ReadBytes(rom_), first);
    EXPECT_EQ(workspace_.RomData, first);
    EXPECT_EQ(workspace_.RomSize, 0x20);
    EXPECT_EQ(workspace_.ImageOffset, 0);
    EXPECT_TRUE(workspace_.RomCanUndo);

    UndoImportCommand(workspace_, ui_);
    EXPECT_EQ(workspace_.RomData, start_);
    EXPECT_FALSE(workspace_.RomCanUndo);
    try {
        UndoImportCommand(workspace_, ui_);
        ADD_FAILURE() << "nothing left, yet no error";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), "Nothing to undo: the journal keeps no import into \"" + rom_.string() + "\"");
    }
    EXPECT_EQ(testing::ReadBytes(rom_), start_);
}

TEST_F(UndoCommand, OpeningTheRomOnlyTellsOfAnImportCutShortAndRecoverTakesItBack) {
    Import(0x4, "10 04 00 00", "00 10 32 23 01");
    const Bytes first = testing::ReadBytes(rom_);
    Import(0x10, "10 04 00 00", "00 AA BB CC DD");
    const Bytes second = testing::ReadBytes(rom_);
    // A crash after the write, before its commit mark: the journal ends
    // with the record's last entry cut off, the file holds the new bytes.
    fs::path journal;
    for (const auto& entry : fs::directory_iterator(DefaultJournalOptions().directory))
        if (entry.path().extension() == ".journal" &&
            entry.path() == JournalPathOf(OpenExistingForRead(rom_).fd(), DefaultJournalOptions()))
            journal = entry.path();
    ASSERT_FALSE(journal.empty());
    fs::resize_file(journal, fs::file_size(journal) - 64);

    ui_.Answer(FileDialog::OpenRom, rom_);
    ui_.warnings.clear();
    OpenRomCommand(workspace_, ui_);
    EXPECT_EQ(ui_.warnings, std::vector<std::string>{"An import of 9 bytes at 0x10 into \"rom.gba\" was cut short and "
                                                     "the file may hold part of it; the next import or undo into the "
                                                     "file, or korvane-cli recover, takes it back"});
    EXPECT_EQ(testing::ReadBytes(rom_), second);
    EXPECT_EQ(RecoverCommand(workspace_, ui_).kind, JournalAction::Kind::RolledBack);
    EXPECT_EQ(testing::ReadBytes(rom_), first);
    EXPECT_EQ(workspace_.RomData, first);
    EXPECT_EQ(RecoverCommand(workspace_, ui_).kind, JournalAction::Kind::None);
    // The import before it is still there to undo, once.
    EXPECT_TRUE(workspace_.RomCanUndo);
    UndoImportCommand(workspace_, ui_);
    EXPECT_EQ(workspace_.RomData, start_);
}

}  // namespace
}  // namespace korvane
