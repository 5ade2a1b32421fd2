/*
 * Builds the main window and joins its fields and menus to the core's commands. A menu handler
 * passes its work to RunCommand, which clears the old status, calls the command with the shared
 * workspace, the fields as ReadSettings gathers them and the WindowUi adapter, and turns an
 * exception into an error box. The command answers through that adapter: it asks for files,
 * collects warnings for the status bar and enables menu items once a file or palette is there. The
 * preview, scan and tile map windows are made on first use and work on the same workspace. Attach
 * has to come before the About item or a command that shows progress, as both go through the
 * pointers it stores.
 */
#include "ui/main_window.h"

#include <QActionGroup>
#include <QCheckBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QKeyEvent>
#include <QPainter>
#include <QShortcut>
#include <QSettings>
#include <QStatusBar>
#include <QTableWidget>
#include <exception>
#include <new>
#include <string_view>

#include "app/commands.h"
#include "app/relocate_commands.h"
#include "app/job.h"
#include "app/project_commands.h"
#include "journal/journal.h"
#include "palettes/palette_formats.h"
#include "text/error.h"
#include "text/hex_text.h"
#include "ui/about_window.h"
#include "ui/core_messages.h"
#include "ui/error_text.h"
#include "tilemap/sprite_shapes.h"
#include "ui/language.h"
#include "ui/map_window.h"
#include "ui/menu_keys.h"
#include "ui/preview_window.h"
#include "ui/text_field.h"
#include "ui/scan_window.h"
#include "ui/timer_window.h"

namespace korvane::ui {

// What the commands ask of the window.
class TFMain::WindowUi : public UserInterface {
public:
    // Runs inside TFMain's initializer list, before the panel and menus exist, so it may bind the
    // reference but not touch the window's fields.
    explicit WindowUi(TFMain& window) : window_(window) {}

    // A preset answers just the dialog it was set for, and once. A command that asks for another
    // file first still opens that real dialog, and the preset waits for its own question.
    std::optional<std::filesystem::path> AskFileName(FileDialog dialog) override {
        std::optional<std::filesystem::path> answer;
        if (preset_ && presetDialog_ == dialog) {
            answer = std::move(preset_);
            // A moved-from optional still counts as holding a value, so without the reset the next
            // question would be answered with an emptied path.
            preset_.reset();
        } else {
            answer = window_.Dialogs().AskFileName(&window_, dialog);
        }
        // A cancelled dialog is stored too, as nothing, so the answer of an earlier opening cannot
        // be taken for this one.
        if (dialog == FileDialog::OpenRom) romAnswer_ = answer;
        // Given names alone are stored; when a command asks the same dialog twice, the later name
        // replaces the earlier.
        if (answer) answers_[dialog] = *answer;
        return answer;
    }
    // The file name the dialog gave in the command that runs now.
    QString AnswerName(FileDialog dialog) const {
        // Empty when the running command did not ask that dialog or the user cancelled it; the
        // handlers use this to tell whether a file was named. It must be called inside the
        // command, since ClearPreset forgets the answers afterwards.
        const auto found = answers_.find(dialog);
        return found == answers_.end() ? QString() : QString::fromStdString(found->second.filename().string());
    }
    // The file the last open dialog named, nothing when it was cancelled.
    std::optional<std::filesystem::path> TakeRomAnswer() {
        // Taking the answer also forgets it, so a second call returns nothing until the next open
        // dialog.
        auto answer = std::move(romAnswer_);
        romAnswer_.reset();
        return answer;
    }
    // The next question of that dialog is answered with path, unasked.
    void Preset(FileDialog dialog, const std::filesystem::path& path) {
        // Must be called before the command starts. A preset not yet used is replaced.
        presetDialog_ = dialog;
        preset_ = path;
    }
    // Called after each command. A command that failed before asking leaves its preset unused, and
    // that would otherwise answer a dialog the user opens later.
    void ClearPreset() {
        preset_.reset();
        answers_.clear();
    }
    void ShowMessage(const std::string& text) override {
        window_.Dialogs().ShowMessage(&window_, WindowText(text));
    }
    // The core's own text is stored untranslated: a switch of language can then word it anew, and
    // IsSlotWarning can match its English beginning.
    void Warn(const std::string& text) override { window_.Warn(QString::fromStdString(text)); }
    bool Confirm(const std::string& question) override {
        QString text = WindowText(question);
        // With no warnings collected the plain question is enough; any warning leads to
        // ConfirmWarned below, even when none of them ends up listed.
        if (window_.warnings_.isEmpty()) return window_.Dialogs().Confirm(&window_, text);
        // Nothing written blind: what the command warned of stands under the
        // question, and Enter alone answers No. A warning that the question
        // already words (the stream's slot) is not said twice.
        const bool slotLine = question.find('\n') != std::string::npos;
        // The line break that slotLine looks for marks a question that words the slot itself. With
        // such a question and two warnings, one of them "No LZ77 stream starts at offset…", only
        // the other one is listed.
        QStringList listed;
        for (const QString& warning : window_.warnings_) {
            if (slotLine && IsSlotWarning(warning)) continue;
            listed << QStringLiteral("• ") + WindowText(warning.toStdString());
        }
        // The blank line goes in only with a list after it, so a question whose warnings were all
        // skipped keeps its own text.
        if (!listed.isEmpty()) text += QStringLiteral("\n\n") + listed.join(u'\n');
        return window_.Dialogs().ConfirmWarned(&window_, text);
    }
    // This and the next three go straight through timerF_, which Attach sets; it must be attached
    // before a command reports progress.
    void SetProgressMax(std::int32_t maximum) override { window_.timerF_->SetMaximum(maximum); }
    void ShowProgress() override { window_.timerF_->ShowWindow(); }
    void SetProgress(std::int32_t value) override { window_.timerF_->SetProgress(value); }
    void HideProgress() override { window_.timerF_->HideWindow(); }
    void EnableMenuItem(MenuItem item) override {
        // MImage is enabled by every completed reading of the ROM file: from
        // then on the image holds that file's bytes.
        if (item == MenuItem::MImage) {
            // Copied from the workspace at this moment, so a command must have set RomFileName and
            // RomSize before it enables MImage. The status bar, the scan's title and the import's
            // report show these copies.
            window_.loadedRom_ = QString::fromStdString(window_.workspace_.RomFileName.filename().string());
            window_.loadedSize_ = window_.workspace_.RomSize;
        }
        window_.EnableMenuItem(item);
    }

private:
    // Compares beginnings because the offsets that follow differ from case to case. The texts must
    // stay equal to the core's: reworded there and not here, a warning would appear both in the
    // question and under it.
    static bool IsSlotWarning(const QString& warning) {
        return warning.startsWith(QLatin1String("No LZ77 stream starts at offset")) ||
               warning.startsWith(QLatin1String("The new stream passes the end of"));
    }

    TFMain& window_;
    // The last name given in each dialog, for the command that runs now.
    std::map<FileDialog, std::filesystem::path> answers_;
    // Has a meaning only while preset_ holds a path.
    FileDialog presetDialog_ = FileDialog::OpenRom;
    std::optional<std::filesystem::path> preset_;
    // Unlike answers_, this is overwritten by a cancel as well, and RememberRom empties it when it
    // takes the name.
    std::optional<std::filesystem::path> romAnswer_;
};

namespace {

// The client area of the main window: the panel covers it whole, one pixel
// above its top edge.
class PanelHost : public QWidget {
public:
    explicit PanelHost(QWidget* parent) : QWidget(parent) {}
    // Set by BuildPanel after the host is made; a resize that comes earlier finds null and does
    // nothing.
    QFrame* panel = nullptr;

protected:
    void resizeEvent(QResizeEvent*) override {
        // The added pixel makes up for the one lost above the edge: a host 209 high gives a panel
        // from -1 with height 210, whose bottom edge still meets the host's.
        if (panel) panel->setGeometry(0, -1, width(), height() + 1);
    }
};

// A line of text that shows as much of itself as fits, ending in "…"; a
// click asks for the whole.
class StatusLabel : public QLabel {
public:
    explicit StatusLabel(QWidget* parent, std::function<void()> clicked = {})
        : QLabel(parent), clicked_(std::move(clicked)) {
        // Ignored keeps the text's width out of the layout. With QLabel's usual policy a long
        // warning or file name would widen the window.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        // An empty function makes a plain label, with neither the hand cursor nor a reaction to
        // clicks.
        if (clicked_) setCursor(Qt::PointingHandCursor);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override {
        if (clicked_ && !text().isEmpty()) clicked_();
        QLabel::mousePressEvent(event);
    }
    // Draws the text itself in place of QLabel's painting, so markup would show as plain
    // characters. Only the drawing is shortened: text() still returns the whole line, which
    // StatusText relies on.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const QRect area = contentsRect();
        painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter,
                         fontMetrics().elidedText(text(), Qt::ElideRight, area.width()));
    }

private:
    std::function<void()> clicked_;
};

// "1 байт", "2 байта", "5 байт"; in English the translation's own forms.
QString ByteCount(std::uint64_t count) {
    // tr takes its number as an int, so a larger count is held at 0x7FFFFFFF rather than turning
    // negative.
    if (CurrentLanguage() == Language::English)
        return Korvane::tr("%n байт", nullptr, static_cast<int>(std::min<std::uint64_t>(count, 0x7FFFFFFF)));
    // Russian is the source language here, so the form is worked out by hand from the last digits:
    // 2 and 22 give "байта", while 1, 5 and 21 give "байт". 12 ends in 2 but falls in the
    // exception 12 to 14, so it gives "байт" too.
    const std::uint64_t last = count % 10, lastTwo = count % 100;
    const bool few = last >= 2 && last <= 4 && (lastTwo < 12 || lastTwo > 14);
    return QString::number(count) + QString::fromUtf8(few ? " байта" : " байт");
}

QString Hex(std::uint64_t value) { return QString::fromStdString(HexNumber(value)); }

QString PaletteFormatName(const std::filesystem::path& path) {
    // A name whose format is not recognised is described as INI, the same as Ini itself, which the
    // default case covers.
    switch (PaletteFormatOfOutputName(path).value_or(PaletteFormat::Ini)) {
        case PaletteFormat::Jasc: return QStringLiteral("JASC-PAL");
        case PaletteFormat::Gimp: return QStringLiteral("GIMP");
        case PaletteFormat::Act: return QStringLiteral("Adobe ACT");
        case PaletteFormat::GbaPal: return QStringLiteral("GBA");
        default: return QStringLiteral("INI .plt");
    }
}

// A caption placed at its top-left corner; pattern places the translation.
QLabel* AddLabel(QWidget* parent, const char* source, int left, int top, const QString& pattern = QStringLiteral("%1")) {
    auto* label = new QLabel(parent);
    SetCaption(label, source, pattern);
    // The size is measured from the text, so the caption has to be in place first. These labels
    // stand in no layout, and nothing else would fit them to their words.
    label->adjustSize();
    label->move(left, top);
    return label;
}

// The fields' captions come from the core, whose messages quote them in
// Russian; marked here for the translation, and checked to be the same texts.
static_assert(std::string_view(caption::kGoOff) == QT_TRANSLATE_NOOP("Korvane", "Адрес начала картинки"));
// QT_TRANSLATE_NOOP expands to its text alone, so each line compares two strings while compiling.
// Rewording a caption in the core stops the build here until the marked text, under which the
// translation is looked up, is changed to match.
static_assert(std::string_view(caption::kEditLZ) == QT_TRANSLATE_NOOP("Korvane", "Размер запаковываемых данных"));
static_assert(std::string_view(caption::kTileW) == QT_TRANSLATE_NOOP("Korvane", "Ширина тайла"));
static_assert(std::string_view(caption::kTileH) == QT_TRANSLATE_NOOP("Korvane", "Высота тайла"));
static_assert(std::string_view(caption::kColNum) == QT_TRANSLATE_NOOP("Korvane", "Столбцов в блоке"));
static_assert(std::string_view(caption::kRowNum) == QT_TRANSLATE_NOOP("Korvane", "Рядов в блоке"));
static_assert(std::string_view(caption::kBlockCols) == QT_TRANSLATE_NOOP("Korvane", "Столбцов"));
static_assert(std::string_view(caption::kBlockRows) == QT_TRANSLATE_NOOP("Korvane", "Строк"));

SpinEdit* AddSpin(QWidget* parent, const char* name, std::int32_t minimum, std::int32_t maximum,
                  std::int32_t value, QRect geometry) {
    // The parent widget owns the field and deletes it; the pointer returned is for use only.
    auto* spin = new SpinEdit(minimum, maximum, value, parent);
    spin->setObjectName(name);
    spin->setGeometry(geometry);
    return spin;
}

QLineEdit* AddEdit(QWidget* parent, const char* name, const std::string& text, QRect geometry) {
    auto* edit = new TextField(QString::fromStdString(text), parent);
    edit->setObjectName(name);
    edit->setGeometry(geometry);
    return edit;
}

QAction* AddItem(QMenu* menu, const char* name, const char* source) {
    // Starts with an empty text because SetCaption supplies it and keeps the Russian source with
    // the action; a text given here directly would not follow a switch of language.
    QAction* action = menu->addAction(QString());
    SetCaption(action, source);
    action->setObjectName(name);
    return action;
}

}  // namespace

// Either argument may be null. Without dialogs the window makes Qt's own and, if memory is missing
// too, takes UserMemory() for both; that assignment reaches memory_ only if dialogs_ is
// initialised first, which follows the order of declaration in the class. With dialogs given and
// memory null, memory_ stays null and no recent files are read or saved.
TFMain::TFMain(std::unique_ptr<DialogProvider> dialogs, std::shared_ptr<QSettings> memory)
    : dialogs_(dialogs ? std::move(dialogs) : std::make_unique<QtDialogProvider>(memory ? memory : (memory = UserMemory()))),
      ui_(std::make_unique<WindowUi>(*this)),
      memory_(std::move(memory)) {
    // A saved list longer than kRecentFiles is cut, keeping its front, which holds the newest
    // names.
    if (memory_) recent_ = memory_->value("recent/files").toStringList().mid(0, kRecentFiles);
    setObjectName("FMain");
    // Set directly, not with SetCaption, so the title is the same in both languages.
    setWindowTitle(kApplicationTitle);
    // The builders come before the steps below that use their work: the window's height asks the
    // finished menu bar, FormCreate disables menu items, and the redraw connections need the
    // fields.
    BuildPanel();
    BuildMenu();
    BuildStatusBar();
    // The client area holds the panel (329 x 209 below its hidden top line)
    // and the status bar; the frame is the window system's.
    resize(329, menuBar()->sizeHint().height() + 209 + 19);
    RowNum->setFocus();
    setAcceptDrops(true);
    FormCreate();
    // Needed at start although the menu refills itself on opening: this call also decides whether
    // the submenu can be opened at all.
    FillRecentMenu();
    // Every field the preview depends on redraws it as it changes.
    for (QLineEdit* field : {static_cast<QLineEdit*>(GoOff), static_cast<QLineEdit*>(BPPEdit),
                             static_cast<QLineEdit*>(TileW), static_cast<QLineEdit*>(TileH),
                             static_cast<QLineEdit*>(ColNum), static_cast<QLineEdit*>(RowNum),
                             static_cast<QLineEdit*>(BlockCols), static_cast<QLineEdit*>(BlockRows)})
        connect(field, &QLineEdit::textChanged, this, &TFMain::RedrawPreview);
    // Lets eventFilter see the offset field's keys before the field does.
    GoOff->installEventFilter(this);
}

// Defaulted here and not in the header because ui_ holds a WindowUi, which is complete only in
// this file; its deletion needs the whole class.
TFMain::~TFMain() = default;

void TFMain::BuildPanel() {
    auto* host = new PanelHost(this);
    setCentralWidget(host);
    Panel1 = new QFrame(host);
    Panel1->setObjectName("Panel1");
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Panel1->setGeometry(0, -1, 329, 210);
    // From here on the host's resizeEvent keeps the panel's place, and the geometry set above
    // counts only until the first resize.
    host->panel = Panel1;
    host->setMinimumSize(329, 209);

    QWidget* p = Panel1;
    // Defaults and captions are the ones the commands and their messages use.
    const Settings d;
    // The colon is added by the pattern, not stored in the caption: "Ширина тайла" is looked up
    // bare and shown as "Ширина тайла:". The same bare text can then serve the core's messages.
    const QString colon = QStringLiteral("%1:");
    AddLabel(p, caption::kColNum, 160, 75, colon);
    ColNum = AddSpin(p, "ColNum", 1, 1000, d.ColNum, {264, 72, 49, 22});
    AddLabel(p, caption::kRowNum, 160, 99, colon);
    RowNum = AddSpin(p, "RowNum", 1, 1000, d.RowNum, {264, 96, 49, 22});
    AddLabel(p, caption::kGoOff, 8, 59, colon);
    GoOff = AddEdit(p, "GoOff", d.GoOff, {8, 76, 121, 21});
    AddLabel(p, QT_TRANSLATE_NOOP("Korvane", "Формат:"), 8, 8);
    FormatType = new QComboBox(p);
    FormatType->setObjectName("FormatType");
    FormatType->addItem("Linear");
    FormatType->setGeometry(8, 24, 73, 21);
    BPPEdit = AddSpin(p, "BPPEdit", kMinBpp, kMaxBpp, d.Bpp, {88, 24, 33, 22});
    AddLabel(p, caption::kBpp, 122, 27);
    AddLabel(p, caption::kTileW, 160, 27, colon);
    TileW = AddSpin(p, "TileW", 1, 1000, d.TileW, {264, 24, 49, 22});
    AddLabel(p, caption::kTileH, 160, 51, colon);
    TileH = AddSpin(p, "TileH", 1, 1000, d.TileH, {264, 48, 49, 22});
    AddLabel(p, caption::kBlockCols, 160, 123, colon);
    BlockCols = AddSpin(p, "BlockCols", 1, 1000, d.BlockCols, {264, 120, 49, 22});
    AddLabel(p, caption::kBlockRows, 160, 147, colon);
    BlockRows = AddSpin(p, "BlockRows", 1, 1000, d.BlockRows, {264, 144, 49, 22});
    AddLabel(p, caption::kEditLZ, 8, 176);
    AddLabel(p, QT_TRANSLATE_NOOP("Korvane", "(не для картинок)"), 8, 192);
    EditLZ = AddEdit(p, "EditLZ", d.EditLZ, {192, 176, 121, 21});

    GroupBox1 = new QGroupBox(p);
    SetCaption(GroupBox1, QT_TRANSLATE_NOOP("Korvane", "Особенности сжатия"));
    GroupBox1->setObjectName("GroupBox1");
    GroupBox1->setGeometry(8, 104, 145, 65);
    // The caption sits on the frame's top line, as the check boxes' places
    // inside the group expect; the style's own layout puts it above the frame.
    GroupBox1->setStyleSheet(
        "QGroupBox { border: 1px solid palette(mid); border-radius: 2px; margin-top: 6px; }"
        "QGroupBox::title { subcontrol-origin: margin; left: 8px; padding: 0 2px; }");
    HeaderBox = new QCheckBox(GroupBox1);
    SetCaption(HeaderBox, QT_TRANSLATE_NOOP("Korvane", "Заголовок под LZ"));
    HeaderBox->setObjectName("HeaderBox");
    HeaderBox->setGeometry(8, 16, 121, 17);
    ZeroBox = new QCheckBox(GroupBox1);
    SetCaption(ZeroBox, QT_TRANSLATE_NOOP("Korvane", "Без нулей"));
    ZeroBox->setObjectName("ZeroBox");
    ZeroBox->setGeometry(8, 40, 97, 17);

    QWidget* order[] = {ColNum, RowNum, GoOff, FormatType, BPPEdit, TileW, TileH,
                        BlockCols, BlockRows, EditLZ, HeaderBox, ZeroBox};
    // Each pass links one pair, so the twelve widgets take eleven passes; the condition stops
    // before order[i + 1] would run past the end.
    for (std::size_t i = 0; i + 1 < std::size(order); ++i) setTabOrder(order[i], order[i + 1]);
}

void TFMain::BuildStatusBar() {
    StatusBar1 = statusBar();
    StatusBar1->setObjectName("StatusBar1");
    StatusBar1->setFixedHeight(19);
    // Labels, not the bar's own message, which a menu item's empty status
    // tip wipes out as soon as the pointer passes over the menu.
    fileInfo_ = new StatusLabel(StatusBar1, [this] { ShowStatusDetails(); });
    fileInfo_->setObjectName("FileInfo");
    warning_ = new StatusLabel(StatusBar1, [this] { ShowStatusDetails(); });
    warning_->setObjectName("Warning");
    // One of the two labels is shown at a time and takes the bar's whole width. ShowStatus swaps
    // them, and StatusText reads from this flag which one speaks.
    warning_->hide();
    StatusBar1->addWidget(fileInfo_, 1);
    StatusBar1->addWidget(warning_, 1);
}

// isHidden asks whether the label itself was hidden. isVisible would be false for both labels
// until the window is on screen, and the file's line would be returned in place of a warning.
QString TFMain::StatusText() const { return warning_->isHidden() ? fileInfo_->text() : warning_->text(); }

// Warnings come first, in the order they were given, then the command's report. Each is worded at
// the time of the call, so the result is in the language in force now.
QString TFMain::StatusDetails() const {
    QStringList lines;
    for (const QString& warning : warnings_) lines << WindowText(warning.toStdString());
    if (report_) lines << report_();
    // Nothing said: the file's line with the whole path its tip holds.
    if (lines.isEmpty() && !fileInfo_->text().isEmpty()) lines << fileInfo_->text() << fileInfo_->toolTip();
    return lines.join(u'\n');
}

void TFMain::ShowStatusDetails() {
    const QString details = StatusDetails();
    if (!details.isEmpty()) Dialogs().ShowMessage(this, details);
}

// Appended even when the same text is already there; the list lasts until the next command clears
// it.
void TFMain::Warn(const QString& text) {
    warnings_.append(text);
    ShowStatus();
}

// Takes a function and not a finished text because the report is built again on a switch of
// language. It outlives the handler that made it, so it must capture its values by copy.
void TFMain::Report(std::function<QString()> text) {
    report_ = std::move(text);
    ShowStatus();
}

// Runs at the start of a command, so the status then tells of that command alone; with both
// sources empty, ShowStatus falls back to the file's line.
void TFMain::ClearWarnings() {
    warnings_.clear();
    report_ = nullptr;
    ShowStatus();
}

void TFMain::ShowStatus() {
    // The newest warning, which is the one the user met last, and how many
    // more a click shows; else what the command did; else the file.
    QString text;
    // With three warnings the third is shown, followed by " (и ещё: 2)".
    if (!warnings_.isEmpty()) {
        text = WindowText(warnings_.last().toStdString());
        if (warnings_.size() > 1) text += Korvane::tr(" (и ещё: %1)").arg(warnings_.size() - 1);
    } else if (report_) {
        text = report_();
    }
    // Also reached by a report that returns an empty text. The label and its tip are emptied as
    // well as hidden, so no old message is left behind in them.
    if (text.isEmpty()) {
        warning_->clear();
        warning_->setToolTip({});
        warning_->hide();
        fileInfo_->show();
        return;
    }
    warning_->setText(text);
    warning_->setToolTip(StatusDetails());
    fileInfo_->hide();
    warning_->show();
}

void TFMain::ShowFileInfo() {
    QString text;
    // Both values go in with one call of arg. In a chain of two calls, a file name that itself
    // contained "%2" would have the size put into it.
    if (!loadedRom_.isEmpty())
        text = Korvane::tr("Файл: %1 (%2 байт)")
                   .arg(loadedRom_, QString::fromStdString(HexNumber(static_cast<std::uint64_t>(loadedSize_))));
    if (!workspace_.PaletteFileName.empty())
        text += Korvane::tr(", палитра: ") + QString::fromStdString(workspace_.PaletteFileName.filename().string());
    fileInfo_->setText(text);
    fileInfo_->setToolTip(QString::fromStdString(workspace_.RomFileName.string()));
}

// Makes the items first and connects most of them at the end. Whether an item can be chosen is not
// settled here: FormCreate switches off those that need a file or palette, and EnableMenuItem
// switches them on.
void TFMain::BuildMenu() {
    QMenuBar* bar = menuBar();
    bar->setObjectName("MainMenu1");
    // Always inside the window, also where a desktop offers a global menu.
    bar->setNativeMenuBar(false);

    MFile = bar->addMenu(QString());
    SetCaption(MFile, QT_TRANSLATE_NOOP("Korvane", "Файл"));
    MFile->setObjectName("MFile");
    MFileOpen = AddItem(MFile, "MFileOpen", QT_TRANSLATE_NOOP("Korvane", "Открыть файл"));
    MOpenPLT = AddItem(MFile, "MOpenPLT", QT_TRANSLATE_NOOP("Korvane", "Открыть палитру"));
    MOpenRomPLT = AddItem(MFile, "MOpenRomPLT", QT_TRANSLATE_NOOP("Korvane", "Палитра из ROM…"));
    MSavePLT = AddItem(MFile, "MSavePLT", QT_TRANSLATE_NOOP("Korvane", "Сохранить палитру…"));
    MFile->addSeparator();
    MDumpProject = AddItem(MFile, "MDumpProject", QT_TRANSLATE_NOOP("Korvane", "Выгрузить все изображения…"));
    MBuildProject = AddItem(MFile, "MBuildProject", QT_TRANSLATE_NOOP("Korvane", "Собрать из папки…"));
    MFile->addSeparator();
    MRecent = MFile->addMenu(QString());
    SetCaption(MRecent, QT_TRANSLATE_NOOP("Korvane", "Недавние файлы"));
    MRecent->setObjectName("MRecent");
    // The list is built anew each time the submenu opens, and RememberRom also rebuilds it when a
    // file is added.
    connect(MRecent, &QMenu::aboutToShow, this, &TFMain::FillRecentMenu);
    MUndoImport = AddItem(MFile, "MUndoImport", QT_TRANSLATE_NOOP("Korvane", "Отменить импорт"));
    MFile->addSeparator();
    MExit = AddItem(MFile, "MExit", QT_TRANSLATE_NOOP("Korvane", "Выход"));
    MExit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    MFileOpen->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    // Both reach from the keyboard whatever the menus' states.
    addAction(MFileOpen);
    addAction(MExit);

    MImage = bar->addMenu(QString());
    SetCaption(MImage, QT_TRANSLATE_NOOP("Korvane", "Изображение"));
    MImage->setObjectName("MImage");
    MExportImage = AddItem(MImage, "MExportImage", QT_TRANSLATE_NOOP("Korvane", "Экспорт картинки BMP"));
    MImportImage = AddItem(MImage, "MImportImage", QT_TRANSLATE_NOOP("Korvane", "Импорт картинки BMP"));
    MDeLZ = AddItem(MImage, "MDeLZ", QT_TRANSLATE_NOOP("Korvane", "Распаковка LZ данных в файл"));
    MLZcomp = AddItem(MImage, "MLZcomp", QT_TRANSLATE_NOOP("Korvane", "Запаковка LZ данных в файл"));
    MImage->addSeparator();
    MGbaMatch = AddItem(MImage, "MGbaMatch", QT_TRANSLATE_NOOP("Korvane", "Сравнивать цвета как GBA (5 бит)"));
    MGbaMatch->setCheckable(true);
    // Which 16-colour row a picture of 4 bits per pixel or fewer takes; the
    // caption tells the row chosen.
    MPaletteRow = MImage->addMenu(QString());
    MPaletteRow->setObjectName("MPaletteRow");
    // An action group is exclusive unless told otherwise, so choosing a row unticks the one before
    // it.
    auto* rows = new QActionGroup(MPaletteRow);
    for (int row = 0; row <= kMaxPaletteRow; ++row) {
        QAction* item = MPaletteRow->addAction(QString::number(row));
        item->setCheckable(true);
        item->setChecked(row == 0);
        // PaletteRow reads the number back from here and not from the text.
        item->setData(row);
        rows->addAction(item);
        // triggered comes from the user's choice and not from setChecked, so the tick set above
        // redraws nothing. The chosen number goes into the pattern: row 3 reads "Строка палитры:
        // 3", and a switch of language keeps the 3.
        connect(item, &QAction::triggered, this, [this, row] {
            SetCaption(MPaletteRow, QT_TRANSLATE_NOOP("Korvane", "Строка палитры"), QStringLiteral("%1: ") + QString::number(row));
            RedrawPreview();
        });
    }
    SetCaption(MPaletteRow, QT_TRANSLATE_NOOP("Korvane", "Строка палитры"), QStringLiteral("%1: 0"));
    // The three ways the import matches colours; the check item above is
    // the second of them, and the two always show the same setting.
    MColourMatch = MImage->addMenu(QString());
    SetCaption(MColourMatch, QT_TRANSLATE_NOOP("Korvane", "Сравнение цветов"));
    MColourMatch->setObjectName("MColourMatch");
    auto* matches = new QActionGroup(MColourMatch);
    MMatchExact = AddItem(MColourMatch, "MMatchExact", QT_TRANSLATE_NOOP("Korvane", "Точно"));
    MMatchGba = AddItem(MColourMatch, "MMatchGba", QT_TRANSLATE_NOOP("Korvane", "Как GBA (5 бит)"));
    MMatchNearest = AddItem(MColourMatch, "MMatchNearest", QT_TRANSLATE_NOOP("Korvane", "Ближайший"));
    for (QAction* item : {MMatchExact, MMatchGba, MMatchNearest}) {
        item->setCheckable(true);
        matches->addAction(item);
    }
    MMatchExact->setChecked(true);
    // The two links cannot chase each other, because toggled is sent only when the state changes.
    // Ticking MGbaMatch ticks MMatchGba, whose answer finds MGbaMatch already ticked, and it ends
    // there.
    connect(MMatchGba, &QAction::toggled, MGbaMatch, &QAction::setChecked);
    // Unticking the item leaves MMatchGba still ticked, so "Точно" takes its place. When
    // "Ближайший" is chosen instead, MMatchGba is already off by the time this runs, so the choice
    // is left alone; without that test it would be turned into "Точно".
    connect(MGbaMatch, &QAction::toggled, this, [this](bool on) {
        if (on)
            MMatchGba->setChecked(true);
        else if (MMatchGba->isChecked())
            MMatchExact->setChecked(true);
    });
    MImage->addSeparator();
    MPreview = AddItem(MImage, "MPreview", QT_TRANSLATE_NOOP("Korvane", "Просмотр"));
    MPreview->setShortcut(QKeySequence(Qt::Key_F5));
    MFindStreams = AddItem(MImage, "MFindStreams", QT_TRANSLATE_NOOP("Korvane", "Найти LZ77-потоки…"));
    MTileMap = AddItem(MImage, "MTileMap", QT_TRANSLATE_NOOP("Korvane", "Карта тайлов…"));
    // The window's panel has no room left; the shapes fill its fields from here.
    MSpriteShape = MImage->addMenu(QString());
    SetCaption(MSpriteShape, QT_TRANSLATE_NOOP("Korvane", "Форма спрайта"));
    MSpriteShape->setObjectName("MSpriteShape");
    for (const SpriteShape& shape : SpriteShapes()) {
        QAction* item = MSpriteShape->addAction(QString::fromStdString(shape.Name()));
        item->setObjectName(QString::fromStdString("MSprite" + shape.Name()));
        // shape is captured by copy, as the handler runs long after the loop.
        connect(item, &QAction::triggered, this, [this, shape] {
            // The number of sprites stays in "Столбцов".
            TileW->SetValue(8);
            TileH->SetValue(8);
            // Sizes in pixels become counts of 8 by 8 tiles: a 16 by 32 shape gives 2 columns and
            // 4 rows to a block.
            ColNum->SetValue(shape.width / 8);
            RowNum->SetValue(shape.height / 8);
            BlockRows->SetValue(1);
        });
    }
    MStreamPointers = AddItem(MImage, "MStreamPointers", QT_TRANSLATE_NOOP("Korvane", "Указатели на поток…"));
    // Reachable while the menu is still disabled before a file is open.
    addAction(MPreview);

    // The codec applies to the unpack, the pack, the export, the import
    // and the preview; LZ77, ticked at start, is what they always read.
    // The two check items apply to the pack and the import, beside the
    // import's "Без нулей"; unticked, the two pack as they always have.
    MPacking = bar->addMenu(QString());
    SetCaption(MPacking, QT_TRANSLATE_NOOP("Korvane", "Сжатие"));
    MPacking->setObjectName("MPacking");
    MCodecMenu = MPacking->addMenu(QString());
    SetCaption(MCodecMenu, QT_TRANSLATE_NOOP("Korvane", "Формат сжатия"));
    MCodecMenu->setObjectName("MCodecMenu");
    MCodecs = new QActionGroup(MCodecMenu);
    // One row for each choice, in the menu's order. A codec added here is also ticked, read by
    // ReadSettings and followed by the preview without further code, since those go through the
    // group and the item's data.
    const struct {
        const char* name;
        const char* caption;
        CodecChoice codec;
    } codecItems[] = {
        {"MCodecLz10", QT_TRANSLATE_NOOP("Korvane", "LZ77"), {}},
        {"MCodecLz11", QT_TRANSLATE_NOOP("Korvane", "LZ77 DS (0x11)"), {.codec = Codec::Lz11}},
        {"MCodecHuff4", QT_TRANSLATE_NOOP("Korvane", "Хаффман, 4 бита"), {.codec = Codec::Huff4}},
        {"MCodecHuff8", QT_TRANSLATE_NOOP("Korvane", "Хаффман, 8 бит"), {.codec = Codec::Huff8}},
        {"MCodecRle", QT_TRANSLATE_NOOP("Korvane", "RLE"), {.codec = Codec::Rle}},
        {"MCodecDiff8", QT_TRANSLATE_NOOP("Korvane", "Разностный фильтр, 8 бит"), {.codec = Codec::Diff8}},
        {"MCodecDiff16", QT_TRANSLATE_NOOP("Korvane", "Разностный фильтр, 16 бит"), {.codec = Codec::Diff16}},
        {"MCodecRaw", QT_TRANSLATE_NOOP("Korvane", "Без сжатия"), {.codec = Codec::Raw}},
        {"MCodecAuto", QT_TRANSLATE_NOOP("Korvane", "По байту типа"), {.fromTypeByte = true}},
    };
    for (const auto& item : codecItems) {
        QAction* action = AddItem(MCodecMenu, item.name, item.caption);
        action->setCheckable(true);
        // One integer carries the whole choice: -1 for "По байту типа", otherwise the enum's
        // value. ReadSettings takes any negative number for the first, so the values of Codec must
        // not be negative.
        action->setData(item.codec.fromTypeByte ? -1 : static_cast<int>(item.codec.codec));
        MCodecs->addAction(action);
        // The LZ77 row leaves its CodecChoice at the default, so it is ticked at start only while
        // that default is Codec::Lz10.
        action->setChecked(!item.codec.fromTypeByte && item.codec.codec == Codec::Lz10);
    }
    MPacking->addSeparator();
    MVramSafe = AddItem(MPacking, "MVramSafe", QT_TRANSLATE_NOOP("Korvane", "Безопасно для VRAM"));
    MVramSafe->setCheckable(true);
    MOptimal = AddItem(MPacking, "MOptimal", QT_TRANSLATE_NOOP("Korvane", "Оптимальное сжатие"));
    MOptimal->setCheckable(true);

    MHelp = bar->addMenu(QString());
    SetCaption(MHelp, QT_TRANSLATE_NOOP("Korvane", "Помощь"));
    MHelp->setObjectName("MHelp");
    MAbout = AddItem(MHelp, "MAbout", QT_TRANSLATE_NOOP("Korvane", "О программе"));
    // In both languages, so that a reader of either finds it; each language
    // is named in itself.
    MLanguage = MHelp->addMenu(QStringLiteral("Язык / Language"));
    MLanguage->setObjectName("MLanguage");
    auto* languages = new QActionGroup(MLanguage);
    MRussian = MLanguage->addAction(QStringLiteral("Русский"));
    MRussian->setObjectName("MRussian");
    MEnglish = MLanguage->addAction(QStringLiteral("English"));
    MEnglish->setObjectName("MEnglish");
    for (QAction* item : {MRussian, MEnglish}) {
        item->setCheckable(true);
        languages->addAction(item);
    }
    // Ticks the language already in force at start; later switches reach ShowLanguage through
    // changeEvent.
    ShowLanguage();

    connect(MFileOpen, &QAction::triggered, this, &TFMain::MFileOpenClick);
    connect(MExit, &QAction::triggered, this, &QWidget::close);
    connect(MOpenPLT, &QAction::triggered, this, &TFMain::MOpenPLTClick);
    connect(MUndoImport, &QAction::triggered, this, &TFMain::MUndoImportClick);
    connect(MOpenRomPLT, &QAction::triggered, this, &TFMain::MOpenRomPLTClick);
    connect(MSavePLT, &QAction::triggered, this, &TFMain::MSavePLTClick);
    connect(MDumpProject, &QAction::triggered, this, &TFMain::MDumpProjectClick);
    connect(MBuildProject, &QAction::triggered, this, &TFMain::MBuildProjectClick);
    connect(MExportImage, &QAction::triggered, this, &TFMain::MExportImageClick);
    connect(MImportImage, &QAction::triggered, this, &TFMain::MImportImageClick);
    connect(MDeLZ, &QAction::triggered, this, &TFMain::MDeLZClick);
    connect(MLZcomp, &QAction::triggered, this, &TFMain::MLZcompClick);
    connect(MAbout, &QAction::triggered, this, &TFMain::MAboutClick);
    connect(MPreview, &QAction::triggered, this, &TFMain::MPreviewClick);
    // Connected to the group, so one link covers every codec item.
    connect(MCodecs, &QActionGroup::triggered, this, [this] { RedrawPreview(); });
    SetUpMenuKeys(*this);
    connect(MFindStreams, &QAction::triggered, this, &TFMain::MFindStreamsClick);
    connect(MTileMap, &QAction::triggered, this, &TFMain::MTileMapClick);
    connect(MStreamPointers, &QAction::triggered, this, &TFMain::MStreamPointersClick);
    connect(MRussian, &QAction::triggered, this, [this] { ChooseLanguage(Language::Russian); });
    connect(MEnglish, &QAction::triggered, this, [this] { ChooseLanguage(Language::English); });
}

// SetLanguage has changed all windows by the time it returns, and only then is the choice saved
// for the next start. memory_.get() is null for a window made without memory.
void TFMain::ChooseLanguage(Language language) {
    SetLanguage(language);
    SaveLanguage(memory_.get(), language);
}

void TFMain::ShowLanguage() {
    // setChecked does not send triggered, so showing the language here does not call
    // ChooseLanguage again.
    MRussian->setChecked(CurrentLanguage() == Language::Russian);
    MEnglish->setChecked(CurrentLanguage() == Language::English);
}

void TFMain::changeEvent(QEvent* event) {
    // SetLanguage renews the captions kept with their sources, but these texts are put together
    // from the window's state and must be built again here. Warnings and the report survive the
    // switch because the one is kept untranslated and the other as a function.
    if (event->type() == QEvent::LanguageChange) {
        ShowFileInfo();
        ShowLanguage();
        ShowStatus();
        ShowScanTitle();
    }
    QMainWindow::changeEvent(event);
}

// The state with no file open. EnableMenuItem only switches items on, so an item enabled once
// stays so; MUndoImport is the exception and is set after every command from RomCanUndo.
void TFMain::FormCreate() {
    move(0, 0);
    FormatType->setCurrentIndex(0);
    MImage->menuAction()->setEnabled(false);
    MExportImage->setEnabled(false);
    MImportImage->setEnabled(false);
    MOpenPLT->setEnabled(false);
    MUndoImport->setEnabled(false);
    MOpenRomPLT->setEnabled(false);
    MSavePLT->setEnabled(false);
    MDumpProject->setEnabled(false);
    MBuildProject->setEnabled(false);
}

// Keeps the addresses and takes no ownership, so both windows must live as long as this one uses
// them.
void TFMain::Attach(TTimerF& timerF, TFAbout& fAbout) {
    timerF_ = &timerF;
    fAbout_ = &fAbout;
}

// A snapshot of the fields at the moment of the call. The two text fields are passed as typed,
// without being turned into numbers here.
Settings TFMain::ReadSettings() const {
    Settings s;
    s.ColNum = ColNum->Value();
    s.RowNum = RowNum->Value();
    s.TileW = TileW->Value();
    s.TileH = TileH->Value();
    s.BlockCols = BlockCols->Value();
    s.BlockRows = BlockRows->Value();
    s.Bpp = BPPEdit->Value();
    s.GoOff = GoOff->text().toStdString();
    s.EditLZ = EditLZ->text().toStdString();
    s.HeaderBox = HeaderBox->isChecked();
    s.ZeroBox = ZeroBox->isChecked();
    // MGbaMatch can stand for MMatchGba because the menu keeps the two alike; when neither this
    // nor the nearest match is ticked, the exact one is left.
    s.Match = MMatchNearest->isChecked() ? ColorMatch::Nearest
              : MGbaMatch->isChecked()   ? ColorMatch::Gba
                                         : ColorMatch::Exact;
    s.VramSafe = MVramSafe->isChecked();
    s.Optimal = MOptimal->isChecked();
    s.PaletteRow = PaletteRow();
    // With no codec ticked, the Settings default stays. Otherwise the number stored by BuildMenu
    // is turned back: -1 means the type byte decides, any other value is the Codec itself.
    if (const QAction* codec = MCodecs->checkedAction()) {
        const int value = codec->data().toInt();
        s.Codec = value < 0 ? CodecChoice{.fromTypeByte = true} : CodecChoice{.codec = static_cast<Codec>(value)};
    }
    s.OfferMove = true;
    return s;
}

// The common frame of the commands. An exception ends here and does not reach Qt's event loop; an
// early return inside a command is an ordinary end, so a cancelled dialog needs no handling of its
// own.
void TFMain::RunCommand(const std::function<void()>& command) {
    ClearWarnings();
    std::string message;
    // Whatever the command did, the preview shows the file and palette as
    // they are afterwards.
    struct AfterCommand {
        TFMain& window;
        // As a destructor it runs on both ways out. After a failure it runs once the error box is
        // closed, because the box opens before the function's end.
        ~AfterCommand() {
            // It may have read the file again, or changed it.
            window.MUndoImport->setEnabled(window.workspace_.RomCanUndo);
            window.ui_->ClearPreset();
            // The preview is told of the change even while hidden; RedrawPreview after it draws
            // only a visible one.
            if (window.preview_) window.preview_->FileChanged();
            window.RedrawPreview();
        }
    } after{*this};
    // bad_alloc is itself a std::exception, so it has to be caught first to get a readable text in
    // place of the library's own what().
    try {
        command();
        // Called on failure too, below: a command may have changed the file or palette names
        // before it threw.
        ShowFileInfo();
        return;
    } catch (const std::bad_alloc&) {
        message = "Out of memory";
    } catch (const std::exception& e) {
        message = e.what();
    }
    ShowFileInfo();
    // The box opens after the handler's stack has unwound, so whatever the
    // command held is already released.
    Dialogs().ShowError(this, QString::fromStdString(ErrorBoxText(WindowText(message).toStdString())));
}

// A command names one item, and the window switches on the others that need the same thing, so the
// core need not know of them.
void TFMain::EnableMenuItem(MenuItem item) {
    switch (item) {
        case MenuItem::MOpenPLT:
            MOpenPLT->setEnabled(true);
            MOpenRomPLT->setEnabled(true);  // all four need the open file
            MDumpProject->setEnabled(true);
            MBuildProject->setEnabled(true);
            break;
        case MenuItem::MImage: MImage->menuAction()->setEnabled(true); break;
        case MenuItem::MExportImage:
            MExportImage->setEnabled(true);
            MSavePLT->setEnabled(true);  // both need a palette
            break;
        case MenuItem::MImportImage: MImportImage->setEnabled(true); break;
    }
}

void TFMain::MFileOpenClick() {
    RunCommand([this] {
        // If this throws, both steps below are skipped: a file that failed to open neither
        // restarts the scan nor enters the recent list.
        OpenRomCommand(workspace_, *ui_);
        // Any file read, the same one too: it may hold other bytes now.
        if (!ui_->AnswerName(FileDialog::OpenRom).isEmpty()) FileChangedForScan();
        RememberRom();
    });
}

QStringList TFMain::RecentFiles() const { return recent_; }

void TFMain::RememberRom() {
    // Only a file that the dialog named and that opened.
    const auto answer = ui_->TakeRomAnswer();
    // A cancelled dialog gives no answer, and an empty name is not worth remembering.
    if (!answer || answer->empty()) return;
    std::error_code error;
    // The form with an error code does not throw when the path cannot be made absolute; the name
    // is then kept as given. lexically_normal makes "/a/b/../c.gba" into "/a/c.gba", so two
    // spellings of one path make one entry.
    const std::filesystem::path full = std::filesystem::absolute(*answer, error);
    const QString name = QString::fromStdString((error ? *answer : full).lexically_normal().string());
    // Removing before prepending moves a known file to the front: with A, B, C in the list,
    // opening C gives C, A, B.
    recent_.removeAll(name);
    recent_.prepend(name);
    while (recent_.size() > kRecentFiles) recent_.removeLast();
    FillRecentMenu();
    if (memory_) {
        memory_->setValue("recent/files", recent_);
        // Writes the list out now, without waiting for QSettings to do it in its own time.
        memory_->sync();
    }
}

void TFMain::FillRecentMenu() {
    MRecent->clear();
    for (const QString& name : recent_) {
        QAction* item = MRecent->addAction(name);
        connect(item, &QAction::triggered, this, [this, name] { OpenFileByName(name.toStdString()); });
    }
    // A disabled submenu cannot open, so it cannot refill itself through aboutToShow either; the
    // call in RememberRom is what makes it reachable after the first file.
    MRecent->setEnabled(!recent_.isEmpty());
}

void TFMain::MOpenPLTClick() {
    RunCommand([this] { OpenPaletteCommand(workspace_, ReadSettings(), *ui_); });
}

void TFMain::MUndoImportClick() {
    RunCommand([this] {
        const JournalAction undone = UndoImportCommand(workspace_, *ui_);
        // The undo has put other bytes into the file, so offsets found earlier may no longer hold.
        FileChangedForScan();
        // The numbers are worded inside the function, since ByteCount chooses its form by the
        // language in force; undone is a copy and does not change with later commands.
        Report([undone] {
            return Korvane::tr("Импорт отменён: прежние %1 с адреса %2 вернулись на место, размер файла %3")
                .arg(ByteCount(undone.length), Hex(undone.position), Hex(undone.size));
        });
    });
}

void TFMain::MOpenRomPLTClick() {
    RunCommand([this] {
        const Settings settings = ReadSettings();
        const auto choice = Dialogs().AskRomPalette(this);
        // Leaves the command alone; RunCommand still refreshes the status and the preview.
        if (!choice) return;
        // The choice is handed over as a source text: offset "1F400" becomes "rom-lz:1F400" when
        // packed and "rom:1F400" when not.
        OpenPaletteSource(workspace_, settings, *ui_,
                          (choice->packed ? "rom-lz:" : "rom:") + choice->offset.toStdString());
    });
}

void TFMain::MSavePLTClick() {
    RunCommand([this] {
        SavePaletteCommand(workspace_, *ui_);
        const QString name = ui_->AnswerName(FileDialog::SavePLT);
        // An empty name means that the dialog was cancelled, so nothing is reported as saved.
        if (name.isEmpty()) return;
        const QString format = PaletteFormatName(name.toStdString());
        // Count is held to the size of the colour array, so the report cannot name more colours
        // than there is room for. The number is copied now because another palette may be open
        // when the report is built again.
        const std::size_t colours = std::min<std::size_t>(workspace_.RomPalette.Count, workspace_.RomPalette.Colors.size());
        Report([name, format, colours] {
            return Korvane::tr("Палитра сохранена в %1 (%2, цветов: %3)").arg(name, format).arg(colours);
        });
    });
}

void TFMain::MDumpProjectClick() {
    RunCommand([this] {
        const auto folder = Dialogs().AskFolder(this, Korvane::tr("Выгрузить все изображения в папку"));
        if (!folder) return;
        // The picture fields and the open palette say how to draw; a folder
        // that holds a project is added to, keeping the user's changes.
        const Settings settings = ReadSettings();
        DumpRequest request;
        request.folder = *folder;
        request.update = true;
        // A depth without a byte layout is not passed on, and the request keeps its own default.
        if (HasByteLayout(settings.Bpp)) request.options.bpp = static_cast<std::uint32_t>(settings.Bpp);
        if (!workspace_.PaletteFileName.empty()) request.options.palette = workspace_.PaletteFileName.string();
        const DumpOutcome outcome = DumpProjectCommand(workspace_, *ui_, request);
        Dialogs().ShowMessage(this, Korvane::tr("Найдено потоков: %1\nВыгружено изображений: %2\nЗаписей в манифесте: %3")
                                        .arg(outcome.found)
                                        .arg(outcome.pictures)
                                        .arg(outcome.entries));
    });
}

void TFMain::MBuildProjectClick() {
    RunCommand([this] {
        const auto folder = Dialogs().AskFolder(this, Korvane::tr("Собрать из папки"));
        if (!folder) return;
        BuildRequest request;
        request.folder = *folder;
        const BuildOutcome outcome = BuildProjectCommand(workspace_, *ui_, request);
        // Speaks up only when no picture changed; otherwise the box is left out.
        if (outcome.changed.empty())
            Dialogs().ShowMessage(this, Korvane::tr("Ни одно изображение не изменилось: файл не изменён."));
        RedrawPreview();
    });
}

void TFMain::MExportImageClick() {
    RunCommand([this] {
        const ExportResult result = ExportImageCommand(workspace_, ReadSettings(), *ui_);
        // With nothing saved the name stays empty, and the report gives the packed size alone.
        const QString name = result.saved ? ui_->AnswerName(FileDialog::SaveBMP) : QString();
        const std::uint32_t size = result.packedSize;
        Report([name, size] {
            // A size of 1200 gives "Размер запакованных данных: 1200" as the source text;
            // WindowText then words it for the window each time the report is built.
            const QString message = WindowText("Размер запакованных данных: " + std::to_string(size));
            return name.isEmpty() ? message : Korvane::tr("Картинка сохранена в %1. %2").arg(name, message);
        });
    });
}

void TFMain::MImportImageClick() {
    RunCommand([this] {
        const auto result = ImportImageCommand(workspace_, ReadSettings(), *ui_);
        if (!result) return;
        // An import that was not written left the file's bytes alone, so a finished scan is kept.
        if (result->written) FileChangedForScan();
        // These values are copied now because the report can be built again later, when the offset
        // field or the open file may be another.
        const std::uint32_t size = result->packedSize;
        const QString rom = loadedRom_;
        const std::uint32_t offset = static_cast<std::uint32_t>(HexToInt(GoOff->text().toStdString()));
        if (result->written)
            Report([size, rom, offset] {
                return Korvane::tr("Записано %1 в %2 по адресу %3").arg(ByteCount(size), rom, Hex(offset));
            });
        else
            Report([] { return Korvane::tr("Импорт не записан: файл не изменился"); });
    });
}

void TFMain::MDeLZClick() {
    RunCommand([this] {
        const auto saved = UnpackCommand(workspace_, ReadSettings(), *ui_);
        // No value means there is no size to tell, so no report is set; warnings the command gave
        // remain in the status bar.
        if (!saved) return;
        const QString name = ui_->AnswerName(FileDialog::SaveData);
        const std::size_t size = *saved;
        Report([name, size] { return Korvane::tr("Распаковано %1 в %2").arg(ByteCount(size), name); });
    });
}

void TFMain::MLZcompClick() {
    RunCommand([this] {
        const auto saved = PackCommand(workspace_, ReadSettings(), *ui_);
        if (!saved) return;
        // The unpack and the pack both look under SaveData; the answers are cleared between
        // commands, so one cannot pick up the other's name.
        const QString name = ui_->AnswerName(FileDialog::SaveData);
        const std::size_t size = *saved;
        Report([name, size] { return Korvane::tr("Запаковано %1 в %2").arg(ByteCount(size), name); });
    });
}

// Does not go through RunCommand, so the last command's status stays in the bar. fAbout_ must have
// been set by Attach.
void TFMain::MAboutClick() { ShowInFront(*fAbout_); }

PreviewWindow& TFMain::Preview() {
    if (!preview_) {
        // The preview gets functions and not values, so it can ask for the fields and the
        // palette's presence as they are at the time of drawing. This window is its parent and
        // deletes it.
        preview_ = new PreviewWindow([this] { return ReadSettings(); }, workspace_,
                                     [this] { return workspace_.RomPalette.Count > 0; }, this);
        auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), preview_);
        connect(escape, &QShortcut::activated, preview_, &QWidget::close);
        // The offset steps from the preview as from the field, the picture
        // following; the scroll area would take the keys for scrolling.
        const struct {
            QKeySequence keys;
            OffsetStep step;
            int direction;
        } steps[] = {
            {QKeySequence(Qt::Key_Up), OffsetStep::TileRow, -1},
            {QKeySequence(Qt::Key_Down), OffsetStep::TileRow, 1},
            {QKeySequence(Qt::Key_PageUp), OffsetStep::Picture, -1},
            {QKeySequence(Qt::Key_PageDown), OffsetStep::Picture, 1},
            {QKeySequence(Qt::Key_Left), OffsetStep::Tile, -1},
            {QKeySequence(Qt::Key_Right), OffsetStep::Tile, 1},
            {QKeySequence(Qt::CTRL | Qt::Key_Left), OffsetStep::Byte, -1},
            {QKeySequence(Qt::CTRL | Qt::Key_Right), OffsetStep::Byte, 1},
        };
        for (const auto& step : steps) {
            // The shortcut belongs to the preview and works while that window is active, so the
            // arrow keys in the main window's fields are not taken.
            auto* key = new QShortcut(step.keys, preview_);
            // The step and direction are captured as values, since the table is local to this
            // function.
            connect(key, &QShortcut::activated, this, [this, step = step.step, direction = step.direction] {
                StepOffset(step, direction);
            });
        }
    }
    return *preview_;
}

void TFMain::MPreviewClick() {
    PreviewWindow& preview = Preview();
    // Beside the main window the first time, so that both stay in sight.
    if (!preview.isVisible() && !preview.property("placed").toBool()) {
        preview.move(frameGeometry().topRight() + QPoint(8, 0));
        // The mark stays on the window itself, so a preview that the user moved and closed is not
        // sent back beside the main window.
        preview.setProperty("placed", true);
    }
    preview.show();
    preview.raise();
    // RedrawPreview passes over a hidden preview, so the picture may be older than the fields when
    // the window is shown again.
    preview.Redraw();
}

ScanWindow& TFMain::Scan() {
    if (!scan_) {
        // An offset chosen in the scan is written into GoOff as text, and the field's textChanged
        // then redraws an open preview.
        scan_ = new ScanWindow(
            workspace_, [this](std::uint32_t offset) { GoOff->setText(QString::fromStdString(IntToHexStr(offset))); },
            this);
        auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), scan_);
        connect(escape, &QShortcut::activated, scan_, &QWidget::close);
    }
    return *scan_;
}

void TFMain::MFindStreamsClick() {
    ScanWindow& scan = Scan();
    if (!scan.isVisible() && !scan.property("placed").toBool()) {
        scan.move(frameGeometry().bottomLeft() + QPoint(0, 8));
        scan.setProperty("placed", true);
    }
    scan.show();
    scan.raise();
    // Results already listed are kept when the window is opened again, and a scan under way is not
    // started twice. A scan that found nothing leaves no rows, so it is run anew.
    if (scan.Table()->rowCount() == 0 && !scan.Running()) {
        scannedRom_ = loadedRom_;
        scan.Start();
    }
    ShowScanTitle();
}

// Called when the file was read again or its bytes changed. A visible scan restarts at once; a
// hidden one is only emptied, and the empty table makes MFindStreamsClick start it when the window
// is next opened.
void TFMain::FileChangedForScan() {
    if (!scan_) return;
    scan_->Clear();
    if (scan_->isVisible()) {
        scannedRom_ = loadedRom_;
        scan_->Start();
    } else {
        scannedRom_.clear();
    }
    ShowScanTitle();
}

void TFMain::ShowScanTitle() {
    if (!scan_) return;
    // Set again after every switch of language, which sets the bare caption.
    const QString title = Korvane::tr("Поиск LZ77-потоков");
    // With a file named the title reads "Поиск LZ77-потоков — game.gba"; while no scan belongs to
    // a file it is the bare caption.
    scan_->setWindowTitle(scannedRom_.isEmpty() ? title : title + QStringLiteral(" — ") + scannedRom_);
}

int TFMain::PaletteRow() const {
    // The group keeps at most one row ticked, so the first found is the one chosen; row 0 stands
    // in if none is.
    for (QAction* item : MPaletteRow->actions())
        if (item->isChecked()) return item->data().toInt();
    return 0;
}

// Moves the offset by the size in bytes of what is stepped over. For 8 by 8 tiles at 4 bits, 2
// columns and 2 rows to a block, 4 blocks across and 1 down, the picture is 64 by 16 pixels: a
// tile is 8 * 8 * 4 / 8 = 32 bytes, a row of tiles 256 and the whole picture 512.
void TFMain::StepOffset(OffsetStep step, int direction) {
    std::int64_t offset = 0;
    try {
        offset = HexToInt(GoOff->text().trimmed().toStdString());
    } catch (const std::exception&) {
        // An offset that cannot be read as a number leaves the field as typed, without a message,
        // as the user may be in the middle of typing.
        return;
    }
    // The fields as a command would read them, kept to their ranges so that
    // a half-typed value still steps.
    const Settings s = ReadSettings();
    const auto at_least_1 = [](std::int32_t v) { return static_cast<std::uint64_t>(std::max(v, 1)); };
    const std::uint64_t bpp = static_cast<std::uint64_t>(std::clamp(s.Bpp, 1, 8));
    const std::uint64_t tileW = at_least_1(s.TileW), tileH = at_least_1(s.TileH);
    // The products are made in 64 bits: with every count at the fields' maximum of 1000, width *
    // height * bpp is 8 * 10^18, which still fits, while 32 bits would overflow.
    const std::uint64_t width = tileW * at_least_1(s.ColNum) * at_least_1(s.BlockCols);
    const std::uint64_t height = tileH * at_least_1(s.RowNum) * at_least_1(s.BlockRows);
    std::uint64_t bytes = 1;
    switch (step) {
        case OffsetStep::Byte: bytes = 1; break;
        case OffsetStep::Tile: bytes = tileW * tileH * bpp / 8; break;
        case OffsetStep::TileRow: bytes = width * tileH * bpp / 8; break;
        case OffsetStep::Picture: bytes = width * height * bpp / 8; break;
    }
    // A tile of one pixel at 1 bit gives 1 / 8 = 0 in whole numbers; at least one byte is taken,
    // so the key still moves the offset.
    bytes = std::max<std::uint64_t>(bytes, 1);
    const std::int64_t last = std::max<std::int64_t>(workspace_.RomSize - 1, 0);
    // The step is cut to 31 bits before the signed multiplication, and the result is held inside
    // the file: from offset 16, a step of 32 back gives -16 and ends at 0.
    const std::int64_t next = std::clamp<std::int64_t>(
        offset + direction * static_cast<std::int64_t>(std::min<std::uint64_t>(bytes, 0x7FFFFFFF)), 0, last);
    // At either end of the file nothing is written, so the typed text keeps its form and no redraw
    // follows.
    if (next != offset) GoOff->setText(QString::fromStdString(IntToHexStr(static_cast<std::uint32_t>(next))));
}

bool TFMain::eventFilter(QObject* watched, QEvent* event) {
    if (watched == GoOff && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // The modifiers are compared whole, so a combination such as Shift+Left is not taken and
        // still selects text in the field.
        const bool ctrl = key->modifiers() == Qt::ControlModifier, plain = key->modifiers() == Qt::NoModifier;
        struct Step {
            OffsetStep step;
            int direction;
        };
        std::optional<Step> chosen;
        switch (key->key()) {
            case Qt::Key_Up: if (plain) chosen = Step{OffsetStep::TileRow, -1}; break;
            case Qt::Key_Down: if (plain) chosen = Step{OffsetStep::TileRow, 1}; break;
            case Qt::Key_PageUp: if (plain) chosen = Step{OffsetStep::Picture, -1}; break;
            case Qt::Key_PageDown: if (plain) chosen = Step{OffsetStep::Picture, 1}; break;
            case Qt::Key_Left:
                // Plain Left and Right step by a tile, so they no longer move the cursor in this
                // field; with Ctrl they step by one byte.
                if (plain || ctrl) chosen = Step{ctrl ? OffsetStep::Byte : OffsetStep::Tile, -1};
                break;
            case Qt::Key_Right:
                if (plain || ctrl) chosen = Step{ctrl ? OffsetStep::Byte : OffsetStep::Tile, 1};
                break;
            default: break;
        }
        if (chosen) {
            StepOffset(chosen->step, chosen->direction);
            // Returning true keeps the key from the field, which would otherwise act on it as
            // well.
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

MapWindow& TFMain::TileMap() {
    // Commands started in the tile map run through this window's RunCommand and adapter, so their
    // warnings, errors and redraws are handled as for the menu. The inner function may capture by
    // reference because RunCommand calls it before returning. dialogs_ is lent and stays owned
    // here.
    if (!tileMap_)
        tileMap_ = new MapWindow(
            workspace_, *dialogs_, [this] { return ReadSettings(); },
            [this](const std::function<void(UserInterface&)>& command) { RunCommand([&] { command(*ui_); }); }, this);
    return *tileMap_;
}

void TFMain::MTileMapClick() {
    MapWindow& map = TileMap();
    if (!map.isVisible() && !map.property("placed").toBool()) {
        map.move(frameGeometry().topRight() + QPoint(8, 0));
        map.setProperty("placed", true);
    }
    map.show();
    map.raise();
    map.Redraw();
}

void TFMain::MStreamPointersClick() {
    RunCommand([this] { StreamPointersCommand(workspace_, ReadSettings(), *ui_); });
}

void TFMain::RedrawPreview() {
    // Called on every change of a field, so a preview that was not made or is hidden costs
    // nothing; MPreviewClick draws it when it is shown.
    if (preview_ && preview_->isVisible()) preview_->Redraw();
}

void TFMain::OpenFileByName(const std::filesystem::path& path) {
    // The path is set first, then the menu item's own handler runs, so a file from the recent list
    // or a drop takes the same way as one picked in the dialog, the recent list included.
    ui_->Preset(FileDialog::OpenRom, path);
    MFileOpenClick();
}

void TFMain::OpenPaletteByName(const std::filesystem::path& path) {
    // As the menu item, which waits for a file to be open.
    if (!MOpenPLT->isEnabled()) return;
    // Set only after the check above; a preset left here without a command to use it would answer
    // a later question.
    ui_->Preset(FileDialog::OpenPLT, path);
    MOpenPLTClick();
}

bool TFMain::IsPaletteFileName(const std::filesystem::path& path) {
    // Goes by the name alone and does not look into the file, so a ROM with a palette's name
    // counts as a palette.
    return PaletteFormatOfOutputName(path).has_value();
}

void TFMain::dragEnterEvent(QDragEnterEvent* event) {
    const QList<QUrl> urls = event->mimeData()->urls();
    // A drag that carries several files, a web link or no address at all is not accepted.
    if (urls.size() == 1 && urls.front().isLocalFile()) event->acceptProposedAction();
}

void TFMain::dropEvent(QDropEvent* event) {
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.size() != 1 || !urls.front().isLocalFile()) return;
    event->acceptProposedAction();
    const std::filesystem::path path = urls.front().toLocalFile().toStdString();
    // A palette dropped before a file is open is ignored by OpenPaletteByName; a name that is not
    // a palette's is opened as the ROM file.
    if (IsPaletteFileName(path))
        OpenPaletteByName(path);
    else
        OpenFileByName(path);
}

}  // namespace korvane::ui
