#include <QApplication>
#include <cstdio>
#include <cstring>

#include "ui/program.h"

int main(int argc, char** argv) {
    // Answered before the toolkit starts, so that they need no display.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("korvane %s\n", KORVANE_VERSION);
            return 0;
        }
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::printf("Usage: korvane [--lang ru|en] [FILE]\n"
                        "Tile graphics of GBA ROM images. FILE is opened at start-up.\n");
            return 0;
        }
    }
    QApplication application(argc, argv);
    korvane::ui::SetUpApplication(application);
    korvane::ui::ProgramWindows windows;
    windows.FMain.show();
    return application.exec();
}
