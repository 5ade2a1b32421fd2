// The main window as the user meets it: its state at start-up, the three
// menu stages, the error box, and one whole run of every command through its
// menu item with the dialogs answered by a script, undo of the import too.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QTest>
#include <filesystem>
#include <memory>
#include <new>
#include <stdexcept>

#include "codecs/codec.h"
#include "lz77/decoder.h"
#include "lz77/encoder.h"
#include "lz77/vram_encoder.h"
#include "lz77/optimal.h"
#include "support/relocation_rom.h"
#include "image/png.h"
#include "project/manifest.h"
#include "support/project_rom.h"
#include "support/sample_data.h"
#include "test_program.h"
#include "support/temp_dir.h"
#include "text/error.h"
#include "ui/error_text.h"
#include "ui/program.h"

using korvane::FileDialog;
using korvane::testing::Bytes;
using korvane::testing::HexBytes;
using korvane::testing::ReadBytes;
using korvane::testing::TempDir;
using korvane::testing::WriteBytes;
using korvane::testing::WriteText;
using korvane::ui::ProgramWindows;
using korvane::ui::testing::Program;
using korvane::ui::testing::ScriptedDialogs;

namespace {


// Chooses a menu item the way the user can: only when both the menu and the
// item are enabled.
[[nodiscard]] bool Choose(QMenu* menu, QAction* item) {
    // The menu is tested apart from the item because an item can stay enabled under a disabled
    // menu: at start-up MDeLZ is enabled while MImage is not. A false result means nothing was
    // triggered.
    if (!menu->menuAction()->isEnabled() || !item->isEnabled()) return false;
    item->trigger();
    return true;
}

// The answer is queued before the item is chosen because the dialog is asked for while the command
// runs. True means that the item could be chosen, not that the file was opened: with a missing
// path this still returns true and the failure shows up in dialogs->errors.
bool Open(Program& p, const std::filesystem::path& path) {
    p.dialogs->Answer(FileDialog::OpenRom, path);
    return Choose(p.main.MFile, p.main.MFileOpen);
}

// A palette of 16 entries: black, red, green, blue, then FFFFFE.
std::filesystem::path PaletteFile(Program& p) {
    // The values are six hex digits in the order blue, green, red, so 0000FF is red. Just four
    // keys are written; the number of entries comes from the BPP field when the palette is opened,
    // 16 at BPP 4 and 256 at the default 8, with FFFFFE in those the file leaves out. Tests that
    // want 16 colours therefore set BPP before they call OpenPalette.
    WriteText(p.dir / "pal.plt", "[Main]\n00=000000\n01=0000FF\n02=00FF00\n03=FF0000\n");
    return p.dir / "pal.plt";
}

bool OpenPalette(Program& p, const std::filesystem::path& path) {
    p.dialogs->Answer(FileDialog::OpenPLT, path);
    return Choose(p.main.MFile, p.main.MOpenPLT);
}

// The enabled flags that change as files are opened. The tests use three combinations: all false
// at start-up, openPlt and image true once a ROM is open, and all four true once a palette is
// loaded too.
struct MenuState {
    bool openPlt, image, exportImage, importImage;
};

// The Qt macros leave just this helper when a check fails, so the calling test is marked as failed
// but carries on with its next line.
void CheckMenus(Program& p, MenuState expected) {
    QVERIFY(p.main.MFileOpen->isEnabled());
    QVERIFY(p.main.MAbout->isEnabled());
    QVERIFY(p.main.MFile->menuAction()->isEnabled());
    QVERIFY(p.main.MHelp->menuAction()->isEnabled());
    QCOMPARE(p.main.MOpenPLT->isEnabled(), expected.openPlt);
    QCOMPARE(p.main.MImage->menuAction()->isEnabled(), expected.image);
    QCOMPARE(p.main.MExportImage->isEnabled(), expected.exportImage);
    QCOMPARE(p.main.MImportImage->isEnabled(), expected.importImage);
    // The two LZ items are enabled as items in each stage, even before a ROM is open. What keeps
    // the user from them at start-up is the disabled MImage menu, which is why Choose looks at
    // both.
    QVERIFY(p.main.MDeLZ->isEnabled());
    QVERIFY(p.main.MLZcomp->isEnabled());
}

// "bananabanana" at 0x100 of a ROM of 0x120 bytes.
Bytes BananaRom() {
    // The word takes 12 bytes, 0x100 to 0x10B, and the 0x14 bytes behind it stay EE. A pack of
    // length C at 100 thus covers the word exactly.
    Bytes rom(0x120, 0xEE);
    const std::string word = "bananabanana";
    std::copy(word.begin(), word.end(), rom.begin() + 0x100);
    return rom;
}

}  // namespace

// QtTest runs the private slots one after the other and calls a slot ending in _data first to get
// the rows for the test of the same name. Each test that needs a window builds its own Program, so
// no open file, queued answer or recorded error passes from one test to the next.
class MainWindowTest : public QObject {
    Q_OBJECT

private slots:
    void startsWithItsCaptionDefaultsAndFocus() {
        Program p;
        p.main.show();
        // Position and focus are settled once the window is really on screen, so the checks below
        // wait for it.
        QVERIFY(QTest::qWaitForWindowExposed(&p.main));
        QCOMPARE(p.main.windowTitle(), "Korvane");
        QCOMPARE(p.main.frameGeometry().topLeft(), QPoint(0, 0));
        QCOMPARE(p.main.FormatType->count(), 1);
        QCOMPARE(p.main.FormatType->currentText(), "Linear");
        QVERIFY(!p.main.FormatType->isEditable());
        QCOMPARE(p.main.focusWidget(), p.main.RowNum);
        QVERIFY(p.main.StatusBar1->currentMessage().isEmpty());
        QCOMPARE(p.main.Panel1->geometry(), QRect(0, -1, 329, 210));
        QCOMPARE(p.main.StatusBar1->height(), 19);
        QVERIFY(!p.windows.TimerF.isVisible());
        QVERIFY(!p.windows.FAbout.isVisible());
        // The captions are Russian, so the font in use has to contain Cyrillic letters.
        QVERIFY(QFontMetrics(p.main.font()).inFont(u'Ж'));

        const struct {
            korvane::ui::SpinEdit* field;
            int value, minimum, maximum;
            QRect geometry;
        } spins[] = {
            {p.main.ColNum, 8, 1, 1000, {264, 72, 49, 22}},   {p.main.RowNum, 8, 1, 1000, {264, 96, 49, 22}},
            {p.main.BPPEdit, 8, 1, 8, {88, 24, 33, 22}},      {p.main.TileW, 8, 1, 1000, {264, 24, 49, 22}},
            {p.main.TileH, 8, 1, 1000, {264, 48, 49, 22}},    {p.main.BlockCols, 1, 1, 1000, {264, 120, 49, 22}},
            {p.main.BlockRows, 1, 1, 1000, {264, 144, 49, 22}},
        };
        // The value is compared as text, since the text of the field is what the user sees, and
        // the limits are read from the control. The limits bind the control and not the settings:
        // commandsReadTheFieldsAsTheyAreWhenChosen gets 2000 out of a field whose maximum is 1000.
        for (const auto& s : spins) {
            QCOMPARE(s.field->text(), QString::number(s.value));
            QCOMPARE(s.field->Minimum(), s.minimum);
            QCOMPARE(s.field->Maximum(), s.maximum);
            QCOMPARE(s.field->geometry(), s.geometry);
        }
        QCOMPARE(p.main.GoOff->text(), "0");
        QCOMPARE(p.main.GoOff->geometry(), QRect(8, 76, 121, 21));
        QCOMPARE(p.main.EditLZ->text(), "10");
        QCOMPARE(p.main.EditLZ->geometry(), QRect(192, 176, 121, 21));
        QCOMPARE(p.main.FormatType->geometry(), QRect(8, 24, 73, 21));
        QCOMPARE(p.main.GroupBox1->title(), QString::fromUtf8("Особенности сжатия"));
        QCOMPARE(p.main.GroupBox1->geometry(), QRect(8, 104, 145, 65));
        QCOMPARE(p.main.HeaderBox->text(), QString::fromUtf8("Заголовок под LZ"));
        QCOMPARE(p.main.HeaderBox->geometry(), QRect(8, 16, 121, 17));
        QCOMPARE(p.main.ZeroBox->text(), QString::fromUtf8("Без нулей"));
        QCOMPARE(p.main.ZeroBox->geometry(), QRect(8, 40, 97, 17));
        QVERIFY(!p.main.HeaderBox->isChecked());
        QVERIFY(!p.main.ZeroBox->isChecked());

        const struct {
            const char* text;
            QPoint position;
        } labels[] = {
            {"Столбцов в блоке:", {160, 75}}, {"Рядов в блоке:", {160, 99}}, {"Адрес начала картинки:", {8, 59}},
            {"Формат:", {8, 8}},              {"BPP", {122, 27}},            {"Ширина тайла:", {160, 27}},
            {"Высота тайла:", {160, 51}},     {"Столбцов:", {160, 123}},     {"Строк:", {160, 147}},
            {"Размер запаковываемых данных", {8, 176}},                      {"(не для картинок)", {8, 192}},
        };
        const auto found = p.main.Panel1->findChildren<QLabel*>(Qt::FindDirectChildrenOnly);
        // Comparing the count as well makes a label that is missing from the table fail the test.
        // The search for direct children leaves out labels that sit inside nested widgets such as
        // the group box.
        QCOMPARE(found.size(), qsizetype(std::size(labels)));
        for (const auto& l : labels) {
            const auto match = std::find_if(found.begin(), found.end(), [&](QLabel* label) {
                return label->text() == QString::fromUtf8(l.text);
            });
            // The macro returns from the test when the label is not found, so the line after it
            // does not dereference the end iterator. The caption is passed along to show in the
            // failure which label is missing.
            QVERIFY2(match != found.end(), l.text);
            QCOMPARE((*match)->pos(), l.position);
        }

        // The tab order of the settings panel.
        const QWidget* order[] = {p.main.ColNum,  p.main.RowNum,    p.main.GoOff,     p.main.FormatType,
                                  p.main.BPPEdit, p.main.TileW,     p.main.TileH,     p.main.BlockCols,
                                  p.main.BlockRows, p.main.EditLZ, p.main.HeaderBox, p.main.ZeroBox};
        QWidget* w = p.main.ColNum;
        // Starts at 1 because order[0] is ColNum, the widget the walk sets out from.
        for (std::size_t i = 1; i < std::size(order); ++i) {
            // The focus chain links widgets that the Tab key does not stop at too, so one step of
            // the user can be several steps here. The loop moves on at least once, then skips
            // widgets without the TabFocus bit and the central widget.
            do w = w->nextInFocusChain();
            while (!(w->focusPolicy() & Qt::TabFocus) || w == p.main.centralWidget());
            QCOMPARE(w, order[i]);
        }

        const QString captions[] = {"Файл", "Изображение", "Сжатие", "Помощь"};
        const auto menus = p.main.menuBar()->actions();
        QCOMPARE(menus.size(), 4);
        for (int i = 0; i < 4; ++i) QCOMPARE(menus[i]->text(), captions[i]);
        // "Формат сжатия" with the codecs, LZ77 ticked, then the two check items.
        const auto packing = p.main.MPacking->actions();
        // One submenu, one separator and two check items.
        QCOMPARE(packing.size(), 1 + 1 + 2);
        QCOMPARE(packing[0]->menu(), p.main.MCodecMenu);
        QCOMPARE(packing[0]->text(), QString::fromUtf8("Формат сжатия"));
        const auto codecs = p.main.MCodecMenu->actions();
        QCOMPARE(codecs.size(), 9);
        QCOMPARE(codecs[0]->text(), QString("LZ77"));
        QVERIFY(codecs[0]->isChecked());
        // Together with the check before it this says that exactly one of the nine codecs is
        // ticked.
        for (int i = 1; i < 9; ++i) QVERIFY(!codecs[i]->isChecked());
        QVERIFY(packing[1]->isSeparator());
        QCOMPARE(packing.mid(2), QList<QAction*>({p.main.MVramSafe, p.main.MOptimal}));
        QCOMPARE(p.main.MVramSafe->text(), QString::fromUtf8("Безопасно для VRAM"));
        QCOMPARE(p.main.MOptimal->text(), QString::fromUtf8("Оптимальное сжатие"));
        // The two check items are settings and not commands, so they can be ticked before any ROM
        // is open, and both start unticked.
        for (QAction* item : {p.main.MVramSafe, p.main.MOptimal}) {
            QVERIFY(item->isCheckable());
            QVERIFY(!item->isChecked());
            QVERIFY(item->isEnabled());
        }
        QCOMPARE(p.main.MFileOpen->text(), QString::fromUtf8("Открыть файл"));
        QCOMPARE(p.main.MOpenPLT->text(), QString::fromUtf8("Открыть палитру"));
        QCOMPARE(p.main.MUndoImport->text(), QString::fromUtf8("Отменить импорт"));
        QList<QAction*> fileItems;
        // Separators and submenus are dropped, and the rest is compared with its order, so an
        // added, missing or moved command fails the test.
        for (QAction* item : p.main.MFile->actions())
            if (!item->isSeparator() && item->menu() == nullptr) fileItems.push_back(item);
        QCOMPARE(fileItems, QList<QAction*>({p.main.MFileOpen, p.main.MOpenPLT, p.main.MOpenRomPLT, p.main.MSavePLT,
                                             p.main.MDumpProject, p.main.MBuildProject, p.main.MUndoImport, p.main.MExit}));
        QCOMPARE(p.main.MDumpProject->text(), QString::fromUtf8("Выгрузить все изображения…"));
        QCOMPARE(p.main.MBuildProject->text(), QString::fromUtf8("Собрать из папки…"));
        // Both project commands need an open ROM. The dump item is seen enabled right after Open,
        // without a palette, in dumpsIntoAFolderAndBuildsBackFromIt.
        QVERIFY(!p.main.MDumpProject->isEnabled());
        QVERIFY(!p.main.MBuildProject->isEnabled());
        QCOMPARE(p.main.MOpenRomPLT->text(), QString::fromUtf8("Палитра из ROM…"));
        QCOMPARE(p.main.MSavePLT->text(), QString::fromUtf8("Сохранить палитру…"));
        QVERIFY(!p.main.MUndoImport->isEnabled());
        QCOMPARE(p.main.MExportImage->text(), QString::fromUtf8("Экспорт картинки BMP"));
        QCOMPARE(p.main.MImportImage->text(), QString::fromUtf8("Импорт картинки BMP"));
        QCOMPARE(p.main.MDeLZ->text(), QString::fromUtf8("Распаковка LZ данных в файл"));
        QCOMPARE(p.main.MLZcomp->text(), QString::fromUtf8("Запаковка LZ данных в файл"));
        QCOMPARE(p.main.MAbout->text(), QString::fromUtf8("О программе"));
        CheckMenus(p, {false, false, false, false});
    }

    // Stage one is no file, stage two an open ROM, stage three a palette on top of it. Each stage
    // is checked again after a later failure, because a failed command must not take away what an
    // earlier one enabled.
    void theMenuEnablesInThreeStagesAndNeverDisables() {
        Program p;
        const auto a = p.File("a.gba", {1, 2, 3});
        const auto empty = p.File("empty.bin", {});

        // A cancelled open and a failed open change nothing.
        QVERIFY(Choose(p.main.MFile, p.main.MFileOpen));
        // This path is answered but does not exist, so the command runs and fails, unlike the
        // cancelled one before it, which leaves no error behind.
        QVERIFY(Open(p, p.dir / "missing.gba"));
        CheckMenus(p, {false, false, false, false});

        // An empty file counts as an open ROM: its size is 0, its data is empty, and the menus
        // still move on to the second stage.
        QVERIFY(Open(p, empty));
        QCOMPARE(p.main.workspace().RomSize, 0);
        QVERIFY(p.main.workspace().RomData.empty());
        CheckMenus(p, {true, true, false, false});

        QVERIFY(OpenPalette(p, PaletteFile(p)));
        CheckMenus(p, {true, true, true, true});

        // Another file keeps the stage and the palette; a failure disables
        // nothing.
        QVERIFY(Open(p, a));
        QVERIFY(Open(p, p.dir / "missing.gba"));
        CheckMenus(p, {true, true, true, true});
        // 256 is two to the power of the default BPP of 8. The palette was loaded for the empty
        // file and outlives both the opening of a.gba and the failed open after it.
        QCOMPARE(p.main.workspace().RomPalette.Count, 256);
        // Two entries for the two missing paths. The cancelled dialog and the three opens that
        // worked add none.
        QCOMPARE(p.dialogs->errors, QStringList({"File not found.", "File not found."}));
    }

    // The rows draw the border by character code. Messages that end in a parenthesis (29 hex), a
    // comma (2C) or a full stop (2E) stay as they are, while the slash (2F), the next code after
    // the full stop, already gets one, as do digits, the question mark and letters. The row named
    // quote starts with a quote but ends in a letter. The Cyrillic row ends in a UTF-8 byte above
    // 7F, which is negative where char is signed and must still count as later. An empty message
    // has no last character and stays empty.
    void theErrorBoxAddsAFullStopAfterLaterCharacters_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("letter") << "File not found" << "File not found.";
        QTest::newRow("digit") << "I/O error 5" << "I/O error 5.";
        QTest::newRow("full stop") << "Done." << "Done.";
        QTest::newRow("parenthesis") << "outside the file (size 10)" << "outside the file (size 10)";
        QTest::newRow("comma") << "a," << "a,";
        QTest::newRow("slash") << "a/" << "a/.";
        QTest::newRow("question mark") << "why?" << "why?.";
        QTest::newRow("quote") << "'$' is not a valid integer value" << "'$' is not a valid integer value.";
        QTest::newRow("Cyrillic") << QString::fromUtf8("ошибка") << QString::fromUtf8("ошибка.");
        QTest::newRow("empty") << "" << "";
    }
    void theErrorBoxAddsAFullStopAfterLaterCharacters() {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        // The text goes through UTF-8 in both directions, so the Cyrillic row reaches the function
        // as bytes and not as QChar values.
        QCOMPARE(QString::fromStdString(korvane::ui::ErrorBoxText(message.toStdString())), shown);
    }

    void everyEscapingErrorGoesToTheErrorBoxAndTheProgramGoesOn() {
        Program p;
        // Stays false as long as the throw leaves the command at once; it would turn true only if
        // the statement behind the throw were reached.
        bool after = false;
        p.main.RunCommand([&] {
            throw korvane::Error("Value must be between 1 and 2147483647");
            after = true;
        });
        // A standard exception keeps its own text and gets the full stop, while bad_alloc below is
        // shown as "Out of memory." instead of its what() text.
        p.main.RunCommand([] { throw std::runtime_error("stream ends early"); });
        p.main.RunCommand([] { throw std::bad_alloc(); });
        // A command that does not throw adds no error, and its running at all shows that the
        // window still takes commands after three failures.
        p.main.RunCommand([] {});
        QVERIFY(!after);
        QCOMPARE(p.dialogs->errors, QStringList({"Value must be between 1 and 2147483647.", "stream ends early.",
                                                 "Out of memory."}));
    }

    void aFailedOpenKeepsTheOldBytesAndNamesTheNewFile() {
        Program p;
        const auto a = p.File("a.gba", HexBytes("10 03 00 00 00 41 42 43"));
        // A folder by the name of a ROM file.
        const auto folder = p.dir / "folder.gba";
        // A folder exists, so this open fails in another way than a missing path does, with a
        // message of its own that gives the path.
        std::filesystem::create_directory(folder);
        QVERIFY(Open(p, a));

        QVERIFY(Open(p, folder));
        // Named, and in the window's language.
        const QString denied =
            QString::fromUtf8("Нет доступа к файлу: «") + QString::fromStdString(folder.string()) + QString::fromUtf8("» — это папка.");
        QCOMPARE(p.dialogs->errors, QStringList({denied}));
        QCOMPARE(p.main.workspace().RomData, HexBytes("10 03 00 00 00 41 42 43"));
        // After the failed open the workspace is split on purpose of this check: the bytes are
        // still those of a.gba while the name is already that of the folder. A command that reads
        // the file again by name therefore meets the same failure, as the unpack below does.
        QCOMPARE(p.main.workspace().RomFileName, folder);
        // The first open had enabled the second stage, and the failure does not take it back.
        CheckMenus(p, {true, true, false, false});

        // The unpack command reads the file again first and fails the same way.
        p.dialogs->Answer(FileDialog::SaveData, p.dir / "out.bin");
        QVERIFY(Choose(p.main.MImage, p.main.MDeLZ));
        QCOMPARE(p.dialogs->errors, QStringList({denied, denied}));
        // The read fails before anything is written, so not even an empty output file is left
        // behind.
        QVERIFY(!std::filesystem::exists(p.dir / "out.bin"));
    }

    // ReadSettings takes the text as it stands and does not hold it to the limits of the fields: 0
    // is below the minimum of 1 and 2000 above the maximum of 1000, and both come through. A text
    // that is no number gives 1 for the tile width, and a leading $ marks hex. Out-of-range values
    // are left for the commands to refuse, as aMistakeIsNamedByTheFieldsCaption shows.
    void commandsReadTheFieldsAsTheyAreWhenChosen() {
        Program p;
        p.main.TileW->setText("abc");
        p.main.TileH->setText("0");
        p.main.ColNum->setText("2000");
        p.main.BPPEdit->setText("$4");
        p.main.GoOff->setText("1F0");
        p.main.EditLZ->setText(QString::fromUtf8("ж"));
        p.main.HeaderBox->setChecked(true);
        const korvane::Settings s = p.main.ReadSettings();
        QCOMPARE(s.TileW, 1);
        QCOMPARE(s.TileH, 0);
        QCOMPARE(s.ColNum, 2000);
        QCOMPARE(s.Bpp, 4);
        QCOMPARE(s.RowNum, 8);
        QCOMPARE(s.BlockCols, 1);
        // The offset and the length are handed over as text, even a text that is no number at all,
        // so ReadSettings does not fail on them.
        QCOMPARE(s.GoOff, std::string("1F0"));
        QCOMPARE(s.EditLZ, std::string("ж"));
        QVERIFY(s.HeaderBox);
        QVERIFY(!s.ZeroBox);
    }

    void unpackSavesTheDecodedBytes() {
        Program p;
        Bytes rom(0x100, 0);
        // Type 10, then the size 0C 00 00, low byte first, which is 12. The flag byte 14 is
        // 00010100, read from the top bit: three literals give "ban", the pair 00 01 copies 3
        // bytes from 2 back and makes "banana", a literal adds "b", and the pair 20 05 copies 5
        // bytes from 6 back, "anana". That is 3 + 3 + 1 + 5 = 12 bytes.
        const Bytes stream = HexBytes("10 0C 00 00 14 62 61 6E 00 01 62 20 05");
        rom.insert(rom.end(), stream.begin(), stream.end());
        QVERIFY(Open(p, p.File("rom.gba", rom)));
        // The field is read as hex without a prefix, so this is 0x100, where the stream was
        // appended behind the zeros.
        p.main.GoOff->setText("100");
        p.dialogs->Answer(FileDialog::SaveData, p.dir / "out.bin");
        QVERIFY(Choose(p.main.MImage, p.main.MDeLZ));
        QCOMPARE(p.dialogs->errors, QStringList());
        QCOMPARE(ReadBytes(p.dir / "out.bin"), korvane::testing::AsBytes("bananabanana"));
        QVERIFY(p.dialogs->messages.isEmpty());
        // The progress window must be gone once the command is over.
        QVERIFY(!p.windows.TimerF.isVisible());
    }

    void packSavesTheStreamAndSharesItsDialogWithUnpack() {
        Program p;
        QVERIFY(Open(p, p.File("rom.gba", BananaRom())));
        p.main.GoOff->setText("100");
        // Hex for 12, the length of the word.
        p.main.EditLZ->setText("C");
        p.dialogs->Answer(FileDialog::SaveData, p.dir / "packed.bin");
        QVERIFY(Choose(p.main.MImage, p.main.MLZcomp));
        QCOMPARE(p.dialogs->errors, QStringList());
        QCOMPARE(ReadBytes(p.dir / "packed.bin"), HexBytes("10 0C 00 00 14 62 61 6E 00 01 62 20 05"));
        // The pack leaves the offset it read from in the workspace.
        QCOMPARE(p.main.workspace().ImageOffset, 0x100);
        QVERIFY(!p.windows.TimerF.isVisible());
        // The gauge counts input bytes, 12 here, and not the 13 bytes of the finished stream. Its
        // model keeps the last values after the window is hidden, so they can be checked at this
        // point.
        QCOMPARE(p.windows.TimerF.Gauge1->Model().Maximum(), 12);
        QCOMPARE(p.windows.TimerF.Gauge1->Model().Percent(), 100);
        QVERIFY(p.dialogs->messages.isEmpty());

        // A region outside the file is refused in the error box.
        p.main.EditLZ->setText("FFFF");
        // 0x100 + 0xFFFF lies far behind the end of the 0x120-byte file. No second SaveData
        // appears in the list of dialogs asked, so the region is refused before the user has to
        // name a file.
        QVERIFY(Choose(p.main.MImage, p.main.MLZcomp));
        QCOMPARE(p.dialogs->errors.size(), 1);
        QCOMPARE(p.dialogs->dialogsAsked, std::vector<FileDialog>({FileDialog::OpenRom, FileDialog::SaveData}));
    }

    void thePackingMenuChoosesTheEncoder_data() {
        QTest::addColumn<bool>("vram");
        QTest::addColumn<bool>("optimal");
        QTest::newRow("neither") << false << false;
        QTest::newRow("VRAM-safe") << true << false;
        QTest::newRow("optimal") << false << true;
        QTest::newRow("both") << true << true;
    }
    void thePackingMenuChoosesTheEncoder() {
        QFETCH(bool, vram);
        QFETCH(bool, optimal);
        Program p;
        // The region is the whole file of 0x1000 bytes, so the offset field can stay at 0 and the
        // length is 1000 hex.
        const Bytes region = korvane::testing::GameTileGraphics(0x1000, 2);
        QVERIFY(Open(p, p.File("rom.gba", region)));
        p.main.EditLZ->setText("1000");
        // "Без нулей" stays the import's alone.
        p.main.ZeroBox->setChecked(true);
        // Chosen as the user ticks a check item.
        if (vram) p.main.MVramSafe->trigger();
        if (optimal) p.main.MOptimal->trigger();
        const korvane::Settings s = p.main.ReadSettings();
        // Both ticks reach the settings independently; which encoder they lead to is decided when
        // the data is packed.
        QCOMPARE(s.VramSafe, vram);
        QCOMPARE(s.Optimal, optimal);

        p.dialogs->Answer(FileDialog::SaveData, p.dir / "packed.bin");
        QVERIFY(Choose(p.main.MImage, p.main.MLZcomp));
        QCOMPARE(p.dialogs->errors, QStringList());
        // The PackLZ functions return the body without a header, so the four header bytes are put
        // in front here: type 10 and the size 0x1000 as 00 10 00, low byte first.
        Bytes expected = HexBytes("10 00 10 00");
        // The optimal encoder goes first and takes the VRAM rule as an option, so ticking both
        // gives an optimal stream that keeps that rule. The separate VRAM encoder is used when
        // that tick stands alone, and the plain one, with default options, when there is neither.
        const Bytes body = optimal ? korvane::PackLZOptimal(region, {.vram = vram})
                           : vram  ? korvane::PackLZVram(region)
                                   : korvane::PackLZ(region, korvane::PackOptions{});
        expected.insert(expected.end(), body.begin(), body.end());
        QCOMPARE(ReadBytes(p.dir / "packed.bin"), expected);
        QCOMPARE(p.windows.TimerF.Gauge1->Model().Percent(), 100);
        QVERIFY(!p.windows.TimerF.isVisible());
    }

    void theCodecMenuChoosesTheFormatOfThePackAndTheUnpack() {
        Program p;
        const Bytes region = korvane::testing::GameTileGraphics(0x1000, 2);
        QVERIFY(Open(p, p.File("rom.gba", region)));
        p.main.EditLZ->setText("1000");
        // The codec items are looked up by object name. The search goes down into the codec
        // submenu, and the null check behind it ends the test if the name is not there.
        QAction* rle = p.main.MPacking->findChild<QAction*>("MCodecRle");
        QVERIFY(rle);
        rle->trigger();
        QCOMPARE(p.main.ReadSettings().Codec, (korvane::CodecChoice{.codec = korvane::Codec::Rle}));
        p.dialogs->Answer(FileDialog::SaveData, p.dir / "packed.bin");
        QVERIFY(Choose(p.main.MImage, p.main.MLZcomp));
        QCOMPARE(p.dialogs->errors, QStringList());
        // EncodeRle returns the whole stream with its header, so nothing is put in front as it is
        // for the LZ77 bodies.
        const Bytes stream = korvane::EncodeRle(region, {});
        QCOMPARE(ReadBytes(p.dir / "packed.bin"), stream);
        // The stream unpacked again, its codec read from the type byte.
        QVERIFY(Open(p, p.File("packed.gba", stream)));
        p.main.GoOff->setText("0");
        // The menu still stands on RLE, so without this step the unpack would not show that the
        // format is recognised from the data.
        p.main.MPacking->findChild<QAction*>("MCodecAuto")->trigger();
        p.dialogs->Answer(FileDialog::SaveData, p.dir / "unpacked.bin");
        QVERIFY(Choose(p.main.MImage, p.main.MDeLZ));
        QCOMPARE(p.dialogs->errors, QStringList());
        QCOMPARE(ReadBytes(p.dir / "unpacked.bin"), region);
    }

    void theStatusBarShowsTheFilesAndAWarningUntilTheNextCommand() {
        Program p;
        QCOMPARE(p.main.StatusText(), QString());
        QVERIFY(Open(p, p.File("rom.gba", BananaRom())));
        // The size is shown in hex, and the file by its name without the folder.
        QCOMPARE(p.main.StatusText(), QString::fromUtf8("Файл: rom.gba (0x120 байт)"));
        QVERIFY(OpenPalette(p, PaletteFile(p)));  // 4 of the 256 colours at 8 bits per pixel
        // BPP is at its default of 8, so 256 colours are wanted, the file gives 4, and 256 - 4 =
        // 252 are filled up.
        QCOMPARE(p.main.StatusText(),
                 QString::fromUtf8("Палитра «pal.plt» даёт 4 из 256 цветов для 8 бит на пиксель; остальные 252 равны "
                                   "0xFFFFFE"));
        // Passing over the menu leaves it; the next command clears it.
        p.main.MFile->popup(QPoint(0, 0));
        // When the mouse moves over a menu item, Qt sends a status tip to the main window, and an
        // empty tip would normally clear the status bar. The warning has to survive that, which is
        // why the mouse is really moved over an item here.
        QTest::mouseMove(p.main.MFile, p.main.MFile->actionGeometry(p.main.MOpenPLT).center());
        p.main.MFile->hide();
        QVERIFY(p.main.StatusText().startsWith(QString::fromUtf8("Палитра «pal.plt»")));
        // A cancelled command is still a command: it takes the warning away, and the line goes
        // back to the names of the open files.
        QVERIFY(Choose(p.main.MFile, p.main.MFileOpen));  // cancelled
        QCOMPARE(p.main.StatusText(), QString::fromUtf8("Файл: rom.gba (0x120 байт), палитра: pal.plt"));

        // A failed open keeps showing the file whose bytes are held.
        QVERIFY(Open(p, p.dir / "missing.gba"));
        // RomFileName may already hold the path that failed, as it does for the folder in
        // aFailedOpenKeepsTheOldBytesAndNamesTheNewFile, so the status line has to show the file
        // that the held bytes came from.
        QCOMPARE(p.main.StatusText(), QString::fromUtf8("Файл: rom.gba (0x120 байт), палитра: pal.plt"));
    }

    void aMistakeIsNamedByTheFieldsCaption() {
        Program p;
        QVERIFY(Open(p, p.File("rom.gba", BananaRom())));
        p.main.BPPEdit->setText("4");
        QVERIFY(OpenPalette(p, PaletteFile(p)));
        // Zero passes ReadSettings unchanged, and the export refuses it. No answer for a save
        // dialog is queued, since the error is the one outcome wanted here.
        p.main.TileW->setText("0");
        QVERIFY(Choose(p.main.MImage, p.main.MExportImage));
        // The width is put right again so that the import has just the bad BPP to complain about.
        p.main.TileW->setText("8");
        p.main.BPPEdit->setText("9");
        p.dialogs->Answer(FileDialog::OpenBMP, p.dir / "none.bmp");  // refused before the picture is read
        QVERIFY(Choose(p.main.MImage, p.main.MImportImage));
        // The messages quote the captions the user sees beside the fields, not the names of the
        // settings, and give the value that was refused.
        QCOMPARE(p.dialogs->errors,
                 QStringList({QString::fromUtf8("«Ширина тайла» равно 0: каждое значение геометрии картинки должно быть "
                                                "не меньше 1."),
                              QString::fromUtf8("«BPP» равно 9: бит на пиксель может быть от 1 до 8.")}));
    }

    void colourMatchingChoiceAndTheCheckItemShowOneSetting() {
        Program p;
        // Reads the settings anew at each call, so every check sees the state after the last
        // click.
        const auto match = [&p] { return p.main.ReadSettings().Match; };
        QVERIFY(p.main.MMatchExact->isChecked());
        QVERIFY(match() == korvane::ColorMatch::Exact);
        // Ticking the check item also moves the three-way choice to its Gba entry; both are views
        // of the single Match setting.
        p.main.MGbaMatch->trigger();
        QVERIFY(p.main.MMatchGba->isChecked());
        QVERIFY(match() == korvane::ColorMatch::Gba);
        // Choosing another entry has to untick the check item, or the two menus would contradict
        // each other.
        p.main.MMatchNearest->trigger();
        QVERIFY(!p.main.MGbaMatch->isChecked());
        QVERIFY(match() == korvane::ColorMatch::Nearest);
        p.main.MMatchGba->trigger();
        QVERIFY(p.main.MGbaMatch->isChecked());
        // Unticking goes back to Exact, not to the choice made before, which was Nearest.
        p.main.MGbaMatch->trigger();
        QVERIFY(p.main.MMatchExact->isChecked());
        QVERIFY(match() == korvane::ColorMatch::Exact);
    }

    void paletteReadsTwoToTheBppColours() {
        Program p;
        QVERIFY(Open(p, p.File("rom.gba", {0})));
        p.main.BPPEdit->setText("4");
        QVERIFY(OpenPalette(p, PaletteFile(p)));
        QCOMPARE(p.dialogs->errors, QStringList());
        const auto& palette = p.main.workspace().RomPalette;
        // Two to the power of 4. Entries 4 to 15 are not in the file, and the last of them is
        // checked below for the filler FFFFFE.
        QCOMPARE(palette.Count, 16);
        QCOMPARE(palette.Colors[1], 0x0000FF);
        QCOMPARE(palette.Colors[3], 0xFF0000);
        QCOMPARE(palette.Colors[15], 0xFFFFFE);

        // A bad value goes to the error box and enables nothing more.
        Program q;
        // A second Program starts without a palette, so a failed load can be seen to leave the
        // export and import items disabled.
        QVERIFY(Open(q, q.File("rom.gba", {0})));
        // The message shows the value with a $ put in front of it to have it read as hex, so a
        // value that brings its own $ becomes $$12 and is refused.
        WriteText(q.dir / "bad.plt", "[Main]\n00=$12\n");
        QVERIFY(OpenPalette(q, q.dir / "bad.plt"));
        QCOMPARE(q.dialogs->errors, QStringList({"'$$12' is not a valid integer value."}));
        CheckMenus(q, {true, true, false, false});
    }

    void paletteFromTheRomSavedAsAnotherFormatAndGbaMatching() {
        Program p;
        // Four GBA colours at 2: black, red, green, blue.
        const auto romPath = p.File("rom.gba", HexBytes("EE EE 00 00 1F 00 E0 03 00 7C EE EE EE EE EE EE"));
        QVERIFY(!p.main.MOpenRomPLT->isEnabled());
        QVERIFY(!p.main.MSavePLT->isEnabled());
        QVERIFY(Open(p, romPath));
        // Two bits per pixel make the palette four colours long, the number that lies in the ROM
        // from offset 2 on.
        p.main.BPPEdit->setText("2");
        // An open ROM is not enough for saving: there is no palette to save yet, so the item
        // cannot be chosen.
        QVERIFY(!Choose(p.main.MFile, p.main.MSavePLT));
        QVERIFY(Choose(p.main.MFile, p.main.MOpenRomPLT));  // cancelled: nothing read
        QCOMPARE(p.main.workspace().RomPalette.Count, 0);
        p.dialogs->romPaletteAnswers.push_back({"2", false});
        QVERIFY(Choose(p.main.MFile, p.main.MOpenRomPLT));
        QCOMPARE(p.dialogs->errors, QStringList());
        // A GBA colour is a 16-bit word, low byte first, with five bits each for red, green and
        // blue from the bottom up. 1F 00 is 001F, red at 31, which widens to 255; E0 03 is 03E0,
        // green; 00 7C is 7C00, blue. TColor keeps red in the low byte, hence 0x0000FF for the
        // first of them.
        QCOMPARE(p.main.workspace().RomPalette.Colors, (std::vector<korvane::TColor>{0, 0x0000FF, 0x00FF00, 0xFF0000}));

        p.dialogs->Answer(FileDialog::SavePLT, p.dir / "out.gpl");
        QVERIFY(Choose(p.main.MFile, p.main.MSavePLT));
        QCOMPARE(p.dialogs->errors, QStringList());
        const Bytes gpl = ReadBytes(p.dir / "out.gpl");
        // The name with .gpl at its end gives a GIMP palette. Each line has red, green and blue in
        // decimal, and the Name line takes the file name without its extension.
        QCOMPARE(std::string(gpl.begin(), gpl.end()),
                 std::string("GIMP Palette\nName: out\nColumns: 16\n#\n  0   0   0\tIndex 0\n255   0   0\tIndex 1\n"
                             "  0 255   0\tIndex 2\n  0   0 255\tIndex 3\n"));

        // Colours a 15-bit editor left a little off find their entries once
        // the check item is on.
        QImage picture(4, 1, QImage::Format_RGB32);
        // No pixel equals its entry, yet each channel agrees in its top five bits: 250 and 255
        // both give 31 when divided by 8, and 3, 7, 4 and 1 give 0 like the zeros they stand for.
        const QRgb seen[] = {qRgb(3, 0, 7), qRgb(250, 0, 0), qRgb(0, 252, 4), qRgb(0, 1, 255)};
        for (int x = 0; x < 4; ++x) picture.setPixel(x, 0, seen[x]);
        const auto bmp = p.dir / "in.bmp";
        QVERIFY(picture.save(QString::fromStdString(bmp.string()), "BMP"));
        p.main.TileW->setText("4");
        for (auto* field : {p.main.TileH, p.main.ColNum, p.main.RowNum}) field->setText("1");
        // Offset 10 hex is the very end of the 16-byte ROM, so the new stream is appended and the
        // file grows.
        p.main.GoOff->setText("10");
        p.main.HeaderBox->setChecked(true);
        QVERIFY(!p.main.MGbaMatch->isChecked());
        p.main.MGbaMatch->trigger();
        p.dialogs->Answer(FileDialog::OpenBMP, bmp);
        p.dialogs->confirmAnswers.push_back(true);
        QVERIFY(Choose(p.main.MImage, p.main.MImportImage));
        QCOMPARE(p.dialogs->errors, QStringList());
        // The pixels are the entries 0, 1, 2, 3, packed at two bits with the first pixel lowest: 0
        // + 1*4 + 2*16 + 3*64 = 228, which is E4. The four bytes in front come with the ticked
        // HeaderBox; the last three of them hold the data length 1, low byte first.
        QCOMPARE(korvane::UnpackLZ(ReadBytes(romPath), 0x10), HexBytes("00 01 00 00 E4"));
    }

    void exportSavesThePictureAndShowsThePackedSize() {
        Program p;
        Bytes rom(0x10, 0);
        // The header announces 4 bytes, but the file ends after two, which is all a picture of 4
        // by 1 pixels at 4 bits takes. The export reports no error, and the size it shows, 7, is
        // the 4 header bytes, the flag byte and those two literals.
        const Bytes stream = HexBytes("10 04 00 00 00 21 43");
        rom.insert(rom.end(), stream.begin(), stream.end());
        QVERIFY(Open(p, p.File("rom.gba", rom)));
        p.main.BPPEdit->setText("4");
        QVERIFY(OpenPalette(p, PaletteFile(p)));
        for (auto* field : {p.main.TileH, p.main.ColNum, p.main.RowNum}) field->setText("1");
        p.main.TileW->setText("4");
        p.main.GoOff->setText("10");
        p.dialogs->Answer(FileDialog::SaveBMP, p.dir / "out.bmp");
        QVERIFY(Choose(p.main.MImage, p.main.MExportImage));
        QCOMPARE(p.dialogs->errors, QStringList());
        QCOMPARE(p.dialogs->messages, QStringList({QString::fromUtf8("Размер запакованных данных: 7")}));

        const QImage picture(QString::fromStdString((p.dir / "out.bmp").string()));
        QCOMPARE(picture.size(), QSize(4, 1));
        // The low half of each byte is the first pixel: 21 gives entries 1 and 2, and 43 gives 3
        // and 4. Entry 4 is not in the palette file, so it shows the filler FFFFFE, which read as
        // blue, green, red is red 254 with green and blue 255.
        const QRgb expected[] = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255), qRgb(254, 255, 255)};
        // The mask leaves out the alpha byte, which is not part of what is tested.
        for (int x = 0; x < 4; ++x) QCOMPARE(picture.pixel(x, 0) & 0xFFFFFF, expected[x] & 0xFFFFFF);
    }

    void importWritesIntoTheRomOnYesOnly_data() {
        QTest::addColumn<bool>("yes");
        QTest::addColumn<QString>("old");  // at offset 4 of bytes EE
        QTest::addColumn<QString>("line");  // the question's second line
        // A stream as long as the new one.
        const QString same = "10 04 00 00 00";
        // The old stream is the header for 4 bytes, a flag byte and four EE literals, 9 bytes in
        // all. The new one is 9 bytes too, so nothing behind it is touched and the question has no
        // second line.
        QTest::newRow("yes") << true << same << QString();
        QTest::newRow("no") << false << same << QString();
        // A header for 3 bytes makes the old stream 4 + 1 + 3 = 8 bytes long, and the new one of 9
        // runs over by one byte.
        QTest::newRow("over a shorter stream")
            << true << "10 03 00 00 00"
            << QString::fromUtf8("Новый поток выходит за конец старого на 1 байт, эти данные будут перезаписаны.");
        // EE is no type byte of a stream, so the length of the old data is not known, and the
        // question warns about the address instead.
        QTest::newRow("where no stream starts")
            << true << "EE"
            << QString::fromUtf8("По адресу 4 не начинается сжатый поток: возможно, адрес введён с ошибкой.");
    }
    void importWritesIntoTheRomOnYesOnly() {
        QFETCH(bool, yes);
        QFETCH(QString, old);
        QFETCH(QString, line);
        Program p;
        Bytes original(0x20, 0xEE);
        const Bytes oldStream = HexBytes(old.toStdString());
        // Just the header and the flag byte of the old stream are copied in; its literals are the
        // EE bytes already lying there.
        std::copy(oldStream.begin(), oldStream.end(), original.begin() + 4);
        const auto romPath = p.File("rom.gba", original);
        QVERIFY(Open(p, romPath));
        p.main.BPPEdit->setText("4");
        QVERIFY(OpenPalette(p, PaletteFile(p)));

        // Top row black, red, green, blue; bottom row the other way round.
        QImage picture(4, 2, QImage::Format_RGB32);
        const QRgb colours[] = {qRgb(0, 0, 0), qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255)};
        for (int x = 0; x < 4; ++x) {
            picture.setPixel(x, 0, colours[x]);
            picture.setPixel(x, 1, colours[3 - x]);
        }
        const auto bmp = p.dir / "in.bmp";
        QVERIFY(picture.save(QString::fromStdString(bmp.string()), "BMP"));

        p.main.TileW->setText("4");
        p.main.TileH->setText("2");
        p.main.ColNum->setText("1");
        p.main.RowNum->setText("1");
        p.main.GoOff->setText("4");
        p.dialogs->Answer(FileDialog::OpenBMP, bmp);
        p.dialogs->confirmAnswers.push_back(yes);
        bool progressShownAtTheQuestion = false;
        // Runs while the question is being asked, so it records whether the progress window is
        // still up at that moment, something that can no longer be seen once the command has
        // returned.
        p.dialogs->beforeAnswer = [&] { progressShownAtTheQuestion = p.windows.TimerF.isVisible(); };
        QVERIFY(Choose(p.main.MImage, p.main.MImportImage));

        QCOMPARE(p.dialogs->errors, QStringList());
        QString question = QString::fromUtf8("Размер сжатого изображения: 9, хотите записать его в файл?");
        if (!line.isEmpty()) question += "\n" + line;
        QCOMPARE(p.dialogs->questions, QStringList({question}));
        QVERIFY(progressShownAtTheQuestion);
        QVERIFY(!p.windows.TimerF.isVisible());
        // 8 pixels at 4 bits are 4 bytes of input for the encoder.
        QCOMPARE(p.windows.TimerF.Gauge1->Model().Maximum(), 4);

        Bytes expected = original;
        if (yes) {
            // The size is 4 and the flag byte 00 says that literals follow. With the first pixel
            // in the low half, the top row 0, 1, 2, 3 becomes 10 32 and the bottom row 3, 2, 1, 0
            // becomes 23 01. With the header that is 9 bytes, the number in the question.
            const Bytes written = HexBytes("10 04 00 00 00 10 32 23 01");
            std::copy(written.begin(), written.end(), expected.begin() + 4);
        }
        QCOMPARE(ReadBytes(romPath), expected);
        // The file is read again, whatever the answer.
        QCOMPARE(p.main.workspace().RomData, expected);
        QCOMPARE(p.main.workspace().ImageOffset, 0);

        // The import written can be undone, and then there is nothing more.
        QCOMPARE(p.main.MUndoImport->isEnabled(), yes);
        // After No nothing was written, so there is nothing to undo and the rest of the test does
        // not apply.
        if (!yes) return;
        QVERIFY(Choose(p.main.MFile, p.main.MUndoImport));
        QCOMPARE(p.dialogs->errors, QStringList());
        // The undo must bring back the whole old file, including the byte behind the shorter
        // stream that the import had overwritten.
        QCOMPARE(ReadBytes(romPath), original);
        QCOMPARE(p.main.workspace().RomData, original);
        QVERIFY(!p.main.MUndoImport->isEnabled());
    }

    // A grown stream that two words point at: after the question, a second
    // one offers the move; Yes moves it as korvane-cli import --repoint does,
    // No overwrites in place as ever. The menu lists the pointers.
    void importOffersToMoveAGrownStreamThatIsPointedAt_data() {
        QTest::addColumn<bool>("move");
        QTest::newRow("moved") << true;
        QTest::newRow("kept in place") << false;
    }
    void importOffersToMoveAGrownStreamThatIsPointedAt() {
        QFETCH(bool, move);
        const Bytes pixels = korvane::testing::RandomBytes(0x200, 77);
        // This is the stream the import is expected to write, built first because the ROM is laid
        // out to suit its length.
        Bytes stream = korvane::testing::WithHeader(0x200, korvane::PackLZ(pixels, false));
        const korvane::testing::RelocationRom fixture =
            korvane::testing::MakeRelocationRom(static_cast<std::uint32_t>(stream.size()));
        Program p;
        const auto romPath = p.File("rom.gba", fixture.image);
        QVERIFY(Open(p, romPath));
        std::string palette = "[Main]\n";
        // Entry i is the colour with red i and the rest zero. A pixel byte v can then be drawn as
        // red v and finds exactly entry v again, so all 256 byte values survive the way through
        // the picture.
        for (unsigned i = 0; i < 256; ++i) {
            char line[16];
            std::snprintf(line, sizeof line, "%02X=%06X\n", i, i);
            palette += line;
        }
        p.main.BPPEdit->setText("8");
        QVERIFY(OpenPalette(p, p.File("p.plt", Bytes(palette.begin(), palette.end()))));
        QImage picture(32, 16, QImage::Format_RGB32);
        // 0x200 bytes are 32 * 16 pixels at 8 bits. The picture is one single tile of that size,
        // so the order of the pixels in the file is the order of the array.
        for (int j = 0; j < 0x200; ++j) picture.setPixel(j % 32, j / 32, qRgb(pixels[static_cast<std::size_t>(j)], 0, 0));
        const auto bmp = p.dir / "in.bmp";
        QVERIFY(picture.save(QString::fromStdString(bmp.string()), "BMP"));
        p.main.TileW->setText("32");
        p.main.TileH->setText("16");
        p.main.ColNum->setText("1");
        p.main.RowNum->setText("1");
        p.main.GoOff->setText("400");

        QVERIFY(Choose(p.main.MImage, p.main.MStreamPointers));
        // The addresses are listed in hex, one on a line: two words, at 0 and 8, point at the
        // stream at 400.
        QCOMPARE(p.dialogs->messages, QStringList({QString::fromUtf8("Указатели на поток по адресу 400: 2\n0\n8")}));

        p.dialogs->Answer(FileDialog::OpenBMP, bmp);
        // The answers are used in order: the first agrees to the write, the second decides about
        // the move.
        p.dialogs->confirmAnswers = {true, move};
        QVERIFY(Choose(p.main.MImage, p.main.MImportImage));
        QCOMPARE(p.dialogs->errors, QStringList());
        QCOMPARE(p.dialogs->questions.size(), 2);
        QVERIFY(p.dialogs->questions[0].startsWith(QString::fromUtf8("Размер сжатого изображения: ")));
        // The window adds the warnings so far below every question.
        QVERIFY(p.dialogs->questions[1].startsWith(
            QString::fromUtf8("Переместить поток в свободное место и исправить указатели (2)?")));

        Bytes expected = fixture.image;
        // Without the move the grown stream is laid over the old one at its own address and runs
        // on into what follows, and the pointers stay as they are.
        const std::size_t at = move ? korvane::testing::RelocationRom::kRightPlace : korvane::testing::RelocationRom::kA;
        std::copy(stream.begin(), stream.end(), expected.begin() + static_cast<std::ptrdiff_t>(at));
        if (move) {
            // A pointer is the file offset plus 0x08000000, the address where the GBA maps the
            // cartridge. Both words must change, since one left behind would still point at the
            // old place.
            korvane::testing::PutWordAt(expected, 0x0, 0x08000000u + korvane::testing::RelocationRom::kRightPlace);
            korvane::testing::PutWordAt(expected, 0x8, 0x08000000u + korvane::testing::RelocationRom::kRightPlace);
            // After the move the place of the old stream is filled with FF over its own length and
            // not a byte further, so what lies behind it is kept.
            std::fill_n(expected.begin() + korvane::testing::RelocationRom::kA, fixture.streamA.size(), 0xFF);
        }
        QCOMPARE(ReadBytes(romPath), expected);
        QVERIFY(Choose(p.main.MFile, p.main.MUndoImport));
        // One undo takes back the stream, both pointers and the cleared old place together.
        QCOMPARE(ReadBytes(romPath), fixture.image);
    }

    // Dump into a folder, build back with nothing changed, then with one
    // picture edited: one question listing it, and the write on Yes only.
    void dumpsIntoAFolderAndBuildsBackFromIt() {
        Program p;
        const auto made = korvane::testing::MakeProjectRom(0x20000, 20);
        const auto romPath = p.File("game.gba", made.bytes);
        QVERIFY(Open(p, romPath));
        QVERIFY(p.main.MDumpProject->isEnabled());
        const auto folder = p.dir / "gfx";
        // The same folder is queued again for each later command, since each one asks for it anew.
        p.dialogs->folderAnswers.push_back(folder);
        QVERIFY(Choose(p.main.MFile, p.main.MDumpProject));
        QCOMPARE(p.dialogs->errors, QStringList());
        QVERIFY(p.dialogs->messages.last().contains(QString::fromUtf8("Выгружено изображений: ")));
        QVERIFY(std::filesystem::exists(folder / "korvane-project.json"));

        p.dialogs->folderAnswers.push_back(folder);
        QVERIFY(Choose(p.main.MFile, p.main.MBuildProject));
        QCOMPARE(p.dialogs->messages.last(), QString::fromUtf8("Ни одно изображение не изменилось: файл не изменён."));
        // With no picture changed there is nothing to agree to, so the build ends with a message
        // and without a question.
        QVERIFY(p.dialogs->questions.isEmpty());

        // The dump names a picture by the offset of its stream, and the name leads the build back
        // to it.
        const auto picturePath = folder / (korvane::OffsetText(made.offsets[2]) + ".png");
        // std::get throws if the PNG is read as anything but an indexed picture, so this also
        // holds the dump to writing indexed files.
        auto picture = std::get<korvane::IndexedPicture>(korvane::ReadPng(ReadBytes(picturePath)));
        // Changes the first 8 pixels by their index and leaves the palette alone.
        std::fill_n(picture.indices.begin(), 8, 3);
        WriteBytes(picturePath, korvane::WritePng(picture, 8));  // drawn at the window's 8 bpp
        // No comes first because it must leave the ROM untouched: the second round then finds the
        // same single changed picture and can write it.
        for (const bool yes : {false, true}) {
            p.dialogs->folderAnswers.push_back(folder);
            p.dialogs->confirmAnswers.push_back(yes);
            QVERIFY(Choose(p.main.MFile, p.main.MBuildProject));
            QCOMPARE(p.dialogs->errors, QStringList());
            QVERIFY(p.dialogs->questions.last().startsWith(QString::fromUtf8("Изменённых изображений: 1\n")));
            QVERIFY(p.dialogs->questions.last().contains(QString::fromStdString(korvane::OffsetText(made.offsets[2]) + ".png")));
            // For No the file must equal the original, and for Yes it must differ from it.
            QCOMPARE(ReadBytes(romPath) == made.bytes, !yes);
        }
        QCOMPARE(p.main.workspace().RomData, ReadBytes(romPath));
        // A build that wrote to the ROM can be undone through the same item as an import.
        QVERIFY(p.main.MUndoImport->isEnabled());
    }
};

// Supplies main with a QApplication, which the widgets need, and runs the slots of the class. The
// moc output is included below because a class with Q_OBJECT that is defined in a source file
// needs its generated code in the same file.
QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
