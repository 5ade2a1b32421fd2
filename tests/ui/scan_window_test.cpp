// The stream search window: it lists the streams of the open file, sorts by
// any column, fills the offset field from the chosen row, and stops a long
// scan without holding up the main window.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <memory>

#include "codecs/codec.h"
#include "lz77/encoder.h"
#include "lz77/format.h"
#include "test_program.h"
#include "support/sample_data.h"
#include "support/temp_dir.h"
#include "ui/program.h"
#include "ui/scan_window.h"

using korvane::testing::Bytes;
using korvane::testing::TempDir;
using korvane::testing::WriteBytes;
using korvane::ui::ProgramWindows;
using korvane::ui::ScanWindow;
using korvane::ui::testing::Program;
using korvane::ui::testing::ScriptedDialogs;

namespace {


// Writes a stream over the bytes already there: four bytes of header at the offset, then the
// packed body. The ROM keeps its size, so the caller must leave room, because std::copy does not
// grow it.
void Plant(Bytes& rom, std::size_t offset, const Bytes& data) {
    const auto header = korvane::StreamHeader(static_cast<std::uint32_t>(data.size()));
    const Bytes body = korvane::PackLZ(data, false);
    std::copy(header.begin(), header.end(), rom.begin() + static_cast<std::ptrdiff_t>(offset));
    std::copy(body.begin(), body.end(), rom.begin() + static_cast<std::ptrdiff_t>(offset + 4));
}

// Streams of 0x800, 0x100 and 0x2000 bytes at 0x1000, 0x3000 and 0x5000 of
// random filler; the ROM points twice at the second.
Bytes SampleRom() {
    // The expected rows of several tests rest on this layout. A packed stream has to end before
    // the next thing planted: the third must stop short of the pointers at 0x7000, and short of
    // 0x6000 where the codec test adds one more.
    Bytes rom = korvane::testing::RandomBytes(0x8000, 3);
    for (std::size_t i = 0; i < rom.size(); ++i)
        if (rom[i] == 0x10) rom[i] = 0x11;  // no stray stream headers in the filler
    // Planting comes after the filler has been cleared of 0x10, because the streams' own headers
    // need that byte.
    Plant(rom, 0x1000, korvane::testing::TileGraphics(0x800, 1));
    Plant(rom, 0x3000, korvane::testing::EnglishText(0x100, 2));
    Plant(rom, 0x5000, korvane::testing::TileGraphics(0x2000, 3));
    // File offset 0x3000 as a cartridge address, stored low byte first as 00 30 00 08.
    const std::uint32_t pointer = 0x08003000;
    for (const std::size_t at : {0x7000, 0x7010})
        for (int i = 0; i < 4; ++i) rom[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(pointer >> (8 * i));
    return rom;
}

// Reads a column from top to bottom as displayed, so it shows the effect of sorting. Every cell
// must hold an item, even an empty one, since the text is read without a null check.
QStringList Column(QTableWidget* table, int column) {
    QStringList texts;
    for (int row = 0; row < table->rowCount(); ++row) texts << table->item(row, column)->text();
    return texts;
}

}  // namespace

class ScanWindowTest : public QObject {
    Q_OBJECT

private slots:
    // Triggering the menu action is expected to start a scan by itself; Start is called here just
    // for the later ones, after the limits have changed.
    void listsSortsAndChooses() {
        Program p;
        WriteBytes(p.dir / "rom.gba", SampleRom());
        p.main.OpenFileByName(p.dir / "rom.gba");
        QVERIFY(p.main.MImage->menuAction()->isEnabled() && p.main.MFindStreams->isEnabled());
        p.main.MFindStreams->trigger();
        ScanWindow& scan = p.main.Scan();
        QTRY_VERIFY_WITH_TIMEOUT(!scan.Running(), 20000);
        QTableWidget* table = scan.Table();
        QCOMPARE(Column(table, 0), QStringList({"0x1000", "0x3000", "0x5000"}));
        QCOMPARE(Column(table, 1), QStringList({"0x800", "0x100", "0x2000"}));
        // Where the first pointer is, and how many more there are.
        QCOMPARE(Column(table, 3), QStringList({"", QString::fromUtf8("0x7000 (и ещё 1)"), ""}));
        QCOMPARE(scan.StatusText(), QString::fromUtf8("Найдено потоков: 3"));

        // The order tells numbers from text: as strings, "0x2000" would come before "0x800".
        table->sortItems(1, Qt::AscendingOrder);  // by size, as numbers
        QCOMPARE(Column(table, 1), QStringList({"0x100", "0x800", "0x2000"}));
        // After the sort row 2 is the stream at 0x5000 and row 0 the one at 0x3000, so the choice
        // must follow the rows as shown, whichever column is clicked. The offset is filled in
        // without its 0x.
        table->setCurrentCell(2, 0);
        QCOMPARE(p.main.GoOff->text(), "5000");
        table->setCurrentCell(0, 2);
        QCOMPARE(p.main.GoOff->text(), "3000");

        // Sizes outside the limits are left out.
        scan.MinSize()->setText("200");
        scan.MaxSize()->setText("1000");
        scan.Start();
        QTRY_VERIFY_WITH_TIMEOUT(!scan.Running(), 20000);
        QCOMPARE(Column(table, 0), QStringList({"0x1000"}));

        scan.MinSize()->setText("zz");
        scan.Start();
        // A limit that is not a number must keep the scan from starting. The reason goes to the
        // status line, naming the bad character, and not into an error box.
        QVERIFY(!scan.Running());
        QVERIFY2(scan.StatusText().contains("'z'"), qPrintable(scan.StatusText()));
        QVERIFY(p.dialogs->errors.isEmpty());
    }

    // Scans the same ROM twice, first with the codec chosen by default and then with all of them.
    // The RLE stream must be missing from the first list and present in the second.
    void findsTheCodecsChosenAndNamesEach() {
        Program p;
        Bytes rom = SampleRom();
        const Bytes rle = korvane::EncodeRle(korvane::testing::TileGraphics(0x600, 4), {});
        std::copy(rle.begin(), rle.end(), rom.begin() + 0x6000);
        WriteBytes(p.dir / "rom.gba", rom);
        p.main.OpenFileByName(p.dir / "rom.gba");
        p.main.MFindStreams->trigger();
        ScanWindow& scan = p.main.Scan();
        QTRY_VERIFY_WITH_TIMEOUT(!scan.Running(), 20000);
        QCOMPARE(Column(scan.Table(), 0), QStringList({"0x1000", "0x3000", "0x5000"}));
        QCOMPARE(scan.Codecs()->currentText(), QString("LZ77"));
        // The choice for all codecs is taken as the last one in the box, so a codec added to the
        // list has to go before it.
        scan.Codecs()->setCurrentIndex(scan.Codecs()->count() - 1);  // every codec
        scan.Start();
        QTRY_VERIFY_WITH_TIMEOUT(!scan.Running(), 20000);
        QCOMPARE(Column(scan.Table(), 0), QStringList({"0x1000", "0x3000", "0x5000", "0x6000"}));
        QCOMPARE(Column(scan.Table(), 4), QStringList({"LZ77", "LZ77", "LZ77", "RLE"}));
    }

    // Start has to return while the scan is still running, so the file is made large and the
    // options slow enough that it cannot be finished by the next line.
    void aLongScanStopsAndTheWindowAnswersMeanwhile() {
        Program p;
        Bytes rom = korvane::testing::RandomBytes(32u << 20, 5);  // 32 MiB
        Plant(rom, 0x100, korvane::testing::TileGraphics(0x800, 1));
        WriteBytes(p.dir / "big.gba", rom);
        p.main.OpenFileByName(p.dir / "big.gba");
        // The window is taken directly and not through the menu action, which would have started a
        // scan before the options were set.
        ScanWindow& scan = p.main.Scan();
        scan.Alignment()->setCurrentIndex(0);  // every offset: the slowest scan
        scan.All()->setChecked(true);
        scan.Start();
        QVERIFY(scan.Running());
        // The main window keeps answering while the scan runs.
        p.main.GoOff->setText("123");
        QCoreApplication::processEvents();
        QCOMPARE(p.main.GoOff->text(), "123");
        scan.Stop();
        // Stop is a request, so the test waits for the scan to end. The button must then offer a
        // new search again.
        QTRY_VERIFY_WITH_TIMEOUT(!scan.Running(), 20000);
        QCOMPARE(scan.StartButton()->text(), QString::fromUtf8("Искать"));
    }
};

QTEST_MAIN(ScanWindowTest)
#include "scan_window_test.moc"
