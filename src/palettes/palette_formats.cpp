/*
 * Turns palette files of several formats, or a stretch of a ROM image, into a list of TColor
 * values, and writes such lists back as files. LoadPaletteSource takes a source string: one of the
 * "rom" prefixes selects data inside the ROM, and everything else is a file path. File bytes pass
 * through PaletteFormatOfFile, which looks at the content before the extension, then through the
 * reader of that format, and Filled cuts or pads the result to the count asked for. INI text goes
 * through ReadIni instead, because its colours are found by key and not by position. Nothing is
 * kept between calls, and input that does not fit its format ends in an Error.
 */
#include "palettes/palette_formats.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "codecs/codec.h"
#include "io/byte_reader.h"
#include "io/input_file.h"
#include "lz77/decoder.h"
#include "text/error.h"
#include "text/hex_text.h"

namespace korvane {

namespace {

// Changes ASCII letters only, whatever the locale; other bytes stay as they are.
std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return text;
}

std::string ExtensionOf(const std::filesystem::path& path) { return Lower(path.extension().string()); }

// The result is a view into bytes, which must outlive it and everything cut from it. The
// byte-order mark has to go, or a first line such as "JASC-PAL" would not compare equal.
std::string_view AsText(std::span<const std::uint8_t> bytes) {
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    return text;
}

std::string_view Trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    // Text of blanks only must return here, since substr throws for a start of npos.
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// Lines without their ends, CRLF, LF or a lone CR (old Mac editors), each trimmed.
std::vector<std::string_view> LinesOf(std::string_view text) {
    // Empty lines are kept, so that index + 1 is the line number used in messages. A line break at
    // the very end adds no further line: "a\n\nb\n" gives "a", "" and "b".
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto end = text.find_first_of("\r\n");
        lines.push_back(Trimmed(text.substr(0, end)));
        if (end == std::string_view::npos) break;
        // Both bytes of a CRLF count as one break; otherwise an empty line would follow each real
        // one and the colour count of a JASC file would no longer be at index 2.
        const bool crlf = text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n';
        text.remove_prefix(end + (crlf ? 2 : 1));
    }
    return lines;
}

std::string_view FirstLine(std::string_view text) { return Trimmed(text.substr(0, text.find_first_of("\r\n"))); }

// Decimal numbers separated by blanks, from the start of text; the rest is
// what follows the last number.
std::vector<long> LeadingNumbers(std::string_view text, std::size_t most, std::string_view& rest) {
    std::vector<long> numbers;
    std::size_t at = 0;
    while (numbers.size() < most) {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
        // At most six digits are taken, so value stays at or below 999999. A seventh digit is then
        // not a blank, and the check below rejects the whole number.
        const std::size_t start = at;
        long value = 0;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - start < 6)
            value = value * 10 + (text[at++] - '0');
        // A number must end at a blank or at the end of the text. If it does not, at goes back to
        // its first digit, so that "10 20 3x" gives 10 and 20 with "3x" as the rest.
        if (at == start || (at < text.size() && text[at] != ' ' && text[at] != '\t')) {
            at = start;
            break;
        }
        numbers.push_back(value);
    }
    rest = text.substr(at);
    return numbers;
}

// Makes a piece of the input fit for a message: at most 60 bytes of it, with control characters
// replaced by '?', so that a binary file taken for text does not garble the output.
std::string Shown(std::string_view line) {
    std::string text(line.substr(0, 60));
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20) c = '?';
    return "'" + text + (line.size() > 60 ? "...'" : "'");
}

// Needs AreChannels(n) to hold: the casts would silently drop the high bits of a larger number.
TColor ColourOfNumbers(const std::vector<long>& n) {
    return RgbColor(static_cast<std::uint8_t>(n[0]), static_cast<std::uint8_t>(n[1]), static_cast<std::uint8_t>(n[2]));
}

// Checks the first three numbers only; a fourth may have any value. Negative numbers cannot arrive
// here, because LeadingNumbers takes no sign.
bool AreChannels(const std::vector<long>& n) {
    return n.size() >= 3 && std::all_of(n.begin(), n.begin() + 3, [](long v) { return v <= 255; });
}

std::vector<TColor> ReadJasc(std::string_view text) {
    const auto lines = LinesOf(text);
    auto refuse = [](std::size_t line, const std::string& what) -> Error {
        return Error("JASC-PAL palette, line " + std::to_string(line + 1) + ": " + what);
    };
    // Index 0 is the signature and index 1 the version, neither of which is checked here; index 2
    // is the number of colours.
    if (lines.size() < 3) throw Error("JASC-PAL palette: the version and colour count lines are missing");
    std::string_view rest;
    const auto count = LeadingNumbers(lines[2], 1, rest);
    if (count.size() != 1 || !rest.empty())
        throw refuse(2, Shown(lines[2]) + " is not a number of colours");
    std::vector<TColor> colours;
    std::size_t i = 3;
    // Stops at the announced number, so lines after it are not looked at. The list grows with the
    // lines actually read, and an announced 999999 reserves nothing in advance.
    for (; i < lines.size() && colours.size() < static_cast<std::size_t>(count[0]); ++i) {
        if (lines[i].empty()) continue;
        // Up to four numbers are accepted and the fourth is dropped: "255 0 0 128" is plain red. A
        // fifth number or a word stays in rest and the line is refused.
        const auto n = LeadingNumbers(lines[i], 4, rest);
        if (!AreChannels(n) || !rest.empty())
            throw refuse(i, Shown(lines[i]) + " is not a colour of three numbers from 0 to 255");
        colours.push_back(ColourOfNumbers(n));
    }
    // True when the lines ran out before the announced number of colours was reached.
    if (colours.size() < static_cast<std::size_t>(count[0]))
        throw Error("JASC-PAL palette: it announces " + std::to_string(count[0]) + " colours but holds " +
                    std::to_string(colours.size()));
    return colours;
}

// The word must be given in lower case, since only the line is lowered before comparing.
bool StartsWithWord(std::string_view line, std::string_view word) {
    return line.size() >= word.size() && Lower(std::string(line.substr(0, word.size()))) == word;
}

std::vector<TColor> ReadGimp(std::string_view text) {
    const auto lines = LinesOf(text);
    std::vector<TColor> colours;
    // Index 0 is the "GIMP Palette" line that PaletteFormatOfFile recognises.
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        if (line.empty() || line[0] == '#' || StartsWithWord(line, "name:") || StartsWithWord(line, "columns:"))
            continue;
        std::string_view name;
        // Stops after three numbers, so that a colour name beginning with digits is left in name
        // and not taken for a channel. The name itself is not kept.
        const auto n = LeadingNumbers(line, 3, name);
        if (!AreChannels(n))
            throw Error("GIMP palette, line " + std::to_string(i + 1) + ": " + Shown(line) +
                        " is not a colour of three numbers from 0 to 255 and a name");
        colours.push_back(ColourOfNumbers(n));
    }
    return colours;
}

std::vector<TColor> ReadAct(std::span<const std::uint8_t> b) {
    // 768 bytes are 256 colours of three bytes; 772 bytes add the number of colours in use and one
    // more word, which is not read here.
    if (b.size() != 768 && b.size() != 772)
        throw Error("Adobe colour table: a file of " + std::to_string(b.size()) +
                    " bytes is neither 768 nor 772 bytes long");
    std::size_t count = 256;
    if (b.size() == 772) {
        // The one big-endian word of the format.
        const ByteReader bytes(b);
        // The high byte comes first: 0x01 0x00 is 256 and 0x00 0x10 is 16. Both reads lie inside
        // the 772 bytes checked above.
        count = static_cast<std::size_t>(*bytes.U8(768) << 8 | *bytes.U8(769));
        // Keeps the loop below inside the colour bytes: with 256 colours the last index read is
        // 767.
        if (count > 256)
            throw Error("Adobe colour table: it announces " + std::to_string(count) + " colours, more than 256");
    }
    std::vector<TColor> colours;
    for (std::size_t i = 0; i < count; ++i) colours.push_back(RgbColor(b[3 * i], b[3 * i + 1], b[3 * i + 2]));
    return colours;
}

std::vector<TColor> ReadGba(std::span<const std::uint8_t> b) {
    // With an even size each U16 read below lies within the bytes. Empty input passes and gives no
    // colours.
    if (b.size() % 2 != 0)
        throw Error("GBA palette: a file of " + std::to_string(b.size()) +
                    " bytes is no whole number of 2-byte colours");
    const ByteReader bytes(b);
    std::vector<TColor> colours;
    for (std::size_t i = 0; i < b.size() / 2; ++i) colours.push_back(ColourOfGba(*bytes.U16(2 * i)));
    return colours;
}

// The size check comes first so that the comparisons stay within the bytes. Bytes 4 to 7, the size
// the file claims, are not compared with its real length.
bool IsRiffPal(std::span<const std::uint8_t> b) {
    return b.size() >= 12 && std::equal(b.begin(), b.begin() + 4, "RIFF") &&
           std::equal(b.begin() + 8, b.begin() + 12, "PAL ");
}

std::vector<TColor> ReadRiff(std::span<const std::uint8_t> b) {
    if (!IsRiffPal(b)) throw Error("RIFF palette: the file does not begin with \"RIFF\", its size and \"PAL \"");
    const ByteReader bytes(b);
    // The first chunk follows the 12 bytes of "RIFF", size and "PAL ". Each chunk begins with a
    // four-byte tag and a four-byte size; chunks other than "data" are stepped over.
    ByteCursor chunk(bytes, 12);
    while (chunk.left() >= 8) {
        const std::size_t at = chunk.at();
        const std::uint32_t size = *bytes.U32(at + 4);
        const bool data = std::equal(b.begin() + static_cast<std::ptrdiff_t>(at),
                                     b.begin() + static_cast<std::ptrdiff_t>(at) + 4, "data");
        chunk.Skip(8);
        // Taken for every chunk, so one that claims more bytes than are left is refused even when
        // it is not the "data" chunk.
        const auto body = bytes.Bytes(chunk.at(), size);
        if (!body)
            throw Error("RIFF palette: no whole \"data\" chunk of colours (the chunk at byte " + std::to_string(at) +
                        " claims " + std::to_string(size) + " bytes, " + std::to_string(chunk.left()) +
                        " are left)");
        if (data) {
            const ByteReader entries(*body);
            // Inside the chunk the number of colours is at byte 2 and the entries begin at byte 4,
            // four bytes each. 256 colours thus need 4 + 1024 = 1028 bytes.
            const auto count = entries.U16(2);
            if (!count || !entries.Holds(4, std::uint64_t{4} * *count))
                throw Error("RIFF palette: no whole \"data\" chunk of colours (it is too short for the colours it "
                            "announces)");
            std::vector<TColor> colours;
            for (std::size_t i = 0; i < *count; ++i) {
                // The fourth byte of an entry holds flags and not a channel, so it is left out.
                const auto e = *entries.Bytes(4 + 4 * i, 3);
                colours.push_back(RgbColor(e[0], e[1], e[2]));
            }
            return colours;
        }
        // Chunks are padded to an even size; the pad of the last may be missing.
        chunk.Skip(std::uint64_t{size} + (size & 1));
    }
    throw Error("RIFF palette: no whole \"data\" chunk of colours");
}

PaletteRead Filled(std::vector<TColor> colours, std::uint16_t count, PaletteFormat format) {
    PaletteRead read;
    read.format = format;
    // Must be taken before the resize, after which the size always equals count. With 16 colours
    // read and a count of 256, found is 16 and the other 240 entries become kMissingPaletteColor;
    // with more colours than count, the surplus is cut off.
    read.found = static_cast<std::uint32_t>(std::min<std::size_t>(colours.size(), count));
    colours.resize(count, kMissingPaletteColor);
    read.palette.Count = count;
    read.palette.Colors = std::move(colours);
    return read;
}

// The digits are read as hexadecimal with or without a prefix, so "0x1F0", "$1F0" and "1F0" name
// the same offset. The source is used for the message only.
std::uint32_t TypedOffset(std::string_view text, std::string_view source) {
    if (text.substr(0, 2) == "0x" || text.substr(0, 2) == "0X") text.remove_prefix(2);
    else if (text.substr(0, 1) == "$") text.remove_prefix(1);
    if (text.empty()) throw Error("The palette source '" + std::string(source) + "' names no offset");
    return static_cast<std::uint32_t>(HexToInt(text));
}

// A GBA address (0x08000000 to 0x09FFFFFF) names the ROM offset it maps to,
// in a file too small to hold that offset itself.
std::uint32_t RomOffset(std::string_view text, std::string_view source, std::size_t romSize) {
    const std::uint32_t value = TypedOffset(text, source);
    // For example 0x08012345 becomes 0x12345. In a file of 0x08000000 bytes or more the value is
    // kept as a plain offset.
    if (value >= 0x08000000u && value <= 0x09FFFFFFu && romSize < 0x08000000u) return value - 0x08000000u;
    return value;
}

}  // namespace

std::uint16_t GbaColourOf(TColor c, Rounding rounding) { return ToGba15(c, rounding); }

TColor ColourOfGba(std::uint16_t gba) {
    // Repeats the top three of the five bits at the bottom, so that the full range is reached: 31
    // becomes 248 | 7 = 255, 16 becomes 128 | 4 = 132, and 0 stays 0.
    auto widen = [](unsigned c) { return static_cast<std::uint8_t>(c << 3 | c >> 2); };
    // Red is in the lowest five bits, green in the next five and blue above them; bit 15 is
    // ignored.
    return RgbColor(widen(gba & 31), widen(gba >> 5 & 31), widen(gba >> 10 & 31));
}

// Returns as many colours as the data itself gives, without cutting or padding. Ini ends in the
// default case because its missing keys can only be judged against a wanted count.
std::vector<TColor> ReadPaletteColours(std::span<const std::uint8_t> bytes, PaletteFormat format) {
    switch (format) {
        case PaletteFormat::Jasc: return ReadJasc(AsText(bytes));
        case PaletteFormat::Gimp: return ReadGimp(AsText(bytes));
        case PaletteFormat::Act: return ReadAct(bytes);
        case PaletteFormat::GbaPal:
        case PaletteFormat::Rom: return ReadGba(bytes);
        case PaletteFormat::RiffPal: return ReadRiff(bytes);
        default: throw Error("This palette format has no colour count of its own");
    }
}

PaletteFormat PaletteFormatOfFile(std::span<const std::uint8_t> bytes, const std::filesystem::path& name) {
    // Content decides before the name does: a file that begins with "JASC-PAL" is read as such
    // even if it is called .act.
    const std::string_view first = FirstLine(AsText(bytes));
    if (first == "JASC-PAL") return PaletteFormat::Jasc;
    if (first.substr(0, 12) == "GIMP Palette") return PaletteFormat::Gimp;
    if (IsRiffPal(bytes)) return PaletteFormat::RiffPal;
    const std::string ext = ExtensionOf(name);
    // These two formats have no signature to look for, so only the extension can tell them.
    if (ext == ".act") return PaletteFormat::Act;
    if (ext == ".gbapal") return PaletteFormat::GbaPal;
    // A .pal or .gpl file that gets this far lacks its signature. Refusing it here keeps it from
    // being read as INI text, which would quietly give a palette of missing colours.
    if (ext == ".pal") throw Error("The palette file \"" + name.string() + "\" is neither JASC-PAL nor RIFF PAL");
    if (ext == ".gpl")
        throw Error("The palette file \"" + name.string() + "\" does not begin with the line \"GIMP Palette\"");
    return PaletteFormat::Ini;
}

namespace {

PaletteRead ReadIni(std::span<const std::uint8_t> bytes, std::uint16_t count, bool fileRead) {
    PaletteRead read;
    // Has to be set before the call below, which reads it to know which keys to look for and
    // throws if it is above 256.
    read.palette.Count = count;
    read.ini = LoadPaletteText(read.palette, AsText(bytes));
    // LoadPaletteText reports fileRead as true for whatever text it gets, even the empty one that
    // stands in for an unreadable file, so the caller's knowledge replaces it.
    read.ini.fileRead = fileRead;
    read.found = read.ini.keysFound;
    return read;
}

}  // namespace

PaletteRead ReadPaletteFile(std::span<const std::uint8_t> bytes, const std::filesystem::path& name,
                            std::uint16_t count) {
    const PaletteFormat format = PaletteFormatOfFile(bytes, name);
    if (format != PaletteFormat::Ini) return Filled(ReadPaletteColours(bytes, format), count, format);
    return ReadIni(bytes, count, true);
}

// Gives the offset as it was typed: a GBA address is not mapped to a ROM offset here, since that
// depends on the ROM's size. Sources without a ROM prefix give nullopt; a prefix without an offset
// throws.
std::optional<std::uint32_t> RomPaletteTypedOffset(std::string_view source) {
    if (source.substr(0, 4) == "rom:") return TypedOffset(source.substr(4), source);
    if (source.substr(0, 7) == "rom-lz:") return TypedOffset(source.substr(7), source);
    if (source.substr(0, 11) == "rom-packed:") return TypedOffset(source.substr(11), source);
    return std::nullopt;
}

// Looks at the prefix alone, in lower case, so "rom:" without an offset is also true.
bool IsRomPaletteSource(std::string_view source) {
    return source.substr(0, 4) == "rom:" || source.substr(0, 7) == "rom-lz:" || source.substr(0, 11) == "rom-packed:";
}

PaletteRead LoadPaletteSource(const std::string& source, std::uint16_t count, std::span<const std::uint8_t> rom) {
    const std::string_view s(source);
    if (s.substr(0, 4) == "rom:") {
        const std::uint64_t offset = RomOffset(s.substr(4), s, rom.size());
        const std::uint64_t size = std::uint64_t{count} * 2;
        // The offset is compared first so that the subtraction cannot wrap below zero. A count of
        // 16 needs 32 bytes from the offset on.
        if (offset > rom.size() || size > rom.size() - offset)
            throw Error("The palette of " + std::to_string(count) + " colours at offset " + HexNumber(offset) +
                        " needs " + std::to_string(size) + " bytes, but the file ends at " + HexNumber(rom.size()));
        return Filled(ReadGba(rom.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(size))), count,
                      PaletteFormat::Rom);
    }
    if (s.substr(0, 7) == "rom-lz:") {
        const std::uint32_t offset = RomOffset(s.substr(7), s, rom.size());
        std::vector<std::uint8_t> data = UnpackLZ(rom, offset);
        // The header's size, not the bytes a last reference may add past it.
        const std::size_t size = ByteReader(rom).U32(offset).value_or(0) >> 8;
        // Clearing the lowest bit makes the size even, 33 becoming 32, because ReadGba refuses
        // half a colour.
        data.resize(std::min(data.size(), size) & ~std::size_t{1});
        return Filled(ReadGba(data), count, PaletteFormat::RomLz);
    }
    if (s.substr(0, 11) == "rom-packed:") {
        const std::uint32_t offset = RomOffset(s.substr(11), s, rom.size());
        const Codec codec = ResolveCodec({.fromTypeByte = true}, rom, offset);
        std::vector<std::uint8_t> data = DecodeStream(codec, rom, offset);
        data.resize(data.size() & ~std::size_t{1});
        // Reported as RomLz too, whichever codec unpacked the data.
        return Filled(ReadGba(data), count, PaletteFormat::RomLz);
    }
    const std::filesystem::path path(source);
    const std::string ext = ExtensionOf(path);
    // For these extensions a file that cannot be read is an error. Under other names it counts as
    // an INI file without keys.
    const bool namedOther = ext == ".pal" || ext == ".gpl" || ext == ".act" || ext == ".gbapal";
    std::vector<std::uint8_t> bytes;
    try {
        bytes = ReadWholeFile(path, 256u << 20, "a palette file");
    } catch (const Error&) {
        // As the INI file has always been read: a missing one leaves every
        // colour FFFFFE.
        if (namedOther) throw;
        return ReadIni({}, count, false);
    }
    // Stays outside the try block below, because its own messages already name the file.
    const PaletteFormat format = PaletteFormatOfFile(bytes, path);
    if (format == PaletteFormat::Ini) return ReadIni(bytes, count, true);
    std::vector<TColor> colours;
    try {
        colours = ReadPaletteColours(bytes, format);
    } catch (const Error& e) {
        // The readers know only lines and byte counts, so the path is added here.
        throw Error("The palette file \"" + path.string() + "\" cannot be read: " + e.what());
    }
    return Filled(std::move(colours), count, format);
}

// A .pal name means JASC-PAL for writing, although reading also accepts RIFF files of that name.
// Unknown extensions give nullopt and leave the decision to the caller.
std::optional<PaletteFormat> PaletteFormatOfOutputName(const std::filesystem::path& path) {
    const std::string ext = ExtensionOf(path);
    if (ext == ".plt") return PaletteFormat::Ini;
    if (ext == ".pal") return PaletteFormat::Jasc;
    if (ext == ".gpl") return PaletteFormat::Gimp;
    if (ext == ".act") return PaletteFormat::Act;
    if (ext == ".gbapal") return PaletteFormat::GbaPal;
    return std::nullopt;
}

// The name is used by the GIMP format only, and the rounding by the GBA format only.
std::vector<std::uint8_t> WritePaletteFile(std::span<const TColor> colours, PaletteFormat format,
                                           std::string_view name, Rounding rounding) {
    std::string text;
    char line[64];
    switch (format) {
        case PaletteFormat::Ini:
            if (colours.size() > 256) throw Error("An INI palette holds at most 256 colours, the keys 00 to FF");
            text = "[Main]\r\n";
            for (std::size_t i = 0; i < colours.size(); ++i) {
                const auto c = static_cast<std::uint32_t>(colours[i]);
                // Eight digits are written only when the top byte is in use, so that the INI
                // reader gets the same 32 bits back. Colour 0x0000FF at index 10 becomes
                // "0A=0000FF".
                std::snprintf(line, sizeof line, c > 0xFFFFFF ? "%02zX=%08X\r\n" : "%02zX=%06X\r\n", i, c);
                text += line;
            }
            break;
        case PaletteFormat::Jasc:
            text = "JASC-PAL\r\n0100\r\n" + std::to_string(colours.size()) + "\r\n";
            for (TColor c : colours) {
                std::snprintf(line, sizeof line, "%u %u %u\r\n", RedOf(c), GreenOf(c), BlueOf(c));
                text += line;
            }
            break;
        case PaletteFormat::Gimp: {
            std::string safeName(name);
            // A line break in the name would start a new line, which ReadGimp would then try to
            // read as a colour.
            std::replace_if(safeName.begin(), safeName.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
            text = "GIMP Palette\nName: " + safeName + "\nColumns: 16\n#\n";
            for (std::size_t i = 0; i < colours.size(); ++i) {
                std::snprintf(line, sizeof line, "%3u %3u %3u\tIndex %zu\n", RedOf(colours[i]), GreenOf(colours[i]),
                              BlueOf(colours[i]), i);
                text += line;
            }
            break;
        }
        case PaletteFormat::Act: {
            if (colours.size() > 256) throw Error("An Adobe colour table holds at most 256 colours");
            // A full table needs no trailer. With fewer colours four bytes are added to hold their
            // number, and the unused entries stay zero.
            std::vector<std::uint8_t> out(colours.size() == 256 ? 768 : 772, 0);
            for (std::size_t i = 0; i < colours.size(); ++i) {
                out[3 * i] = RedOf(colours[i]);
                out[3 * i + 1] = GreenOf(colours[i]);
                out[3 * i + 2] = BlueOf(colours[i]);
            }
            if (out.size() == 772) {
                // High byte first, as ReadAct expects: 16 colours are stored as 0x00 0x10.
                out[768] = static_cast<std::uint8_t>(colours.size() >> 8);
                out[769] = static_cast<std::uint8_t>(colours.size());
                out[770] = out[771] = 0xFF;  // no transparent index
            }
            return out;
        }
        case PaletteFormat::GbaPal: {
            std::vector<std::uint8_t> out;
            for (TColor c : colours) {
                const std::uint16_t g = GbaColourOf(c, rounding);
                // Low byte first: 0x7C1F is stored as 0x1F 0x7C.
                out.push_back(static_cast<std::uint8_t>(g));
                out.push_back(static_cast<std::uint8_t>(g >> 8));
            }
            return out;
        }
        default: throw Error("Palettes are not written in this format");
    }
    // Reached by the text formats only; the binary ones have returned their bytes above.
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

}  // namespace korvane
