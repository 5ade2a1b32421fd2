// The preview window "Просмотр": the picture at the offset, drawn as the
// export would draw it, redrawn whenever the fields, the file or the palette
// change. Small pictures are drawn at once; large ones away from the UI
// thread, and a drawing that the settings have overtaken is stopped and
// dropped.
#pragma once

#include <QImage>
#include <QWidget>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "app/settings.h"
#include "app/workspace.h"
#include "relocate/relocate.h"
#include "tiles/layout.h"
#include "tiles/preview.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QScrollArea;

namespace korvane::ui {

// The picture, enlarged by a whole factor without smoothing, with optional
// tile and block borders; tells which pixel the mouse is over.
class PictureView : public QWidget {
    Q_OBJECT
public:
    explicit PictureView(QWidget* parent = nullptr);
    void SetImage(const QImage& image, const TPictureGeometry& geometry);
    void SetZoom(int zoom);
    int Zoom() const { return zoom_; }
    void SetGrids(bool tiles, bool blocks);
    const QImage& Image() const { return image_; }

signals:
    void Hovered(int x, int y);  // -1, -1 when the mouse left the picture
    void ZoomStep(int step);     // Ctrl and the wheel

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent*) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    QImage image_;
    TPictureGeometry geometry_;
    int zoom_ = 2;
    bool tileGrid_ = false;
    bool blockGrid_ = false;
};

// The palette's colours as a strip of swatches.
class PaletteStrip : public QWidget {
    Q_OBJECT
public:
    explicit PaletteStrip(QWidget* parent = nullptr);
    void SetPalette(const TRomPalette& palette);
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

signals:
    void Hovered(int index);  // -1 off the swatches

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent*) override;

private:
    int IndexAt(QPoint point) const;
    // As many swatches to a row as the width holds, at most 32.
    int PerRow() const;
    TRomPalette palette_;
};

class PreviewWindow : public QWidget {
    Q_OBJECT
public:
    // settings reads the main window's fields; workspace is the open file and
    // the palette, paletteOpened whether a palette file has been read.
    PreviewWindow(std::function<Settings()> settings, const Workspace& workspace,
                  std::function<bool()> paletteOpened, QWidget* parent = nullptr);
    ~PreviewWindow() override;

    // Draws again from the fields as they are now.
    void Redraw();
    // The file may have changed on disk or in memory: the next large drawing
    // takes a fresh copy of it.
    void FileChanged();

    // The picture shown, as the export would write it.
    const QImage& Image() const;
    QString FaultText() const;
    // What the stream at the offset declares and took, and whether its type
    // byte is one a BIOS codec uses.
    QString InfoText() const;
    QString HoverText() const;
    bool Drawing() const { return pending_ != nullptr; }
    PictureView* View() const { return view_; }
    PaletteStrip* Strip() const { return strip_; }

    // Pictures of at most this many pixels are drawn on the UI thread.
    static constexpr std::uint64_t kDrawAtOnce = 1u << 18;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct Job;
    void Show(const PreviewDrawing& drawing, const TPictureGeometry& geometry, const TRomPalette& palette);
    void ShowFault(const std::string& text);
    void ShowTexts();
    void SetZoom(int zoom);
    void DescribePixel(int x, int y);
    void DescribeSwatch(int index);

    std::function<Settings()> settings_;
    const Workspace& workspace_;
    std::function<bool()> paletteOpened_;

    PictureView* view_;
    PaletteStrip* strip_;
    QScrollArea* scroll_;
    QComboBox* zoomBox_;
    QCheckBox* tileGrid_;
    QCheckBox* blockGrid_;
    QLabel* faultLine_;
    QLabel* infoLine_;
    QLabel* hoverLine_;

    PreviewDrawing shown_;
    TRomPalette shownPalette_;
    TPictureGeometry shownGeometry_;
    std::string fault_;          // as the core words it
    std::int64_t shownOffset_ = -1;
    std::shared_ptr<const std::vector<std::uint8_t>> romCopy_;
    std::unique_ptr<RomSpace> space_;  // for the pointer count of the info line
    std::shared_ptr<std::atomic<bool>> pending_;  // the cancel flag of the drawing under way
    std::uint64_t generation_ = 0;
};

}  // namespace korvane::ui
