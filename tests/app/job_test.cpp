// The checked job: each mistake in the settings is refused with one message,
// whichever command meets it, and the message names the field by the caption
// the window shows for it.
#include <gtest/gtest.h>

#include <functional>

#include "app/job.h"
#include "support/error_of.h"
#include "text/error.h"

namespace korvane {
namespace {

using testing::ErrorOf;

// An all-zero ROM with its two size fields in step, since the checks report the file's size. The
// size must not be negative, or the cast would ask for a huge buffer.
Workspace RomOf(std::int32_t size) {
    Workspace w;
    w.RomData.assign(static_cast<std::size_t>(size), 0);
    w.RomSize = size;
    return w;
}

// Each row holds one mistake and the commands that read the field. A command missing from the list
// does not use that field: only Pack reads EditLZ, and OpenPalette needs nothing but the depth.
// The region 0x101 is one byte longer than the ROM of 0x100.
TEST(CheckJob, OneMistakeOneMessageInEveryCommandThatReadsTheField) {
    const Workspace rom = RomOf(0x100);
    const std::string geometryRule = " is 0: every value of the picture's geometry must be at least 1";
    const struct {
        std::function<void(Settings&)> mistake;
        std::vector<JobKind> kinds;
        std::string message;
    } cases[] = {
        {[](Settings& s) { s.Bpp = 0; }, {JobKind::OpenPalette, JobKind::Export, JobKind::Import},
         "\"BPP\" is 0: bits per pixel must lie from 1 to 8"},
        {[](Settings& s) { s.Bpp = 9; }, {JobKind::OpenPalette, JobKind::Export, JobKind::Import},
         "\"BPP\" is 9: bits per pixel must lie from 1 to 8"},
        {[](Settings& s) { s.ColNum = 0; }, {JobKind::Export, JobKind::Import}, "\"Столбцов в блоке\"" + geometryRule},
        {[](Settings& s) { s.RowNum = 0; }, {JobKind::Export, JobKind::Import}, "\"Рядов в блоке\"" + geometryRule},
        {[](Settings& s) { s.TileW = 0; }, {JobKind::Export, JobKind::Import}, "\"Ширина тайла\"" + geometryRule},
        {[](Settings& s) { s.TileH = 0; }, {JobKind::Export, JobKind::Import}, "\"Высота тайла\"" + geometryRule},
        {[](Settings& s) { s.BlockCols = 0; }, {JobKind::Export, JobKind::Import}, "\"Столбцов\"" + geometryRule},
        {[](Settings& s) { s.BlockRows = 0; }, {JobKind::Export, JobKind::Import}, "\"Строк\"" + geometryRule},
        {[](Settings& s) { s.GoOff = "1g"; }, {JobKind::Unpack, JobKind::Pack, JobKind::Export, JobKind::Import},
         "'g' is not a valid integer value"},
        {[](Settings& s) { s.EditLZ = "101"; }, {JobKind::Pack},
         "The region of 0x101 bytes at offset 0x0 does not lie inside the file (size 0x100)"},
    };
    for (const auto& c : cases) {
        // Starts from the defaults, which the next test shows to be valid, so the mistake put in
        // is the only one to report.
        Settings settings;
        c.mistake(settings);
        for (JobKind kind : c.kinds)
            EXPECT_EQ(ErrorOf([&] { CheckJob(kind, settings, rom); }), c.message) << static_cast<int>(kind);
    }
}

TEST(CheckJob, TheDefaultsPassAndCarryEveryField) {
    Settings s{.GoOff = "10", .EditLZ = "20", .HeaderBox = true, .ZeroBox = true};
    const Workspace rom = RomOf(0x100);
    const Job pack = CheckJob(JobKind::Pack, s, rom);
    EXPECT_EQ(pack.offset, 0x10);
    // EditLZ is hexadecimal too: 0x20 bytes, plus the 4 that the header option puts in front of
    // the data, make 0x24.
    EXPECT_EQ(pack.inputSize, 0x24u);
    EXPECT_TRUE(pack.header);
    EXPECT_FALSE(pack.noZero);  // ZeroBox is the import's; the pack has its own option
    s.PackNoZero = true;
    // The options are read when CheckJob runs, so the job made earlier keeps its own value and a
    // second call is needed to see the change.
    EXPECT_TRUE(CheckJob(JobKind::Pack, s, rom).noZero);

    const Job import = CheckJob(JobKind::Import, s, rom);
    const TPictureGeometry defaults;
    EXPECT_EQ(PixelCount(import.geometry), PixelCount(defaults));
    EXPECT_EQ(import.geometry.Bpp, defaults.Bpp);
    // dataSize counts the pixels alone, 4096 bytes for the default geometry, while inputSize is
    // what gets packed: 4100 with the header.
    EXPECT_EQ(import.dataSize, 64u * 64u);
    EXPECT_EQ(import.inputSize, 64u * 64u + 4u);
    EXPECT_TRUE(import.noZero);
    EXPECT_FALSE(import.vram || import.optimal || import.fit || pack.vram || pack.optimal);

    // The packing modes are both commands'; fitting is the import's.
    s.VramSafe = s.Optimal = s.ImportFit = true;
    for (const JobKind kind : {JobKind::Pack, JobKind::Import}) {
        const Job job = CheckJob(kind, s, rom);
        EXPECT_TRUE(job.vram && job.optimal);
        // ImportFit is set in both rounds, but a pack must come out without it.
        EXPECT_EQ(job.fit, kind == JobKind::Import);
    }
}

}  // namespace
}  // namespace korvane
