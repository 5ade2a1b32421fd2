#include "app/workspace.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <new>

#include "app/files.h"
#include "app/user_interface.h"
#include "text/error.h"
#include "text/hex_text.h"

namespace korvane {

namespace {

std::string Hex(std::uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
    return text;
}

void WarnOfRecovery(const JournalAction& action, const std::filesystem::path& path, UserInterface& ui) {
    const std::string what = "of " + std::to_string(action.length) + " bytes at " + Hex(action.position) +
                             " into \"" + path.filename().string() + "\"";
    switch (action.kind) {
    case JournalAction::Kind::RolledBack:
        ui.Warn("An import " + what + " was cut short; the file is back as it was before it");
        break;
    case JournalAction::Kind::UndoFinished:
        ui.Warn("The undo of an import " + what + " was cut short; it is finished now");
        break;
    case JournalAction::Kind::Dropped:
        ui.Warn("An import " + what + " was cut short, but the file has changed since; it is left as it is");
        break;
    case JournalAction::Kind::None:
    case JournalAction::Kind::Undone:
        break;
    }
}

}  // namespace

void LoadRom(Workspace& workspace, UserInterface& ui) {
    const auto& path = workspace.RomFileName;
    workspace.RomCanUndo = false;
    // An import or undo that a crash cut short is taken back or finished
    // before anything reads the file.
    WarnOfRecovery(RecoverRomFile(path), path, ui);
    FileHandle file = OpenExistingForRead(path);
    // Never half of an import that another program is writing.
    LockForReading(file, path);

    struct stat st {};
    if (::fstat(file.fd(), &st) != 0) throw Error(IoErrorMessage(errno, path));
    if (st.st_size > kMaxRomSize)
        throw Error("The file is too large: " + std::to_string(st.st_size) +
                    " bytes, and at most 2147483647 bytes (2 GiB less one) can be opened");
    workspace.RomSize = static_cast<std::int32_t>(st.st_size);
    try {
        workspace.RomData.resize(static_cast<std::size_t>(workspace.RomSize));
    } catch (const std::bad_alloc&) {
        throw Error("Out of memory: the " + std::to_string(st.st_size) + " bytes of \"" + path.string() +
                    "\" cannot be read into memory");
    }

    // One read of the whole size, straight into the ROM image.
    std::size_t done = 0;
    const std::size_t size = workspace.RomData.size();
    while (done < size) {
        const ssize_t n = ::read(file.fd(), workspace.RomData.data() + done, size - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw Error(IoErrorMessage(errno, path));
        }
        if (n == 0) throw Error("Read beyond end of file");
        done += static_cast<std::size_t>(n);
    }
    workspace.RomCanUndo = CanUndoRomImport(file, path);
    if (const int error = file.Close()) throw Error(IoErrorMessage(error, path));
    workspace.RomWritable = IsWritableFile(path);

    ui.EnableMenuItem(MenuItem::MImage);
    workspace.ImageOffset = 0;
}

}  // namespace korvane
