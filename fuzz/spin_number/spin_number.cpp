// How a spin field reads its text, over arbitrary text: a number or none,
// and every number read back from its decimal form.
#include <cstdint>
#include <string>
#include <string_view>

#include "ui/spin_number.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto value = korvane::ui::ParseSpinNumber(text);
    if (value && korvane::ui::ParseSpinNumber(std::to_string(*value)) != value) __builtin_trap();
    if (korvane::ui::ReadSpinNumber(text, 7) != value.value_or(7)) __builtin_trap();
    return 0;
}
