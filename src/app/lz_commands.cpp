#include <vector>

#include "app/commands.h"
#include "app/files.h"
#include "app/job.h"
#include "codecs/codec.h"
#include "lz77/decoder.h"
#include "lz77/format.h"
#include "text/error.h"
#include "text/hex_text.h"

namespace korvane {

void OpenRomCommand(Workspace& workspace, UserInterface& ui) {
    auto path = ui.AskFileName(FileDialog::OpenRom);
    if (!path) return;
    workspace.RomFileName = *path;
    LoadRom(workspace, ui);
    ui.EnableMenuItem(MenuItem::MOpenPLT);
}

namespace {

// From this decoded size on, a stream whose output file is known before it
// is decoded is written while it is decoded: below it a second thread costs
// more than the writing it overlaps.
constexpr std::size_t kWriteWhileDecoding = std::size_t{1} << 20;
// The pieces it is decoded in: a few of them stay in the cache, where the
// whole output in fresh memory cost a fault every 4 KiB, or a 2 MiB page
// that the system sometimes took milliseconds to give.
constexpr std::size_t kUnpackPiece = std::size_t{128} << 10;

// The decoding's pieces straight to the writer.
class WrittenPieces final : public DecodedPieces {
public:
    explicit WrittenPieces(WholeFileWriter& writer) : writer_(writer) {}
    std::span<std::uint8_t> Room() override { return writer_.Room(); }
    void Final(std::span<const std::uint8_t> piece) override { writer_.Write(piece); }

private:
    WholeFileWriter& writer_;
};

}  // namespace

std::optional<std::size_t> UnpackCommand(Workspace& workspace, const Settings& settings,
                                         UserInterface& ui) {
    // Always the file as it is on disk now, an import's writing included.
    LoadRom(workspace, ui);
    const Job job = CheckJob(JobKind::Unpack, settings, workspace);
    WarnOfGbaAddress(settings, workspace, ui);
    const auto offset = static_cast<std::size_t>(job.offset);
    const auto known = ui.KnownFileName(FileDialog::SaveData);
    // The output written as it is decoded, put in place only once the whole
    // of it has been checked below.
    std::optional<WholeFileWriter> writer;
    std::size_t size = 0;
    std::vector<std::uint8_t> output = ReadRomImage(workspace, [&] {
        const auto image = workspace.RomImage();
        const Codec codec = ResolveCodec(job.codec, image, offset);
        if (codec == Codec::Lz10) {
            if (known && UnpackLZRoom(image, job.offset) >= kWriteWhileDecoding) {
                writer.emplace(*known, kUnpackPiece + DecodedPieces::kExtra, workspace.RomFileName);
                if (writer->Started()) {
                    WrittenPieces pieces(*writer);
                    size = UnpackLZPieces(image, job.offset, pieces);
                    return std::vector<std::uint8_t>{};
                }
                writer.reset();
            }
            return UnpackLZ(image, job.offset);
        }
        if (codec == Codec::Raw) throw Error("Raw data has no size of its own to unpack: pack the region with --codec raw, or export it");
        return DecodeStream(codec, image, offset);
    });
    if (!writer) size = output.size();
    // An empty output from a header that is no LZ77 header (zeros, most
    // often) is a mistyped offset, not a stream: an empty file would hide it.
    // A true 0x10 header of size 0 still gives its empty file.
    if (job.codec == kDefaultCodec && size == 0 && workspace.RomImage()[offset] != kStreamType)
        throw Error("No LZ77 stream starts at offset " + HexNumber(job.offset) + ": its type byte is " +
                    ByteToHexStr(workspace.RomImage()[offset]) +
                    ", not 10, and its header declares 0 bytes; nothing was written");
    if (writer) {
        writer->Commit();
        return size;
    }
    auto path = ui.AskFileName(FileDialog::SaveData);
    if (!path) return std::nullopt;
    WriteFileWhole(*path, {output}, workspace.RomFileName);
    return output.size();
}

std::optional<std::size_t> PackCommand(Workspace& workspace, const Settings& settings,
                                       UserInterface& ui) {
    // The offset is kept even when the size then proves wrong.
    workspace.ImageOffset = JobOffset(settings, workspace.RomSize);
    const Job job = CheckJob(JobKind::Pack, settings, workspace);
    WarnOfGbaAddress(settings, workspace, ui);

    const auto region = workspace.RomImage().subspan(static_cast<std::size_t>(job.offset), job.regionSize);
    // The progress values count bytes of the whole input, so the gauge ends
    // at its maximum exactly when packing does.
    ui.SetProgressMax(static_cast<std::int32_t>(job.inputSize));
    ProgressWindowScope progressWindow(ui);
    if (job.codec.fromTypeByte) throw Error("The codec auto reads a stream's type byte; the pack needs the codec to pack with");
    const std::vector<std::uint8_t> body = ReadRomImage(workspace, [&] {
        const auto progress = [&ui](std::uint32_t done) { ui.SetProgress(static_cast<std::int32_t>(done)); };
        const auto pack = [&](std::span<const std::uint8_t> input) {
            if (job.codec.codec == Codec::Lz10) return PackForJob(job, input, progress);
            return PackStreamForJob(job, job.codec.codec, input, progress);
        };
        // Without the inner header the region is packed where it lies.
        if (!job.header) return pack(region);
        std::vector<std::uint8_t> input;
        input.reserve(job.inputSize);
        const auto inner = InnerHeader(job.dataSize);
        input.assign(inner.begin(), inner.end());
        input.insert(input.end(), region.begin(), region.end());
        return pack(input);
    });
    progressWindow.Hide();

    auto path = ui.AskFileName(FileDialog::SaveData);
    if (!path) return std::nullopt;
    if (job.codec.codec != Codec::Lz10) {
        // The codec's stream carries its own header.
        WriteFileWhole(*path, {body}, workspace.RomFileName);
        return body.size();
    }
    const auto header = StreamHeader(job.inputSize);
    WriteFileWhole(*path, {header, body}, workspace.RomFileName);
    return header.size() + body.size();
}

}  // namespace korvane
