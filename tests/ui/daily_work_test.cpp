// The window in daily work: a search list that belongs to its file, an
// import question that shows what is wrong, commands that say what they did
// in the window's language, the offset stepped from the keyboard, and the
// palette row of a 4-bit picture.
#include <QAction>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <filesystem>

#include "lz77/encoder.h"
#include "lz77/format.h"
#include "support/sample_data.h"
#include "test_program.h"
#include "image/bmp.h"
#include "ui/core_messages.h"
#include "ui/language.h"
#include "ui/preview_window.h"
#include "ui/scan_window.h"

using korvane::FileDialog;
using korvane::testing::Bytes;
using korvane::testing::HexBytes;
using korvane::testing::ReadBytes;
using korvane::testing::WriteBytes;
using korvane::testing::WriteText;
using korvane::ui::Language;
using korvane::ui::PreviewWindow;
using korvane::ui::ScanWindow;
using korvane::ui::SetLanguage;
using korvane::ui::testing::Program;

namespace {

// A trigger from code would reach an item whose menu is disabled, which a user could not choose,
// so both are checked first. False then fails the test at this step instead of at some later
// comparison.
[[nodiscard]] bool Choose(QMenu* menu, QAction* item) {
    if (!menu->menuAction()->isEnabled() || !item->isEnabled()) return false;
    item->trigger();
    return true;
}

// The answer has to be queued before the item is triggered, because the dialog is asked for during
// the trigger. True means only that the item could be chosen: a file that is refused also gives
// true, and shows up in the errors.
bool Open(Program& p, const std::filesystem::path& path) {
    p.dialogs->Answer(FileDialog::OpenRom, path);
    return Choose(p.main.MFile, p.main.MFileOpen);
}

// The bit depth set at this moment decides how many entries are kept, 16 at 4 bits and 256 at 8,
// so BPPEdit has to be set before this call.
bool OpenPalette(Program& p, const std::filesystem::path& path) {
    p.dialogs->Answer(FileDialog::OpenPLT, path);
    return Choose(p.main.MFile, p.main.MOpenPLT);
}

QString U(const char* text) { return QString::fromUtf8(text); }

// Writes the four header bytes at offset and the packed body right behind them. Nothing here
// checks the room, so rom must already reach past offset + 4 + the packed size.
void Plant(Bytes& rom, std::size_t offset, const Bytes& data) {
    const auto header = korvane::StreamHeader(static_cast<std::uint32_t>(data.size()));
    const Bytes body = korvane::PackLZ(data, false);
    std::copy(header.begin(), header.end(), rom.begin() + static_cast<std::ptrdiff_t>(offset));
    std::copy(body.begin(), body.end(), rom.begin() + static_cast<std::ptrdiff_t>(offset + 4));
}

// count streams of 0x100 bytes, 0x400 apart from 0x400 on, in filler that
// holds no stream header.
Bytes RomWithStreams(int count) {
    // One slot more than there are streams: for 3 the file has 0x1000 bytes, with streams at
    // 0x400, 0x800 and 0xC00. The first slot stays filler, and the import at 0x100 relies on that
    // room.
    Bytes rom(0x400 * static_cast<std::size_t>(count + 1), 0xEE);
    for (int i = 0; i < count; ++i)
        Plant(rom, 0x400 * static_cast<std::size_t>(i + 1), korvane::testing::TileGraphics(0x100, static_cast<std::uint64_t>(i + 1)));
    return rom;
}

bool WaitForScan(ScanWindow& scan) {
    // A search that has already ended sends no further signal, so waiting for one would run the
    // full ten seconds and fail. The wait runs the event loop, which lets the search deliver its
    // results.
    if (!scan.Running()) return true;
    QSignalSpy finished(&scan, &ScanWindow::Finished);
    return finished.wait(10000);
}

// 4 bpp, one tile of 4 x 2: the import and export example of the layout.
void SmallGeometry(Program& p, const char* offset) {
    // At 4 bits the 8 pixels take 4 bytes. The offset is hexadecimal text without a prefix, so
    // "10" means 0x10.
    p.main.BPPEdit->setText("4");
    p.main.TileW->setText("4");
    p.main.TileH->setText("2");
    p.main.ColNum->setText("1");
    p.main.RowNum->setText("1");
    p.main.GoOff->setText(offset);
}

// One colour fills the whole picture, so a colour foreign to the palette is foreign in every
// pixel: 4 x 2 gives a count of 8, and 3 x 1 a count of 3.
QImage Picture(int width, int height, QRgb colour) {
    QImage picture(width, height, QImage::Format_RGB32);
    picture.fill(colour);
    return picture;
}

}  // namespace

// Qt Test runs the private slots as tests, apart from cleanup and the slots ending in _data, which
// supply the rows for the test of the same name.
class DailyWorkTest : public QObject {
    Q_OBJECT

private slots:
    // The language outlives a test's Program, and a failed check returns from its test early.
    // Setting it back here, after every test, keeps an English test from changing the texts the
    // next one expects.
    void cleanup() { SetLanguage(Language::Russian); }

    void theSearchListBelongsToItsFile() {
        Program p;
        const auto a = p.File("a.gba", RomWithStreams(3));
        const auto b = p.File("b.gba", RomWithStreams(1));
        QVERIFY(Open(p, a));
        p.main.MFindStreams->trigger();
        ScanWindow& scan = p.main.Scan();
        QVERIFY(WaitForScan(scan));
        QCOMPARE(scan.Table()->rowCount(), 3);
        QVERIFY(scan.windowTitle().endsWith("a.gba"));

        // Closed, the list goes with its file, and the next search is of b.
        scan.close();
        QVERIFY(Open(p, b));
        // A closed search window only loses its rows and its title; it does not start on the new
        // file until the command is chosen again.
        QCOMPARE(scan.Table()->rowCount(), 0);
        QVERIFY(!scan.windowTitle().contains("a.gba"));
        p.main.MFindStreams->trigger();
        QVERIFY(WaitForScan(scan));
        QCOMPARE(scan.Table()->rowCount(), 1);
        QVERIFY(scan.windowTitle().endsWith("b.gba"));

        // Open, it searches the new file at once.
        QVERIFY(Open(p, a));
        // The file is small enough that the search may be over before this line runs, so a
        // finished list counts as well as a running search.
        QVERIFY(scan.Running() || scan.Table()->rowCount() == 3);
        QVERIFY(WaitForScan(scan));
        QCOMPARE(scan.Table()->rowCount(), 3);
        QVERIFY(scan.windowTitle().endsWith("a.gba"));
        // A search under way is given up for the new file, not listed for it.
        QVERIFY(Open(p, b));
        QVERIFY(WaitForScan(scan));
        QCOMPARE(scan.Table()->rowCount(), 1);

        // An import written into the file makes the list again too.
        WriteText(p.dir / "pal.plt", "[Main]\n00=000000\n01=0000FF\n");
        // The depth comes before the palette, so that 16 entries are loaded to match the 4-bit
        // import.
        p.main.BPPEdit->setText("4");
        QVERIFY(OpenPalette(p, p.dir / "pal.plt"));
        QVERIFY(Picture(8, 8, qRgb(0, 0, 0)).save(QString::fromStdString((p.dir / "in.bmp").string()), "BMP"));
        p.main.TileW->setText("8");
        p.main.TileH->setText("8");
        p.main.ColNum->setText("1");
        p.main.RowNum->setText("1");
        p.main.GoOff->setText("100");
        p.dialogs->Answer(FileDialog::OpenBMP, p.dir / "in.bmp");
        // The question counts as No unless an answer is queued, and then nothing is written. This
        // Yes puts a second stream into b.gba at 0x100, which is why the list grows from 1 row to
        // 2.
        p.dialogs->confirmAnswers.push_back(true);
        QVERIFY(Choose(p.main.MImage, p.main.MImportImage));
        QCOMPARE(p.dialogs->errors, QStringList());
        QVERIFY(WaitForScan(scan));
        QCOMPARE(scan.Table()->rowCount(), 2);
        QVERIFY(p.dialogs->errors.isEmpty());
    }

    void theImportQuestionListsItsWarningsWithNoAsTheDefault_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<QRgb>("colour");
        QTest::addColumn<QStringList>("listed");
        // Palette files write red in the lowest byte, so the entry 01=0000FF is qRgb(255, 0, 0),
        // and this row fits without a warning.
        QTest::newRow("fits") << 4 << 2 << qRgb(255, 0, 0) << QStringList();
        QTest::newRow("colours not in the palette")
            << 4 << 2 << qRgb(1, 2, 3)
            << QStringList{U("• Пикселей с цветом не из первых 16 цветов палитры: 8, они получили индекс 0")};
        QTest::newRow("smaller and foreign")
            << 3 << 1 << qRgb(1, 2, 3)
            << QStringList{U("• Картинка 3 × 1 пикселей, а геометрия 4 × 2: места вне картинки получили индекс 0"),
                           U("• Пикселей с цветом не из первых 16 цветов палитры: 3, они получили индекс 0")};
    }
    void theImportQuestionListsItsWarningsWithNoAsTheDefault() {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(QRgb, colour);
        QFETCH(QStringList, listed);
        Program p;
        // A stream of the same size where the picture goes: no slot warning.
        Bytes rom(0x20, 0xEE);
        // Every row of the data packs four equal bytes: index 1 throughout gives 11 11 11 11, and
        // a foreign colour or a missing place gives zeros. The new stream therefore takes as much
        // room as this one.
        Plant(rom, 4, HexBytes("11 11 11 11"));
        const auto romPath = p.File("rom.gba", rom);
        QVERIFY(Open(p, romPath));
        WriteText(p.dir / "pal.plt", "[Main]\n00=000000\n01=0000FF\n");
        SmallGeometry(p, "4");
        QVERIFY(OpenPalette(p, p.dir / "pal.plt"));
        QVERIFY(Picture(width, height, colour).save(QString::fromStdString((p.dir / "in.bmp").string()), "BMP"));
        p.dialogs->Answer(FileDialog::OpenBMP, p.dir / "in.bmp");
        QVERIFY(Choose(p.main.MImage, p.main.MImportImage));
        QCOMPARE(p.dialogs->errors, QStringList());
        QCOMPARE(p.dialogs->questions.size(), 1);
        const QStringList lines = p.dialogs->questions.front().split('\n');
        QVERIFY(lines.front().startsWith(U("Размер сжатого изображения: ")));
        QVERIFY(lines.front().endsWith(U(", хотите записать его в файл?")));
        if (listed.isEmpty()) {
            // Exactly as it has always been.
            QCOMPARE(lines.size(), 1);
            QCOMPARE(p.dialogs->questionsWarned, std::vector<bool>{false});
        } else {
            QCOMPARE(lines.mid(2), listed);
            QCOMPARE(lines[1], QString());
            QCOMPARE(p.dialogs->questionsWarned, std::vector<bool>{true});
        }
        QCOMPARE(ReadBytes(romPath), rom);  // answered No
    }

    void theRealBoxMakesNoTheDefaultOnlyWithWarnings() {
        korvane::ui::QtDialogProvider provider;
        for (const bool warned : {false, true}) {
            bool checked = false;
            // The call that shows the box blocks until it is answered, so the check has to be
            // scheduled beforehand; it runs inside the box's own event loop and ends it with a
            // click.
            QTimer::singleShot(0, [&] {
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                QVERIFY(box);
                QCOMPARE(box->defaultButton(), box->button(warned ? QMessageBox::No : QMessageBox::Yes));
                checked = true;
                box->defaultButton()->click();
            });
            const bool answer = warned ? provider.ConfirmWarned(nullptr, "?") : provider.Confirm(nullptr, "?");
            // A failed check inside the lambda leaves only the lambda, so this flag is what shows
            // that it ran to its end.
            QVERIFY(checked);
            QCOMPARE(answer, !warned);
        }
    }

    void everyCommandSaysWhatItDidInTheWindowsLanguage() {
        Program p;
        Bytes rom(0x20, 0xEE);
        // Unpacks to "bananabanana", 12 bytes: three literals "ban", a copy of 3 from 2 back, the
        // literal "b", and a copy of 5 from 6 back. The first eight bytes of the file become zeros
        // for the refusal further down.
        const Bytes banana = HexBytes("10 0C 00 00 14 62 61 6E 00 01 62 20 05");
        std::copy(banana.begin(), banana.end(), rom.begin() + 0x10);
        std::fill(rom.begin(), rom.begin() + 8, 0);
        QVERIFY(Open(p, p.File("rom.gba", rom)));

        p.main.GoOff->setText("10");
        p.dialogs->Answer(FileDialog::SaveData, p.dir / "out.bin");
        QVERIFY(Choose(p.main.MImage, p.main.MDeLZ));
        QCOMPARE(p.main.StatusText(), U("Распаковано 12 байт в out.bin"));

        p.main.EditLZ->setText("3");
        p.dialogs->Answer(FileDialog::SaveData, p.dir / "packed.bin");
        QVERIFY(Choose(p.main.MImage, p.main.MLZcomp));
        QCOMPARE(p.main.StatusText(), U("Запаковано %1 в packed.bin").arg(ByteCount(ReadBytes(p.dir / "packed.bin").size())));

        // Zeros where a stream was meant: refused, and nothing written.
        p.main.GoOff->setText("0");
        p.dialogs->Answer(FileDialog::SaveData, p.dir / "zero.bin");
        QVERIFY(Choose(p.main.MImage, p.main.MDeLZ));
        QCOMPARE(p.dialogs->errors, QStringList{U("По адресу 0x0 не начинается поток LZ77: байт типа 00, а не 10, и "
                                                  "заголовок обещает 0 байт; ничего не записано.")});
        QVERIFY(!std::filesystem::exists(p.dir / "zero.bin"));
        QCOMPARE(p.dialogs->dialogsAsked.back(), FileDialog::SaveData);  // the pack's, not asked again
        // The refusal came before any dialog, so the answer zero.bin is still queued. Left there,
        // it would be taken by the next command that saves data, in place of out.bin.
        p.dialogs->fileAnswers[FileDialog::SaveData].clear();

        WriteText(p.dir / "pal.plt", "[Main]\n00=000000\n01=0000FF\n02=00FF00\n03=FF0000\n");
        p.main.BPPEdit->setText("4");
        QVERIFY(OpenPalette(p, p.dir / "pal.plt"));
        p.dialogs->Answer(FileDialog::SavePLT, p.dir / "copy.gpl");
        QVERIFY(Choose(p.main.MFile, p.main.MSavePLT));
        // The count is 16, not the 4 lines of the file, because the palette was opened at 4 bits.
        QCOMPARE(p.main.StatusText(), U("Палитра сохранена в copy.gpl (GIMP, цветов: 16)"));

        // The export's message, there to read again.
        p.main.GoOff->setText("10");
        p.main.TileW->setText("4");
        p.main.TileH->setText("2");
        p.main.ColNum->setText("1");
        p.main.RowNum->setText("1");
        p.dialogs->Answer(FileDialog::SaveBMP, p.dir / "x.bmp");
        QVERIFY(Choose(p.main.MImage, p.main.MExportImage));
        // The picture needs only 4 of the 12 bytes, so reading stops within the first copy: four
        // header bytes, a flag byte, three literals and the two bytes of that copy make 10.
        QCOMPARE(p.dialogs->messages.last(), U("Размер запакованных данных: 10"));
        QCOMPARE(p.main.StatusText(), U("Картинка сохранена в x.bmp. Размер запакованных данных: 10"));

        // In English, the English words of the same things.
        SetLanguage(Language::English);
        // No command ran since the switch, so the status has to be kept in a form that can be put
        // into words again, not as finished text. The last lines check the same from English back
        // to Russian.
        QCOMPARE(p.main.StatusText(), "Picture saved to x.bmp. Packed data size: 10");
        p.dialogs->Answer(FileDialog::SaveData, p.dir / "out.bin");
        QVERIFY(Choose(p.main.MImage, p.main.MDeLZ));
        QCOMPARE(p.main.StatusText(), "Unpacked 12 bytes to out.bin");
        SetLanguage(Language::Russian);
        QCOMPARE(p.main.StatusText(), U("Распаковано 12 байт в out.bin"));
    }

    void theStatusBarShowsTheNewestWarningAndAClickShowsAll() {
        Program p;
        Bytes rom(0x20, 0xEE);
        Plant(rom, 4, HexBytes("11 11 11 11"));
        QVERIFY(Open(p, p.File("rom.gba", rom)));
        WriteText(p.dir / "pal.plt", "[Main]\n00=000000\n01=0000FF\n");
        SmallGeometry(p, "4");
        QVERIFY(OpenPalette(p, p.dir / "pal.plt"));
        // Too small and in a foreign colour, so one import raises two warnings; the second is the
        // one the status bar shows, with the other merely counted.
        QVERIFY(Picture(3, 1, qRgb(1, 2, 3)).save(QString::fromStdString((p.dir / "in.bmp").string()), "BMP"));
        p.dialogs->Answer(FileDialog::OpenBMP, p.dir / "in.bmp");
        QVERIFY(Choose(p.main.MImage, p.main.MImportImage));  // answered No
        const QString first = U("Картинка 3 × 1 пикселей, а геометрия 4 × 2: места вне картинки получили индекс 0");
        const QString newest = U("Пикселей с цветом не из первых 16 цветов палитры: 3, они получили индекс 0");
        QCOMPARE(p.main.StatusText(), newest + U(" (и ещё: 1)"));
        auto* label = p.main.findChild<QLabel*>("Warning");
        // isHidden() asks about the label's own state, so the check does not depend on the main
        // window being on the screen, as isVisible() would.
        QVERIFY(label && !label->isHidden());
        QTest::mouseClick(label, Qt::LeftButton);
        // The click lists the warnings oldest first and ends with what became of the import,
        // whereas the status bar leads with the newest.
        QCOMPARE(p.dialogs->messages.last(),
                 first + "\n" + newest + "\n" + U("Импорт не записан: файл не изменился"));
        SetLanguage(Language::English);
        QCOMPARE(p.main.StatusText(),
                 "3 pixels have a colour that is not among the first 16 colours of the palette and took index 0 "
                 "(and 1 more)");
    }

    void russianFormsOfTheCoresMessages_data() {
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("russian");
        // Texts without a Russian form have to come back unchanged, not empty. The file name with
        // %1 in it looks like a placeholder, and must not be filled in when the values are put
        // into the Russian sentence.
        const struct {
            const char* english;
            const char* russian;
        } cases[] = {
            // The toolkit's own messages stay as they have always read.
            {"File not found", "File not found"},
            {"' ' is not a valid integer value", "' ' is not a valid integer value"},
            {"File access denied: \"/r/x.gba\" cannot be read: permission denied",
             "Нет доступа к файлу: «/r/x.gba» нельзя прочитать, нет прав"},
            // A reason inside a message is put into Russian too.
            {"Cannot create file \"/r/out.bin\". Permission denied", "Не удаётся создать файл «/r/out.bin». нет прав доступа"},
            {"Offset 0x40 lies outside the file (size 0x20)", "Адрес 0x40 лежит за пределами файла (размер 0x20)"},
            {"The LZ77 stream at offset 0x0 runs past the end of the file (size 0x6) after 2 of the picture's 8 pixels",
             "Поток LZ77 по адресу 0x0 выходит за конец файла (размер 0x6), нарисовав 2 из 8 пикселей картинки"},
            {"No LZ77 stream starts at offset 0x4: the offset may be mistyped",
             "По адресу 0x4 не начинается поток LZ77: возможно, адрес введён с ошибкой"},
            // A quoted name keeps whatever it holds.
            {"The palette file \"%1 a.plt\" cannot be read: every colour is 0xFFFFFE",
             "Файл палитры «%1 a.plt» не читается: все цвета равны 0xFFFFFE"},
            {"Something the window has no form for", "Something the window has no form for"},
        };
        for (const auto& c : cases) QTest::newRow(c.english) << U(c.english) << U(c.russian);
    }
    void russianFormsOfTheCoresMessages() {
        QFETCH(QString, english);
        QFETCH(QString, russian);
        QCOMPARE(korvane::ui::RussianCoreText(english), russian);
        // In English the window has to show the core's text word for word, including the messages
        // that have a Russian form.
        SetLanguage(Language::English);
        QCOMPARE(korvane::ui::WindowText(english.toStdString()), english);
    }

    void theKeysStepTheOffsetAndThePreviewFollows() {
        Program p;
        QVERIFY(Open(p, p.File("rom.gba", Bytes(0x400, 0))));
        // 8 bpp, tiles of 8 x 8, blocks of 2 x 2 tiles: a tile is 0x40
        // bytes, a row of tiles 0x80, the picture 0x100.
        p.main.BPPEdit->setText("8");
        p.main.ColNum->setText("2");
        p.main.RowNum->setText("2");
        p.main.GoOff->setText("100");
        // The steps build on one another, each starting from the offset the last one left, so
        // their order matters. Up and Down move by a row of tiles, Left and Right by a tile or,
        // with Ctrl, by one byte, and the page keys by a picture.
        const struct {
            Qt::Key key;
            Qt::KeyboardModifiers modifiers;
            const char* offset;
        } steps[] = {
            {Qt::Key_Down, Qt::NoModifier, "180"},      {Qt::Key_Up, Qt::NoModifier, "100"},
            {Qt::Key_Right, Qt::NoModifier, "140"},     {Qt::Key_Left, Qt::NoModifier, "100"},
            {Qt::Key_Right, Qt::ControlModifier, "101"}, {Qt::Key_Left, Qt::ControlModifier, "100"},
            {Qt::Key_PageDown, Qt::NoModifier, "200"},  {Qt::Key_PageUp, Qt::NoModifier, "100"},
            {Qt::Key_PageUp, Qt::NoModifier, "0"},      {Qt::Key_Up, Qt::NoModifier, "0"},  // not before the file
        };
        for (const auto& step : steps) {
            QTest::keyClick(p.main.GoOff, step.key, step.modifiers);
            QCOMPARE(p.main.GoOff->text(), QString(step.offset));
        }
        // 0x3F0 + 0x100 would be 0x4F0, past the 0x400 bytes of the file, so the step stops at the
        // last offset that still has a byte.
        p.main.GoOff->setText("3F0");
        QTest::keyClick(p.main.GoOff, Qt::Key_PageDown);
        QCOMPARE(p.main.GoOff->text(), QString("3FF"));  // the last byte of the file

        // From the preview, whose picture follows; Escape closes it.
        p.main.GoOff->setText("100");
        p.main.MPreview->trigger();
        PreviewWindow& preview = p.main.Preview();
        preview.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&preview));
        QTest::keyClick(&preview, Qt::Key_Down);
        // The key went to the preview, yet the main window's field changes: both work on the one
        // offset.
        QCOMPARE(p.main.GoOff->text(), QString("180"));
        QVERIFY(preview.InfoText().startsWith(U("Тип 0x0 · заявлено 0x0 байт")));
        QVERIFY(preview.InfoText().contains(U("не начинает ни один поток BIOS")));
        QTest::keyClick(&preview, Qt::Key_Right, Qt::ControlModifier);
        QCOMPARE(p.main.GoOff->text(), QString("181"));
        // At its narrowest, it wraps its swatches rather than cutting them off.
        preview.resize(1, 500);
        // The width asked for is 1, and the window stops at its minimum. The layout follows
        // through later events, so this line and the height check try again until the values
        // settle.
        QTRY_COMPARE(preview.width(), preview.minimumSizeHint().width());
        QVERIFY(preview.Strip()->width() < 32 * 14);
        QTRY_COMPARE(preview.Strip()->height(), preview.Strip()->heightForWidth(preview.Strip()->width()));
        QVERIFY(preview.Strip()->height() > 8 * 14 + 1);  // 256 greys in more rows than 8 of 32
        QTest::keyClick(&preview, Qt::Key_Escape);
        QVERIFY(!preview.isVisible());
    }

    void ctrlOOpensAndCtrlQEnds() {
        Program p;
        p.main.show();
        p.main.activateWindow();
        // Qt delivers a window's shortcuts only while that window is active, so the key must not
        // be sent before the activation has happened.
        QVERIFY(QTest::qWaitForWindowActive(&p.main));
        QCOMPARE(p.main.MFileOpen->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_O));
        QCOMPARE(p.main.MExit->text(), U("Выход"));
        p.dialogs->Answer(FileDialog::OpenRom, p.File("rom.gba", Bytes(4, 0)));
        QTest::keyClick(&p.main, Qt::Key_O, Qt::ControlModifier);
        QCOMPARE(p.main.workspace().RomSize, 4);
        QTest::keyClick(&p.main, Qt::Key_Q, Qt::ControlModifier);
        QVERIFY(!p.main.isVisible());
    }

    void escapeClosesTheSearchAndAbout() {
        Program p;
        // The two windows are of different classes, and a braced list in a for loop needs one
        // type, hence the casts to QWidget*.
        for (QWidget* window : {static_cast<QWidget*>(&p.main.Scan()), static_cast<QWidget*>(&p.windows.FAbout)}) {
            window->show();
            window->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(window));
            QTest::keyClick(window, Qt::Key_Escape);
            QVERIFY(!window->isVisible());
        }
    }

    void thePaletteRowChoosesSixteenEntries() {
        Program p;
        Bytes rom(0x10, 0xEE);
        // The four literals give the rows 0, 1, 2, 3 and 3, 2, 1, 0, low half of a byte first.
        // With palette row 2, index 3 means entry 2 * 16 + 3 = 35.
        const Bytes stream = HexBytes("10 04 00 00 00 10 32 23 01");
        rom.insert(rom.end(), stream.begin(), stream.end());
        QVERIFY(Open(p, p.File("rom.gba", rom)));
        // Row 2 holds black, red, green, blue; every other entry grey.
        std::string plt = "[Main]\n";
        const char* row2[] = {"000000", "0000FF", "00FF00", "FF0000"};
        for (int i = 0; i < 256; ++i)
            plt += QString("%1=").arg(i, 2, 16, QChar('0')).toUpper().toStdString() +
                   (i >= 32 && i < 36 ? row2[i - 32] : "808080") + "\n";
        WriteText(p.dir / "pal.plt", plt);
        // The palette is opened before SmallGeometry sets 4 bits. The other way round only 16
        // entries would be loaded, and row 2 would have no colours.
        QVERIFY(OpenPalette(p, p.dir / "pal.plt"));  // at 8 bpp: all 256
        SmallGeometry(p, "10");
        QAction* two = p.main.MPaletteRow->actions().at(2);
        two->trigger();
        QCOMPARE(p.main.MPaletteRow->title(), U("Строка палитры: 2"));
        QCOMPARE(p.main.ReadSettings().PaletteRow, 2);
        p.dialogs->Answer(FileDialog::SaveBMP, p.dir / "x.bmp");
        QVERIFY(Choose(p.main.MImage, p.main.MExportImage));
        QCOMPARE(p.dialogs->errors, QStringList());
        const korvane::Picture picture = korvane::LoadBmpFile(p.dir / "x.bmp");
        QCOMPARE(picture.Pixel(0, 0), korvane::TColor(0x000000));
        QCOMPARE(picture.Pixel(1, 0), korvane::TColor(0x0000FF));
        QCOMPARE(picture.Pixel(3, 0), korvane::TColor(0xFF0000));
        // The preview shows the row's 16 colours.
        p.main.MPreview->trigger();
        // TColor keeps red in the lowest byte and QRgb in the third, so the 0x0000FF of the saved
        // file and this qRgb(255, 0, 0) are the same red.
        QCOMPARE(p.main.Preview().Image().pixel(1, 0), qRgb(255, 0, 0));

        // A palette of 16 has no row 2: said, in the window's language.
        QVERIFY(OpenPalette(p, p.dir / "pal.plt"));  // now at 4 bpp
        QVERIFY(Choose(p.main.MImage, p.main.MExportImage));
        QCOMPARE(p.dialogs->errors.last(), U("В палитре 16 цветов, а строке палитры 2 нужны цвета с 32 по 47: "
                                             "откройте палитру при 8 битах на пиксель."));
        // The preview shows the same sentence without its full stop, which chopped(1) takes off.
        QCOMPARE(p.main.Preview().FaultText(), p.dialogs->errors.last().chopped(1));
        p.main.MPaletteRow->actions().at(0)->trigger();
        QCOMPARE(p.main.ReadSettings().PaletteRow, 0);
    }

    void aFolderIsNamedAsOne() {
        Program p;
        // The folder bears the name of a ROM file, so the name cannot give it away; only a look at
        // what the path leads to can.
        std::filesystem::create_directory(p.dir / "rom.gba");
        QVERIFY(Open(p, p.dir / "rom.gba"));
        QCOMPARE(p.dialogs->errors, QStringList{U("Нет доступа к файлу: «") +
                                                QString::fromStdString((p.dir / "rom.gba").string()) + U("» — это папка.")});
        SetLanguage(Language::English);
        QVERIFY(Open(p, p.dir / "rom.gba"));
        QCOMPARE(p.dialogs->errors.last(),
                 QString::fromStdString("File access denied: \"" + (p.dir / "rom.gba").string() + "\" is a folder."));
    }

private:
    // Russian takes "байта" after numbers ending in 2 to 4, except those ending in 12 to 14: 3 and
    // 22 take it, while 1, 12 and 112 take "байт".
    static QString ByteCount(std::size_t n) { return QString::number(n) + (n % 10 >= 2 && n % 10 <= 4 && (n % 100 < 12 || n % 100 > 14) ? U(" байта") : U(" байт")); }
};

// The class with Q_OBJECT is defined in a .cpp file, so the moc output has to be included below
// it, where the class is already known.
QTEST_MAIN(DailyWorkTest)
#include "daily_work_test.moc"
