// A mapped view of a file that another program cuts or rewrites: reading it
// never kills the process, and the view says what happened.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

#include "filemap/mapped_file.h"
#include "support/sample_data.h"
#include "support/temp_dir.h"

namespace korvane {
namespace {

using testing::Bytes;
using testing::TempDir;

const std::size_t kPage = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));

struct OpenFile {
    int fd = -1;
    explicit OpenFile(const std::filesystem::path& path, int flags = O_RDONLY) : fd(::open(path.c_str(), flags)) {}
    ~OpenFile() {
        if (fd >= 0) ::close(fd);
    }
};

// Written with a modification time well in the past, so that any later
// write is seen even by a coarse file system clock.
void WriteOld(const std::filesystem::path& path, const Bytes& bytes) {
    testing::WriteBytes(path, bytes);
    const timespec old[2] = {{1000000, 0}, {1000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), old, 0), 0);
}

Bytes ReadAll(std::span<const std::uint8_t> view) { return Bytes(view.begin(), view.end()); }

TEST(MappedFile, AFileCutWhileMappedReadsAsZerosPastTheCutAndIsTorn) {
    struct Case {
        const char* what;
        std::size_t size, cut;
        bool torn;  // a whole page lies past the cut
    };
    const std::size_t p = kPage;
    const Case cases[] = {
        {"to nothing", 3 * p, 0, true},
        {"inside a page", 3 * p + 100, p + 5, true},
        {"at a page's end", 3 * p, 2 * p, true},
        {"inside the last page", 2 * p + 700, 2 * p + 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const auto path = dir / "rom.gba";
        const Bytes original = testing::RandomBytes(c.size, c.size);
        WriteOld(path, original);
        const OpenFile file(path);
        const auto view = MappedFile::Map(file.fd, c.size);
        ASSERT_NE(view, nullptr);
        // Half of it read before the cut, as a command would have.
        EXPECT_EQ(view->bytes()[c.size / 2], original[c.size / 2]);
        ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(c.cut)), 0);

        const Bytes seen = ReadAll(view->bytes());
        Bytes expected = original;
        std::fill(expected.begin() + static_cast<std::ptrdiff_t>(c.cut), expected.end(), 0);
        EXPECT_EQ(seen, expected);
        EXPECT_EQ(view->Torn(), c.torn);
        EXPECT_TRUE(view->Changed(file.fd));
    }
}

TEST(MappedFile, ChangedSaysWhetherTheMappedFileWasRewritten) {
    TempDir dir;
    const auto path = dir / "rom.gba";
    const Bytes original = testing::RandomBytes(3 * kPage);
    WriteOld(path, original);
    {
        const OpenFile file(path);
        const auto view = MappedFile::Map(file.fd, original.size());
        ASSERT_NE(view, nullptr);
        EXPECT_FALSE(view->Changed(file.fd));
        // Another file renamed over the path: the view keeps the one it mapped.
        WriteOld(dir / "new.gba", Bytes(10, 1));
        std::filesystem::rename(dir / "new.gba", path);
        EXPECT_EQ(ReadAll(view->bytes()), original);
        EXPECT_FALSE(view->Changed(file.fd));
    }
    WriteOld(path, original);
    const OpenFile file(path);
    const auto view = MappedFile::Map(file.fd, original.size());
    ASSERT_NE(view, nullptr);
    const OpenFile writer(path, O_WRONLY);
    ASSERT_EQ(::pwrite(writer.fd, "xyz", 3, 5), 3);
    EXPECT_TRUE(view->Changed(file.fd));
    EXPECT_FALSE(view->Torn());
}

TEST(MappedFile, EachViewKnowsItsOwnCut) {
    TempDir dir;
    WriteOld(dir / "a", testing::RandomBytes(2 * kPage));
    WriteOld(dir / "b", testing::RandomBytes(2 * kPage));
    const OpenFile a(dir / "a"), b(dir / "b");
    const auto viewA = MappedFile::Map(a.fd, 2 * kPage);
    const auto viewB = MappedFile::Map(b.fd, 2 * kPage);
    ASSERT_TRUE(viewA && viewB);
    ASSERT_EQ(::truncate((dir / "a").c_str(), 0), 0);
    ReadAll(viewA->bytes());
    ReadAll(viewB->bytes());
    EXPECT_TRUE(viewA->Torn());
    EXPECT_FALSE(viewB->Torn());
    EXPECT_FALSE(viewB->Changed(b.fd));
}

TEST(MappedFile, AnEmptyFileGivesAnEmptyView) {
    TempDir dir;
    testing::WriteBytes(dir / "empty", {});
    const OpenFile file(dir / "empty");
    const auto view = MappedFile::Map(file.fd, 0);
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->bytes().empty());
    EXPECT_FALSE(view->Changed(file.fd));
}

// A bus error outside every view is still fatal, as it was before the first
// view took the signal over.
TEST(MappedFileDeathTest, AFaultOutsideTheViewsStillEndsTheProcess) {
    TempDir dir;
    WriteOld(dir / "mine", testing::RandomBytes(2 * kPage));
    WriteOld(dir / "other", testing::RandomBytes(2 * kPage));
    const OpenFile mine(dir / "mine"), other(dir / "other");
    const auto view = MappedFile::Map(mine.fd, 2 * kPage);
    ASSERT_NE(view, nullptr);
    const auto faultOutside = [&] {
        void* raw = ::mmap(nullptr, 2 * kPage, PROT_READ, MAP_PRIVATE, other.fd, 0);
        if (raw == MAP_FAILED) std::_Exit(3);
        if (::ftruncate(::open((dir / "other").c_str(), O_WRONLY), 0) != 0) std::_Exit(4);
        volatile std::uint8_t byte = static_cast<const std::uint8_t*>(raw)[kPage];
        (void)byte;
        std::_Exit(0);
    };
    const auto diedOfTheFault = [](int status) {
#ifdef KORVANE_SANITIZED
        // The sanitizer reports it and exits, or aborts.
        if (WIFEXITED(status)) return WEXITSTATUS(status) == 1;
        if (WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT) return true;
#endif
        return WIFSIGNALED(status) && WTERMSIG(status) == SIGBUS;
    };
    EXPECT_EXIT(faultOutside(), diedOfTheFault, "");
}

}  // namespace
}  // namespace korvane
