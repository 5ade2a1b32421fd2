// Opening and reading a file from outside, and the messages of its faults.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "io/input_file.h"
#include "support/temp_dir.h"
#include "text/error.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;

// Gives the error text, or "read" on success, so that one string comparison serves both kinds of
// row. The last argument ends up in the message about the size.
std::string ErrorOfReading(const fs::path& path, std::uint64_t limit) {
    try {
        ReadWholeFile(path, limit, "a test file");
    } catch (const Error& e) {
        return e.what();
    }
    return "read";
}

// Appended, not added: GCC 12 warns of a false overlap in "literal" + string.
std::string CannotOpen(const fs::path& path, const std::string& reason) {
    std::string text = "Cannot open file \"";
    text += path.string();
    text += "\". ";
    text += reason;
    return text;
}

// The limit is inclusive: ten bytes pass with a limit of 10 and are refused with 9. The other rows
// are paths that are missing, lead through a file, or name something other than a regular file,
// and each must give its own reason after the quoted path.
TEST(InputFile, NamesThePathAndWhatItIsWhenItCannotBeRead) {
    testing::TempDir dir;
    testing::WriteText(dir / "ten", "0123456789");
    testing::WriteText(dir / "locked", "x");
    fs::permissions(dir / "locked", fs::perms::none);
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    const struct {
        fs::path path;
        std::uint64_t limit;
        std::string result;
        // The default lets every row but the one for the locked file leave this out.
        bool needsNonRoot = false;
    } cases[] = {
        {dir / "ten", 10, "read"},
        {dir / "ten", 9, CannotOpen(dir / "ten", "It is larger than 9 bytes, the most that is read of a test file")},
        {dir / "ten", 0, CannotOpen(dir / "ten", "It is larger than 0 bytes, the most that is read of a test file")},
        {dir / "none", 10, CannotOpen(dir / "none", "No such file or directory")},
        {dir / "ten" / "x", 10, CannotOpen(dir / "ten" / "x", "Not a directory")},
        {dir.path(), 10, CannotOpen(dir.path(), "It is a folder, not a file")},
        // Refused at once, without waiting for a writer.
        {dir / "fifo", 10, CannotOpen(dir / "fifo", "It is a FIFO, not a file")},
        {"/dev/null", 10, CannotOpen("/dev/null", "It is a device, not a file")},
        {dir / "locked", 10, CannotOpen(dir / "locked", "Permission denied"), true},
    };
    for (const auto& c : cases) {
        if (c.needsNonRoot && ::geteuid() == 0) continue;  // the superuser reads it all the same
        EXPECT_EQ(ErrorOfReading(c.path, c.limit), c.result) << c.path << " " << c.limit;
    }
}

TEST(InputFile, ReadsAtAnOffsetAndToTheEnd) {
    testing::TempDir dir;
    testing::WriteText(dir / "f", "0123456789");
    InputFile file(dir / "f");
    EXPECT_EQ(file.kind(), FileKind::Regular);
    EXPECT_EQ(file.size(), 10u);
    std::uint8_t four[4] = {};
    // Four bytes are asked for at offset 8 of 10, so the two that remain are read and counted. An
    // offset past the end gives 0, not an error.
    EXPECT_EQ(file.ReadAt(8, four), 2u);
    EXPECT_EQ(four[0], '8');
    EXPECT_EQ(file.ReadAt(20, four), 0u);
    // ReadAt leaves the position of ReadAll where it was.
    EXPECT_EQ(file.ReadAll(10, "f"), testing::Bytes({'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'}));
}

TEST(InputFile, ReadsAFifoWhereOneIsAllowedAndStopsAtItsLimit) {
    testing::TempDir dir;
    const fs::path fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The first limit is exactly what the writer sends, the second one byte less. A FIFO has no
    // size to check beforehand, so the limit has to be applied while reading.
    for (const std::uint64_t limit : {std::uint64_t{200000}, std::uint64_t{199999}}) {
        // The writer needs its own thread because opening a FIFO for writing waits for a reader.
        // 200000 bytes are also more than a Linux pipe holds by default (65536), so reading and
        // writing must overlap.
        std::thread writer([&] { std::ofstream(fifo, std::ios::binary) << std::string(200000, 'a'); });
        std::string result;
        {
            InputFile file(fifo, InputFile::Fifo::Read);
            EXPECT_EQ(file.kind(), FileKind::Fifo);
            try {
                // On success the result is the byte count as text, so it can be compared in the
                // same way as an error message.
                result = std::to_string(file.ReadAll(limit, "a pipe").size());
            } catch (const Error& e) {
                result = e.what();
            }
        }  // closed, so that a writer with more to say stops
        // Joining comes after the block that owns the file: a writer waiting on a full pipe goes
        // on only when the reader takes more or closes its end.
        writer.join();
        EXPECT_EQ(result, limit == 200000
                              ? "200000"
                              : CannotOpen(fifo, "It is larger than 199999 bytes, the most that is read of a pipe"));
    }
}

}  // namespace
}  // namespace korvane
