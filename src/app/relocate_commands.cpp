/*
 * Finds the pointers to a stream and the free runs of a ROM, and plans and writes the move of a
 * stream. Planning is kept apart from writing: the planning functions read the image and return a
 * MovePlan, and only WriteMovePlan touches the file. A plain move measures and copies the stream
 * already stored, then takes the same path as a move that brings a replacement.
 */
#include "app/relocate_commands.h"

#include "app/files.h"
#include "app/job.h"
#include "app/settings.h"
#include "text/error.h"
#include "text/hex_text.h"

namespace korvane {

namespace {

constexpr std::uint64_t kFirstAddress = kRomAddress;
// The last byte, inclusive, of the 32 MB window at which the GBA first maps the cartridge ROM.
constexpr std::uint64_t kLastAddress = 0x09FFFFFF;

}  // namespace

std::optional<std::string> GbaAddressNote(std::uint64_t value, std::uint64_t fileSize) {
    // A file large enough to hold offsets in the address range makes the value ambiguous, so it is
    // then left as an offset. In a 16 MB file, 0x08001234 is read as offset 0x1234.
    if (value < kFirstAddress || value > kLastAddress || fileSize >= kFirstAddress) return std::nullopt;
    return "Offset " + HexNumber(value) + " is a GBA address: read as ROM offset " + HexNumber(value - kFirstAddress);
}

std::uint64_t RomOffsetOf(std::uint64_t value, std::uint64_t fileSize, UserInterface& ui) {
    const auto note = GbaAddressNote(value, fileSize);
    if (!note) return value;
    ui.Warn(*note);
    // The result is not compared with the file size: 0x09000000 becomes 0x1000000, which is
    // already past the end of a 16 MB file, so range checks belong to the caller.
    return value - kFirstAddress;
}

std::vector<std::uint32_t> PointersToOffset(const Workspace& workspace, std::uint32_t offset) {
    return ReadRomImage(workspace, [&] { return RomSpace(workspace.RomImage()).PointersTo(offset); });
}

std::vector<FreeRun> FreeRunsOf(const Workspace& workspace, std::uint8_t fill, std::uint32_t minSize) {
    return ReadRomImage(workspace, [&] { return RomSpace(workspace.RomImage()).FreeRuns(fill, minSize); });
}

MovePlan PlanReplacingMove(const Workspace& workspace, std::uint32_t from, std::uint32_t oldLength,
                           std::span<const std::uint8_t> stream, const MoveSettings& settings) {
    return ReadRomImage(workspace, [&] {
        const RomSpace space(workspace.RomImage());
        MoveRequest request;
        request.from = from;
        // oldLength describes the place being left, and stream is what will be stored at the new
        // one; their lengths may differ.
        request.oldLength = oldLength;
        request.stream = stream;
        request.fill = settings.fill;
        request.expand = settings.expand;
        request.to = settings.to;
        return PlanMove(space, request);
    });
}

MovePlan PlanStreamMove(const Workspace& workspace, std::uint32_t from, const MoveSettings& settings) {
    const auto image = workspace.RomImage();
    const auto length = ReadRomImage(workspace, [&] { return StreamLengthAt(image, from); });
    if (!length) throw Error("No LZ77 stream starts at offset " + HexNumber(from) + ", so there is nothing to move; nothing was written");
    // Copied into memory of its own, so the bytes handed on do not point into the mapped image.
    // The old length and the new size are equal here, as the content does not change.
    const std::vector<std::uint8_t> stream =
        ReadRomImage(workspace, [&] { return std::vector<std::uint8_t>(image.begin() + from, image.begin() + from + *length); });
    return PlanReplacingMove(workspace, from, *length, stream, settings);
}

void WriteMovePlan(Workspace& workspace, const MovePlan& plan) {
    std::vector<JournalRange> ranges;
    // The plan owns the bytes to write and must outlive the call below.
    for (const MoveWrite& w : plan.writes) ranges.push_back({w.position, w.bytes});
    // Its shared lock would keep the write waiting; the image is read again after it.
    ReleaseRomMap(workspace);
    WriteFileInPlace(workspace.RomFileName, ranges);
}

void StreamPointersCommand(const Workspace& workspace, const Settings& settings, UserInterface& ui) {
    if (workspace.RomFileName.empty()) throw Error("No file is open");
    WarnOfGbaAddress(settings, workspace, ui);
    const auto offset = static_cast<std::uint32_t>(JobOffset(settings, workspace.RomSize));
    const std::vector<std::uint32_t> pointers = PointersToOffset(workspace, offset);
    // A table of thousands is no message: the first ones and how many more.
    constexpr std::size_t kShown = 32;
    std::string text = "Указатели на поток по адресу " + IntToHexStr(offset) + ": " + std::to_string(pointers.size());
    // The heading gives the full count. With 32 pointers all are listed and no ellipsis follows;
    // with 40, the first 32 are listed and an ellipsis ends the text.
    for (std::size_t i = 0; i < pointers.size() && i < kShown; ++i) {
        text += '\n';
        text += IntToHexStr(pointers[i]);
    }
    if (pointers.size() > kShown) text += "\n…";
    ui.ShowMessage(text);
}

std::string MovedLine(const MovePlan& plan) {
    return "moved: " + HexNumber(plan.from) + " -> " + HexNumber(plan.to) + ", " + std::to_string(plan.pointers.size()) +
           (plan.pointers.size() == 1 ? " pointer" : " pointers") + " rewritten";
}

}  // namespace korvane
