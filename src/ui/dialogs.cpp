/*
 * Builds and runs the file dialogs, message boxes and small input dialogs of the window. SetupOf
 * holds the fixed description of each kind of file dialog in Russian; NameFilters turns it into
 * Qt's filter strings, and ConfigureFileDialog applies it to a dialog. AskFileName runs the
 * configured dialog and keeps the confirmed name and filter through Last, in the provider and,
 * when it has a settings object, in the user's settings as well. The filter is stored by its
 * Russian text, so it is found again after a change of language. Message boxes go through Run,
 * which gives them a minimum width.
 */
#include "ui/dialogs.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFormLayout>
#include <QLineEdit>
#include <QFileDialog>
#include <QGridLayout>
#include <QMessageBox>
#include <QSettings>

#include "ui/language.h"

namespace korvane::ui {

// The setups are static and live until the program ends, so callers may keep the reference;
// ConfigureFileDialog does so in a signal handler. The descriptions stay Russian here, as
// QT_TRANSLATE_NOOP only marks a text for translation. Translating them here would freeze the
// language of the first call.
const FileDialogSetup& SetupOf(FileDialog dialog) {
    static const QString all = QT_TRANSLATE_NOOP("Korvane", "Все файлы");
    static const QString allDotted = QT_TRANSLATE_NOOP("Korvane", "Все файлы (*.*)");
    static const QString bmp = QT_TRANSLATE_NOOP("Korvane", "Картинки BMP (*.bmp)");
    static const QString plt = QT_TRANSLATE_NOOP("Korvane", "Палитры (*.plt)");
    static const FileDialogSetup openRom{false,
                                         {{QT_TRANSLATE_NOOP("Korvane", "Все поддерживаемые форматы (*.gba; *.bin)"),
                                           "*.gba;*.bin"},
                                          {"GBA (*.gba)", "*.gba"},
                                          {QT_TRANSLATE_NOOP("Korvane", "Бинарные файлы (*.*)"), "*.bin"},
                                          {allDotted, "*.*"}},
                                         {}};
    // The pictures and palettes beyond BMP and .plt come after the filters
    // that have always been there, which stay first and as they were.
    static const FilterEntry png{QT_TRANSLATE_NOOP("Korvane", "Картинки PNG (*.png)"), "*.png"};
    // Shared by the open and the save dialog, which append these entries to their own. Each names
    // exactly one extension, which SuffixOfFilter needs to derive a suffix from it.
    static const std::vector<FilterEntry> palettes{{QT_TRANSLATE_NOOP("Korvane", "Палитры JASC-PAL (*.pal)"), "*.pal"},
                                                   {QT_TRANSLATE_NOOP("Korvane", "Палитры GIMP (*.gpl)"), "*.gpl"},
                                                   {QT_TRANSLATE_NOOP("Korvane", "Палитры Adobe (*.act)"), "*.act"},
                                                   {QT_TRANSLATE_NOOP("Korvane", "Палитры GBA (*.gbapal)"), "*.gbapal"}};
    static const FileDialogSetup openBmp{false, {{bmp, "*.bmp"}, {allDotted, "*.*"}, png}, {}};
    // The suffix follows the entry chosen: the PNG entry gives "png", while "*.*" names no
    // extension and falls back to "bmp".
    static const FileDialogSetup saveBmp{true, {{bmp, "*.bmp"}, {all, "*.*"}, png}, "bmp"};
    static const FileDialogSetup saveData{
        true, {{QT_TRANSLATE_NOOP("Korvane", "Бинарные файлы (*.bin)"), "*.bin"}, {allDotted, "*.*"}}, "bin"};
    // Every format the palette reader takes, right after the first entry.
    static const FilterEntry allPalettes{
        QT_TRANSLATE_NOOP("Korvane", "Все палитры (*.plt; *.pal; *.gpl; *.act; *.gbapal)"),
        "*.plt;*.pal;*.gpl;*.act;*.gbapal"};
    // Filled by a lambda that runs once, since the shared palette entries have to be appended
    // after the list is made. Their place matters: filters appear in the dialog in this order.
    static const FileDialogSetup openPlt = [] {
        FileDialogSetup setup{false, {{plt, "*.plt"}, allPalettes, {all, "*.*"}}, {}};
        setup.filters.insert(setup.filters.end(), palettes.begin(), palettes.end());
        return setup;
    }();
    // The name's extension tells the format written, so every entry names one.
    static const FileDialogSetup savePlt = [] {
        FileDialogSetup setup{true, {{plt, "*.plt"}}, "plt"};
        setup.filters.insert(setup.filters.end(), palettes.begin(), palettes.end());
        return setup;
    }();
    // There is no default label, so a compiler that checks switches can point out an enumerator
    // added without a setup. The return after the switch serves only values outside the
    // enumerators.
    switch (dialog) {
        case FileDialog::OpenRom: return openRom;
        case FileDialog::OpenBMP: return openBmp;
        case FileDialog::SaveBMP: return saveBmp;
        case FileDialog::SaveData: return saveData;
        case FileDialog::OpenPLT: return openPlt;
        case FileDialog::SavePLT: return savePlt;
    }
    return openRom;
}

namespace {

// Makes one Qt filter string for each entry, in the order of the setup. With translated false the
// descriptions stay Russian; AskFileName pairs that list with the shown one by index, so no entry
// may be dropped or moved in one of them alone.
QStringList NameFilters(const FileDialogSetup& setup, bool translated) {
    QStringList filters;
    for (const FilterEntry& entry : setup.filters) {
        QStringList patterns = entry.patterns.split(u';', Qt::SkipEmptyParts);
        for (QString& pattern : patterns) {
            pattern = pattern.trimmed();
            if (pattern == "*.*") pattern = "*";
        }
        const QString description =
            translated ? Korvane::tr(entry.description.toUtf8().constData()) : entry.description;
        // Qt reads the patterns from the last parentheses, so a description may have its own.
        // "Картинки BMP (*.bmp)" with the pattern "*.bmp" becomes "Картинки BMP (*.bmp) (*.bmp)",
        // and the dialog hides the second pair.
        filters << description + " (" + patterns.join(u' ') + ")";
    }
    return filters;
}

}  // namespace

QStringList QtNameFilters(const FileDialogSetup& setup) { return NameFilters(setup, true); }

void ConfigureFileDialog(QFileDialog& fileDialog, FileDialog dialog) {
    const FileDialogSetup& setup = SetupOf(dialog);
    // Qt's own dialog: the desktop's may show the patterns beside the
    // descriptions, or refuse a name that does not exist.
    fileDialog.setOption(QFileDialog::DontUseNativeDialog);
    fileDialog.setOption(QFileDialog::HideNameFilterDetails);
    fileDialog.setOption(QFileDialog::DontConfirmOverwrite);
    fileDialog.setAcceptMode(setup.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // Set for the open dialogs too, so a name that does not exist can be confirmed; whether the
    // file is there is for the caller to find out.
    fileDialog.setFileMode(QFileDialog::AnyFile);
    fileDialog.setNameFilters(QtNameFilters(setup));
    fileDialog.setDefaultSuffix(setup.defaultSuffix);
    // The open dialogs end here: their suffix is empty and a typed name is taken as it is.
    if (!setup.save) return;
    // A name typed without an extension takes that of the entry chosen,
    // since the extension tells the format written.
    QObject::connect(&fileDialog, &QFileDialog::filterSelected, &fileDialog, [&fileDialog, &setup](const QString& chosen) {
        // The dialog is also the context object of the connection, so the handler goes away with
        // it. The setup is captured by reference, which holds because SetupOf returns a static
        // object.
        fileDialog.setDefaultSuffix(SuffixOfFilter(setup, chosen));
    });
}

// Accepts the filter with its patterns or as the bare description, hence the comparison by prefix.
// The description is translated first, so filter must be in the language now in force. An entry
// "*.png" yields "png" by dropping two characters; "*.*" and lists with ';' name no single
// extension and yield the default.
QString SuffixOfFilter(const FileDialogSetup& setup, const QString& filter) {
    for (const FilterEntry& entry : setup.filters)
        if (filter.startsWith(Korvane::tr(entry.description.toUtf8().constData())) && entry.patterns.startsWith("*.") &&
            !entry.patterns.contains(';') && entry.patterns != "*.*")
            return entry.patterns.mid(2);
    return setup.defaultSuffix;
}

namespace {

// The place of the entry chosen: with the patterns hidden the dialog may
// name it by its description alone.
qsizetype ChosenFilter(const QFileDialog& fileDialog) {
    // With patterns hidden the dialog may report "Картинки PNG (*.png)" where its list holds
    // "Картинки PNG (*.png) (*.png)". Adding " (" to the comparison makes the description match up
    // to its end and not merely as the beginning of a longer word.
    const QString selected = fileDialog.selectedNameFilter();
    const QStringList filters = fileDialog.nameFilters();
    for (qsizetype i = 0; i < filters.size(); ++i)
        if (filters[i] == selected || filters[i].startsWith(selected + " (")) return i;
    // An unrecognised name counts as the first entry, so the result is a usable index as long as
    // the setup has filters.
    return 0;
}

// A window manager sets the caption beside an icon and up to three buttons,
// in a font of its own; the width a box takes for a short message leaves the
// caption a few letters ("Ko…e"). This much holds a caption of a few words.
constexpr int kMinimumBoxWidth = 260;

// Widens the box with an invisible spacer of no height in a new row below the others, across all
// columns. If the box's layout is not a grid, the cast gives null and the box keeps its own width.
// Returns the standard button that closed it.
int Run(QMessageBox& box) {
    // The box sizes itself from its layout's minimum whenever it is shown.
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
        grid->addItem(new QSpacerItem(kMinimumBoxWidth, 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                      grid->rowCount(), 0, 1, grid->columnCount());
    return box.exec();
}

}  // namespace

std::shared_ptr<QSettings> UserMemory() {
    return std::make_shared<QSettings>(QSettings::IniFormat, QSettings::UserScope, "Korvane", "korvane");
}

namespace {

// These names are keys in the user's settings file. Changing one makes the program forget what was
// remembered under it.
QString MemoryGroup(FileDialog dialog) {
    switch (dialog) {
        case FileDialog::OpenRom: return "dialogs/OpenRom";
        case FileDialog::OpenPLT: return "dialogs/OpenPLT";
        case FileDialog::OpenBMP: return "dialogs/OpenBMP";
        case FileDialog::SaveData: return "dialogs/SaveData";
        case FileDialog::SaveBMP: return "dialogs/SaveBMP";
        case FileDialog::SavePLT: return "dialogs/SavePLT";
    }
    return "dialogs/other";
}

}  // namespace

QtDialogProvider::QtDialogProvider(std::shared_ptr<QSettings> memory) : memory_(std::move(memory)) {}

// Gives the remembered choice of one dialog, reading the settings on the first request only; later
// requests use the copy in last_. References to elements of a std::map stay valid when others are
// added, so AskFileName can hold this one while its dialog runs.
QtDialogProvider::LastChoice& QtDialogProvider::Last(FileDialog dialog) {
    auto found = last_.find(dialog);
    if (found != last_.end()) return found->second;
    LastChoice& last = last_[dialog];
    if (memory_) {
        const QString group = MemoryGroup(dialog);
        // A key that was never written reads as an empty string, which AskFileName takes as
        // nothing to offer.
        last.fileName = memory_->value(group + "/file").toString();
        last.nameFilter = memory_->value(group + "/filter").toString();
    }
    return last;
}

std::optional<std::filesystem::path> QtDialogProvider::AskFileName(QWidget* parent, FileDialog dialog) {
    QFileDialog fileDialog(parent);
    ConfigureFileDialog(fileDialog, dialog);
    LastChoice& last = Last(dialog);
    // The filter is remembered by its Russian text, whatever the language
    // it was chosen in.
    const QStringList sources = NameFilters(SetupOf(dialog), false);
    // The same entries as in sources, in the same order but in the window's language, so an index
    // found in one list is good for the other.
    const QStringList shown = fileDialog.nameFilters();
    const qsizetype lastFilter = sources.indexOf(last.nameFilter);
    // The index is -1 on the first use, or when the remembered text is no longer among the
    // filters; the dialog then starts with its first entry.
    if (lastFilter >= 0 && lastFilter < shown.size()) {
        fileDialog.selectNameFilter(shown[lastFilter]);
        // Qt emits filterSelected when the user picks a filter, not when code selects one, so the
        // suffix for the restored filter has to be set here.
        if (SetupOf(dialog).save) fileDialog.setDefaultSuffix(SuffixOfFilter(SetupOf(dialog), shown[lastFilter]));
    }
    if (!last.fileName.isEmpty()) fileDialog.selectFile(last.fileName);
    // Cancelling leaves before anything is stored, so the previous choice is offered again next
    // time.
    if (fileDialog.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList files = fileDialog.selectedFiles();
    if (files.isEmpty()) return std::nullopt;
    last.fileName = files.first();
    // Stored from the Russian list and not as shown, so a filter chosen in the English window is
    // found again in the Russian one.
    last.nameFilter = sources.value(ChosenFilter(fileDialog));
    if (memory_) {
        const QString group = MemoryGroup(dialog);
        memory_->setValue(group + "/file", last.fileName);
        memory_->setValue(group + "/filter", last.nameFilter);
        // Writes the file now, so the choice does not depend on how the program ends.
        memory_->sync();
    }
    // encodeName gives the name in the bytes the file system uses, which is what the path takes.
    return std::filesystem::path(QFile::encodeName(last.fileName).toStdString());
}

void QtDialogProvider::ShowMessage(QWidget* parent, const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, kApplicationTitle, text, QMessageBox::Ok, parent);
    Run(box);
}

namespace {

// Runs a Yes/No box and tells whether Yes was pressed. The default button is the one Enter
// presses; Escape or closing the box counts as No, whichever button is the default.
bool Ask(QWidget* parent, const QString& question, QMessageBox::StandardButton defaultButton) {
    QMessageBox box(QMessageBox::Question, "Confirm", question, QMessageBox::Yes | QMessageBox::No, parent);
    box.setObjectName("ConfirmBox");
    box.setDefaultButton(defaultButton);
    box.setEscapeButton(QMessageBox::No);
    return Run(box) == QMessageBox::Yes;
}

}  // namespace

bool QtDialogProvider::Confirm(QWidget* parent, const QString& question) {
    return Ask(parent, question, QMessageBox::Yes);
}

bool QtDialogProvider::ConfirmWarned(QWidget* parent, const QString& question) {
    return Ask(parent, question, QMessageBox::No);
}

void QtDialogProvider::ShowError(QWidget* parent, const QString& text) {
    QMessageBox box(QMessageBox::Critical, kApplicationTitle, text, QMessageBox::Ok, parent);
    Run(box);
}

// Asks for an offset and whether the palette is packed. The controls belong to the dialog, which
// lives on the stack, so they are freed on each way out. The last answer is kept in this object
// only and is not written to the settings.
std::optional<RomPaletteChoice> QtDialogProvider::AskRomPalette(QWidget* parent) {
    QDialog dialog(parent);
    dialog.setObjectName("RomPaletteDialog");
    dialog.setWindowTitle(Korvane::tr("Палитра из ROM"));
    // Wide enough for the title in either language beside the window
    // manager's buttons.
    dialog.setMinimumWidth(300);
    auto* offset = new QLineEdit(lastRomPalette_.offset, &dialog);
    offset->setObjectName("RomPaletteOffset");
    auto* packed = new QCheckBox(Korvane::tr("Запакована LZ77"), &dialog);
    packed->setObjectName("RomPalettePacked");
    packed->setChecked(lastRomPalette_.packed);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    auto* layout = new QFormLayout(&dialog);
    layout->addRow(Korvane::tr("Адрес палитры:"), offset);
    layout->addRow(packed);
    layout->addRow(buttons);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    // Only surrounding spaces are removed. The text is not checked to be a number and may be
    // empty, so the caller has to parse it and report errors. A cancelled dialog returns earlier
    // and keeps the previous answer.
    lastRomPalette_ = {offset->text().trimmed(), packed->isChecked()};
    return lastRomPalette_;
}

std::optional<std::filesystem::path> QtDialogProvider::AskFolder(QWidget* parent, const QString& caption) {
    const QString folder = QFileDialog::getExistingDirectory(parent, caption, lastFolder_);
    // An empty name means the dialog was cancelled; the folder remembered before stays.
    if (folder.isEmpty()) return std::nullopt;
    lastFolder_ = folder;
    return std::filesystem::path(folder.toStdString());
}

}  // namespace korvane::ui
