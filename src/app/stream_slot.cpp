/*
 * Measures what a new stream written at an offset would replace and destroy, and words the result
 * for the user. ExamineSlot fills a StreamSlot from the file image, and the message functions read
 * that record without looking at the file again. An empty oldPacked means that no old stream was
 * recognised, so the messages test Found() before they quote its length. Separately,
 * CountReferences walks the bytes of a packed stream, and LooksVramSafe judges the resulting
 * counts.
 */
#include "app/stream_slot.h"

#include <algorithm>
#include <vector>

#include "lz77/format.h"
#include "scan/stream_scan.h"
#include "text/hex_text.h"

namespace korvane {

namespace {

std::string Bytes(std::uint64_t count) { return std::to_string(count) + (count == 1 ? " byte" : " bytes"); }

// "на 1 байт", "на 2 байта", "на 5 байт", "на 12 байт", "на 22 байта".
std::string RussianBytes(std::uint64_t count) {
    // The last two digits are needed because 12 to 14 break the rule of the last digit: 22 gives
    // "байта", but 12 gives "байт".
    const std::uint64_t last = count % 10, lastTwo = count % 100;
    const bool few = last >= 2 && last <= 4 && (lastTwo < 12 || lastTwo > 14);
    return std::to_string(count) + (few ? " байта" : " байт");
}

// A position equal to the file size counts as past the end, since no byte lies there.
bool PastTheEnd(const StreamSlot& slot) { return slot.position >= slot.fileSize; }

// Reads oldPacked unchecked, so callers must have ruled out a slot that is not Found().
std::string OldStream(const StreamSlot& slot) {
    return "the " + slot.format + " stream at offset " + HexNumber(slot.position) + " (" + Bytes(*slot.oldPacked) + ")";
}

// The bytes lost, when only part of what the new stream passes lies in the file.
std::string Lost(const StreamSlot& slot) {
    return slot.overwritten == slot.past ? "which" : "of which the " + std::to_string(slot.overwritten) + " in the file";
}

}  // namespace

StreamSlot ExamineSlot(std::span<const std::uint8_t> image, std::uint64_t position, std::uint64_t newPacked,
                       Codec codec) {
    StreamSlot slot;
    slot.position = position;
    slot.fileSize = image.size();
    slot.newPacked = newPacked;
    if (codec != Codec::Lz10) slot.format = NameOf(codec);
    // Leaves oldPacked empty, and keeps the indexing of image below within bounds.
    if (position >= image.size()) return slot;
    // Raw data has no end mark to find, so the new length stands for the old one and the slot
    // never needs a warning.
    if (codec == Codec::Raw) {
        slot.oldPacked = static_cast<std::uint32_t>(newPacked);
        slot.overwritten = slot.past = 0;
        return slot;
    }
    if (codec != Codec::Lz10) {
        const auto declared = HeaderSize(image, static_cast<std::size_t>(position));
        if (!declared || image[static_cast<std::size_t>(position)] != InfoOf(codec).typeByte) return slot;
        // The walk decodes into this buffer, but only its stop reason and the bytes it consumed
        // matter here.
        std::vector<std::uint8_t> out(*declared);
        const StreamWalk walk = InfoOf(codec).walk(image, static_cast<std::size_t>(position), out);
        if (walk.stop != WalkStop::Complete) return slot;
        slot.oldPacked = static_cast<std::uint32_t>(walk.consumed);
        const std::uint64_t oldEnd = position + walk.consumed, newEnd = position + newPacked;
        // With an old end of 296, a new end of 306 and a file of 300 bytes, past is 10 and
        // overwritten is 4. A new stream that is no longer than the old one leaves both at 0.
        if (newEnd > oldEnd) {
            slot.past = newEnd - oldEnd;
            slot.overwritten = std::min<std::uint64_t>(newEnd, slot.fileSize) - oldEnd;
        }
        return slot;
    }
    // The filters are opened wide because a stream they turned down would be reported as no stream
    // at all.
    ScanOptions options;
    options.alignment = 1;
    options.minSize = 0;
    options.maxSize = kMaxDecodedSize;
    options.all = true;
    const auto found = ExamineOffset(image, static_cast<std::size_t>(position), options);
    if (!found) return slot;
    slot.oldPacked = found->packed;
    const std::uint64_t oldEnd = position + found->packed, newEnd = position + newPacked;
    if (newEnd > oldEnd) {
        slot.past = newEnd - oldEnd;
        slot.overwritten = std::min<std::uint64_t>(newEnd, slot.fileSize) - oldEnd;
    }
    return slot;
}

std::string SlotWarning(const StreamSlot& slot) {
    if (!slot.Found()) {
        const std::string none = "No " + slot.format + " stream starts at offset " + HexNumber(slot.position);
        if (PastTheEnd(slot))
            return none + ": the file (size " + HexNumber(slot.fileSize) + ") ends before it and grows to " +
                   HexNumber(slot.position + slot.newPacked) + " bytes";
        return none + ": the offset may be mistyped";
    }
    return "The new stream passes the end of " + OldStream(slot) + " by " + Bytes(slot.past) + ", " + Lost(slot) +
           " will be overwritten";
}

std::string SlotQuestionLine(const StreamSlot& slot) {
    const std::string offset = IntToHexStr(static_cast<std::uint32_t>(slot.position));
    if (!slot.Found()) {
        if (PastTheEnd(slot)) return "Файл кончается до адреса " + offset + " и будет увеличен.";
        return "По адресу " + offset + " не начинается сжатый поток: возможно, адрес введён с ошибкой.";
    }
    // "эти данные" agrees with any count.
    std::string line = "Новый поток выходит за конец старого на " + RussianBytes(slot.past);
    // The two counts differ only when the new stream also runs past the end of the file.
    if (slot.overwritten != slot.past) line += " (в пределах файла: " + std::to_string(slot.overwritten) + ")";
    return line + ", эти данные будут перезаписаны.";
}

std::string SlotRefusal(const StreamSlot& slot) {
    if (!slot.Found())
        return "No LZ77 stream starts at offset " + HexNumber(slot.position) +
               ", so there is no stream for the new one to fit into; nothing was written";
    return "The new stream of " + Bytes(slot.newPacked) + " does not fit " + OldStream(slot) + ": it would overwrite " +
           Bytes(slot.overwritten) + " after its end; nothing was written";
}

std::string OptimalFitHint(const StreamSlot& slot, std::uint64_t optimalPacked, bool vram, bool noZero) {
    std::string mode = "--optimal";
    if (vram) mode += " --vram";
    if (noZero) mode += " --no-zero";
    // Without an old stream the room is 0, so only an empty stream would fit.
    const std::uint64_t room = slot.oldPacked.value_or(0);
    // Comparing first keeps the unsigned subtractions from wrapping; an exact fit has 0 bytes to
    // spare.
    if (optimalPacked <= room)
        return "packed with " + mode + " the stream (" + Bytes(optimalPacked) + ") would fit, with " +
               Bytes(room - optimalPacked) + " to spare";
    return "packed with " + mode + " the stream (" + Bytes(optimalPacked) + ") would not fit either, by " +
           Bytes(optimalPacked - room);
}

ReferenceCount CountReferences(std::span<const std::uint8_t> stream) {
    ReferenceCount count;
    if (stream.size() < 4) return count;
    // The size is stored low byte first: 00 01 00 means 256. The type byte before it is not
    // checked.
    const std::uint64_t declared = std::uint64_t{stream[1]} | std::uint64_t{stream[2]} << 8 | std::uint64_t{stream[3]} << 16;
    std::uint64_t produced = 0;
    std::size_t at = 4;
    while (produced < declared && at < stream.size()) {
        const std::uint8_t flags = stream[at++];
        // Flags are read from the highest bit down. The size is tested again for each bit, since
        // the last flag byte may have bits left over.
        for (int bit = 7; bit >= 0 && produced < declared; --bit) {
            if ((flags >> bit & 1) == 0) {
                if (at >= stream.size()) return count;
                ++at;
                ++produced;
                continue;
            }
            // A reference takes two bytes; one cut in half is not counted.
            if (at + 1 >= stream.size()) return count;
            // The bytes 30 00 give distance 1 and length 6. Nothing is copied, as only the
            // produced length decides where the walk ends.
            const unsigned distance = ((stream[at] & 0x0Fu) << 8 | stream[at + 1]) + 1u;
            produced += (stream[at] >> 4) + 3u;
            at += 2;
            ++count.references;
            if (distance == 1) ++count.distanceOne;
        }
    }
    return count;
}

// A handful of references may lack distance 1 by chance, so fewer than 16 prove nothing and give
// false.
bool LooksVramSafe(const ReferenceCount& count) { return count.references >= 16 && count.distanceOne == 0; }

std::string VramSafetyWarning(const StreamSlot& slot) {
    return "The stream at offset " + HexNumber(slot.position) +
           " had no reference of distance 1, as a stream unpacked straight into video memory must not, but the new "
           "one has some: it may break on hardware; pack it with --vram";
}

}  // namespace korvane
