#include "ui/program.h"

#include <QFontDatabase>

namespace korvane::ui {

void SetUpApplication(QApplication& application) {
    application.setApplicationName(kApplicationTitle);
    application.setApplicationVersion("1.0");
    // The system's sans-serif at the size the layout's pixel positions
    // were made for.
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSize(8);
    font.setStretch(QFont::SemiCondensed);
    application.setFont(font);
}

}  // namespace korvane::ui
