/*
 * Turns a handful of form fields into a live picture of a tile map, and carries the same fields to
 * the export and import commands. An edit of a map field leads to Redraw, which collects the
 * fields with ReadMapSettings, draws the picture and keeps the map bytes, format and colours it
 * was drawn from. The hover handlers describe pixels and swatches from that kept state, not from
 * the fields. Export and import read the fields afresh and go through the runner, and import draws
 * again afterwards. Zoom and grid touch the view alone.
 */
#include "ui/map_window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>

#include "app/job.h"
#include "text/error.h"
#include "text/hex_text.h"
#include "ui/dialogs.h"
#include "ui/language.h"
#include "ui/preview_window.h"

namespace korvane::ui {

namespace {

// The zoom box is filled from this table in order, so a box index is also an index here;
// reordering or shortening it also changes the starting zoom, which is entry 1.
constexpr int kZooms[] = {1, 2, 3, 4, 6, 8};
constexpr int kSwatch = 12;

QRgb ToRgb(TColor colour) { return qRgb(RedOf(colour), GreenOf(colour), BlueOf(colour)); }

// Keeps the low 24 bits and pads them to six digits, so a value of $FF reads "$0000FF". The digits
// follow the bit order of TColor itself and are not rearranged into red, green, blue.
QString ColourText(TColor colour) {
    return QStringLiteral("$%1").arg(static_cast<std::uint32_t>(colour) & 0xFFFFFF, 6, 16, QLatin1Char('0')).toUpper();
}

// The live drawing's questions are never asked; its warnings are noted.
class QuietUi : public UserInterface {
public:
    // Gathered in order during one drawing; Redraw joins them into the line under the picture.
    std::vector<std::string> warnings;
    std::optional<std::filesystem::path> AskFileName(FileDialog) override { return std::nullopt; }
    void ShowMessage(const std::string&) override {}
    void Warn(const std::string& text) override { warnings.push_back(text); }
    bool Confirm(const std::string&) override { return false; }
    void SetProgressMax(std::int32_t) override {}
    void ShowProgress() override {}
    void SetProgress(std::int32_t) override {}
    void HideProgress() override {}
    void EnableMenuItem(MenuItem) override {}
};

QLineEdit* HexField(QWidget* parent, const char* name) {
    auto* field = new QLineEdit(QStringLiteral("0"), parent);
    field->setObjectName(name);
    field->setMaximumWidth(100);
    return field;
}

// The range is set before the value because a new QSpinBox allows only 0 to 99 and would clamp a
// larger starting value.
QSpinBox* Spin(QWidget* parent, const char* name, int minimum, int maximum, int value) {
    auto* spin = new QSpinBox(parent);
    spin->setObjectName(name);
    spin->setRange(minimum, maximum);
    spin->setValue(value);
    return spin;
}

// The colon comes from the pattern, so the caption text passed in is written without it.
QLabel* Caption(QWidget* parent, const char* source) {
    auto* label = new QLabel(parent);
    SetCaption(label, source, QStringLiteral("%1:"));
    return label;
}

}  // namespace

// BankStrip

BankStrip::BankStrip(QWidget* parent) : QWidget(parent) {
    setObjectName("MapBanks");
    // Without tracking, Qt sends move events only while a button is held, and Hovered would stay
    // silent on plain movement.
    setMouseTracking(true);
}

// An empty list is a valid way to blank the strip: nothing is painted and IndexAt answers -1
// everywhere.
void BankStrip::SetColours(std::vector<TColor> colours) {
    colours_ = std::move(colours);
    updateGeometry();
    update();
}

// Sixteen swatches of 12 pixels and one spare pixel, 193 each way, whatever number of colours is
// set.
QSize BankStrip::sizeHint() const { return {16 * kSwatch + 1, 16 * kSwatch + 1}; }

// Negative points are turned away first, since integer division would round -5 / 12 to column 0.
// The point (30, 15) gives column 2, row 1 and index 18; a cell past the last colour gives -1, so
// a result of 0 or more can index colours_.
int BankStrip::IndexAt(QPoint point) const {
    if (point.x() < 0 || point.y() < 0) return -1;
    const int column = point.x() / kSwatch, row = point.y() / kSwatch;
    if (column >= 16 || row >= 16) return -1;
    const int index = row * 16 + column;
    return index < static_cast<int>(colours_.size()) ? index : -1;
}

void BankStrip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(QColor(80, 80, 80));
    for (int i = 0; i < static_cast<int>(colours_.size()) && i < 256; ++i) {
        const QRect swatch((i % 16) * kSwatch, (i / 16) * kSwatch, kSwatch, kSwatch);
        painter.fillRect(swatch, QColor(ToRgb(colours_[static_cast<std::size_t>(i)])));
        // An outline drawn on the full rectangle would spill one pixel to the right and below, so
        // it is pulled in to stay inside its own 12 by 12 cell.
        painter.drawRect(swatch.adjusted(0, 0, -1, -1));
    }
}

void BankStrip::mouseMoveEvent(QMouseEvent* event) { emit Hovered(IndexAt(event->position().toPoint())); }

void BankStrip::leaveEvent(QEvent*) { emit Hovered(-1); }

// MapWindow

MapWindow::MapWindow(Workspace& workspace, DialogProvider& dialogs, std::function<Settings()> settings, Runner run,
                     QWidget* parent)
    : QWidget(parent, Qt::Window),
      workspace_(workspace),
      dialogs_(dialogs),
      settings_(std::move(settings)),
      run_(std::move(run)) {
    setObjectName("FTileMap");
    SetCaption(this, QT_TRANSLATE_NOOP("Korvane", "Карта тайлов"));
    // A default MapSettings supplies the starting width and height, so the form and the command
    // defaults agree.
    const MapSettings d;

    TilesOffset = HexField(this, "MapTilesOffset");
    MapOffset = HexField(this, "MapMapOffset");
    MapWidth = Spin(this, "MapWidth", 1, static_cast<int>(kMaxMapSide), static_cast<int>(d.format.width));
    MapHeight = Spin(this, "MapHeight", 1, static_cast<int>(kMaxMapSide), static_cast<int>(d.format.height));
    Bpp = new QComboBox(this);
    Bpp->setObjectName("MapBpp");
    // The item data carries the depth that ReadMapSettings reads, while the affine handler below
    // picks 8 by its position, index 1.
    Bpp->addItem(QStringLiteral("4"), 4);
    Bpp->addItem(QStringLiteral("8"), 8);
    Affine = new QCheckBox(this);
    Affine->setObjectName("MapAffine");
    SetCaption(Affine, QT_TRANSLATE_NOOP("Korvane", "Вращаемый фон"));
    TileBase = Spin(this, "MapTileBase", 0, static_cast<int>(kMaxTextTile), 0);
    const auto codecBox = [this](const char* name) {
        auto* box = new QComboBox(this);
        box->setObjectName(name);
        // Before "::" the name MapCodec finds the enum, although the combo box member of the same
        // name hides it elsewhere in this class. The codec is stored as item data, so translating
        // the texts does not affect what is read back.
        box->addItem(QStringLiteral("LZ77"), static_cast<int>(MapCodec::Lz10));
        box->addItem(QString());
        box->setItemData(1, static_cast<int>(MapCodec::Raw));
        SetItemTexts(box, {"LZ77", QT_TRANSLATE_NOOP("Korvane", "без сжатия")});
        return box;
    };
    TilesCodec = codecBox("MapTilesCodec");
    MapCodec = codecBox("MapMapCodec");
    PaletteSource = new QComboBox(this);
    PaletteSource->setObjectName("MapPaletteSource");
    // The order of the entries carries meaning: ReadMapSettings switches on the index, and any
    // index but 0 enables the offset field.
    SetItemTexts(PaletteSource, {QT_TRANSLATE_NOOP("Korvane", "открытая"), QT_TRANSLATE_NOOP("Korvane", "из ROM"),
                                 QT_TRANSLATE_NOOP("Korvane", "из ROM, LZ77")});
    PaletteOffset = HexField(this, "MapPaletteOffset");
    // Set by hand because the handler that follows PaletteSource runs only on a change, and the
    // box starts at the open palette.
    PaletteOffset->setEnabled(false);

    auto* fields = new QGridLayout;
    // A form column takes two grid columns, the caption and then the field: column 1 lands in grid
    // columns 2 and 3. A second widget shares the field's cell through a nested row.
    const auto place = [&](int row, int column, const char* caption, QWidget* field, QWidget* second = nullptr) {
        fields->addWidget(Caption(this, caption), row, column * 2);
        if (second == nullptr) {
            fields->addWidget(field, row, column * 2 + 1);
            return;
        }
        auto* pair = new QHBoxLayout;
        pair->addWidget(field);
        pair->addWidget(second);
        fields->addLayout(pair, row, column * 2 + 1);
    };
    place(0, 0, QT_TRANSLATE_NOOP("Korvane", "Адрес тайлов"), TilesOffset, TilesCodec);
    place(1, 0, QT_TRANSLATE_NOOP("Korvane", "Адрес карты"), MapOffset, MapCodec);
    place(2, 0, QT_TRANSLATE_NOOP("Korvane", "Палитра"), PaletteSource, PaletteOffset);
    place(0, 1, QT_TRANSLATE_NOOP("Korvane", "Размер в клетках"), MapWidth, MapHeight);
    place(1, 1, caption::kBpp, Bpp, Affine);
    place(2, 1, QT_TRANSLATE_NOOP("Korvane", "Номер первого тайла"), TileBase);

    auto* tools = new QHBoxLayout;
    tools->addWidget(Caption(this, QT_TRANSLATE_NOOP("Korvane", "Масштаб")));
    Zoom = new QComboBox(this);
    Zoom->setObjectName("MapZoom");
    for (int zoom : kZooms) Zoom->addItem(QString::fromUtf8("%1×").arg(zoom), zoom);
    tools->addWidget(Zoom);
    Grid = new QCheckBox(this);
    Grid->setObjectName("MapGrid");
    SetCaption(Grid, QT_TRANSLATE_NOOP("Korvane", "Сетка клеток"));
    tools->addWidget(Grid);
    tools->addStretch();
    ExportButton = new QPushButton(this);
    ExportButton->setObjectName("MapExport");
    SetCaption(ExportButton, QT_TRANSLATE_NOOP("Korvane", "Экспорт картинки…"));
    ImportButton = new QPushButton(this);
    ImportButton->setObjectName("MapImport");
    SetCaption(ImportButton, QT_TRANSLATE_NOOP("Korvane", "Импорт картинки…"));
    tools->addWidget(ExportButton);
    tools->addWidget(ImportButton);

    // Created without a parent because setWidget below hands its ownership to the scroll area.
    view_ = new PictureView;
    view_->setObjectName("MapPicture");
    scroll_ = new QScrollArea(this);
    scroll_->setWidget(view_);
    scroll_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    scroll_->setBackgroundRole(QPalette::Dark);
    banks_ = new BankStrip(this);
    auto* middle = new QHBoxLayout;
    middle->addWidget(scroll_, 1);
    middle->addWidget(banks_, 0, Qt::AlignTop);

    faultLine_ = new QLabel(this);
    faultLine_->setObjectName("MapFault");
    faultLine_->setWordWrap(true);
    faultLine_->setStyleSheet("color: #b00020;");
    hoverLine_ = new QLabel(this);
    hoverLine_->setObjectName("MapHover");
    hoverLine_->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addLayout(tools);
    layout->addLayout(middle, 1);
    layout->addWidget(faultLine_);
    layout->addWidget(hoverLine_);

    // The box is set before its signal is connected, so the view has to be given the same zoom
    // directly in the next step.
    Zoom->setCurrentIndex(1);
    view_->SetZoom(kZooms[1]);
    connect(Zoom, &QComboBox::currentIndexChanged, this, [this](int i) { view_->SetZoom(kZooms[i]); });
    // A wheel step moves the box rather than the view, so both stay in agreement through the box's
    // own signal. At either end of the table the clamp leaves the index alone, and no signal
    // follows.
    connect(view_, &PictureView::ZoomStep, this, [this](int step) {
        Zoom->setCurrentIndex(std::clamp(Zoom->currentIndex() + step, 0, static_cast<int>(std::size(kZooms)) - 1));
    });
    connect(Grid, &QCheckBox::toggled, this, [this](bool on) { view_->SetGrids(on, false); });
    connect(view_, &PictureView::Hovered, this, &MapWindow::DescribePixel);
    connect(banks_, &BankStrip::Hovered, this, &MapWindow::DescribeSwatch);
    connect(ExportButton, &QPushButton::clicked, this, &MapWindow::ExportClick);
    connect(ImportButton, &QPushButton::clicked, this, &MapWindow::ImportClick);
    // Connected ahead of the Redraw connection on the same signal, and Qt calls slots in
    // connection order, so the depth is already 8 when that redraw reads the fields. Unticking
    // enables the box again but leaves it at 8.
    connect(Affine, &QCheckBox::toggled, this, [this](bool on) {
        // A rotating map's tiles are 8 bpp.
        if (on) Bpp->setCurrentIndex(1);
        Bpp->setEnabled(!on);
    });
    connect(PaletteSource, &QComboBox::currentIndexChanged, this,
            [this](int i) { PaletteOffset->setEnabled(i != 0); });
    // The redraw connections come after the starting values, so building the form draws nothing.
    // The first picture needs a field change or a call to Redraw from outside.
    for (QLineEdit* field : {TilesOffset, MapOffset, PaletteOffset})
        connect(field, &QLineEdit::textChanged, this, &MapWindow::Redraw);
    for (QSpinBox* spin : {MapWidth, MapHeight, TileBase})
        connect(spin, &QSpinBox::valueChanged, this, &MapWindow::Redraw);
    for (QComboBox* box : {Bpp, TilesCodec, MapCodec, PaletteSource})
        connect(box, &QComboBox::currentIndexChanged, this, &MapWindow::Redraw);
    connect(Affine, &QCheckBox::toggled, this, &MapWindow::Redraw);
    resize(760, 600);
}

// Offsets are passed on as trimmed text, unparsed, so a bad number is not noticed here. The result
// is a snapshot: later edits of the fields do not reach a command already given it.
MapSettings MapWindow::ReadMapSettings() const {
    MapSettings s;
    s.tilesOffset = TilesOffset->text().trimmed().toStdString();
    s.mapOffset = MapOffset->text().trimmed().toStdString();
    s.format.width = static_cast<std::uint32_t>(MapWidth->value());
    s.format.height = static_cast<std::uint32_t>(MapHeight->value());
    s.format.affine = Affine->isChecked();
    // The affine flag overrides the box, so a rotating map is read as 8 bpp even if the box were
    // to say otherwise.
    s.format.bpp = s.format.affine ? 8 : static_cast<std::uint32_t>(Bpp->currentData().toInt());
    s.format.tileBase = static_cast<std::uint32_t>(TileBase->value());
    // The enum needs its namespace here, because inside the class the plain name means the combo
    // box.
    s.tilesCodec = static_cast<korvane::MapCodec>(TilesCodec->currentData().toInt());
    s.mapCodec = static_cast<korvane::MapCodec>(MapCodec->currentData().toInt());
    // The palette travels as one string with its source as a prefix: "1A0" in the offset field
    // becomes "rom:1A0" or "rom-lz:1A0". Index 0 passes the name of the open palette file instead.
    switch (PaletteSource->currentIndex()) {
        case 1: s.palette = "rom:" + PaletteOffset->text().trimmed().toStdString(); break;
        case 2: s.palette = "rom-lz:" + PaletteOffset->text().trimmed().toStdString(); break;
        default: s.palette = workspace_.PaletteFileName.string(); break;
    }
    // Asked for on each read, so a change of matching or packing in the main window counts from
    // the next redraw or command.
    const Settings main = settings_();
    s.match = main.Match;
    s.pack.options.vram = main.VramSafe;
    s.pack.optimal = main.Optimal;
    return s;
}

QString MapWindow::FaultText() const { return faultLine_->text(); }
QString MapWindow::HoverText() const { return hoverLine_->text(); }

// A standard exception from reading or drawing the map ends as text in the fault line and an empty
// picture, so half-typed fields do not raise a message box. Success replaces that text with the
// warnings, or with nothing.
void MapWindow::Redraw() {
    const MapSettings s = ReadMapSettings();
    QuietUi quiet;
    hoverLine_->clear();
    try {
        if (workspace_.RomSize == 0) throw Error("No file is open");
        // The call also fills shownMap_ with the map bytes, which DescribePixel later looks
        // entries up in.
        IndexedPicture picture = DrawMapPicture(workspace_, s, quiet, nullptr, &shownMap_);
        // Stored only after the drawing has succeeded, so the map bytes are read in the format
        // they were drawn with, not the one now in the fields.
        shownFormat_ = s.format;
        shownColours_ = picture.colours;
        QImage image(static_cast<int>(picture.width), static_cast<int>(picture.height), QImage::Format_RGB32);
        // Indices are bytes, so 256 slots cover every value without a check in the loop; a palette
        // with fewer colours is filled up with white.
        QRgb colours[256];
        for (std::size_t i = 0; i < 256; ++i) colours[i] = ToRgb(i < picture.colours.size() ? picture.colours[i] : kWhite);
        const std::uint8_t* index = picture.indices.data();
        for (std::uint32_t y = 0; y < picture.height; ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(static_cast<int>(y)));
            for (std::uint32_t x = 0; x < picture.width; ++x) line[x] = colours[*index++];
        }
        image_ = image;
        QString notes;
        for (const std::string& warning : quiet.warnings)
            notes += (notes.isEmpty() ? QString() : QStringLiteral("; ")) + QString::fromStdString(warning);
        faultLine_->setText(notes);
    } catch (const std::exception& e) {
        // The null image and empty map make DescribePixel clear its line. The old shownColours_
        // remain, but the strip is given an empty list below, so it offers no index into them.
        image_ = QImage();
        shownMap_.clear();
        faultLine_->setText(QString::fromStdString(e.what()));
    }
    // The grid step is one map cell; the block fields stay at their defaults because the block
    // grid is kept off in this window.
    TPictureGeometry cells;
    cells.TileW = cells.TileH = kCellSize;
    view_->SetImage(image_, cells);
    banks_->SetColours(image_.isNull() ? std::vector<TColor>{} : shownColours_);
}

void MapWindow::ExportClick() {
    const MapSettings s = ReadMapSettings();
    const auto path = dialogs_.AskFileName(this, FileDialog::SaveBMP);
    if (!path) return;
    // The lambda holds locals by reference, so the runner has to finish the command before it
    // returns. The same goes for the import.
    run_([&](UserInterface& ui) {
        const MapResult result = ExportMapCommand(workspace_, s, ui, *path);
        hoverLine_->setText(QString::fromStdString(MapResultLine(result, s.format)));
    });
}

void MapWindow::ImportClick() {
    const MapSettings s = ReadMapSettings();
    const auto path = dialogs_.AskFileName(this, FileDialog::OpenBMP);
    if (!path) return;
    // Stays empty when the command fails or writes nothing, and then the hover line is left clear
    // after the redraw.
    QString line;
    run_([&](UserInterface& ui) {
        const MapResult result = ImportMapCommand(workspace_, s, ui, *path);
        if (result.written) line = QString::fromStdString(MapResultLine(result, s.format));
    });
    // Redraw wipes the hover line, so the result text can be set only after it.
    Redraw();
    if (!line.isEmpty()) hoverLine_->setText(line);
}

// Takes image pixels, not screen ones; the view sends -1, -1 when the mouse is off the picture,
// which clears the line.
void MapWindow::DescribePixel(int x, int y) {
    if (x < 0 || y < 0 || image_.isNull() || x >= image_.width() || y >= image_.height() || shownMap_.empty()) {
        hoverLine_->clear();
        return;
    }
    const std::uint32_t column = static_cast<std::uint32_t>(x) / kCellSize, row = static_cast<std::uint32_t>(y) / kCellSize;
    // Entries are counted along rows: in a map 32 cells wide, column 3 of row 2 is entry 2 * 32 +
    // 3 = 67. The row is widened to 64 bits before the multiplication.
    const MapEntry e = ReadEntry(shownMap_, std::uint64_t{row} * shownFormat_.width + column, shownFormat_);
    QString flips;
    if (e.hflip) flips += Korvane::tr(" · отражён по горизонтали");
    if (e.vflip) flips += Korvane::tr(" · отражён по вертикали");
    QString text = Korvane::tr("клетка (%1, %2) · тайл %3").arg(column).arg(row).arg(e.tile) + flips;
    // The bank matters only at 4 bpp, where a pixel names one of 16 colours; an 8 bpp pixel
    // indexes all 256 directly.
    if (shownFormat_.bpp == 4) text += Korvane::tr(" · банк %1").arg(e.bank);
    hoverLine_->setText(text);
}

// Splits the index by sixteens: 37 is bank 2, colour 5.
void MapWindow::DescribeSwatch(int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= shownColours_.size()) {
        hoverLine_->clear();
        return;
    }
    hoverLine_->setText(Korvane::tr("банк %1, цвет %2 (индекс %3): %4")
                            .arg(index / 16)
                            .arg(index % 16)
                            .arg(index)
                            .arg(ColourText(shownColours_[static_cast<std::size_t>(index)])));
}

void MapWindow::changeEvent(QEvent* event) {
    // The text was put together in the old language, so it is dropped; the next mouse move writes
    // it anew.
    if (event->type() == QEvent::LanguageChange) hoverLine_->clear();
    QWidget::changeEvent(event);
}

}  // namespace korvane::ui
