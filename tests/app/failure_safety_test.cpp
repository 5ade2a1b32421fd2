// A write that fails half-way must leave every file as it was. A file size
// limit (RLIMIT_FSIZE) makes the system refuse the bytes past it, which
// stands in for a disk that fills up in the middle of a write.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <thread>

#include "app/commands.h"
#include "app/files.h"
#include "support/memory_limit.h"
#include "support/scripted_ui.h"
#include "support/temp_dir.h"
#include "text/error.h"
#include "image/bmp.h"

namespace korvane {
namespace {

using testing::AsBytes;
using testing::Bytes;

// Files may hold at most `limit` bytes while it lives.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t limit) {
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit lowered = previous_;
        lowered.rlim_cur = limit;
        ::setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousHandler_);
    }

private:
    rlimit previous_{};
    void (*previousHandler_)(int) = nullptr;
};

std::size_t FilesIn(const std::filesystem::path& dir) {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(dir), {}));
}

TEST(FailureSafety, AnOutputFileIsReplacedWholeOrNotAtAll) {
    testing::TempDir dir;
    const auto path = dir / "out.bin";
    testing::WriteBytes(path, AsBytes("the old content"));
    const Bytes big(64 * 1024, 0x5A);
    {
        FileSizeLimit limit(4096);
        try {
            WriteFileWhole(path, {big});
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()).rfind("Cannot write file \"", 0), 0u) << e.what();
        }
    }
    EXPECT_EQ(testing::ReadBytes(path), AsBytes("the old content"));
    EXPECT_EQ(FilesIn(dir.path()), 1u);  // no temporary file left behind
}

TEST(FailureSafety, AnImportThatCannotGrowTheRomLeavesItAsItWas) {
    testing::TempDir dir;
    const Bytes rom(1000, 0xEE);
    testing::WriteBytes(dir / "rom.gba", rom);
    // A picture of noise, so that its stream is large.
    Picture picture(64, 64);
    std::uint32_t seed = 1;
    for (std::uint32_t y = 0; y < 64; ++y)
        for (std::uint32_t x = 0; x < 64; ++x) {
            seed = seed * 1103515245 + 12345;
            picture.SetPixel(x, y, (seed >> 16) & 1 ? 0x0000FF : 0x000000);
        }
    testing::WriteBytes(dir / "noise.bmp", WriteBmp(picture));

    Workspace workspace;
    workspace.RomFileName = dir / "rom.gba";
    workspace.RomPalette.Count = 2;
    workspace.RomPalette.Colors = {0x000000, 0x0000FF};
    testing::ScriptedUi ui;
    LoadRom(workspace, ui);
    Settings settings;
    settings.Bpp = 1;
    settings.GoOff = "3E0";  // the stream would pass the 1024-byte limit
    ui.Answer(FileDialog::OpenBMP, dir / "noise.bmp");
    ui.confirmAnswers = {true};
    {
        FileSizeLimit limit(1024);
        try {
            ImportImageCommand(workspace, settings, ui);
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()).rfind("Cannot write file \"", 0), 0u) << e.what();
        }
    }
    EXPECT_EQ(testing::ReadBytes(dir / "rom.gba"), rom);
    EXPECT_FALSE(ui.progressVisible);
}

// Bytes of disk that a file takes, holes not counted.
std::uint64_t DiskUse(const std::filesystem::path& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return static_cast<std::uint64_t>(st.st_blocks) * 512;
}

TEST(FailureSafety, AnImportReservesRoomOnlyPastTheOldEnd) {
    const struct {
        std::uint64_t dataSize;  // written at the start of the ROM
        std::uint64_t holeTo;    // the ROM's size, the rest a hole
        std::uint32_t position;  // where the stream goes
    } cases[] = {
        {0x1000, 0x1000, 0x1000000},   // an offset typed with one digit too many
        {0x1000, 0x4000000, 0x800},    // a sparse ROM, written inside
        {0x1000, 0x4000000, 0x4000000},  // and at its end
    };
    const Bytes stream(0x1000, 0x77);
    for (const auto& c : cases) {
        testing::TempDir dir;
        const auto rom = dir / "rom.gba";
        testing::WriteBytes(rom, Bytes(c.dataSize, 0xEE));
        std::filesystem::resize_file(rom, c.holeTo);
        WriteFileInPlace(rom, c.position, stream);
        EXPECT_EQ(std::filesystem::file_size(rom), std::max<std::uint64_t>(c.holeTo, c.position + stream.size()));
        EXPECT_LT(DiskUse(rom), 0x100000u) << std::hex << c.position;
    }
}

TEST(FailureSafety, AnImportWaitsForAnotherWritersLock) {
    testing::TempDir dir;
    const auto rom = dir / "rom.gba";
    testing::WriteBytes(rom, Bytes(16, 0xEE));
    const Bytes stream(4, 0x11);
    Bytes expected(16, 0xEE);
    std::fill(expected.begin() + 4, expected.begin() + 8, 0x11);

    // Locks belong to an open file, so this one stands for another program.
    FileHandle other(::open(rom.c_str(), O_RDWR));
    ASSERT_EQ(::flock(other.fd(), LOCK_EX), 0);
    std::thread writer([&] { WriteFileInPlace(rom, 4, stream); });
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(testing::ReadBytes(rom), Bytes(16, 0xEE)) << "written under another's lock";
    ::flock(other.fd(), LOCK_UN);
    writer.join();
    EXPECT_EQ(testing::ReadBytes(rom), expected);

    // A lock that is not given up in time stops the write.
    ASSERT_EQ(::flock(other.fd(), LOCK_EX), 0);
    try {
        WriteFileInPlace(rom, 0, stream, std::chrono::milliseconds(50));
        ADD_FAILURE() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot write file \"" + rom.string() + "\". Another program holds it locked");
    }
    EXPECT_EQ(testing::ReadBytes(rom), expected);
}

TEST(FailureSafety, AReadingAgainThatFailsAfterTheWriteSaysTheStreamWasWritten) {
    if (!testing::kCanLimitMemory) GTEST_SKIP() << "the address sanitizer cannot run under a memory limit";
    testing::TempDir dir;
    // 1 GiB, a hole but for its first bytes: reading it again needs the memory
    // that the limit does not leave.
    const auto rom = dir / "rom.gba";
    testing::WriteBytes(rom, Bytes(16, 0xEE));
    std::filesystem::resize_file(rom, std::uint64_t{1} << 30);
    Picture picture(4, 2);
    testing::WriteBytes(dir / "p.bmp", WriteBmp(picture));

    const std::string expected = "The stream was written into \"" + rom.string() +
                                 "\" at offset 0x8, but reading the file again failed: Out of memory: the "
                                 "1073741824 bytes of \"" + rom.string() + "\" cannot be read into memory";
    EXPECT_EQ(testing::WithinMemory(256 << 20,
                                    [&]() -> std::string {
                                        Workspace workspace;
                                        workspace.RomFileName = rom;
                                        workspace.RomPalette.Count = 2;
                                        workspace.RomPalette.Colors = {0x000000, 0xFFFFFF};
                                        testing::ScriptedUi ui;
                                        ui.Answer(FileDialog::OpenBMP, dir / "p.bmp");
                                        ui.confirmAnswers = {true};
                                        Settings settings;
                                        settings.Bpp = 8;
                                        settings.TileW = 4;
                                        settings.TileH = 2;
                                        settings.ColNum = settings.RowNum = 1;
                                        settings.GoOff = "8";
                                        try {
                                            ImportImageCommand(workspace, settings, ui);
                                        } catch (const Error& e) {
                                            return e.what() == expected ? "" : e.what();
                                        }
                                        return "no error";
                                    }),
              "");
    Bytes head(12);
    std::ifstream(rom, std::ios::binary).read(reinterpret_cast<char*>(head.data()), 12);
    EXPECT_EQ(head, testing::HexBytes("EE EE EE EE EE EE EE EE 10 08 00 00"));
}

}  // namespace
}  // namespace korvane
