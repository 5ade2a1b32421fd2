// The file dialogs and message boxes the commands open, behind one interface
// so that tests can answer them while everything else is the real window.
#pragma once

#include <QString>
#include <QStringList>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "app/user_interface.h"

class QFileDialog;
class QSettings;
class QWidget;

namespace korvane::ui {

// Where "Палитра из ROM…" reads: the offset as typed, hexadecimal, and
// whether the colours are an LZ77 stream there.
struct RomPaletteChoice {
    QString offset;
    bool packed = false;
};

class DialogProvider {
public:
    virtual ~DialogProvider() = default;

    // A confirmed path or nothing when cancelled; an open dialog accepts a
    // name that does not exist.
    virtual std::optional<std::filesystem::path> AskFileName(QWidget* parent, FileDialog dialog) = 0;
    // The plain message box with OK.
    virtual void ShowMessage(QWidget* parent, const QString& text) = 0;
    // "Confirm", question icon, Yes and No with Yes the default; true for Yes.
    virtual bool Confirm(QWidget* parent, const QString& question) = 0;
    // The same box for a question with warnings under it: No is the default
    // button, so that Enter writes nothing.
    virtual bool ConfirmWarned(QWidget* parent, const QString& question) { return Confirm(parent, question); }
    // The error box: text as given, error icon, OK, caption "Korvane".
    virtual void ShowError(QWidget* parent, const QString& text) = 0;
    // Asks where the ROM holds a palette; nothing when cancelled.
    virtual std::optional<RomPaletteChoice> AskRomPalette(QWidget*) { return std::nullopt; }
    // Asks for a folder, which may be made in the dialog; nothing when cancelled.
    virtual std::optional<std::filesystem::path> AskFolder(QWidget*, const QString&) { return std::nullopt; }
};

struct FilterEntry {
    QString description;  // the Russian text, shown in the window's language
    QString patterns;     // separated by ';'
};

struct FileDialogSetup {
    bool save;
    std::vector<FilterEntry> filters;
    QString defaultSuffix;  // empty for the open dialogs
};

const FileDialogSetup& SetupOf(FileDialog dialog);

// The name filters as QFileDialog takes them: the description in the
// window's language, then the patterns in parentheses, which the dialog
// hides. "*.*" becomes "*" since here it would pass only names with a dot.
QStringList QtNameFilters(const FileDialogSetup& setup);

// The extension a save dialog gives a bare name while filter is chosen: the
// entry's own when it names one, else the dialog's default.
QString SuffixOfFilter(const FileDialogSetup& setup, const QString& filter);

// Sets up a dialog of the given kind: filters, suffix, any name accepted,
// no overwrite question.
void ConfigureFileDialog(QFileDialog& fileDialog, FileDialog dialog);

// What the window remembers from one run to the next: the user's own
// settings file of Korvane (an INI file under the XDG configuration folder,
// Korvane/korvane.ini).
std::shared_ptr<QSettings> UserMemory();

// The real dialogs and boxes. Each of the five file dialogs keeps the file
// name and the filter chosen in it last and offers them again; with a
// memory, also in the next run.
class QtDialogProvider : public DialogProvider {
public:
    explicit QtDialogProvider(std::shared_ptr<QSettings> memory = nullptr);
    std::optional<std::filesystem::path> AskFileName(QWidget* parent, FileDialog dialog) override;
    void ShowMessage(QWidget* parent, const QString& text) override;
    bool Confirm(QWidget* parent, const QString& question) override;
    bool ConfirmWarned(QWidget* parent, const QString& question) override;
    void ShowError(QWidget* parent, const QString& text) override;
    // Offers the offset and the check box as they were last confirmed.
    std::optional<RomPaletteChoice> AskRomPalette(QWidget* parent) override;
    // Offers the folder chosen last.
    std::optional<std::filesystem::path> AskFolder(QWidget* parent, const QString& caption) override;

private:
    RomPaletteChoice lastRomPalette_;
    QString lastFolder_;
    struct LastChoice {
        QString fileName;
        QString nameFilter;
    };
    LastChoice& Last(FileDialog dialog);

    std::shared_ptr<QSettings> memory_;
    std::map<FileDialog, LastChoice> last_;
};

inline const QString kApplicationTitle = QStringLiteral("Korvane");

}  // namespace korvane::ui
