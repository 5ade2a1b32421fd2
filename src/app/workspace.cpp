#include "app/workspace.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <new>

#include "app/files.h"
#include "app/user_interface.h"
#include "filemap/mapped_file.h"
#include "text/error.h"
#include "text/hex_text.h"

namespace korvane {

namespace {

void WarnOfRecovery(const JournalAction& action, const std::filesystem::path& path, UserInterface& ui) {
    const std::string what = "of " + std::to_string(action.length) + " bytes at " + HexNumber(action.position) +
                             " into \"" + path.filename().string() + "\"";
    const std::string later = "; the next import or undo into the file, or korvane-cli recover, ";
    switch (action.kind) {
    case JournalAction::Kind::RolledBack:
        ui.Warn("An import " + what + " was cut short; the file is back as it was before it");
        break;
    case JournalAction::Kind::UndoFinished:
        ui.Warn("The undo of an import " + what + " was cut short; it is finished now");
        break;
    case JournalAction::Kind::Pending:
        if (action.undo)
            ui.Warn("The undo of an import " + what + " was cut short and is not finished yet" + later + "finishes it");
        else
            ui.Warn("An import " + what + " was cut short and the file may hold part of it" + later + "takes it back");
        break;
    case JournalAction::Kind::Kept:
        ui.Warn(KeptRecordMessage(action, path));
        break;
    case JournalAction::Kind::None:
    case JournalAction::Kind::Undone:
        break;
    }
}

constexpr off_t kReadUpTo = 4096;

// One read of the whole size, straight into the ROM image.
void ReadWhole(const FileHandle& file, const std::filesystem::path& path, std::vector<std::uint8_t>& data,
               std::size_t size) {
    try {
        data.resize(size);
    } catch (const std::bad_alloc&) {
        throw Error("Out of memory: the " + std::to_string(size) + " bytes of \"" + path.string() +
                    "\" cannot be read into memory");
    }
    std::size_t done = 0;
    // read may return fewer bytes than asked for, so the loop goes on from where the last call
    // stopped: 100 bytes may arrive as 60 and then 40.
    while (done < size) {
        const ssize_t n = ::read(file.fd(), data.data() + done, size - done);
        if (n < 0) {
            // A signal interrupted the call before it read anything, so the same read is simply
            // tried again.
            if (errno == EINTR) continue;
            throw Error(IoErrorMessage(errno, path));
        }
        // The file is now shorter than when it was measured; without this test the loop would
        // never end.
        if (n == 0) throw Error("Read beyond end of file");
        done += static_cast<std::size_t>(n);
    }
}

}  // namespace

// Members are destroyed in reverse order, so the view goes before the file handle and its lock.
struct MappedRom {
    FileHandle file;  // holds the shared lock while the image is read
    std::unique_ptr<MappedFile> view;
};

std::span<const std::uint8_t> Workspace::RomImage() const {
    // A copy is clamped at both ends: a negative RomSize counts as 0, and one larger than RomData,
    // which a failed load can leave behind, is cut to what the vector holds.
    if (RomMap) return RomMap->view->bytes();
    return std::span<const std::uint8_t>(RomData).first(
        std::min<std::size_t>(RomData.size(), static_cast<std::size_t>(std::max(RomSize, 0))));
}

void CheckRomUnchanged(const Workspace& workspace) {
    const MappedRom* rom = workspace.RomMap.get();
    // A copy has no mapping to compare, so it passes at once.
    if (rom == nullptr || !rom->view->Changed(rom->file.fd())) return;
    throw Error("The file \"" + workspace.RomFileName.string() +
                "\" was cut or rewritten by another program while it was being read; nothing was written");
}

void ForgetRomImage(const Workspace& workspace, std::size_t from, std::size_t to) {
    if (workspace.RomMap) workspace.RomMap->view->Forget(from, to);
}

void ReleaseRomMap(Workspace& workspace) {
    // A workspace that holds a copy keeps its data and RomSize.
    if (!workspace.RomMap) return;
    workspace.RomMap.reset();
    workspace.RomSize = 0;
}

void LoadRom(Workspace& workspace, UserInterface& ui) {
    const auto& path = workspace.RomFileName;
    workspace.RomCanUndo = false;
    // Its lock would keep the recovery waiting, and its image is to be renewed.
    if (workspace.RomMap) {
        workspace.RomMap.reset();
        workspace.RomSize = 0;
    }
    FileHandle file = OpenExistingForRead(path);
    // Never half of an import that another program is writing.
    LockForReading(file, path);
    // An import or undo that a crash cut short is only told of here: reading
    // never writes, and the next writer takes it back or finishes it.
    const bool journaled = HasJournal(file);
    if (journaled) {
        try {
            WarnOfRecovery(InspectOpenRomFile(file, path), path, ui);
        } catch (const Error& e) {
            ui.Warn(e.what());  // a journal not to be trusted is not read; the file still is
        }
    }

    struct stat st {};
    if (::fstat(file.fd(), &st) != 0) throw Error(IoErrorMessage(errno, path));
    if (st.st_size > kMaxRomSize)
        throw Error("The file is too large: " + std::to_string(st.st_size) +
                    " bytes, and at most 2147483647 bytes (2 GiB less one) can be opened");
    workspace.RomSize = static_cast<std::int32_t>(st.st_size);
    std::unique_ptr<MappedFile> view;
    // Where the file cannot be mapped it is read, and so is a file of a page
    // or less: one read, rather than a mapping, its first fault and its check.
    if (workspace.RomHold == RomHolding::Map && st.st_size > kReadUpTo)
        view = MappedFile::Map(file.fd(), static_cast<std::size_t>(st.st_size), st);
    if (view)
        std::vector<std::uint8_t>().swap(workspace.RomData);
    else
        ReadWhole(file, path, workspace.RomData, static_cast<std::size_t>(st.st_size));
    workspace.RomCanUndo = CanUndoRomImport(file, path, journaled);
    if (view)
        workspace.RomMap = std::make_shared<const MappedRom>(MappedRom{std::move(file), std::move(view)});
    else if (const int error = file.Close())
        throw Error(IoErrorMessage(error, path));
    workspace.RomWritable = IsWritableFile(st, path);

    ui.EnableMenuItem(MenuItem::MImage);
    workspace.ImageOffset = 0;
}

}  // namespace korvane
