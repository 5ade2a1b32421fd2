// Which reader a picture file goes to: its signature first, then its name.
#include <gtest/gtest.h>

#include "image/picture_file.h"
#include "image/png.h"
#include "support/temp_dir.h"
#include "text/error.h"
#include "image/bmp.h"

namespace korvane {
namespace {

using testing::Bytes;

// The rows pair three byte strings with file names. PNG bytes under "a.bmp" or a bare "a" still
// come back as an IndexedPicture, and bitmap bytes under "a.PNG" as a Picture. For bytes with
// neither signature the name picks the reader, and the error text shows which one refused them.
TEST(PictureFile, ChoosesTheReaderByContentThenByName) {
    IndexedPicture indexed(2, 1);
    indexed.colours = {0x0000FF, 0x00FF00};
    indexed.indices = {1, 0};
    const Bytes png = WritePng(indexed, 1);
    Picture colours(2, 1);
    colours.SetPixel(0, 0, 0x123456);
    const Bytes bmp = WriteBmp(colours);
    const Bytes junk = testing::AsBytes("not a picture");

    const struct {
        const Bytes* bytes;
        const char* name;
        bool indexedResult;
        // Null means the bytes must be read; otherwise it is the whole text of the error expected.
        const char* error;
    } cases[] = {
        {&png, "a.png", true, nullptr},  {&png, "a.bmp", true, nullptr},  {&png, "a", true, nullptr},
        {&bmp, "a.bmp", false, nullptr}, {&bmp, "a.PNG", false, nullptr},
        {&junk, "a.Png", false, "PNG image is not valid: no PNG signature"},
        {&junk, "a.bmp", false, "Bitmap image is not valid"},
        {&junk, "a.png.bmp", false, "Bitmap image is not valid"},
    };
    for (const auto& c : cases) {
        try {
            const LoadedPicture read = ReadPicture(*c.bytes, c.name);
            EXPECT_EQ(c.error, nullptr) << c.name;
            EXPECT_EQ(std::holds_alternative<IndexedPicture>(read), c.indexedResult) << c.name;
            if (c.indexedResult) EXPECT_EQ(std::get<IndexedPicture>(read), indexed);
            else EXPECT_EQ(std::get<Picture>(read), colours);
        } catch (const Error& e) {
            // ASSERT stops the test at an error no row expected, with its text in the report.
            ASSERT_NE(c.error, nullptr) << c.name << ": " << e.what();
            EXPECT_STREQ(e.what(), c.error);
        }
    }
}

TEST(PictureFile, OutputFormatByNameInAnyCase) {
    EXPECT_EQ(PictureFormatOfName("x.png"), PictureFormat::Png);
    // The extension of the last path component counts, so ".bmp" in the folder name has no say.
    EXPECT_EQ(PictureFormatOfName("dir.bmp/X.PnG"), PictureFormat::Png);
    EXPECT_EQ(PictureFormatOfName("x.bmp"), PictureFormat::Bmp);
    EXPECT_EQ(PictureFormatOfName("png"), PictureFormat::Bmp);
    // The last extension here is ".tmp", which like the dotless "png" above falls to Bmp.
    EXPECT_EQ(PictureFormatOfName("x.png.tmp"), PictureFormat::Bmp);
}

TEST(PictureFile, ReportsAFileThatCannotBeOpened) {
    testing::TempDir dir;
    try {
        LoadPictureFile(dir / "missing.png");
        ADD_FAILURE();
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot open file \"" + (dir / "missing.png").string() + "\". No such file or directory");
    }
    // A folder exists but is refused too, with the same exception type.
    EXPECT_THROW(LoadPictureFile(dir.path()), Error);
}

}  // namespace
}  // namespace korvane
