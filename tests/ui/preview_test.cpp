// The preview window: it shows, pixel for pixel, what the export writes for
// the same fields; it follows every change of the fields, the file and the
// palette; a broken stream is told in a line of text, never in a box; and a
// file reaches the window by argument or by drop.
#include <QAction>
#include <QDropEvent>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QTest>
#include <QUrl>
#include <memory>

#include "lz77/encoder.h"
#include "lz77/format.h"
#include "test_program.h"
#include "support/sample_data.h"
#include "support/temp_dir.h"
#include "tiles/palette.h"
#include "tiles/preview.h"
#include "tiles/tile_export.h"
#include "ui/preview_window.h"
#include "ui/program.h"

using korvane::FileDialog;
using korvane::testing::Bytes;
using korvane::testing::TempDir;
using korvane::testing::WriteBytes;
using korvane::testing::WriteText;
using korvane::ui::PreviewWindow;
using korvane::ui::ProgramWindows;
using korvane::ui::testing::ScriptedDialogs;

namespace {

using korvane::ui::testing::Program;

// Opens the window through its menu action, as a user would, before handing it out. It belongs to
// p.main, so the reference must not outlive p.
PreviewWindow& OpenPreview(Program& p) {
    p.main.MPreview->trigger();
    return p.main.Preview();
}

// A stream of `data` at 0x40 of a ROM, with filler around it.
Bytes RomWithStream(const Bytes& data) {
    // The 0x40 filler bytes put the header at 0x40 and the packed body at 0x44. The tests type
    // this offset as "40", and the pointer test overwrites part of this filler.
    Bytes rom(0x40, 0xAB);
    const auto header = korvane::StreamHeader(static_cast<std::uint32_t>(data.size()));
    rom.insert(rom.end(), header.begin(), header.end());
    const Bytes body = korvane::PackLZ(data, false);
    rom.insert(rom.end(), body.begin(), body.end());
    rom.resize(rom.size() + 0x20, 0xCD);
    return rom;
}

// 256 colours that differ from each other and from white, some repeated.
std::filesystem::path PaletteFile(Program& p) {
    // Writes one "index=colour" line per entry, both in hex. Entry 3 is 3 * 0x010305 = 0x03090F,
    // which the mouse test expects to read back. Entries from 200 on share 0x123456.
    std::string text = "[Main]\n";
    char line[32];
    for (int i = 0; i < 256; ++i) {
        std::snprintf(line, sizeof line, "%02X=%06X\n", i, i < 200 ? i * 0x010305 : 0x123456);
        text += line;
    }
    WriteText(p.dir / "pal.plt", text);
    return p.dir / "pal.plt";
}

// Fills the geometry fields and the offset: the tile in pixels, the block in tiles, the blocks by
// count, the offset as hex text. The fields are set one at a time, so an open preview may pass
// through mixed geometries on the way. The offset comes last.
void SetFields(Program& p, int bpp, QSize tile, QSize block, QSize blocks, const char* offset) {
    p.main.BPPEdit->setText(QString::number(bpp));
    p.main.TileW->setText(QString::number(tile.width()));
    p.main.TileH->setText(QString::number(tile.height()));
    p.main.ColNum->setText(QString::number(block.width()));
    p.main.RowNum->setText(QString::number(block.height()));
    p.main.BlockCols->setText(QString::number(blocks.width()));
    p.main.BlockRows->setText(QString::number(blocks.height()));
    p.main.GoOff->setText(offset);
}

// The export's own picture for the window's fields as they are.
QImage ExportPicture(Program& p) {
    const korvane::Settings s = p.main.ReadSettings();
    korvane::TPictureGeometry g;
    g.TileW = static_cast<std::uint32_t>(s.TileW);
    g.TileH = static_cast<std::uint32_t>(s.TileH);
    g.ColNum = static_cast<std::uint32_t>(s.ColNum);
    g.RowNum = static_cast<std::uint32_t>(s.RowNum);
    g.BlockCols = static_cast<std::uint32_t>(s.BlockCols);
    g.BlockRows = static_cast<std::uint32_t>(s.BlockRows);
    g.Bpp = static_cast<std::uint32_t>(s.Bpp);
    const auto& w = p.main.workspace();
    const korvane::Picture picture =
        korvane::DrawPackedPicture(w.RomData, std::stoll(s.GoOff, nullptr, 16), g, w.RomPalette).picture;
    // QImage's comparison also looks at the pixel format, so the reference has to be built in the
    // format the preview uses.
    QImage image(static_cast<int>(picture.Width()), static_cast<int>(picture.Height()), QImage::Format_RGB32);
    for (std::uint32_t y = 0; y < picture.Height(); ++y)
        for (std::uint32_t x = 0; x < picture.Width(); ++x) {
            const korvane::TColor c = picture.Pixel(x, y);
            // The channels are taken out one by one, so nothing depends on how TColor orders them
            // compared with QRgb.
            image.setPixel(static_cast<int>(x), static_cast<int>(y),
                           qRgb(korvane::RedOf(c), korvane::GreenOf(c), korvane::BlueOf(c)));
        }
    return image;
}

// Runs the event loop until the preview has no drawing under way, for at most 20 seconds. A
// timeout is recorded as a failure but leaves just this helper, so the calling test still goes on
// to its next line.
void WaitForDrawing(PreviewWindow& preview) { QTRY_VERIFY_WITH_TIMEOUT(!preview.Drawing(), 20000); }

// Imitates a file dragged onto a widget. Qt delivers a drop only after the drag has been accepted,
// so the enter event is sent and checked first. sendEvent returns after the event is handled, so
// the local mime data lives long enough and the file has been dealt with when Drop returns.
void Drop(QWidget& target, const std::filesystem::path& path) {
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(path.string()))});
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&target, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&target, &drop);
}

}  // namespace

class PreviewTest : public QObject {
    Q_OBJECT

private slots:
    // Each case gets a fresh Program, so no field or palette carries over from the case before.
    // The preview is opened ahead of the fields and has to arrive at the final picture by
    // following them.
    void showsWhatTheExportWrites() {
        // The picture measures tile times block times blocks. The third case is 3 * 2 * 3 = 18
        // pixels wide and 5 * 3 * 1 = 15 high, so tile sizes other than 8 are covered too.
        const struct {
            int bpp;
            QSize tile, block, blocks;
        } cases[] = {
            {8, {8, 8}, {4, 2}, {2, 3}},  {4, {8, 8}, {8, 8}, {1, 1}}, {4, {3, 5}, {2, 3}, {3, 1}},
            {8, {1, 1}, {16, 1}, {1, 9}}, {2, {8, 8}, {2, 2}, {1, 1}},  // not drawn at 2 bpp: white
        };
        for (const auto& c : cases) {
            Program p;
            // The seed depends on the depth, so the data differ between depths yet stay the same
            // from run to run.
            const Bytes data = korvane::testing::TileGraphics(4096, static_cast<std::uint64_t>(c.bpp) * 7);
            WriteBytes(p.dir / "rom.gba", RomWithStream(data));
            p.main.OpenFileByName(p.dir / "rom.gba");
            p.main.OpenPaletteByName(PaletteFile(p));
            PreviewWindow& preview = OpenPreview(p);
            SetFields(p, c.bpp, c.tile, c.block, c.blocks, "40");
            WaitForDrawing(preview);
            QVERIFY2(p.dialogs->errors.isEmpty(), qPrintable(p.dialogs->errors.join('\n')));
            QCOMPARE(preview.Image(), ExportPicture(p));
            QVERIFY(preview.FaultText().isEmpty());
        }
    }

    // The info line counts the words that point at the offset drawn.
    void countsThePointersToTheStream() {
        Program p;
        const Bytes data = korvane::testing::TileGraphics(4096, 5);
        Bytes rom = RomWithStream(data);
        for (const std::size_t at : {0x0, 0x8}) {
            // The console maps cartridge ROM at 0x08000000, so file offset 0x40 is address
            // 0x08000040. It is stored low byte first, as 40 00 00 08, at two word-aligned places
            // in the filler ahead of the stream.
            const std::uint32_t address = 0x08000040;
            for (int i = 0; i < 4; ++i) rom[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(address >> (8 * i));
        }
        WriteBytes(p.dir / "rom.gba", rom);
        p.main.OpenFileByName(p.dir / "rom.gba");
        PreviewWindow& preview = OpenPreview(p);
        SetFields(p, 4, {8, 8}, {8, 8}, {1, 1}, "40");
        WaitForDrawing(preview);
        QVERIFY2(preview.InfoText().contains(QString::fromUtf8(" · указателей на поток: 2")), qPrintable(preview.InfoText()));
        // Nothing points at 0x44, so the count must drop to 0. This shows that it follows the
        // offset field and is not kept from the last drawing.
        SetFields(p, 4, {8, 8}, {8, 8}, {1, 1}, "44");
        WaitForDrawing(preview);
        QVERIFY2(preview.InfoText().contains(QString::fromUtf8(" · указателей на поток: 0")), qPrintable(preview.InfoText()));
    }

    // The preview is open before there is a file, so the first picture already depends on it
    // following the main window. After that one thing changes at a time.
    void followsEveryChange() {
        Program p;
        const Bytes data = korvane::testing::TileGraphics(8192, 3);
        WriteBytes(p.dir / "rom.gba", RomWithStream(data));
        PreviewWindow& preview = OpenPreview(p);
        p.main.OpenFileByName(p.dir / "rom.gba");
        SetFields(p, 4, {8, 8}, {4, 4}, {1, 1}, "40");
        // Read without waiting: 4 tiles of 8 pixels each way make 32x32, small enough to be drawn
        // while the field is being set.
        const QImage grey = preview.Image();
        QVERIFY(!grey.isNull());
        // Before a palette: a ramp of 16 greys, so index 15 is white, 0 black.
        const korvane::TRomPalette ramp = korvane::GreyRamp(4);
        QCOMPARE(ramp.Colors.front(), korvane::RgbColor(0, 0, 0));
        QCOMPARE(ramp.Colors.back(), korvane::RgbColor(255, 255, 255));

        QImage last = grey;
        // Compares with the picture of the step before, not with the first one, because later
        // steps may return to an earlier size. Tile width 4 narrows the picture from 32 to 16
        // pixels, and 8 tiles per block widen it to 32 again. A failed check leaves the lambda but
        // not the test.
        auto changed = [&](const char* what) {
            WaitForDrawing(preview);
            QVERIFY2(preview.Image() != last, what);
            last = preview.Image();
        };
        p.main.TileW->setText("4");
        changed("tile width");
        p.main.ColNum->setText("8");
        changed("tiles per block");
        p.main.BlockRows->setText("2");
        changed("rows of blocks");
        p.main.BPPEdit->setText("8");
        changed("bits per pixel");
        p.main.OpenPaletteByName(PaletteFile(p));
        changed("palette opened");
        p.main.GoOff->setText("41");  // no stream there any more
        changed("offset");
        // The fault belongs in the preview's own line; the main window must not raise an error box
        // for it.
        QVERIFY(!preview.FaultText().isEmpty());
        QVERIFY(p.dialogs->errors.isEmpty());
    }

    // A damaged stream must still give a picture of full size, with the part that could be
    // unpacked drawn and the rest white.
    void tellsWhyAStreamBreaksAndKeepsWhatWasDrawn() {
        Program p;
        Bytes rom = RomWithStream(korvane::testing::TileGraphics(4096, 5));
        rom.resize(0x40 + 4 + 200);  // the file ends inside the stream
        WriteBytes(p.dir / "rom.gba", rom);
        p.main.OpenFileByName(p.dir / "rom.gba");
        PreviewWindow& preview = OpenPreview(p);
        SetFields(p, 8, {8, 8}, {8, 8}, {1, 1}, "40");
        QVERIFY(preview.FaultText().contains(QString::fromUtf8("выходит за конец файла")));
        const QImage image = preview.Image();
        QCOMPARE(image.size(), QSize(64, 64));
        // Two pixels are tried because a drawn one may itself be white.
        QVERIFY(image.pixel(0, 0) != qRgb(255, 255, 255) || image.pixel(1, 0) != qRgb(255, 255, 255));
        // The last pixel needs byte 4095 of the data. The 200 packed bytes cannot reach it: eight
        // two-byte references and their flag byte take 17 bytes and give at most 8 * 18 = 144, so
        // under 1,700 bytes come out.
        QCOMPARE(image.pixel(63, 63), qRgb(255, 255, 255));

        const char* faults[] = {"zz", "7FFFFFFF", "0"};  // no number, past the end, a reference before the start
        for (const char* offset : faults) {
            p.main.GoOff->setText(offset);
            // Checked right after setText, so the fault has to be known without waiting for a
            // drawing.
            QVERIFY2(!preview.FaultText().isEmpty(), offset);
        }
        p.main.TileW->setText("0");
        QVERIFY(!preview.FaultText().isEmpty());
        QVERIFY(p.dialogs->errors.isEmpty());
    }

    // Asks for a second large picture straight after the first and checks that the second is the
    // one left standing. A late result of the first would show as a wrong size.
    void largePicturesAreDrawnAwayAndStaleOnesDropped() {
        Program p;
        const Bytes data = korvane::testing::TileGraphics(1 << 20, 9);
        WriteBytes(p.dir / "rom.gba", RomWithStream(data));
        p.main.OpenFileByName(p.dir / "rom.gba");
        PreviewWindow& preview = OpenPreview(p);
        // 8 * 32 * 4 = 1024 pixels each way at one byte per pixel uses the whole 1 MiB of data.
        SetFields(p, 8, {8, 8}, {32, 32}, {4, 4}, "40");  // 1 MiB of pixels, past what is drawn at once
        // 2048 x 1024 pixels at half a byte each is again 1 MiB, so both pictures are covered by
        // the data while their sizes differ.
        SetFields(p, 4, {8, 8}, {32, 32}, {8, 4}, "40");  // overtakes the drawings asked for so far
        WaitForDrawing(preview);
        QCOMPARE(preview.Image().size(), QSize(2048, 1024));
        // No palette was opened, so the reference has to be drawn with the grey ramp.
        QCOMPARE(preview.Image(), ExportPictureWithRamp(p));
    }

    // The order counts: the palette command is checked once a ROM is open, and the export command
    // once a palette has joined it.
    void opensFilesByArgumentAndByDrop() {
        Program p;
        WriteBytes(p.dir / "rom.gba", RomWithStream(korvane::testing::TileGraphics(4096, 1)));
        Drop(p.main, p.dir / "rom.gba");
        QCOMPARE(p.main.workspace().RomFileName, p.dir / "rom.gba");
        QVERIFY(p.main.MOpenPLT->isEnabled());
        Drop(p.main, PaletteFile(p));
        QVERIFY(p.main.MExportImage->isEnabled());
        QCOMPARE(p.main.workspace().RomPalette.Count, 256);

        p.main.OpenFileByName(p.dir / "missing.gba");  // as the menu command shows it
        QCOMPARE(p.dialogs->errors.size(), 1);
        // A file opened by name must not bring up a file dialog, not even when it is missing.
        QVERIFY(p.dialogs->dialogsAsked.empty());
    }

    void namesThePixelAndTheColourUnderTheMouse() {
        Program p;
        WriteBytes(p.dir / "rom.gba", RomWithStream(korvane::testing::TileGraphics(4096, 2)));
        p.main.OpenFileByName(p.dir / "rom.gba");
        p.main.OpenPaletteByName(PaletteFile(p));
        PreviewWindow& preview = OpenPreview(p);
        SetFields(p, 8, {8, 8}, {2, 2}, {2, 1}, "40");
        // At zoom 3 a picture pixel covers 3x3 widget pixels, so the mouse at (52, 28) is over
        // pixel (17, 9). The extra 1 aims at the middle of that square, away from its edges.
        preview.View()->SetZoom(3);
        // Pixel (17, 9): block 1, tile (0, 1) of it, tile 6 of the picture.
        QTest::mouseMove(preview.View(), QPoint(17 * 3 + 1, 9 * 3 + 1));
        // Blocks are 16 pixels wide, so x 17 falls in block 1 at its column 0, and y 9 in tile row
        // 1. Block 0 holds 4 tiles and the tile is number 1 * 2 + 0 = 2 of its block, hence 4 + 2
        // = 6.
        QVERIFY2(preview.HoverText().startsWith(QString::fromUtf8("x 17, y 9 · тайл 6 (0, 1) · блок 1 (1, 0) · индекс ")),
                 qPrintable(preview.HoverText()));
        QVERIFY(preview.HoverText().contains(QString::fromUtf8("цвет $")));
        // Colours in the strip are 14 pixels wide, so x = 44 lies in the one numbered 44 / 14 = 3.
        QTest::mouseMove(preview.Strip(), QPoint(14 * 3 + 2, 2));
        QCOMPARE(preview.HoverText(), QString::fromUtf8("Цвет 3 (0x03): $03090F"));  // entry 3 is 3 x 010305
    }

private:
    // Draws the reference for a window with no palette opened. ExportPicture takes its colours
    // from the workspace, so a ramp for the current depth is put there for the call and the saved
    // palette is restored afterwards. It is a plain private function and not a slot, so Qt Test
    // does not run it as a test.
    static QImage ExportPictureWithRamp(Program& p) {
        auto& w = p.main.workspace();
        const korvane::TRomPalette saved = w.RomPalette;
        w.RomPalette = korvane::GreyRamp(static_cast<std::uint32_t>(p.main.ReadSettings().Bpp));
        const QImage image = ExportPicture(p);
        w.RomPalette = saved;
        return image;
    }
};

QTEST_MAIN(PreviewTest)
#include "preview_test.moc"
