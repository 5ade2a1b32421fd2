/*
 * Builds the About window in its constructor, placing each child at fixed pixel coordinates inside
 * a window of fixed size. MakeLabel makes the labels whose text can be translated, while the title
 * and version are plain text. Each child is given its parent when created, so Qt deletes it along
 * with the window.
 */
#include "ui/about_window.h"

#include <QFrame>
#include <QLabel>
#include <QShortcut>

#include "ui/language.h"

namespace korvane::ui {

namespace {

QLabel* MakeLabel(QWidget* parent, const char* source, int pixelSize, bool bold, QColor colour) {
    auto* label = new QLabel(parent);
    SetCaption(label, source);
    QFont font = parent->font();
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    // Done last because the size follows from the caption and font; the credit lines keep the
    // height found here.
    label->adjustSize();
    return label;
}

}  // namespace

TFAbout::TFAbout() {
    setObjectName("FAbout");
    SetCaption(this, QT_TRANSLATE_NOOP("Korvane", "О программе"));
    // CustomizeWindowHint drops the default title bar controls, so only the title and close button
    // named here are asked for.
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    // Left open, this window does not keep the application running after its other windows close.
    setAttribute(Qt::WA_QuitOnClose, false);
    setFixedSize(314, 175);

    QFont windowFont = font();
    // Sizes are in pixels, not points, so that the text keeps its proportion to the fixed
    // coordinates below.
    windowFont.setPixelSize(11);
    setFont(windowFont);

    QFont titleFont("Times New Roman");
    // Lets Qt choose another serif font where the named family is not installed.
    titleFont.setStyleHint(QFont::Serif);
    titleFont.setPixelSize(24);
    Title = new QLabel("Korvane", this);
    Title->setFont(titleFont);
    QPalette titlePalette = Title->palette();
    titlePalette.setColor(QPalette::WindowText, Qt::blue);
    Title->setPalette(titlePalette);
    Title->adjustSize();
    Title->move(80, 8);

    Version = new QLabel("v. 1.0", this);
    Version->adjustSize();
    Version->move(136, 40);

    Credits = new QFrame(this);
    Credits->setFrameStyle(QFrame::Box | QFrame::Sunken);
    Credits->setGeometry(8, 56, 297, 65);

    const QColor navy(0, 0, 128);
    const struct {
        const char* text;
        int top;
        int pixelSize;
        bool bold;
    } credits[] = {
        {QT_TRANSLATE_NOOP("Korvane", "Графика ROM-образов GBA"), 8, 13, true},
        {QT_TRANSLATE_NOOP("Korvane", "Распаковка и запаковка LZ77, экспорт и импорт"), 32, 11, false},
        {QT_TRANSLATE_NOOP("Korvane", "тайловых картинок BMP и PNG с палитрами"), 44, 11, false},
    };
    for (int i = 0; i < 3; ++i) {
        QLabel* line = MakeLabel(Credits, credits[i].text, credits[i].pixelSize, credits[i].bold, navy);
        line->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        // Widens the label from its text's width to 293 pixels, the frame's 297 less 2 on each
        // side; without this the centring would have no room to act.
        line->setGeometry(2, credits[i].top, Credits->width() - 4, line->height());
        CreditLines[i] = line;
    }

    const char* notice[] = {
        QT_TRANSLATE_NOOP("Korvane", "Импорт пишет прямо в открытый файл;"),
        QT_TRANSLATE_NOOP("Korvane", "вернуть прежнее: «Файл» → «Отменить импорт»."),
    };
    for (int i = 0; i < 2; ++i) {
        NoticeLines[i] = MakeLabel(this, notice[i], 11, false, Qt::red);
        NoticeLines[i]->move(16, 136 + 16 * i);
    }

    // As a dialog closes: the window has no buttons of its own.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // Closing only hides the window, as WA_DeleteOnClose is not set here.
    connect(escape, &QShortcut::activated, this, &QWidget::close);

    FormCreate();
}

// For a top-level window the position counts from the desktop's top-left corner.
void TFAbout::FormCreate() { move(0, 0); }

}  // namespace korvane::ui
