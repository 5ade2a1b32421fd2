// SHA-256 (FIPS 180-4), for the manifest's fingerprints of decoded bytes and
// of the ROM.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace korvane {

class Sha256 {
public:
    Sha256();
    void Update(std::span<const std::uint8_t> data);
    std::array<std::uint8_t, 32> Finish();

private:
    void Block(const std::uint8_t* block);
    std::uint32_t state_[8];
    std::uint8_t buffer_[64];
    std::size_t buffered_ = 0;
    std::uint64_t length_ = 0;
};

// The digest as 64 lowercase hexadecimal digits.
std::string Sha256Hex(std::span<const std::uint8_t> data);

}  // namespace korvane
