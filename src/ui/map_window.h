// The window "Карта тайлов": a background drawn from its tile data, its map
// and 256 colours, live as the fields change, with a grid of cells, the
// sixteen palette banks, and the export and import of the map picture.
#pragma once

#include <QImage>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <vector>

#include "app/map_commands.h"
#include "app/settings.h"
#include "app/user_interface.h"
#include "app/workspace.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QSpinBox;

namespace korvane::ui {

class DialogProvider;
class PictureView;

// 256 colours as sixteen rows of sixteen, one row per bank.
class BankStrip : public QWidget {
    Q_OBJECT
public:
    explicit BankStrip(QWidget* parent = nullptr);
    void SetColours(std::vector<TColor> colours);
    QSize sizeHint() const override;
    int IndexAt(QPoint point) const;

signals:
    void Hovered(int index);  // -1 off the swatches

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent*) override;

private:
    std::vector<TColor> colours_;
};

class MapWindow : public QWidget {
    Q_OBJECT
public:
    // Runs a command as the main window runs its own: errors to the error
    // box, warnings to its status bar, the file read again afterwards.
    using Runner = std::function<void(const std::function<void(UserInterface&)>&)>;

    // settings reads the main window's fields: how colours match and how
    // the import packs.
    MapWindow(Workspace& workspace, DialogProvider& dialogs, std::function<Settings()> settings, Runner run,
              QWidget* parent = nullptr);

    // The fields as a map command reads them.
    MapSettings ReadMapSettings() const;
    // Draws again from the fields and the file as they are now.
    void Redraw();
    void ExportClick();
    void ImportClick();

    const QImage& Image() const { return image_; }
    QString FaultText() const;
    QString HoverText() const;
    PictureView* View() const { return view_; }
    BankStrip* Banks() const { return banks_; }

    QLineEdit* TilesOffset;
    QLineEdit* MapOffset;
    QSpinBox* MapWidth;
    QSpinBox* MapHeight;
    QComboBox* Bpp;
    QCheckBox* Affine;
    QSpinBox* TileBase;
    QComboBox* TilesCodec;
    QComboBox* MapCodec;
    QComboBox* PaletteSource;  // the open palette, or GBA colours in the ROM
    QLineEdit* PaletteOffset;
    QComboBox* Zoom;
    QCheckBox* Grid;
    QPushButton* ExportButton;
    QPushButton* ImportButton;

protected:
    void changeEvent(QEvent* event) override;

private:
    void DescribePixel(int x, int y);
    void DescribeSwatch(int index);

    Workspace& workspace_;
    DialogProvider& dialogs_;
    std::function<Settings()> settings_;
    Runner run_;
    PictureView* view_;
    QScrollArea* scroll_;
    BankStrip* banks_;
    QLabel* faultLine_;
    QLabel* hoverLine_;
    QImage image_;
    MapFormat shownFormat_;
    std::vector<std::uint8_t> shownMap_;
    std::vector<TColor> shownColours_;
};

}  // namespace korvane::ui
