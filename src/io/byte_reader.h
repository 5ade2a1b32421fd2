// Reading little-endian words out of bytes that came from outside: files
// users trade, journals, ROM images. Every read is checked against the end
// before it touches memory, and no position is ever computed past the end:
// a count is compared with what is left (size - at), never added to `at`,
// so no crafted size can wrap a position around.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace korvane {

class ByteReader {
public:
    explicit ByteReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    std::size_t size() const { return bytes_.size(); }
    // Whether `count` bytes from `at` lie wholly inside; safe for any values.
    bool Holds(std::uint64_t at, std::uint64_t count) const {
        return at <= bytes_.size() && count <= bytes_.size() - at;
    }
    std::size_t LeftFrom(std::uint64_t at) const {
        return at <= bytes_.size() ? bytes_.size() - static_cast<std::size_t>(at) : 0;
    }
    // The `count` bytes from `at`, or nothing when they pass the end.
    std::optional<std::span<const std::uint8_t>> Bytes(std::uint64_t at, std::uint64_t count) const {
        if (!Holds(at, count)) return std::nullopt;
        return bytes_.subspan(static_cast<std::size_t>(at), static_cast<std::size_t>(count));
    }
    std::optional<std::uint8_t> U8(std::uint64_t at) const { return Le(at, 1); }
    std::optional<std::uint16_t> U16(std::uint64_t at) const {
        const auto v = Le(at, 2);
        if (!v) return std::nullopt;
        return static_cast<std::uint16_t>(*v);
    }
    std::optional<std::uint32_t> U32(std::uint64_t at) const {
        const auto v = Le(at, 4);
        if (!v) return std::nullopt;
        return static_cast<std::uint32_t>(*v);
    }
    std::optional<std::uint64_t> U64(std::uint64_t at) const { return Le(at, 8); }
    // Big-endian, for the formats that store words that way (PNG).
    std::optional<std::uint32_t> U32Be(std::uint64_t at) const {
        const auto b = Bytes(at, 4);
        if (!b) return std::nullopt;
        return std::uint32_t{(*b)[0]} << 24 | std::uint32_t{(*b)[1]} << 16 | std::uint32_t{(*b)[2]} << 8 | (*b)[3];
    }

private:
    std::optional<std::uint64_t> Le(std::uint64_t at, std::size_t width) const {
        const auto b = Bytes(at, width);
        if (!b) return std::nullopt;
        std::uint64_t value = 0;
        for (std::size_t i = width; i-- > 0;) value = value << 8 | (*b)[i];
        return value;
    }

    std::span<const std::uint8_t> bytes_;
};

// A position that moves forward through a ByteReader and stops at the end:
// skipping past the end leaves it at the end and says so.
class ByteCursor {
public:
    explicit ByteCursor(const ByteReader& reader, std::size_t at = 0)
        : reader_(reader), at_(at <= reader.size() ? at : reader.size()) {}
    std::size_t at() const { return at_; }
    std::size_t left() const { return reader_.size() - at_; }
    bool Skip(std::uint64_t count) {
        if (count > left()) {
            at_ = reader_.size();
            return false;
        }
        at_ += static_cast<std::size_t>(count);
        return true;
    }

private:
    const ByteReader& reader_;
    std::size_t at_;
};

}  // namespace korvane
