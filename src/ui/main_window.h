// The main window FMain: the settings panel, the menu and its three stages,
// and the handlers that run the commands over the workspace.
#pragma once

#include <QMainWindow>
#include <functional>
#include <memory>

#include "app/settings.h"
#include "app/user_interface.h"
#include "app/workspace.h"
#include "ui/dialogs.h"
#include "ui/language.h"
#include "ui/spin_edit.h"

class QAction;
class QActionGroup;
class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QSettings;
class QStatusBar;

namespace korvane::ui {

class TTimerF;
class TFAbout;
class PreviewWindow;
class ScanWindow;
class MapWindow;

class TFMain : public QMainWindow {
    Q_OBJECT

public:
    // Without a provider the real dialogs and boxes are used, and what the
    // window remembers across runs is kept in memory, the user's settings
    // file unless another is given; with a provider and no memory nothing
    // outlives the run.
    explicit TFMain(std::unique_ptr<DialogProvider> dialogs = nullptr, std::shared_ptr<QSettings> memory = nullptr);
    ~TFMain() override;

    // The progress and About windows, created after this one.
    void Attach(TTimerF& timerF, TFAbout& fAbout);

    Workspace& workspace() { return workspace_; }
    DialogProvider& Dialogs() { return *dialogs_; }

    // The fields as they read at this moment.
    Settings ReadSettings() const;

    // Runs a command; an error that escapes it goes to the error box, and
    // the program goes on.
    void RunCommand(const std::function<void()>& command);

    void EnableMenuItem(MenuItem item);

    // Opens path as "Открыть файл" would open the file chosen in its dialog
    // (the program's argument, a file dropped onto the window).
    void OpenFileByName(const std::filesystem::path& path);
    // The recent files, newest first.
    QStringList RecentFiles() const;
    static constexpr int kRecentFiles = 8;
    // Opens path as "Открыть палитру" would.
    void OpenPaletteByName(const std::filesystem::path& path);
    // Whether a dropped file is opened as the palette rather than the file.
    static bool IsPaletteFileName(const std::filesystem::path& path);

    // The preview window, made when first asked for.
    PreviewWindow& Preview();
    // The stream search window, made when first asked for.
    ScanWindow& Scan();
    // The tile map window, made when first asked for.
    MapWindow& TileMap();

    // The status bar: the open file's name and size and the palette's file
    // name; after a command, what it did; while there are any, the newest
    // warning of the last command and how many more there are.
    QString StatusText() const;
    // Everything the last command said, the warnings first: what a click on
    // the status bar shows.
    QString StatusDetails() const;
    void ShowStatusDetails();

    // The offset field stepped as the keys do: by one byte, one tile, one
    // row of tiles or the whole picture of the fields' geometry, staying
    // within the file. Nothing when the field holds no number.
    enum class OffsetStep { Byte, Tile, TileRow, Picture };
    void StepOffset(OffsetStep step, int direction);

    QFrame* Panel1;
    QStatusBar* StatusBar1;
    SpinEdit* ColNum;
    SpinEdit* RowNum;
    QLineEdit* GoOff;
    QComboBox* FormatType;
    SpinEdit* BPPEdit;
    SpinEdit* TileW;
    SpinEdit* TileH;
    SpinEdit* BlockCols;
    SpinEdit* BlockRows;
    QLineEdit* EditLZ;
    QGroupBox* GroupBox1;
    QCheckBox* HeaderBox;
    QCheckBox* ZeroBox;

    QMenu* MFile;
    QMenu* MRecent;  // "Недавние файлы": the last ROMs opened, newest first
    QMenu* MImage;
    QMenu* MPacking;  // "Сжатие": how the pack and the import pack
    QMenu* MCodecMenu;  // "Сжатие" → "Формат сжатия": the codec
    QMenu* MHelp;
    QAction* MFileOpen;
    QAction* MExit;  // "Выход", Ctrl+Q
    QMenu* MPaletteRow;  // "Строка палитры": 0 to 15, radio items
    QAction* MOpenPLT;
    QAction* MUndoImport;
    QAction* MOpenRomPLT;
    QAction* MSavePLT;
    QAction* MDumpProject;
    QAction* MBuildProject;
    QAction* MGbaMatch;
    QMenu* MColourMatch;  // "Сравнение цветов": exact, as the GBA, nearest
    QAction* MMatchExact;
    QAction* MMatchGba;
    QAction* MMatchNearest;
    QAction* MExportImage;
    QAction* MImportImage;
    QAction* MDeLZ;
    QAction* MLZcomp;
    QAction* MAbout;
    QAction* MPreview;
    QAction* MFindStreams;
    QActionGroup* MCodecs;  // the codec items of MCodecMenu, one ticked
    QAction* MTileMap;     // "Карта тайлов…"
    QMenu* MSpriteShape;   // "Форма спрайта": fills the geometry fields
    QAction* MStreamPointers;
    QAction* MVramSafe;  // check items of MPacking
    QAction* MOptimal;
    QMenu* MLanguage;  // "Язык / Language"
    QAction* MRussian;
    QAction* MEnglish;

public slots:
    void MFileOpenClick();
    void MOpenPLTClick();
    void MUndoImportClick();
    void MOpenRomPLTClick();
    void MSavePLTClick();
    void MDumpProjectClick();
    void MBuildProjectClick();
    void MExportImageClick();
    void MImportImageClick();
    void MDeLZClick();
    void MLZcompClick();
    void MAboutClick();
    void MPreviewClick();
    void MFindStreamsClick();
    void MTileMapClick();
    void MStreamPointersClick();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    class WindowUi;

    void BuildPanel();
    void BuildMenu();
    void BuildStatusBar();
    void FormCreate();
    void RedrawPreview();
    void RememberRom();
    void FillRecentMenu();
    // Switches the language and keeps the choice for the next start.
    void ChooseLanguage(Language language);
    void ShowLanguage();

    void Warn(const QString& text);
    void ClearWarnings();
    void ShowFileInfo();
    void ShowStatus();
    // What the command that runs now did, in the language in force whenever
    // it is shown.
    void Report(std::function<QString()> text);
    // The file whose streams the search lists has been opened again or
    // written: its list goes, or is made again while the window is open.
    void FileChangedForScan();
    void ShowScanTitle();
    int PaletteRow() const;

    std::unique_ptr<DialogProvider> dialogs_;
    std::unique_ptr<WindowUi> ui_;
    Workspace workspace_;
    TTimerF* timerF_ = nullptr;
    TFAbout* fAbout_ = nullptr;
    PreviewWindow* preview_ = nullptr;
    std::shared_ptr<QSettings> memory_;
    QStringList recent_;

    QLabel* fileInfo_ = nullptr;
    QLabel* warning_ = nullptr;
    QStringList warnings_;  // as the core words them
    std::function<QString()> report_;
    QString scannedRom_;
    QString loadedRom_;         // the file whose bytes the ROM image holds
    std::int64_t loadedSize_ = 0;
    ScanWindow* scan_ = nullptr;
    MapWindow* tileMap_ = nullptr;
};

}  // namespace korvane::ui
