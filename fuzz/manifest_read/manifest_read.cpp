// The manifest reader over arbitrary text: it either refuses with Error or
// gives a manifest that writes and reads back to itself, and every entry's
// drawing rules either give a geometry or refuse with Error.
#include <cstdint>
#include <string_view>

#include "project/manifest.h"
#include "project/project.h"
#include "text/error.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    korvane::Manifest manifest;
    try {
        manifest = korvane::ReadManifest(text, "fuzz.json");
    } catch (const korvane::Error&) {
        return 0;
    }
    if (!(korvane::ReadManifest(korvane::WriteManifest(manifest), "again.json") == manifest)) __builtin_trap();
    for (const korvane::ManifestEntry& entry : manifest.entries) {
        try {
            korvane::EntryGeometry(entry);
        } catch (const korvane::Error&) {
        }
        korvane::DrawingRules(entry);
    }
    return 0;
}
