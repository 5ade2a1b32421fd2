/*
 * Shows what an export would produce from the current settings, with zoom, grids, the palette and
 * facts about the data at the offset. Redraw checks the settings by the export's rules, then draws
 * a small picture at once and a large one on a pool thread from a copy of the file. Either way
 * Show receives the drawing on the GUI thread and keeps it with its palette and geometry for the
 * hover texts. A cancel flag stops outdated work early, and a generation number keeps its result
 * off the screen. The two widgets only paint and report the mouse; the window gives the answers.
 */
#include "ui/preview_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QThreadPool>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <exception>

#include "app/job.h"
#include "text/hex_text.h"
#include "tiles/tile_export.h"
#include "ui/core_messages.h"
#include "ui/language.h"

namespace korvane::ui {

namespace {

// In ascending order, and index for index the same as the zoom box, so a step of one in the box is
// the next larger or smaller zoom.
constexpr int kZooms[] = {1, 2, 3, 4, 5, 6, 8, 10, 12, 16};

QRgb ToRgb(TColor colour) { return qRgb(RedOf(colour), GreenOf(colour), BlueOf(colour)); }

QString ColourText(TColor colour) {
    return QStringLiteral("$%1").arg(static_cast<std::uint32_t>(colour) & 0xFFFFFF, 6, 16, QLatin1Char('0')).toUpper();
}

// Indices run from -1 to 255 and are shifted up by one, so -1, a pixel not drawn, lands in slot 0
// as white and index 255 in slot 256. The loop does not check the range, so a drawing must keep to
// it.
QImage ToImage(const PreviewDrawing& drawing, const TRomPalette& palette) {
    QImage image(static_cast<int>(drawing.width), static_cast<int>(drawing.height), QImage::Format_RGB32);
    // One colour per index, looked up once.
    QRgb colours[257];
    colours[0] = ToRgb(kWhite);
    for (int i = 0; i < 256; ++i) colours[i + 1] = ToRgb(PreviewColor(i, palette));
    const std::int32_t* index = drawing.index.data();
    for (std::uint32_t y = 0; y < drawing.height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(static_cast<int>(y)));
        for (std::uint32_t x = 0; x < drawing.width; ++x) line[x] = colours[*index++ + 1];
    }
    return image;
}

}  // namespace

// PictureView

PictureView::PictureView(QWidget* parent) : QWidget(parent) {
    setObjectName("PreviewPicture");
    setMouseTracking(true);
}

// The widget is fixed at the scaled size, which is what gives the scroll area its extent: 128 by
// 64 at zoom 2 becomes 256 by 128. A null image shrinks it to nothing.
void PictureView::SetImage(const QImage& image, const TPictureGeometry& geometry) {
    image_ = image;
    geometry_ = geometry;
    setFixedSize(image_.size() * zoom_);
    update();
}

void PictureView::SetZoom(int zoom) {
    zoom_ = zoom;
    setFixedSize(image_.size() * zoom_);
    update();
}

// Replaces both flags, so a caller that changes one must pass the other as it stands.
void PictureView::SetGrids(bool tiles, bool blocks) {
    tileGrid_ = tiles;
    blockGrid_ = blocks;
    update();
}

void PictureView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Each pixel a sharp square of zoom x zoom.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(QRect(QPoint(0, 0), image_.size() * zoom_), image_);
    // Draws inner borders only: with a width of 32 and a step of 8 the lines are at 8, 16 and 24.
    // A zero step, possible with an empty geometry, would never end the loop, and the 64-bit
    // counter cannot wrap near the top of the 32-bit range.
    auto lines = [&](std::uint32_t stepX, std::uint32_t stepY) {
        if (stepX == 0 || stepY == 0) return;
        for (std::uint64_t x = stepX; x < static_cast<std::uint64_t>(image_.width()); x += stepX)
            painter.drawLine(static_cast<int>(x) * zoom_, 0, static_cast<int>(x) * zoom_, height());
        for (std::uint64_t y = stepY; y < static_cast<std::uint64_t>(image_.height()); y += stepY)
            painter.drawLine(0, static_cast<int>(y) * zoom_, width(), static_cast<int>(y) * zoom_);
    };
    // A dark line under a light dashed one: seen on any colours.
    auto grid = [&](std::uint32_t stepX, std::uint32_t stepY, const QColor& light) {
        painter.setPen(QPen(QColor(0, 0, 0, 200), 1));
        lines(stepX, stepY);
        painter.setPen(QPen(light, 1, Qt::DashLine));
        lines(stepX, stepY);
    };
    if (tileGrid_) grid(geometry_.TileW, geometry_.TileH, QColor(255, 255, 255));
    // A block is ColNum tiles wide and RowNum high, so 8-pixel tiles with 4 columns give a line
    // every 32 pixels. Drawn second, it covers the tile lines it coincides with.
    if (blockGrid_) grid(geometry_.TileW * geometry_.ColNum, geometry_.TileH * geometry_.RowNum, QColor(0, 220, 255));
}

void PictureView::mouseMoveEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint() / zoom_;
    if (at.x() < image_.width() && at.y() < image_.height())
        emit Hovered(at.x(), at.y());
    else
        emit Hovered(-1, -1);
}

void PictureView::leaveEvent(QEvent*) { emit Hovered(-1, -1); }

void PictureView::wheelEvent(QWheelEvent* event) {
    // Only the direction of the wheel counts, one zoom step per event. Accepting the event keeps
    // the scroll area from scrolling as well; without Ctrl the base class lets it through for
    // ordinary scrolling.
    if (event->modifiers() & Qt::ControlModifier) {
        const int delta = event->angleDelta().y();
        if (delta != 0) emit ZoomStep(delta > 0 ? 1 : -1);
        event->accept();
        return;
    }
    QWidget::wheelEvent(event);
}

// PaletteStrip

namespace {
constexpr int kSwatch = 14;
constexpr int kSwatchesPerRow = 32;
}  // namespace

PaletteStrip::PaletteStrip(QWidget* parent) : QWidget(parent) {
    setObjectName("PreviewPalette");
    setMouseTracking(true);
    // A narrow window wraps the swatches rather than cutting them off.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Makes the layout ask heightForWidth, without which a narrowed strip would not get the height
    // for its extra rows.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// One pixel is set aside for the border: a width of 200 gives 199 / 14 = 14 swatches. The lower
// bound of 1 keeps the divisions by this number valid in a very narrow window.
int PaletteStrip::PerRow() const { return std::clamp((width() - 1) / kSwatch, 1, kSwatchesPerRow); }

int PaletteStrip::heightForWidth(int w) const {
    // Repeats the sum of PerRow for the width being asked about, since the layout asks before the
    // widget has that width. At 200 pixels 256 colours take 19 rows, so the height is 19 * 14 + 1
    // = 267.
    const int perRow = std::clamp((w - 1) / kSwatch, 1, kSwatchesPerRow);
    const int count = static_cast<int>(palette_.Colors.size());
    return std::max(1, (count + perRow - 1) / perRow) * kSwatch + 1;
}

void PaletteStrip::SetPalette(const TRomPalette& palette) {
    palette_ = palette;
    updateGeometry();
    update();
}

// The wish is for full rows of 32: 256 colours make 8 rows, 449 by 113 pixels. An empty palette
// still asks for one row.
QSize PaletteStrip::sizeHint() const {
    const int count = static_cast<int>(palette_.Colors.size());
    const int rows = std::max(1, (count + kSwatchesPerRow - 1) / kSwatchesPerRow);
    return {kSwatchesPerRow * kSwatch + 1, rows * kSwatch + 1};
}

// Uses the same PerRow as the painting, so the answer matches what is on screen at any width. With
// 14 in a row, the point (30, 20) is column 2 of row 1, index 16.
int PaletteStrip::IndexAt(QPoint point) const {
    if (point.x() < 0 || point.y() < 0) return -1;
    const int column = point.x() / kSwatch, row = point.y() / kSwatch;
    if (column >= PerRow()) return -1;
    const int index = row * PerRow() + column;
    return index < static_cast<int>(palette_.Colors.size()) ? index : -1;
}

void PaletteStrip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(QColor(80, 80, 80));
    for (int i = 0; i < static_cast<int>(palette_.Colors.size()); ++i) {
        const QRect swatch((i % PerRow()) * kSwatch, (i / PerRow()) * kSwatch, kSwatch, kSwatch);
        painter.fillRect(swatch, QColor(ToRgb(palette_.Colors[static_cast<std::size_t>(i)])));
        painter.drawRect(swatch.adjusted(0, 0, -1, -1));
    }
}

void PaletteStrip::mouseMoveEvent(QMouseEvent* event) { emit Hovered(IndexAt(event->position().toPoint())); }

void PaletteStrip::leaveEvent(QEvent*) { emit Hovered(-1); }

// PreviewWindow

struct PreviewWindow::Job {
    // The worker's own hold on the file bytes: they stay alive while it draws, even if the window
    // drops its copy or is destroyed.
    std::shared_ptr<const std::vector<std::uint8_t>> rom;
    std::int64_t offset;
    TPictureGeometry geometry;
    TRomPalette palette;
    // Shared with the window's pending_, so the GUI thread can raise it while the worker reads it.
    std::shared_ptr<std::atomic<bool>> cancel;
    // The value of generation_ at the start of the job; a mismatch on delivery means a later
    // Redraw has taken over.
    std::uint64_t generation;
    PixelSource source;
};

PreviewWindow::PreviewWindow(std::function<Settings()> settings, const Workspace& workspace,
                             std::function<bool()> paletteOpened, QWidget* parent)
    : QWidget(parent, Qt::Window),
      settings_(std::move(settings)),
      workspace_(workspace),
      paletteOpened_(std::move(paletteOpened)) {
    setObjectName("FPreview");
    SetCaption(this, QT_TRANSLATE_NOOP("Korvane", "Просмотр"));

    auto* layout = new QVBoxLayout(this);
    auto* tools = new QHBoxLayout;
    auto* zoomLabel = new QLabel(this);
    SetCaption(zoomLabel, QT_TRANSLATE_NOOP("Korvane", "Масштаб:"));
    tools->addWidget(zoomLabel);
    zoomBox_ = new QComboBox(this);
    zoomBox_->setObjectName("PreviewZoom");
    for (int zoom : kZooms) zoomBox_->addItem(QString::fromUtf8("%1×").arg(zoom), zoom);
    tools->addWidget(zoomBox_);
    tileGrid_ = new QCheckBox(this);
    SetCaption(tileGrid_, QT_TRANSLATE_NOOP("Korvane", "Сетка тайлов"));
    tileGrid_->setObjectName("PreviewTileGrid");
    blockGrid_ = new QCheckBox(this);
    SetCaption(blockGrid_, QT_TRANSLATE_NOOP("Korvane", "Сетка блоков"));
    blockGrid_->setObjectName("PreviewBlockGrid");
    tools->addWidget(tileGrid_);
    tools->addWidget(blockGrid_);
    tools->addStretch();
    layout->addLayout(tools);

    // The scroll area becomes the owner in setWidget, so no parent is given.
    view_ = new PictureView;
    scroll_ = new QScrollArea(this);
    scroll_->setWidget(view_);
    scroll_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    scroll_->setBackgroundRole(QPalette::Dark);
    layout->addWidget(scroll_, 1);

    strip_ = new PaletteStrip(this);
    layout->addWidget(strip_);
    faultLine_ = new QLabel(this);
    faultLine_->setObjectName("PreviewFault");
    faultLine_->setWordWrap(true);
    faultLine_->setStyleSheet("color: #b00020;");
    layout->addWidget(faultLine_);
    infoLine_ = new QLabel(this);
    infoLine_->setObjectName("PreviewInfo");
    infoLine_->setWordWrap(true);
    infoLine_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(infoLine_);
    hoverLine_ = new QLabel(this);
    hoverLine_->setObjectName("PreviewHover");
    hoverLine_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(hoverLine_);

    // No handler is connected yet, so the view gets its starting zoom separately at the end of the
    // constructor.
    zoomBox_->setCurrentIndex(1);
    connect(zoomBox_, &QComboBox::currentIndexChanged, this, [this](int i) { view_->SetZoom(kZooms[i]); });
    connect(view_, &PictureView::ZoomStep, this, [this](int step) {
        zoomBox_->setCurrentIndex(std::clamp(zoomBox_->currentIndex() + step, 0, static_cast<int>(std::size(kZooms)) - 1));
    });
    // One handler serves both boxes because SetGrids takes the two states together.
    auto grids = [this] { view_->SetGrids(tileGrid_->isChecked(), blockGrid_->isChecked()); };
    connect(tileGrid_, &QCheckBox::toggled, this, grids);
    connect(blockGrid_, &QCheckBox::toggled, this, grids);
    connect(view_, &PictureView::Hovered, this, &PreviewWindow::DescribePixel);
    connect(strip_, &PaletteStrip::Hovered, this, &PreviewWindow::DescribeSwatch);
    view_->SetZoom(kZooms[1]);
    resize(560, 520);
}

PreviewWindow::~PreviewWindow() {
    // Only asks the worker to stop and does not wait for it; the job owns its data, and the
    // delivery checks that the window still exists.
    if (pending_) pending_->store(true);
}

// Has to be called when the bytes of the file change. Otherwise a large drawing would use the old
// copy, and an edit in place would go unnoticed by ShowTexts, which compares just the address and
// size of the image.
void PreviewWindow::FileChanged() {
    romCopy_.reset();
    space_.reset();
}

const QImage& PreviewWindow::Image() const { return view_->Image(); }
QString PreviewWindow::FaultText() const { return faultLine_->text(); }
QString PreviewWindow::InfoText() const { return infoLine_->text(); }
QString PreviewWindow::HoverText() const { return hoverLine_->text(); }

void PreviewWindow::Redraw() {
    // A drawing under way is for settings that no longer hold.
    if (pending_) pending_->store(true);
    pending_.reset();
    // Raised before the checks, so even a Redraw that ends in a fault turns away an older drawing
    // already queued for delivery.
    const std::uint64_t generation = ++generation_;

    const Settings settings = settings_();
    TRomPalette palette;
    korvane::Job target;
    // Marks that there is no valid offset; if the checks below throw, ShowTexts sees -1 and leaves
    // the info line empty.
    shownOffset_ = -1;
    PixelSource source;
    try {
        // The export's own rules on the fields, and its codec.
        target = CheckJob(JobKind::Export, settings, workspace_);
        // With no palette opened, the drawing uses a grey ramp made for the depth of the job.
        palette = paletteOpened_() ? PaletteOfJob(target, workspace_.RomPalette) : GreyRamp(target.geometry.Bpp);
        source = PixelSourceOf(ResolveCodec(target.codec, workspace_.RomImage(), static_cast<std::size_t>(target.offset)));
    } catch (const std::exception& e) {
        ShowFault(e.what());
        return;
    }
    shownOffset_ = target.offset;
    // The entries a pixel of this depth can name.
    TRomPalette named = palette;
    // At 4 bpp the strip shows at most 16 entries, at 8 bpp at most 256. Taking the smaller number
    // means a short palette is never padded, and the drawing itself still gets the full one.
    named.Colors.resize(std::min<std::size_t>(named.Colors.size(), std::size_t{1} << target.geometry.Bpp));
    strip_->SetPalette(named);

    const std::span<const std::uint8_t> rom = workspace_.RomImage();
    const std::uint64_t pixels = PixelCountWithin(target.geometry, kMaxExportPixels);
    // Up to this size the drawing runs on the GUI thread, with no cancel flag since nothing can
    // interrupt it there.
    if (pixels <= kDrawAtOnce) {
        Show(DrawPreview(rom, target.offset, target.geometry, palette, nullptr, source), target.geometry, palette);
        return;
    }

    // Large: drawn on a worker from a copy of the file, shown only if no
    // newer drawing has been asked for meanwhile.
    if (!romCopy_) romCopy_ = std::make_shared<const std::vector<std::uint8_t>>(rom.begin(), rom.end());
    auto job = std::make_shared<Job>(Job{romCopy_, target.offset, target.geometry, palette,
                                         std::make_shared<std::atomic<bool>>(false), generation, source});
    // While set, it also tells changeEvent that a drawing is under way. The previous picture stays
    // on screen until the new one arrives.
    pending_ = job->cancel;
    fault_.clear();
    infoLine_->clear();
    faultLine_->setText(Korvane::tr("Рисую…"));
    // Becomes null when the window is destroyed. The worker only carries it along; it is looked
    // into on the GUI thread, where the window lives.
    QPointer<PreviewWindow> self(this);
    QThreadPool::globalInstance()->start([self, job] {
        auto drawing = std::make_shared<PreviewDrawing>(
            DrawPreview(*job->rom, job->offset, job->geometry, job->palette, job->cancel.get(), job->source));
        // Spares the queue a result already known to be unwanted. The flag can still go up after
        // this test, so the delivery tests the generation again.
        if (drawing->cancelled || job->cancel->load()) return;
        // Widgets may be touched only on the GUI thread, so the result is queued there. The
        // application object serves as the context because the window may be gone by then.
        QMetaObject::invokeMethod(
            qApp,
            [self, job, drawing] {
                if (!self || self->generation_ != job->generation) return;
                // Cleared before the result is shown, so a later language change rewrites the real
                // texts and not the drawing notice.
                self->pending_.reset();
                self->Show(*drawing, job->geometry, job->palette);
            },
            Qt::QueuedConnection);
    });
}

// The parts are stored before ShowTexts runs, since it reads the packed size from shown_ and the
// message from fault_. A fault in the drawing is shown together with the picture, as far as it
// got.
void PreviewWindow::Show(const PreviewDrawing& drawing, const TPictureGeometry& geometry, const TRomPalette& palette) {
    shown_ = drawing;
    shownPalette_ = palette;
    shownGeometry_ = geometry;
    view_->SetImage(ToImage(drawing, palette), geometry);
    fault_ = drawing.fault;
    ShowTexts();
    hoverLine_->clear();
}

void PreviewWindow::ShowFault(const std::string& text) {
    // An empty drawing has width and height 0, so DescribePixel finds every point outside and
    // clears its line.
    shown_ = PreviewDrawing{};
    view_->SetImage(QImage(), shownGeometry_);
    fault_ = text;
    ShowTexts();
    hoverLine_->clear();
}

namespace {

// The type bytes of the GBA BIOS's decompression calls: LZ77, Huffman of 4
// and 8 bits, run-length and the 8- and 16-bit difference filters.
bool IsBiosType(std::uint8_t type) {
    return type == 0x10 || type == 0x24 || type == 0x28 || type == 0x30 || type == 0x81 || type == 0x82;
}

}  // namespace

// Builds the lines from stored state and the file, with no drawing, so a language change can
// simply call it again.
void PreviewWindow::ShowTexts() {
    faultLine_->setText(WindowText(fault_));
    const std::span<const std::uint8_t> rom = workspace_.RomImage();
    // Four header bytes must lie inside the file: with 100 bytes, offset 96 passes and 97 does
    // not. The sign is tested first because the cast would turn -1 into a huge number.
    if (shownOffset_ < 0 || static_cast<std::uint64_t>(shownOffset_) + 4 > rom.size()) {
        infoLine_->clear();
        return;
    }
    const auto at = static_cast<std::size_t>(shownOffset_);
    const std::uint8_t type = rom[at];
    // The declared size is the three bytes after the type, lowest first: 00 20 00 reads as 0x2000,
    // 8192 bytes.
    const std::uint32_t declared = rom[at + 1] | rom[at + 2] << 8 | rom[at + 3] << 16;
    QString text = Korvane::tr("Тип %1 · заявлено %2 байт · сжато %3 байт")
                       .arg(QString::fromStdString(HexNumber(type)),
                            QString::fromStdString(HexNumber(declared)),
                            QString::fromStdString(HexNumber(std::uint64_t{shown_.packedCount} + 4)));
    // The file's streams and pointers are found once per reading of it.
    if (!space_ || space_->image().data() != rom.data() || space_->image().size() != rom.size())
        space_ = std::make_unique<RomSpace>(rom);
    // Counts the pointers to the very start of the data, at the offset shown.
    text += QStringLiteral(" · ") +
            Korvane::tr("указателей на поток: %1").arg(space_->PointersTo(static_cast<std::uint32_t>(at)).size());
    // Only a hint added to the info line: the picture stays, and fault_ is not touched.
    if (!IsBiosType(type))
        text += u'\n' + Korvane::tr("Байт типа %1 не начинает ни один поток BIOS (10, 24, 28, 30, 81, 82): "
                                    "здесь, скорее всего, нет потока; картинка нарисована так, как её записал бы экспорт")
                             .arg(QString::fromStdString(HexNumber(type)));
    infoLine_->setText(text);
}

void PreviewWindow::DescribePixel(int x, int y) {
    // The negative test has to come before the casts to unsigned. The limits are those of the
    // drawing, so nothing is looked up outside it.
    if (x < 0 || y < 0 || static_cast<std::uint32_t>(x) >= shown_.width || static_cast<std::uint32_t>(y) >= shown_.height) {
        hoverLine_->clear();
        return;
    }
    const TPictureGeometry& g = shownGeometry_;
    const std::uint32_t blockW = g.TileW * g.ColNum, blockH = g.TileH * g.RowNum;
    const std::uint32_t bx = static_cast<std::uint32_t>(x) / blockW, by = static_cast<std::uint32_t>(y) / blockH;
    const std::uint32_t tx = static_cast<std::uint32_t>(x) % blockW / g.TileW;
    const std::uint32_t ty = static_cast<std::uint32_t>(y) % blockH / g.TileH;
    // Tiles are numbered block by block, and by rows within a block. With 8 by 8 tiles, 2 by 2
    // tiles to a block and 4 blocks across, pixel (20, 10) is in block 1 at tx 0, ty 1, so the
    // tile is 1 * 4 + 1 * 2 + 0 = 6.
    const std::uint32_t tile = (by * g.BlockCols + bx) * g.ColNum * g.RowNum + ty * g.ColNum + tx;
    const std::int32_t index = shown_.IndexAt(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
    QString text = Korvane::tr("x %1, y %2 · тайл %3 (%4, %5) · блок %6 (%7, %8) · ")
                       .arg(x).arg(y).arg(tile).arg(tx).arg(ty).arg(by * g.BlockCols + bx).arg(bx).arg(by);
    // A pixel the drawing never reached has no palette entry, so no colour is looked up for it.
    if (index == kUndrawnIndex)
        text += Korvane::tr("не нарисован");
    else
        text += Korvane::tr("индекс %1 · цвет %2").arg(index).arg(ColourText(PreviewColor(index, shownPalette_)));
    hoverLine_->setText(text);
}

// Only -1 needs turning away, as the strip reports no index beyond its own palette. The number is
// given in both bases: 31 is also 0x1f.
void PreviewWindow::DescribeSwatch(int index) {
    if (index < 0) {
        hoverLine_->clear();
        return;
    }
    hoverLine_->setText(Korvane::tr("Цвет %1 (0x%2): %3")
                            .arg(index)
                            .arg(index, 2, 16, QLatin1Char('0'))
                            .arg(ColourText(PreviewColor(index, shownPalette_))));
}

// Goes through the box, whose signal sets the view. A zoom missing from the table, such as 7,
// changes nothing.
void PreviewWindow::SetZoom(int zoom) {
    for (int i = 0; i < static_cast<int>(std::size(kZooms)); ++i)
        if (kZooms[i] == zoom) zoomBox_->setCurrentIndex(i);
}

void PreviewWindow::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) {
        // During a large drawing the stored texts belong to an earlier state, so the notice alone
        // is said again in the new language.
        if (pending_)
            faultLine_->setText(Korvane::tr("Рисую…"));
        else
            ShowTexts();
        // Said again in the new language as soon as the mouse moves.
        hoverLine_->clear();
    }
    QWidget::changeEvent(event);
}

void PreviewWindow::keyPressEvent(QKeyEvent* event) {
    const int i = zoomBox_->currentIndex();
    // The equals key counts as plus because on many keyboards the two share a key, and plus would
    // need Shift.
    if (event->key() == Qt::Key_Plus || event->key() == Qt::Key_Equal) {
        zoomBox_->setCurrentIndex(std::min(i + 1, static_cast<int>(std::size(kZooms)) - 1));
    } else if (event->key() == Qt::Key_Minus) {
        zoomBox_->setCurrentIndex(std::max(i - 1, 0));
    } else if (event->key() == Qt::Key_0) {
        SetZoom(1);
    } else {
        // Other keys go on to the base class, so they can still reach whoever else handles them.
        QWidget::keyPressEvent(event);
    }
}

}  // namespace korvane::ui
