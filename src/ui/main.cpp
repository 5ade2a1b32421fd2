#include <QApplication>
#include <filesystem>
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
    // A file named on the command line, as a file manager passes it, is
    // opened once the window is up, with the menu command's error box.
    const QStringList arguments = QApplication::arguments();
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--lang")) {
            ++i;
            continue;
        }
        if (arguments[i].startsWith(QLatin1String("--"))) continue;
        const std::filesystem::path path = arguments[i].toStdString();
        QMetaObject::invokeMethod(&windows.FMain, [&windows, path] { windows.FMain.OpenFileByName(path); },
                                  Qt::QueuedConnection);
        break;
    }
    return application.exec();
}
