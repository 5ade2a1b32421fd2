/*
 * Dumps the open ROM into a folder of pictures with a manifest, and builds the changed pictures
 * back into the ROM. A dump plans everything from the ROM image, then writes the pictures in
 * parallel and the manifest last. A build works out its writes in memory first: it learns which
 * entries changed, splits them into streams rewritten in place and streams moved, checks the
 * writes against each other and hashes the ROM they would produce. Only after a Yes does it
 * release the mapped image, write the ROM, update the manifest and load the ROM again.
 */
#include "app/project_commands.h"

#include <algorithm>
#include <system_error>

#include "app/files.h"
#include "app/job.h"
#include "app/stream_slot.h"
#include "io/input_file.h"
#include "project/parallel.h"
#include "project/sha256.h"
#include "text/error.h"
#include "text/hex_text.h"

namespace korvane {

namespace fs = std::filesystem;

namespace {

// Manifests are small; a larger file is no manifest.
constexpr std::uint64_t kManifestLimit = 256u << 20;

// Writing many small files at once hides the latency of each one's flush.
constexpr unsigned kWriters = 8;

Manifest LoadManifest(const fs::path& folder) {
    const fs::path path = folder / kManifestName;
    const std::vector<std::uint8_t> text = ReadWholeFile(path, kManifestLimit, "manifest");
    return ReadManifest(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()), path.string());
}

void WriteManifestFile(const fs::path& folder, const Manifest& manifest, const fs::path& rom) {
    const std::string text = WriteManifest(manifest);
    WriteFileWhole(folder / kManifestName,
                   {std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())}, rom);
}

// A picture's name stays inside the folder.
void CheckPictureNames(const Manifest& manifest) {
    for (const ManifestEntry& e : manifest.entries) {
        const fs::path file(e.file);
        // An absolute name would replace the folder when joined to it, and a ".." part could climb
        // out of it. The test looks at the parts alone, so "sub/a.png" passes and "sub/../a.png"
        // is refused even though it resolves inside.
        const bool outside = file.is_absolute() || std::any_of(file.begin(), file.end(),
                                                                 [](const fs::path& part) { return part == ".."; });
        if (outside)
            throw Error("The entry at " + OffsetText(e.offset) + " names the picture \"" + e.file +
                        "\", which is not inside the project folder");
    }
}

class ProgressGauge {
public:
    // The comma expression sets the maximum before the window scope is constructed from the same
    // ui.
    ProgressGauge(UserInterface& ui, std::size_t total) : ui_(ui), scope_((ui.SetProgressMax(Clamp(total)), ui)) {}
    // The second argument is ignored because the maximum was set beforehand; a caller whose total
    // changes must set it itself, as the dump does.
    void operator()(std::size_t done, std::size_t) { ui_.SetProgress(Clamp(done)); }
    void Hide() { scope_.Hide(); }

private:
    // The interface counts in 32 signed bits, so 3000000000 becomes 2147483647 instead of a
    // negative number.
    static std::int32_t Clamp(std::size_t n) { return static_cast<std::int32_t>(std::min<std::size_t>(n, INT32_MAX)); }
    UserInterface& ui_;
    ProgressWindowScope scope_;
};

}  // namespace

DumpOutcome DumpProjectCommand(const Workspace& workspace, UserInterface& ui, const DumpRequest& request) {
    const fs::path& folder = request.folder;
    if (workspace.RomFileName.empty()) throw Error("No ROM file is open");
    std::error_code error;
    // These overloads do not throw: a path that cannot be examined counts as missing here, and the
    // trouble is left for create_directories to report.
    if (fs::exists(folder, error) && !fs::is_directory(folder, error))
        throw Error("\"" + folder.string() + "\" is not a folder");
    const bool held = fs::exists(folder / kManifestName, error);
    if (held && !request.update)
        throw Error("The folder \"" + folder.string() + "\" already holds a project (" + kManifestName +
                    "); --update adds to it and keeps its changes");
    std::optional<Manifest> existing;
    if (held) {
        existing = LoadManifest(folder);
        // Done before anything is created, because names from the manifest can end up in the
        // picture paths written below.
        CheckPictureNames(*existing);
    }
    fs::create_directories(folder, error);
    if (error) throw Error("Cannot create the folder \"" + folder.string() + "\". " + error.message());

    DumpOptions options = request.options;
    options.palette = PaletteNameFor(options.palette, folder);
    // The total is not known until PlanDump reports it, so the gauge starts with 1 and the
    // callback sets the real maximum on each call.
    ProgressGauge gauge(ui, 1);
    DumpPlan plan = ReadRomImage(workspace, [&] {
        return PlanDump(workspace.RomImage(), workspace.RomFileName.filename().string(), folder, options,
                        existing ? &*existing : nullptr, [&](std::size_t done, std::size_t total) {
                            ui.SetProgressMax(static_cast<std::int32_t>(std::min<std::size_t>(total, INT32_MAX)));
                            gauge(done, total);
                        });
    });
    // A user's entry may name a picture in a folder of its own.
    for (const DumpFile& picture : plan.pictures) {
        const fs::path parent = (folder / picture.name).parent_path();
        // Made one after another before the parallel writes, so that each writer finds its folder
        // in place.
        fs::create_directories(parent, error);
        if (error) throw Error("Cannot create the folder \"" + parent.string() + "\". " + error.message());
    }
    // ProjectThreads may lower the number of writers but not raise it past 8: 16 gives 8, 4 stays
    // 4. Each index writes its own picture and only reads the plan, so no lock is taken.
    ParallelFor(plan.pictures.size(), std::min(ProjectThreads(options.threads), kWriters), [&](std::size_t i) {
        WriteFileWhole(folder / plan.pictures[i].name, {plan.pictures[i].bytes}, workspace.RomFileName);
    });
    WriteManifestFile(folder, plan.manifest, workspace.RomFileName);
    gauge.Hide();
    return {plan.pictures.size(), plan.manifest.entries.size(), plan.found};
}

std::string BuiltPictureLine(const BuiltPicture& p) {
    std::string line = p.file + ": " + HexNumber(p.offset) + " packed " + HexNumber(p.packed);
    if (p.oldPacked) line += " (was " + HexNumber(*p.oldPacked) + ")";
    if (p.movedTo) line += ", moved to " + HexNumber(*p.movedTo);
    return line;
}

BuildOutcome BuildProjectCommand(Workspace& workspace, UserInterface& ui, const BuildRequest& request) {
    if (workspace.RomFileName.empty()) throw Error("No ROM file is open");
    Manifest manifest = LoadManifest(request.folder);
    CheckPictureNames(manifest);

    BuildOutcome outcome;
    std::vector<JournalRange> ranges;
    std::vector<RomPatch> patches;   // what the ranges point into
    std::vector<ChangedEntry> changed;
    std::vector<std::uint32_t> movedTo;
    std::string romSha;
    std::uint64_t romSize = 0;
    std::vector<std::string> refusals;
    {
        // The gauge lives only in this block, so its scope has ended before any refusal is thrown
        // or the question asked.
        ProgressGauge gauge(ui, manifest.entries.size());
        BuildCheck check = ReadRomImage(workspace, [&] {
            return CheckBuild(workspace.RomImage(), manifest, request.folder, {.threads = request.threads},
                              [&](std::size_t done, std::size_t total) { gauge(done, total); });
        });
        for (const std::string& w : check.warnings) ui.Warn(w);
        outcome.unchanged = check.unchanged;
        changed = std::move(check.changed);
        // Nothing to build means that neither the ROM nor the manifest is written, though the
        // warnings have been shown.
        if (changed.empty()) return outcome;

        ReadRomImage(workspace, [&] {
            const std::span<const std::uint8_t> image = workspace.RomImage();
            std::vector<std::uint32_t> starts;
            // Every entry counts, changed or not, because a growing stream must not run into an
            // unchanged neighbour either.
            for (const ManifestEntry& e : manifest.entries) starts.push_back(e.offset);
            std::sort(starts.begin(), starts.end());
            std::vector<GrownStream> moves;
            std::vector<bool> moving(changed.size(), false);
            for (std::size_t k = 0; k < changed.size(); ++k) {
                const ChangedEntry& c = changed[k];
                const ManifestEntry& e = manifest.entries[c.entry];
                // Growth can only be told when the old size is known; an entry without one stays
                // in place even with repoint. An old size of 0x90 and a new one of 0x90 is no
                // growth, 0x91 is.
                const bool grew = c.oldPacked && c.stream.size() > *c.oldPacked;
                if (request.repoint && grew) {
                    moving[k] = true;
                    // The moves are collected in the order of changed, and the second loop relies
                    // on that to match each one with its new place.
                    moves.push_back({c.entry, e.offset, *c.oldPacked, c.stream, e.pointers});
                    continue;
                }
                CheckRomWriteEnd(e.offset, std::uint64_t{e.offset} + c.stream.size());
                const StreamSlot slot = ExamineSlot(image, e.offset, c.stream.size());
                if (slot.NeedsWarning() && request.fit) {
                    // Collected instead of thrown at once, so that one message can name several
                    // streams that do not fit.
                    refusals.push_back(e.file + ": " + SlotRefusal(slot));
                    continue;
                }
                // Growing into the next picture's stream would break it, and
                // the next build would write that one back over this one.
                const auto next = std::upper_bound(starts.begin(), starts.end(), e.offset);
                // upper_bound finds the first start strictly after this one, so an entry never
                // meets itself. Ending exactly at the next start is allowed: from 0x100 with the
                // next at 0x180, 0x80 bytes pass and 0x81 throw.
                if (next != starts.end() && std::uint64_t{e.offset} + c.stream.size() > *next)
                    throw Error(e.file + ": the new stream of " + HexNumber(c.stream.size()) + " bytes would overwrite the "
                                "stream at " + HexNumber(*next) + " of another picture; nothing was written" +
                                (request.repoint ? "" : " (--repoint moves a stream that grew)"));
                if (slot.NeedsWarning()) ui.Warn(e.file + ": " + SlotWarning(slot));
            }
            // The returned 0 carries no meaning. Leaving here skips the relocation, and the
            // refusals are thrown once the gauge is gone.
            if (!refusals.empty()) return 0;
            Relocation plan;
            if (!moves.empty()) plan = request.relocate(image, moves);
            std::size_t m = 0;
            for (std::size_t k = 0; k < changed.size(); ++k) {
                const ChangedEntry& c = changed[k];
                const ManifestEntry& e = manifest.entries[c.entry];
                BuiltPicture line{e.file, e.offset, static_cast<std::uint32_t>(c.stream.size()), c.oldPacked, {}};
                if (moving[k]) {
                    // plan.to runs parallel to moves, not to changed: if entries 0 and 2 of three
                    // move, they take to[0] and to[1].
                    line.movedTo = plan.to[m++];
                } else {
                    patches.push_back({e.offset, c.stream});
                }
                // movedTo and outcome.changed each get one element per changed entry, so index k
                // means the same entry in all three when the manifest is updated.
                movedTo.push_back(line.movedTo.value_or(e.offset));
                outcome.changed.push_back(std::move(line));
            }
            // The relocation's writes join the in-place ones, so that the overlap check below
            // covers both kinds.
            for (RomPatch& p : plan.patches) patches.push_back(std::move(p));
            std::sort(patches.begin(), patches.end(),
                      [](const RomPatch& a, const RomPatch& b) { return a.position < b.position; });
            // With the patches sorted by position, comparing neighbours is enough. One of 0x20
            // bytes at 0x100 may be followed by one at 0x120, but not at 0x11F.
            for (std::size_t i = 1; i < patches.size(); ++i)
                if (std::uint64_t{patches[i - 1].position} + patches[i - 1].bytes.size() > patches[i].position)
                    throw Error("Two writes of the build would overlap at " + HexNumber(patches[i].position) +
                                " (a stream that grew into the next one); nothing was written");
            // The ROM as the build leaves it, for the manifest's fingerprint.
            std::vector<std::uint8_t> after(image.begin(), image.end());
            for (const RomPatch& p : patches) {
                // A patch may reach past the end: 0x20 bytes at 0x1000 in a ROM of 0x1000 bytes
                // make it 0x1020. Any gap is filled with zeros.
                if (std::uint64_t{p.position} + p.bytes.size() > after.size())
                    after.resize(p.position + p.bytes.size());
                std::copy(p.bytes.begin(), p.bytes.end(), after.begin() + p.position);
            }
            romSize = after.size();
            romSha = Sha256Hex(after);
            return 0;
        });
    }
    if (!refusals.empty()) {
        std::string message = "Nothing was written: ";
        for (std::size_t i = 0; i < refusals.size(); ++i) message += (i ? "; " : "") + refusals[i];
        throw Error(message);
    }
    // A dry run stops only here, so it raises the same refusals and overlap errors as a real build
    // and returns the full list of changes.
    if (request.dryRun) return outcome;
    // A read-only ROM is refused only when there is something to write.
    RequireWritableFile(workspace.RomFileName);

    std::string question = "Изменённых изображений: " + std::to_string(outcome.changed.size()) + "\n";
    for (const BuiltPicture& p : outcome.changed) question += BuiltPictureLine(p) + "\n";
    question += "Записать их в файл?";
    if (!ui.Confirm(question)) return outcome;

    // The ranges refer to the bytes held by patches, so they are taken once its order is final,
    // and patches must stay untouched until the write returns.
    for (const RomPatch& p : patches) ranges.push_back({p.position, p.bytes});
    // The mapping holds a shared lock that would keep the write waiting. Code between here and
    // LoadRom must not rely on the mapped image.
    ReleaseRomMap(workspace);
    WriteFileInPlace(workspace.RomFileName, ranges);
    outcome.written = true;

    for (std::size_t k = 0; k < changed.size(); ++k) {
        ManifestEntry& e = manifest.entries[changed[k].entry];
        e.sha256 = changed[k].sha256;
        e.packed = outcome.changed[k].packed;
        e.offset = movedTo[k];
    }
    // Sorting has to wait until the loop is done, because changed[k].entry is an index into the
    // order as loaded. Moved streams then take the position of their new offset.
    std::sort(manifest.entries.begin(), manifest.entries.end(),
              [](const ManifestEntry& a, const ManifestEntry& b) { return a.offset < b.offset; });
    manifest.romSize = romSize;
    manifest.romSha256 = romSha;
    // The ROM is already changed at this point, so a failure is reworded to say so. If writing the
    // manifest fails, the ROM is not loaded again.
    try {
        WriteManifestFile(request.folder, manifest, workspace.RomFileName);
        LoadRom(workspace, ui);
    } catch (const Error& e) {
        throw Error("The build was written into \"" + workspace.RomFileName.string() +
                    "\", but the manifest or the reading again failed: " + e.what());
    }
    return outcome;
}

}  // namespace korvane
