#include "ui/timer_window.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QWindow>

namespace korvane::ui {

TTimerF::TTimerF() : Gauge1(new Gauge(this)) {
    setObjectName("TimerF");
    setWindowTitle("TimerF");
    // Closing with the title bar only hides the window, and a visible one
    // does not keep the program running once the main window is closed.
    setAttribute(Qt::WA_QuitOnClose, false);
    Gauge1->setObjectName("Gauge1");
    Gauge1->setGeometry(0, 0, 241, 49);
    resize(242, 57);
    move(380, 180);
}

void TTimerF::ShowWindow() {
    ShowInFront(*this);
    // The first expose arrives through the event loop, which the caller's
    // loop does not return to. Input stays queued, so no command can start
    // in between.
    const QDeadlineTimer deadline(500);
    while (windowHandle() && !windowHandle()->isExposed() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 10);
    Gauge1->repaint();
}

void ShowInFront(QWidget& window) {
    // A window that appears is put on top by the window system already.
    if (window.isVisible()) window.raise();
    window.show();
    window.activateWindow();
}

}  // namespace korvane::ui
