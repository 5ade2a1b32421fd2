/*
 * Owns a block of zeroed memory that can be moved but is released once. On Linux it comes from
 * mmap, and from 2 MB up it starts on a large-page boundary; elsewhere it comes from calloc. As
 * data_ may lie past the start of the mapping, mapping_ and mapped_ keep what munmap needs.
 */
#include "io/page_buffer.h"

#include <cstdlib>
#include <new>
#include <utility>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace korvane {

namespace {

// Must stay a power of two, as the roundings below mask with it.
constexpr std::size_t kLargePage = std::size_t{2} << 20;

}  // namespace

void AskForLargePages(void* data, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    // Rounded inwards to whole large pages: 6 MB at address 3 MB gives 4 MB to 8 MB. The result of
    // madvise is ignored, since the memory works without it.
    const auto begin = (reinterpret_cast<std::uintptr_t>(data) + kLargePage - 1) & ~(kLargePage - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(kLargePage - 1);
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}

PageBuffer::PageBuffer(std::size_t bytes) : size_(bytes) {
    if (bytes == 0) return;
#if defined(__linux__)
    // Whole large pages, and one more, so that the buffer can start on one.
    const std::size_t whole = (bytes + kLargePage - 1) & ~(kLargePage - 1);
    // For 3 MB, whole is 4 MB and mapped 6 MB. A mapping at 5 MB then starts its data at 6 MB and
    // still has 5 MB from there.
    const std::size_t mapped = bytes >= kLargePage ? whole + kLargePage : bytes;
    void* mapping = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) throw std::bad_alloc();
    mapping_ = mapping;
    mapped_ = mapped;
    auto start = reinterpret_cast<std::uintptr_t>(mapping);
    if (bytes >= kLargePage) {
        start = (start + kLargePage - 1) & ~(kLargePage - 1);
        AskForLargePages(reinterpret_cast<void*>(start), whole);
    }
    data_ = reinterpret_cast<std::uint8_t*>(start);
#else
    data_ = static_cast<std::uint8_t*>(std::calloc(bytes, 1));
    if (data_ == nullptr) throw std::bad_alloc();
#endif
}

PageBuffer::PageBuffer(PageBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      mapping_(std::exchange(other.mapping_, nullptr)),
      mapped_(std::exchange(other.mapped_, 0)) {}

PageBuffer& PageBuffer::operator=(PageBuffer&& other) noexcept {
    if (this != &other) {
        // Frees the old block before its pointers are overwritten; the test above keeps
        // self-assignment from losing the contents.
        Release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        mapping_ = std::exchange(other.mapping_, nullptr);
        mapped_ = std::exchange(other.mapped_, 0);
    }
    return *this;
}

PageBuffer::~PageBuffer() { Release(); }

void PageBuffer::Release() {
#if defined(__linux__)
    if (mapping_ != nullptr) ::munmap(mapping_, mapped_);
#else
    std::free(data_);
#endif
    data_ = nullptr;
    size_ = 0;
    mapping_ = nullptr;
    mapped_ = 0;
}

}  // namespace korvane
