// The menu commands, each a function over the workspace, the settings as the
// window holds them when the command runs, and the user-interface operations.
// Errors are thrown as Error; whatever a command did before stays done.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <span>

#include "app/settings.h"
#include "app/user_interface.h"
#include "app/workspace.h"
#include "relocate/relocate.h"
#include "journal/journal.h"

namespace korvane {

// "Открыть файл": asks with OpenRom, reads the file, enables "Открыть палитру".
void OpenRomCommand(Workspace& workspace, UserInterface& ui);

// "Распаковка LZ данных в файл": reads the file again, decodes the stream at
// GoOff and saves every decoded byte where SaveData says. Returns the number
// of bytes saved, or nothing when the dialog was cancelled.
std::optional<std::size_t> UnpackCommand(Workspace& workspace, const Settings& settings,
                                         UserInterface& ui);

// "Запаковка LZ данных в файл": packs EditLZ bytes from GoOff (with the inner
// header when HeaderBox is ticked) and saves the stream where SaveData says.
// Returns the stream's size, header included, or nothing when cancelled.
std::optional<std::size_t> PackCommand(Workspace& workspace, const Settings& settings,
                                       UserInterface& ui);

// "Открыть палитру": asks with OpenPLT, reads 2^Bpp colours into RomPalette
// and enables the picture export and import.
void OpenPaletteCommand(Workspace& workspace, const Settings& settings, UserInterface& ui);

// Reads 2^Bpp colours from source as "Открыть палитру" does: a palette file
// of any format palettes/palette_formats.h reads, or "rom:OFFSET" and
// "rom-lz:OFFSET" over the open ROM image. Warns when it gave fewer colours.
void OpenPaletteSource(Workspace& workspace, const Settings& settings, UserInterface& ui, const std::string& source);

// "Сохранить палитру…": writes the palette's colours where SavePLT says, in
// the format that the name's extension tells.
// A .gbapal's channels become 5 bits by rounding.
void SavePaletteCommand(const Workspace& workspace, UserInterface& ui, Rounding rounding = Rounding::Shift);

struct ExportResult {
    std::uint32_t packedSize = 0;  // stream bytes the picture used, header included
    bool saved = false;            // false when the save dialog was cancelled
};

// "Экспорт картинки BMP": draws the packed pixel data at GoOff into a picture,
// saves it where SaveBMP says and shows the packed size.
ExportResult ExportImageCommand(const Workspace& workspace, const Settings& settings, UserInterface& ui);

struct ImportResult {
    std::uint32_t packedSize = 0;  // stream header and body, the size asked about
    bool written = false;          // true when the answer was Yes
    std::optional<MovePlan> move;  // the stream went (or, unwritten, would go) to free space
};

// Reads the picture at path, packs its pixel data, asks whether to write it
// and on Yes writes the stream into the ROM file at GoOff.
ImportResult InsertImage(Workspace& workspace, const Settings& settings, UserInterface& ui,
                         const std::filesystem::path& path);

// The import's one write into the ROM file: the stream header and body at
// position, in place (WriteFileInPlace).
void WriteStreamIntoRom(const std::filesystem::path& rom, std::uint64_t position,
                        std::span<const std::uint8_t> header, std::span<const std::uint8_t> body);

// "Импорт картинки BMP": asks with OpenBMP, InsertImage, then reads the ROM
// file again. Nothing when the dialog was cancelled. When the reading again
// fails after a write, the message says that the stream was written.
std::optional<ImportResult> ImportImageCommand(Workspace& workspace, const Settings& settings,
                                               UserInterface& ui);

// "Отменить импорт": puts the ROM file back as it was before its newest
// import not yet undone, bytes and size (an import a crash interrupted
// counts as the newest), then reads the file again. Throws Error, changing
// nothing, when there is nothing to undo.
JournalAction UndoImportCommand(Workspace& workspace, UserInterface& ui);

// Takes back an import, or finishes an undo, that a crash cut short, as the
// next writer would; reading commands only tell of it. Throws Error when the
// file was changed by another program since, leaving file and record alone.
JournalAction RecoverCommand(Workspace& workspace, UserInterface& ui);

}  // namespace korvane
