/*
 * Turns a Manifest into JSON text and back. WriteManifest builds an ordered JSON tree and dumps
 * it; ReadManifest parses the text and copies the keys into a Manifest through a Reader, whose
 * checks throw an Error naming the manifest and the place at the first value that does not fit.
 * Offsets pass through OffsetText on the way out and Reader::Offset on the way in. Entry keys that
 * ReadManifest does not know travel as JSON text in extra, so a read followed by a write keeps
 * them.
 */
#include "project/manifest.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <set>

#include "text/error.h"

namespace korvane {

namespace {

using Json = nlohmann::ordered_json;

std::string PairText(const GeometryPair& pair) {
    return std::to_string(pair.first) + "x" + std::to_string(pair.second);
}

class Reader {
public:
    // The name is held by reference, so the string passed in must outlive the Reader.
    explicit Reader(const std::string& name) : name_(name) {}

    [[noreturn]] void Fail(const std::string& where, const std::string& what) const {
        throw Error("The manifest \"" + name_ + "\" is not valid: " + where + what);
    }

    // The JSON library marks an integer without a sign as unsigned, so -1, 2.0 and "5" all fail
    // the first test, and get runs only on a number that fits 64 bits. The limit itself is still
    // accepted.
    std::uint64_t Number(const Json& value, const std::string& where, std::uint64_t most) const {
        if (!value.is_number_unsigned() || value.get<std::uint64_t>() > most)
            Fail(where, " is not a whole number from 0 to " + std::to_string(most));
        return value.get<std::uint64_t>();
    }

    // "00123400", "0x123400" or a plain number.
    std::uint32_t Offset(const Json& value, const std::string& where) const {
        // A quoted offset is hexadecimal and a bare number decimal: "100" gives 256, while 100
        // gives 100.
        if (value.is_number_unsigned()) return static_cast<std::uint32_t>(Number(value, where, 0xFFFFFFFFu));
        if (!value.is_string()) Fail(where, " is not a hexadecimal offset");
        std::string text = value.get<std::string>();
        if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.erase(0, 2);
        // This test comes before stoul, which would otherwise take a sign or leading blanks and
        // throw its own exception on text without digits. Eight digits at most keep the value
        // within 32 bits.
        if (text.empty() || text.size() > 8 || text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
            Fail(where, " \"" + value.get<std::string>() + "\" is not a hexadecimal offset of at most 8 digits");
        return static_cast<std::uint32_t>(std::stoul(text, nullptr, 16));
    }

    std::string Text(const Json& value, const std::string& where) const {
        if (!value.is_string()) Fail(where, " is not a string");
        return value.get<std::string>();
    }

    bool Flag(const Json& value, const std::string& where) const {
        if (!value.is_boolean()) Fail(where, " is not true or false");
        return value.get<bool>();
    }

    // "16x8" gives {16, 8}. The split is at the first x, so in "8x8x8" the second part is "8x8"
    // and is refused for its x. The length is tested before stoul, so the conversion cannot
    // overflow.
    GeometryPair PairOf(const Json& value, const std::string& where) const {
        const std::string text = Text(value, where);
        const auto x = text.find_first_of("xX");
        auto part = [&](const std::string& digits) -> std::uint32_t {
            if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos ||
                std::stoul(digits) == 0)
                Fail(where, " \"" + text + "\" is not of the form NxM with N and M from 1 to 99999");
            return static_cast<std::uint32_t>(std::stoul(digits));
        };
        // Without an x, find_first_of gives npos, and npos + 1 wraps to 0: both parts would be the
        // whole text and "8" would pass as 8x8. The empty part makes it fail here.
        if (x == std::string::npos) part("");
        return {part(text.substr(0, x)), part(text.substr(x + 1))};
    }

private:
    const std::string& name_;
};

}  // namespace

// Upper-case digits padded with zeros, so 0x1F0 becomes "000001F0"; the ninth char is the
// terminating zero.
std::string OffsetText(std::uint32_t offset) {
    char text[9];
    std::snprintf(text, sizeof text, "%08X", offset);
    return text;
}

std::string WriteManifest(const Manifest& manifest) {
    Json root;
    root["format"] = 1;
    root["rom"] = {{"name", manifest.romName}, {"size", manifest.romSize}, {"sha256", manifest.romSha256}};
    Json entries = Json::array();
    for (const ManifestEntry& e : manifest.entries) {
        Json entry;
        entry["offset"] = OffsetText(e.offset);
        entry["codec"] = e.codec;
        entry["size"] = e.size;
        entry["packed"] = e.packed;
        entry["bpp"] = e.bpp;
        entry["width"] = e.width;
        if (e.tile) entry["tile"] = PairText(*e.tile);
        if (e.block) entry["block"] = PairText(*e.block);
        if (e.blocks) entry["blocks"] = PairText(*e.blocks);
        entry["palette"] = e.palette;
        entry["file"] = e.file;
        entry["sha256"] = e.sha256;
        Json pointers = Json::array();
        for (std::uint32_t p : e.pointers) pointers.push_back(OffsetText(p));
        entry["pointers"] = pointers;
        if (e.vram) entry["vram"] = true;
        if (e.optimal) entry["optimal"] = true;
        entry["drawn"] = e.drawn;
        // Each text must be valid JSON, as ReadManifest's dump makes it, or parse throws. These
        // keys come last, whatever their place in the file that was read.
        for (const auto& [key, text] : e.extra) entry[key] = Json::parse(text);
        entries.push_back(std::move(entry));
    }
    root["entries"] = std::move(entries);
    return root.dump(2) + "\n";
}

Manifest ReadManifest(std::string_view text, const std::string& name) {
    const Reader read(name);
    Json root;
    try {
        root = Json::parse(text.begin(), text.end());
    } catch (const Json::parse_error& e) {
        std::string why = e.what();
        if (const auto colon = why.find(": "); colon != std::string::npos) why.erase(0, colon + 2);
        // The byte the parser stopped at, as the line and column an editor shows.
        const std::size_t at = std::min<std::size_t>(e.byte == 0 ? 0 : e.byte - 1, text.size());
        std::size_t line = 1, column = 1;
        for (std::size_t i = 0; i < at; ++i) {
            if (text[i] == '\n') {
                ++line;
                column = 1;
            } else {
                ++column;
            }
        }
        read.Fail("line " + std::to_string(line) + ", column " + std::to_string(column) + ": ", why);
    } catch (const Json::exception& e) {
        // A number beyond what a double holds.
        std::string why = e.what();
        if (const auto bracket = why.find("] "); bracket != std::string::npos) why.erase(0, bracket + 2);
        read.Fail("", why);
    }
    try {
        // Its strings must be UTF-8, so that it can be written again.
        static_cast<void>(root.dump());
    } catch (const Json::type_error&) {
        read.Fail("", "it holds text that is not UTF-8");
    }
    if (!root.is_object()) read.Fail("its top level", " is not an object");
    Manifest manifest;
    if (root.contains("format") && read.Number(root["format"], "\"format\"", 1000) != 1)
        read.Fail("\"format\"", " is not 1, the one this version reads");
    if (root.contains("rom")) {
        // operator[] on a const object needs a key that exists, so contains is asked before each
        // read. Absent keys leave the Manifest's defaults.
        const Json& rom = root["rom"];
        if (!rom.is_object()) read.Fail("\"rom\"", " is not an object");
        if (rom.contains("name")) manifest.romName = read.Text(rom["name"], "\"rom\".\"name\"");
        if (rom.contains("size")) manifest.romSize = read.Number(rom["size"], "\"rom\".\"size\"", 0xFFFFFFFFu);
        if (rom.contains("sha256")) manifest.romSha256 = read.Text(rom["sha256"], "\"rom\".\"sha256\"");
    }
    if (!root.contains("entries") || !root["entries"].is_array()) read.Fail("\"entries\"", " is not an array");
    std::set<std::uint32_t> offsets;
    std::size_t index = 0;
    for (const Json& item : root["entries"]) {
        // Until its offset is known an entry is named by its place, counted from 1; after that by
        // the offset.
        const std::string at = "entry " + std::to_string(++index);
        if (!item.is_object()) read.Fail(at, " is not an object");
        if (!item.contains("offset")) read.Fail(at, " has no \"offset\"");
        ManifestEntry e;
        e.offset = read.Offset(item["offset"], at + " \"offset\"");
        const std::string where = "the entry at " + OffsetText(e.offset);
        // Offsets are compared as numbers, so "00123400" and "0x123400" collide.
        if (!offsets.insert(e.offset).second) read.Fail(where, " is given twice");
        auto key = [&](const char* k) { return where + " \"" + k + "\""; };
        // Keys come in the order of the file, and an absent one leaves ManifestEntry's default.
        // The last branch stores an unknown key with its value dumped to text.
        for (const auto& [k, value] : item.items()) {
            if (k == "offset") continue;
            if (k == "codec") e.codec = read.Text(value, key("codec"));
            else if (k == "size") e.size = static_cast<std::uint32_t>(read.Number(value, key("size"), 0xFFFFFF));
            else if (k == "packed")
                e.packed = static_cast<std::uint32_t>(read.Number(value, key("packed"), 0xFFFFFFFFu));
            else if (k == "bpp") {
                // Number accepts 0, so the lower bound needs a test of its own, here and for
                // width.
                e.bpp = static_cast<std::uint32_t>(read.Number(value, key("bpp"), 8));
                if (e.bpp == 0) read.Fail(key("bpp"), " is not from 1 to 8");
            } else if (k == "width") {
                e.width = static_cast<std::uint32_t>(read.Number(value, key("width"), 4096));
                if (e.width == 0) read.Fail(key("width"), " is not from 1 to 4096");
            } else if (k == "tile") e.tile = read.PairOf(value, key("tile"));
            else if (k == "block") e.block = read.PairOf(value, key("block"));
            else if (k == "blocks") e.blocks = read.PairOf(value, key("blocks"));
            else if (k == "palette") e.palette = read.Text(value, key("palette"));
            else if (k == "file") e.file = read.Text(value, key("file"));
            else if (k == "sha256") e.sha256 = read.Text(value, key("sha256"));
            else if (k == "pointers") {
                if (!value.is_array()) read.Fail(key("pointers"), " is not an array");
                for (const Json& p : value) e.pointers.push_back(read.Offset(p, key("pointers")));
            } else if (k == "vram") e.vram = read.Flag(value, key("vram"));
            else if (k == "optimal") e.optimal = read.Flag(value, key("optimal"));
            else if (k == "drawn") e.drawn = read.Text(value, key("drawn"));
            else e.extra.emplace_back(k, value.dump());
        }
        // An empty "file" is treated like an absent one.
        if (e.file.empty()) e.file = OffsetText(e.offset) + ".png";
        manifest.entries.push_back(std::move(e));
    }
    return manifest;
}

}  // namespace korvane
