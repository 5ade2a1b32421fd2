// korvane-cli scan, run as a program: the lines, the JSON (read back with a
// small parser of its own), and the refusals of a bad command line.
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cli/run_cli.h"
#include "scan/synthetic_rom.h"
#include "support/temp_dir.h"

namespace korvane::testing {
namespace {

// JSON values as the scan prints them: an array of flat objects whose values
// are numbers or true/false. Anything else makes the parse fail.
using JsonValue = std::variant<double, bool>;
using JsonObject = std::map<std::string, JsonValue>;

// A recursive descent parser with one position, at_, that moves forward only. A failure travels up
// as an empty optional. It is strict on purpose of the test: strings as values, negative numbers,
// nested values, empty objects and repeated keys all fail.
class JsonReader {
public:
    explicit JsonReader(const std::string& text) : text_(text) {}

    // Reads the whole text, so it is meant to be called once per reader. The empty array is dealt
    // with before the loop, because the loop demands an object after each comma and so refuses a
    // trailing one.
    std::optional<std::vector<JsonObject>> Array() {
        std::vector<JsonObject> list;
        if (!Take('[')) return std::nullopt;
        if (!Take(']')) {
            do {
                auto object = Object();
                if (!object) return std::nullopt;
                list.push_back(*object);
            } while (Take(','));
            if (!Take(']')) return std::nullopt;
        }
        Space();
        // White space may follow the closing bracket, but nothing else.
        if (at_ != text_.size()) return std::nullopt;
        return list;
    }

private:
    void Space() {
        while (at_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[at_]))) ++at_;
    }
    // Skips white space even when the character does not match, but never consumes the wrong
    // character, so a caller can go on to try another one.
    bool Take(char c) {
        Space();
        if (at_ < text_.size() && text_[at_] == c) return ++at_, true;
        return false;
    }
    // Matches a prefix only: for "truex" it succeeds, and the x then fails the comma or brace that
    // Object expects. At the end of the text compare simply reports a difference, since at_ never
    // passes the size.
    bool Word(const std::string& word) {
        Space();
        if (text_.compare(at_, word.size(), word) != 0) return false;
        at_ += word.size();
        return true;
    }
    std::optional<JsonObject> Object() {
        JsonObject object;
        if (!Take('{')) return std::nullopt;
        do {
            if (!Take('"')) return std::nullopt;
            // The key runs to the next quote; escapes are not understood.
            const std::size_t end = text_.find('"', at_);
            if (end == std::string::npos) return std::nullopt;
            const std::string key = text_.substr(at_, end - at_);
            at_ = end + 1;
            if (!Take(':') || object.count(key)) return std::nullopt;
            Space();
            if (Word("true")) {
                object[key] = true;
            } else if (Word("false")) {
                object[key] = false;
            } else {
                std::size_t used = 0;
                // stod would also take a sign, "inf" or "nan"; asking for a digit first keeps
                // these out and keeps stod from throwing for lack of a number.
                if (at_ >= text_.size() || !std::isdigit(static_cast<unsigned char>(text_[at_]))) return std::nullopt;
                object[key] = std::stod(text_.substr(at_), &used);
                // used is the count of characters stod consumed: for "1024}" it is 4, which leaves
                // at_ on the brace.
                at_ += used;
            }
        } while (Take(','));
        if (!Take('}')) return std::nullopt;
        return object;
    }

    // A reference, not a copy: the string must outlive the reader.
    const std::string& text_;
    std::size_t at_ = 0;
};

struct Listed {
    std::uint32_t offset, size, packed, overrun;
    bool referenced;
    friend bool operator==(const Listed&, const Listed&) = default;
    // Orders by offset alone, so is_sorted and includes match entries by offset, while EXPECT_EQ
    // on two lists goes through == and compares each field.
    friend bool operator<(const Listed& a, const Listed& b) { return a.offset < b.offset; }
};

// Turns the JSON into rows. On bad input it records a test failure and returns an empty list, so
// callers need no check of their own.
std::vector<Listed> ParseListing(const std::string& json) {
    const auto array = JsonReader(json).Array();
    EXPECT_TRUE(array.has_value()) << json.substr(0, 200);
    std::vector<Listed> listed;
    if (!array) return listed;
    for (const JsonObject& o : *array) {
        for (const char* key : {"offset", "size", "packed", "overrun"})
            EXPECT_TRUE(o.count(key) && std::holds_alternative<double>(o.at(key))) << key;
        EXPECT_TRUE(o.count("referenced") && std::holds_alternative<bool>(o.at("referenced")));
        // Stops before at or get could throw on a missing key or a wrong type. HasFailure also
        // sees failures from earlier in the same test.
        if (::testing::Test::HasFailure()) return {};
        // A double holds each 32-bit whole number exactly, so the cast loses nothing.
        const auto number = [&](const char* key) { return static_cast<std::uint32_t>(std::get<double>(o.at(key))); };
        listed.push_back({number("offset"), number("size"), number("packed"), number("overrun"),
                          std::get<bool>(o.at("referenced"))});
    }
    return listed;
}

// Keeps the planted streams that a scan with this alignment can meet, in their given order. An
// alignment of 0 would divide by zero.
std::vector<Listed> Expected(const std::vector<PlantedStream>& planted, std::uint32_t alignment) {
    std::vector<Listed> listed;
    for (const PlantedStream& s : planted)
        if (s.offset % alignment == 0) listed.push_back({s.offset, s.size, s.packed, s.overrun, s.referenced});
    return listed;
}

TEST(CliScan, JsonListsThePlantedStreamsInOffsetOrder) {
    TempDir dir;
    const SyntheticRom rom = MakeSyntheticRom(0x60000, 5);
    WriteBytes(dir / "rom.gba", rom.image);
    const std::string path = (dir / "rom.gba").string();

    auto r = RunCli({"scan", path, "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");  // no bar when standard error is no terminal
    // An exact match with the default alignment of 4: a decoy in the listing would fail it.
    EXPECT_EQ(ParseListing(r.out), Expected(rom.streams, 4));

    // $40 and 0x3000 are two spellings of hexadecimal, and both limits are inclusive. Trying each
    // offset may also turn up streams nobody planted, so the planted ones need only be among those
    // found.
    r = RunCli({"scan", path, "--json", "--align", "1", "--min-size", "$40", "--max-size", "0x3000"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<Listed> wanted;
    for (const Listed& s : Expected(rom.streams, 1))
        if (s.size >= 0x40 && s.size <= 0x3000) wanted.push_back(s);
    const std::vector<Listed> found = ParseListing(r.out);
    // includes needs sorted input, so the order is checked first.
    EXPECT_TRUE(std::is_sorted(found.begin(), found.end()));
    EXPECT_TRUE(std::includes(found.begin(), found.end(), wanted.begin(), wanted.end()));

    r = RunCli({"scan", path, "--json", "--all"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<Listed> all = ParseListing(r.out);
    for (const auto* list : {&rom.streams, &rom.decoys}) {
        const std::vector<Listed> planted = Expected(*list, 4);
        EXPECT_TRUE(std::includes(all.begin(), all.end(), planted.begin(), planted.end()));
    }
}

TEST(CliScan, LinesGiveSizesOverrunAndPointer) {
    // At 8 a stream whose last reference passes its size by 16, pointed at
    // from 0; at 0x21 one that only --align 1 tries.
    Bytes image(0x40, 0xFF);
    // The bytes are little-endian: 0x08000008, the address of offset 8.
    const Bytes pointer = HexBytes("08 00 00 08");
    // Unpacked size 5. After three literals, F0 00 copies 15 + 3 = 18 bytes from distance 1, which
    // reaches 21, 16 past the size. Packed it takes 4 + 1 + 3 + 2 = 10 bytes.
    const Bytes overrun = HexBytes("10 05 00 00 10 61 61 61 F0 00");
    // "ban", then 3 bytes from distance 2 give "banana"; a "b" and 5 bytes from distance 6
    // complete the 12. Packed it takes 13 bytes, 0xD.
    const Bytes banana = HexBytes("10 0C 00 00 14 62 61 6E 00 01 62 20 05");
    std::copy(pointer.begin(), pointer.end(), image.begin());
    std::copy(overrun.begin(), overrun.end(), image.begin() + 8);
    std::copy(banana.begin(), banana.end(), image.begin() + 0x21);
    TempDir dir;
    WriteBytes(dir / "rom.gba", image);
    const std::string path = (dir / "rom.gba").string();
    const struct {
        std::vector<std::string> options;
        std::string out;
    } cases[] = {
        {{}, "0 streams\n"},
        {{"--min-size", "0"}, "0x8 size 0x5 packed 0xA overrun 0x10 pointer\n1 stream\n"},
        {{"--min-size", "0", "--align", "1"},
         "0x8 size 0x5 packed 0xA overrun 0x10 pointer\n0x21 size 0xC packed 0xD\n2 streams\n"},
        {{"--min-size", "6", "--align", "1"}, "0x21 size 0xC packed 0xD\n1 stream\n"},
        {{"--json"}, "[]\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"scan", path};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const auto r = RunCli(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, c.out);
    }
}

TEST(CliScan, ABadCommandLineOrFileIsRefused) {
    TempDir dir;
    WriteBytes(dir / "rom.gba", Bytes(64, 0));
    const std::string path = (dir / "rom.gba").string();
    // Status 2 is for a faulty command line and 1 for a file that cannot be read. Sizes are
    // hexadecimal, so 1000000 is just one above the limit FFFFFF, the most a header's 24-bit size
    // can hold.
    const struct {
        std::vector<std::string> args;
        int status;
        std::string message;
    } cases[] = {
        {{"scan", path, "--align", "0"}, 2, "--align: '0' is not a whole number from 1 to 2147483647"},
        {{"scan", path, "--align", "x"}, 2, "--align: 'x' is not a whole number"},
        {{"scan", path, "--min-size", "2g"}, 2, "--min-size: 'g' is not a valid integer value"},
        {{"scan", path, "--max-size", "0x"}, 2, "--max-size: 'x' is not a valid integer value"},
        {{"scan", path, "--min-size", ""}, 2, "--min-size: the size is empty: give it as a hexadecimal number"},
        {{"scan", path, "--max-size", ""}, 2, "--max-size: the size is empty"},
        {{"scan", path, "--max-size", "1000000"}, 2, "--max-size: '1000000' is larger than FFFFFF"},
        {{"scan", path, "--min-size", "41", "--max-size", "40"}, 2,
         "The smallest size 41 is larger than the largest size 40"},
        {{"scan"}, 2, "ROM is required"},
        {{"scan", (dir / "missing.gba").string()}, 1, "File not found"},
        {{"scan", dir.path().string()}, 1, ""},
    };
    for (const auto& c : cases) {
        const auto r = RunCli(c.args);
        EXPECT_EQ(r.status, c.status) << c.message << r.err;
        EXPECT_EQ(r.out, "");
        // rfind with position 0 can match only at the start, so the message must begin with the
        // program's name.
        EXPECT_EQ(r.err.rfind("korvane-cli: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        if (c.status == 2) {
            EXPECT_NE(r.err.find("Usage:"), std::string::npos);
        }
    }
}

}  // namespace
}  // namespace korvane::testing
