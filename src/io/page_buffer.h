// Memory for a large output that is written before it is read: taken
// straight from the system, which gives it zeroed, so nothing here zeroes it
// again (as a std::vector's resize would), and in pages of 2 MiB where the
// system gives them on request: one fault each instead of one per 4 KiB.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace korvane {

// Asks for the whole 2 MiB pages inside [data, data + bytes) to be given as
// such where the system does so on request: one fault each instead of one
// per 4 KiB, which cost a large output more time than making it.
void AskForLargePages(void* data, std::size_t bytes);

class PageBuffer {
public:
    PageBuffer() = default;
    // Throws std::bad_alloc when the system gives no memory.
    explicit PageBuffer(std::size_t bytes);
    PageBuffer(PageBuffer&& other) noexcept;
    PageBuffer& operator=(PageBuffer&& other) noexcept;
    PageBuffer(const PageBuffer&) = delete;
    PageBuffer& operator=(const PageBuffer&) = delete;
    ~PageBuffer();

    std::span<std::uint8_t> bytes() const { return {data_, size_}; }

private:
    void Release();

    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    void* mapping_ = nullptr;
    std::size_t mapped_ = 0;
};

}  // namespace korvane
