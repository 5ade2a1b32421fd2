#include <QApplication>

#include "ui/program.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    korvane::ui::SetUpApplication(application);
    korvane::ui::ProgramWindows windows;
    windows.FMain.show();
    return application.exec();
}
