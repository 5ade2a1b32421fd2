/*
 * Starts the program in two passes over its arguments. The first, before QApplication exists,
 * answers --version and --help and checks --lang; the second picks the file to open. Between them
 * the application object, the language and then the windows are set up, in that order, and the
 * event loop then runs until the program ends.
 */
#include <QApplication>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>

#include "ui/language.h"
#include "ui/program.h"

int main(int argc, char** argv) {
    // Answered before the toolkit starts, so that they need no display.
    std::optional<korvane::ui::Language> language;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("korvane %s\n", KORVANE_VERSION);
            return 0;
        }
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::printf("Usage: korvane [--lang ru|en] [FILE]\n"
                        "Tile graphics of GBA ROM images. FILE is opened at start-up.\n"
                        "  --lang ru|en  the window's language for this start (Russian or English);\n"
                        "                without it, the one last chosen in the Help menu, else Russian\n"
                        "  --version     print the version and exit\n");
            return 0;
        }
        if (std::strcmp(argv[i], "--lang") == 0) {
            // With --lang as the last argument there is no value to read, so it takes the same
            // error exit as a name that gives no language.
            language = i + 1 < argc ? korvane::ui::LanguageNamed(argv[i + 1]) : std::nullopt;
            if (!language) {
                std::fprintf(stderr, "korvane: --lang takes ru or en\n");
                return 2;
            }
            ++i;
        }
    }
    QApplication application(argc, argv);
    korvane::ui::SetUpApplication(application);
    const auto memory = korvane::ui::UserMemory();
    korvane::ui::SetLanguage(korvane::ui::StartLanguage(language, memory.get()));
    // Declared after application, so the windows are destroyed before it, as Qt requires of
    // widgets.
    korvane::ui::ProgramWindows windows(nullptr, memory);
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
        // Queued, so the call waits for exec() below; path is copied into the lambda because the
        // loop's variable is gone by then.
        QMetaObject::invokeMethod(&windows.FMain, [&windows, path] { windows.FMain.OpenFileByName(path); },
                                  Qt::QueuedConnection);
        break;
    }
    return application.exec();
}
