// The program's three windows, created in their start-up order: the main
// window, then the progress window, then the About window, both hidden.
#pragma once

#include <QApplication>
#include <memory>

#include "ui/about_window.h"
#include "ui/dialogs.h"
#include "ui/main_window.h"
#include "ui/timer_window.h"

namespace korvane::ui {

// The application-wide settings: name and font.
void SetUpApplication(QApplication& application);

struct ProgramWindows {
    explicit ProgramWindows(std::unique_ptr<DialogProvider> dialogs = nullptr,
                            std::shared_ptr<QSettings> memory = nullptr)
        : FMain(std::move(dialogs), std::move(memory)) {
        FMain.Attach(TimerF, FAbout);
    }

    TFMain FMain;
    TTimerF TimerF;
    TFAbout FAbout;
};

}  // namespace korvane::ui
