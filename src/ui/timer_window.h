// The progress window TimerF: one gauge, advanced by the long loops of the
// pack command and the import while they run.
#pragma once

#include <QWidget>
#include <cstdint>

#include "ui/gauge_widget.h"

namespace korvane::ui {

class TTimerF : public QWidget {
    Q_OBJECT

public:
    TTimerF();

    Gauge* Gauge1;

    // Visible and in front; returns at once. Waits until the window system
    // has the window on screen, so that the gauge's first drawing shows.
    void ShowWindow();
    void HideWindow() { hide(); }
    void SetMaximum(std::int32_t maximum) { Gauge1->SetMaximum(maximum); }
    void SetProgress(std::int32_t progress) { Gauge1->SetProgress(progress); }
};

// Shows a top-level window and brings it to the front; for a visible window
// only the latter.
void ShowInFront(QWidget& window);

}  // namespace korvane::ui
