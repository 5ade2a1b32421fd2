// The tile map window: it draws what export-map writes, follows its fields,
// tells a cell and a swatch under the mouse, exports and imports the map
// picture through the dialogs as one import that one undo takes back; and
// the sprite shapes fill the main window's geometry fields.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QSpinBox>
#include <QTest>
#include <random>
#include <variant>

#include "image/picture_file.h"
#include "image/png.h"
#include "lz77/encoder.h"
#include "lz77/format.h"
#include "test_program.h"
#include "tilemap/tilemap.h"
#include "ui/language.h"
#include "ui/map_window.h"
#include "ui/preview_window.h"

using korvane::FileDialog;
using korvane::IndexedPicture;
using korvane::MapEntry;
using korvane::MapFormat;
using korvane::testing::Bytes;
using korvane::ui::MapWindow;
using korvane::ui::testing::Program;

namespace {

// Builds a packed stream the way the window expects to find one in a ROM. The header is made from
// the unpacked size, not the packed one, and the LZ body follows it directly.
Bytes Stream(const Bytes& data) {
    const auto header = korvane::StreamHeader(static_cast<std::uint32_t>(data.size()));
    Bytes stream(header.begin(), header.end());
    const Bytes body = korvane::PackLZ(data, false);
    stream.insert(stream.end(), body.begin(), body.end());
    return stream;
}

// 12 tiles of 4 bpp at 0x20, an 8x6 map at 0x400 using every bank and flip.
struct MapRom {
    // The first three numbers are 8 by 6 cells at 4 bits per pixel. The tests repeat the 8 and the
    // 6 in the window's fields, so a change here has to be made in OpenMap too.
    MapFormat format{8, 6, 4, false, 0};
    Bytes tiles, map, rom;
    MapRom() {
        // A fixed seed gives the same ROM on every run, so a failure can be repeated.
        std::mt19937 rng(9);
        // An 8x8 tile at 4 bits per pixel takes 64 / 2 = 32 bytes.
        tiles.resize(12 * 32);
        for (auto& b : tiles) b = static_cast<std::uint8_t>(rng());
        std::vector<MapEntry> entries;
        // The first 12 cells show tiles 0 to 11 in order and unflipped, so no tile goes unused.
        // Later cells pick a random tile and take their flips from the low two bits of i and their
        // bank from i % 16. Entry 23 has both bits set and 23 % 16 = 7, which gives a cell flipped
        // both ways in bank 7.
        for (std::uint32_t i = 0; i < 48; ++i)
            entries.push_back(MapEntry{i < 12 ? i : static_cast<std::uint32_t>(rng() % 12), i >= 12 && (i & 1) != 0,
                                       i >= 12 && (i & 2) != 0, i % 16});
        map = korvane::WriteEntries(entries, format);
        // Each gap has a filler byte of its own. The resize to 0x400 sets where the map stream
        // begins, and it would cut the tile stream if that ran past 0x400. The 384 tile bytes stay
        // far below this even when nothing in them packs.
        rom.assign(0x20, 0xEE);
        const Bytes t = Stream(tiles), m = Stream(map);
        rom.insert(rom.end(), t.begin(), t.end());
        rom.resize(0x400, 0xDD);
        rom.insert(rom.end(), m.begin(), m.end());
        // The map stream does not end the file: 64 more bytes follow it.
        rom.resize(rom.size() + 0x40, 0xCC);
    }
};

// Writes 256 colours of 15 bits, low byte first. Red is the low five bits of the index, green its
// top three and blue is fixed at 3, so no two indices share a colour and a wrong index shows up as
// a wrong pixel. Index 0x5C has red 28 and green 2, giving 0x0C5C, stored as 5C 0C.
std::filesystem::path Palette(Program& p) {
    Bytes pal;
    for (std::uint32_t i = 0; i < 256; ++i) {
        const std::uint32_t c = (i & 31) | (i >> 5) << 5 | 3u << 10;
        pal.push_back(static_cast<std::uint8_t>(c));
        pal.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    return p.File("colours.gbapal", pal);
}

// Brings the map window to the state the tests start from: the ROM and palette are opened, the
// window is reached through its menu action, then the fields are filled. Offsets are typed as hex
// without a prefix, so "20" is 0x20. The window comes from p.main, so the reference must not
// outlive p.
MapWindow& OpenMap(Program& p, const MapRom& r) {
    p.main.OpenFileByName(p.File("rom.gba", r.rom));
    p.main.OpenPaletteByName(Palette(p));
    p.main.MTileMap->trigger();
    MapWindow& window = p.main.TileMap();
    window.TilesOffset->setText("20");
    window.MapOffset->setText("400");
    window.MapWidth->setValue(8);
    window.MapHeight->setValue(6);
    return window;
}

// Reads a picture back as palette indices, not colours. std::get throws if the file loads as any
// other kind of picture, so an export that lost its indices cannot pass.
IndexedPicture Indices(const std::filesystem::path& path) {
    return std::get<IndexedPicture>(korvane::LoadPictureFile(path));
}

}  // namespace

class MapWindowTest : public QObject {
    Q_OBJECT

private slots:
    // Compares the window's image with RenderMap run on the bytes before packing, so unpacking,
    // map reading and colouring are checked together. Hovering is tested by emitting the signals
    // directly, without moving a mouse.
    void drawsTheMapAndTellsCellsAndBanks() {
        Program p;
        const MapRom r;
        MapWindow& window = OpenMap(p, r);
        QVERIFY2(window.FaultText().isEmpty(), qPrintable(window.FaultText()));
        const IndexedPicture expected = korvane::RenderMap(r.tiles, r.map, r.format);
        const QImage& image = window.Image();
        QCOMPARE(image.width(), 64);
        QCOMPARE(image.height(), 48);
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x) {
                const std::uint32_t i = expected.Index(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
                // Five-bit channels widen to eight by repeating their top bits at the bottom: red
                // 28 becomes 224 | 7 = 231. Blue 3 has nothing to repeat, since 3 >> 2 is 0, so it
                // is just 3 << 3 = 24.
                const QRgb want = qRgb(static_cast<int>((i & 31) << 3 | (i & 31) >> 2),
                                       static_cast<int>((i >> 5) << 3 | (i >> 5) >> 2), 3 << 3);
                QCOMPARE(image.pixel(x, y), want);
            }

        // Cell (7, 2) is entry 23: flipped both ways, bank 7.
        const MapEntry e = korvane::ReadEntry(r.map, 23, r.format);
        // The signal carries picture pixels: (59, 17) divided by 8 is cell (7, 2), and 2 * 8 + 7 =
        // 23.
        emit window.View()->Hovered(7 * 8 + 3, 2 * 8 + 1);
        QVERIFY2(window.HoverText().contains(QStringLiteral("клетка (7, 2) · тайл %1").arg(e.tile)),
                 qPrintable(window.HoverText()));
        QVERIFY(window.HoverText().contains(QStringLiteral("по горизонтали")));
        QVERIFY(window.HoverText().contains(QStringLiteral("по вертикали")));
        QVERIFY(window.HoverText().endsWith(QStringLiteral("банк 7")));
        // A 4 bpp bank has 16 colours, so 0x5C = 92 = 5 * 16 + 12 is colour 12 of bank 5.
        emit window.Banks()->Hovered(0x5C);
        QVERIFY2(window.HoverText().startsWith(QStringLiteral("банк 5, цвет 12 (индекс 92)")),
                 qPrintable(window.HoverText()));

        // The fields redraw it: a map offset with no stream is told in the line.
        window.MapOffset->setText("401");
        // Nothing waits here, so the redraw has to be finished when setText returns. The old
        // picture must go with the fault, and the right offset must bring it back.
        QVERIFY(window.Image().isNull());
        QVERIFY2(window.FaultText().contains("No LZ77 stream of the map"), qPrintable(window.FaultText()));
        window.MapOffset->setText("400");
        QVERIFY(!window.Image().isNull());
    }

    // Goes round the whole circle: export, edit one cell, import, export again and compare, then
    // undo and compare the file with the ROM it began as.
    void exportsAndImportsAsOneUndoableImport() {
        Program p;
        const MapRom r;
        MapWindow& window = OpenMap(p, r);
        const auto png = p.dir / "map.png";
        // The answer is queued before the click because ExportClick asks for the file name while
        // it runs.
        p.dialogs->Answer(FileDialog::SaveBMP, png);
        window.ExportClick();
        QVERIFY2(p.dialogs->errors.isEmpty(), qPrintable(p.dialogs->errors.join('\n')));
        IndexedPicture picture = Indices(png);
        QCOMPARE(picture.indices, korvane::RenderMap(r.tiles, r.map, r.format).indices);

        // A new tile in cell (1, 1), and both streams written.
        for (std::uint32_t y = 8; y < 16; ++y)
            for (std::uint32_t x = 8; x < 16; ++x) picture.Index(x, y) = static_cast<std::uint8_t>(0x30 | (x ^ y));
        // For x and y from 8 to 15, x ^ y stays within 0 to 7, so the new indices are 0x30 to
        // 0x37. They all lie in bank 3, which matters because a map entry names one bank for its
        // whole cell.
        korvane::testing::WriteBytes(png, korvane::WritePng(picture, 8));
        p.dialogs->Answer(FileDialog::OpenBMP, png);
        // One confirmation is queued because the import should ask once for both streams, as the
        // count of questions checks below.
        p.dialogs->confirmAnswers.push_back(true);
        window.ImportClick();
        QVERIFY2(p.dialogs->errors.isEmpty(), qPrintable(p.dialogs->errors.join('\n')));
        // Makes sure the import really wrote to the file; without this the comparison after the
        // undo would prove nothing.
        QVERIFY(korvane::testing::ReadBytes(p.dir / "rom.gba") != r.rom);
        // One question for both streams, with the line of the one that grew.
        QCOMPARE(p.dialogs->questions.size(), 1);
        QVERIFY2(p.dialogs->questions[0].startsWith(QStringLiteral("Размер сжатых тайлов и карты: ")),
                 qPrintable(p.dialogs->questions[0]));
        QVERIFY(p.dialogs->questions[0].contains(QStringLiteral("\nНовый поток выходит за конец старого")));
        QVERIFY2(window.FaultText().isEmpty(), qPrintable(window.FaultText()));
        // The second export goes to a new file, so the edited picture cannot be read back by
        // mistake in place of what the ROM now holds.
        const auto again = p.dir / "again.png";
        p.dialogs->Answer(FileDialog::SaveBMP, again);
        window.ExportClick();
        QCOMPARE(Indices(again).indices, picture.indices);

        QVERIFY(p.main.MUndoImport->isEnabled());
        p.main.MUndoImport->trigger();
        // A single trigger must restore the whole file byte for byte, tiles and map alike.
        QCOMPARE(korvane::testing::ReadBytes(p.dir / "rom.gba"), r.rom);
    }

    // Feeds CoreText a finished Russian message, to check that the numbers 1A0, 3C and 12 are
    // carried over into the English sentence.
    void theImportsQuestionSpeaksTheWindowsLanguage() {
        korvane::ui::SetLanguage(korvane::ui::Language::English);
        const QString question = korvane::ui::CoreText(
            "Размер сжатых тайлов и карты: 1A0+3C, хотите записать их в файл?\n"
            "Новые тайлы выходят за конец старых, будут перезаписаны байты после них: 12.");
        // The language goes back to Russian before the comparison, because a failing QCOMPARE
        // leaves the function at once and the other tests expect Russian texts.
        korvane::ui::SetLanguage(korvane::ui::Language::Russian);
        QCOMPARE(question, QStringLiteral("Packed size of the tiles and the map: 1A0+3C. Write them into the file?\n"
                                          "The new tiles pass the end of the old ones; bytes after them that will be "
                                          "overwritten: 12."));
    }

    // Choosing 32x16 must give 8x8 tiles in 32 / 8 = 4 columns and 16 / 8 = 2 rows. The 5 block
    // columns typed beforehand must survive, since a shape describes one block and not how many
    // are drawn.
    void spriteShapesFillTheGeometry() {
        Program p;
        p.main.BlockCols->setText("5");
        QMenu* shapes = p.main.MSpriteShape;
        QCOMPARE(shapes->actions().size(), 12);
        for (QAction* item : shapes->actions())
            if (item->text() == QStringLiteral("32x16")) item->trigger();
        const korvane::Settings s = p.main.ReadSettings();
        QCOMPARE(s.TileW, 8);
        QCOMPARE(s.TileH, 8);
        QCOMPARE(s.ColNum, 4);
        QCOMPARE(s.RowNum, 2);
        QCOMPARE(s.BlockCols, 5);
        QCOMPARE(s.BlockRows, 1);
    }
};

// Supplies main() with an application object and runs the private slots as tests. The moc file is
// included below because the Q_OBJECT class is defined in this .cpp and not in a header.
QTEST_MAIN(MapWindowTest)
#include "map_window_test.moc"
