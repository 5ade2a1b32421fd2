// The progress window's gauge (what it draws, and that it draws inside the
// call so a loop that never returns to the event loop still moves it) and
// the About window.
#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QTest>
#include <memory>

#include "scripted_dialogs.h"
#include "text/error.h"
#include "ui/program.h"

using korvane::ui::ProgramWindows;
using korvane::ui::testing::ScriptedDialogs;

namespace {

// Runs real windows over scripted dialogs that collect error texts instead of showing them. The
// gauge is checked in two ways: by the pixels of a grabbed image, and by counting paint events
// with this filter, which passes every event on so that the gauge still draws. A count means
// something only if the window is already exposed and its pending events are handled before the
// filter goes in. The About window is checked for its fixed layout and for opening as a single,
// non-modal window.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};

struct Program {
    // The windows own this object; the pointer is kept only to read what was recorded. It must
    // stay declared before `windows`, because members are initialised in that order.
    ScriptedDialogs* dialogs = new ScriptedDialogs;
    ProgramWindows windows{std::unique_ptr<korvane::ui::DialogProvider>(dialogs)};
};

int BlackPixelsInRow(const QImage& image, int y) {
    // Counts only nearly black pixels, with a grey value below 64, each adding 1.
    int n = 0;
    for (int x = 0; x < image.width(); ++x) n += qGray(image.pixel(x, y)) < 64;
    return n;
}

}  // namespace

class ProgressAboutTest : public QObject {
    Q_OBJECT

private slots:
    void progressWindowStartsHiddenWhereItBelongs() {
        Program p;
        auto& timer = p.windows.TimerF;
        QVERIFY(!timer.isVisible());
        QCOMPARE(timer.windowTitle(), "TimerF");
        QCOMPARE(timer.Gauge1->geometry(), QRect(0, 0, 241, 49));
        QCOMPARE(timer.Gauge1->Model().Maximum(), 100);
        QCOMPARE(timer.Gauge1->Model().Progress(), 0);
        timer.ShowWindow();
        QVERIFY(timer.isVisible());
        QCOMPARE(timer.frameGeometry().topLeft(), QPoint(380, 180));
        // Closing only hides it; the gauge keeps its state.
        timer.SetProgress(40);
        // Progress stands at 40 by now, which differs from the starting 0, so a gauge reset by
        // closing would show below.
        QVERIFY(timer.close());
        QVERIFY(!timer.isVisible());
        timer.ShowWindow();
        QCOMPARE(timer.Gauge1->Model().Progress(), 40);
        // Otherwise closing this window could count as closing the last one and end the program.
        QVERIFY(!timer.testAttribute(Qt::WA_QuitOnClose));
    }

    void gaugeDrawsTheBarAndThePercentage_data() {
        QTest::addColumn<int>("maximum");
        QTest::addColumn<int>("progress");
        QTest::addColumn<int>("percent");
        QTest::newRow("half") << 100 << 50 << 50;
        // 199 of 200 is 99.5 percent; it is cut to 99, so 100 appears only when the work is done.
        QTest::newRow("cut down") << 200 << 199 << 99;
        QTest::newRow("full") << 200 << 200 << 100;
        QTest::newRow("above the maximum") << 100 << 1000 << 100;
        QTest::newRow("negative") << 100 << -5 << 0;
        // A maximum of 0 has to give 0 percent rather than a division by zero.
        QTest::newRow("maximum 0") << 0 << 10 << 0;
    }
    void gaugeDrawsTheBarAndThePercentage() {
        QFETCH(int, maximum);
        QFETCH(int, progress);
        QFETCH(int, percent);
        korvane::ui::Gauge gauge;
        gauge.resize(241, 49);
        // The maximum goes first, so that the progress is measured against the row's own maximum
        // and not the one the gauge starts with.
        gauge.SetMaximum(maximum);
        gauge.SetProgress(progress);
        QCOMPARE(gauge.Model().Percent(), percent);

        // grab() renders the widget without its ever being shown.
        const QImage image = gauge.grab().toImage();
        // Row 3 lies above the text: border, bar, then white.
        const int inner = 241 - 2;
        // The 2 is the left and right border. At 50 percent the bar is 239 · 50 / 100 = 119
        // pixels, 121 black in all; at 100 percent the whole row of 241 is black.
        QCOMPARE(BlackPixelsInRow(image, 3), 2 + inner * percent / 100);
        // The text is drawn opposite to what lies under it: light on the
        // bar, dark on white; so the middle row is not one colour.
        const int y = 24;
        int dark = 0, light = 0;
        // Samples 41 columns around the centre. Except at 50 percent, they lie wholly on the bar
        // or wholly on white, so the other shade can come only from the text.
        for (int x = 100; x < 141; ++x) (qGray(image.pixel(x, y)) < 128 ? dark : light)++;
        QVERIFY2(dark > 0 && light > 0, "no percentage drawn in the middle");
    }

    void gaugeRedrawsInsideTheCallOnlyWhenThePercentageChanges() {
        Program p;
        auto& timer = p.windows.TimerF;
        timer.ShowWindow();
        QVERIFY(QTest::qWaitForWindowExposed(&timer));
        // Clears paints still pending from showing the window, which would otherwise be counted
        // below.
        QCoreApplication::processEvents();
        PaintCounter counter;
        timer.Gauge1->installEventFilter(&counter);

        // A new maximum draws once although the percentage stays 0; the same maximum again draws
        // nothing.
        timer.SetMaximum(200);
        QCOMPARE(counter.paints, 1);
        timer.SetMaximum(200);
        QCOMPARE(counter.paints, 1);

        int shown = timer.Gauge1->Model().Percent();
        for (int v = 0; v <= 1000; ++v) {
            const int before = counter.paints;
            timer.SetProgress(v);
            const int now = timer.Gauge1->Model().Percent();
            // Checked with no event loop in between, so the paint must have happened inside
            // SetProgress. With a maximum of 200, values 0 and 1 both show 0 percent, and 2 is the
            // first to draw.
            QCOMPARE(counter.paints - before, now != shown ? 1 : 0);
            shown = now;
        }
        // One paint from SetMaximum and one for each step from 1 to 100 percent; values 201 to
        // 1000 add none.
        QCOMPARE(counter.paints, 1 + 100);

        // A smaller maximum lowers the progress and shows it at once.
        timer.SetMaximum(50);
        QCOMPARE(timer.Gauge1->Model().Progress(), 50);
        // The percentage is still 100, yet the new maximum adds one paint to the 101 before it.
        QCOMPARE(counter.paints, 102);
    }

    void aNegativeMaximumIsRefusedInTheErrorBox() {
        Program p;
        auto& main = p.windows.FMain;
        // A value other than the default of 100, so that the last check can tell "left alone" from
        // "reset".
        p.windows.TimerF.SetMaximum(300);
        // RunCommand turns the error thrown inside the command into an entry of the error box, so
        // it does not escape into the test.
        main.RunCommand([&] { p.windows.TimerF.SetMaximum(-1); });
        QCOMPARE(p.dialogs->errors, QStringList({"Value must be between 1 and 2147483647."}));
        QCOMPARE(p.windows.TimerF.Gauge1->Model().Maximum(), 300);
    }

    void aboutWindowShowsNameVersionCreditsAndNotice() {
        Program p;
        auto& about = p.windows.FAbout;
        QVERIFY(!about.isVisible());
        QCOMPARE(about.windowTitle(), QString::fromUtf8("О программе"));
        QCOMPARE(about.windowType(), Qt::Tool);
        QVERIFY(about.windowFlags() & Qt::WindowCloseButtonHint);
        QVERIFY(!(about.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
        QCOMPARE(about.size(), QSize(314, 175));
        // Equal minimum and maximum sizes mean that the user cannot resize the window.
        QCOMPARE(about.minimumSize(), about.maximumSize());

        QCOMPARE(about.Title->text(), "Korvane");
        QCOMPARE(about.Title->pos(), QPoint(80, 8));
        QCOMPARE(about.Title->font().pixelSize(), 24);
        QCOMPARE(about.Title->font().family(), "Times New Roman");
        QCOMPARE(about.Title->font().styleHint(), QFont::Serif);
        QCOMPARE(about.Title->palette().color(QPalette::WindowText), QColor(Qt::blue));
        QCOMPARE(about.Version->text(), "v. 1.0");
        QCOMPARE(about.Version->pos(), QPoint(136, 40));
        QCOMPARE(about.Credits->geometry(), QRect(8, 56, 297, 65));

        const int tops[] = {8, 32, 44};
        for (int i = 0; i < 3; ++i) {
            QLabel* line = about.CreditLines[i];
            QCOMPARE(line->parentWidget(), about.Credits);
            QCOMPARE(line->y(), tops[i]);
            QCOMPARE(line->font().pixelSize(), i == 0 ? 13 : 11);
            QCOMPARE(line->font().bold(), i == 0);
            QCOMPARE(line->palette().color(QPalette::WindowText), QColor(0, 0, 128));
            QVERIFY(line->alignment() & Qt::AlignHCenter);
            // Measured with the font the label really has, so a substituted font that runs wider
            // is noticed too.
            QVERIFY2(QFontMetrics(line->font()).horizontalAdvance(line->text()) <= line->width(), "credit line cut off");
        }
        for (int i = 0; i < 2; ++i) {
            QLabel* line = about.NoticeLines[i];
            QCOMPARE(line->pos(), QPoint(16, 136 + 16 * i));
            QCOMPARE(line->palette().color(QPalette::WindowText), QColor(Qt::red));
            QVERIFY(line->geometry().right() < about.width());
        }
    }

    void aboutOpensOnceWithoutBlockingAndWhereItWasLeft() {
        Program p;
        auto& main = p.windows.FMain;
        auto& about = p.windows.FAbout;
        main.show();
        QVERIFY(main.MAbout->isEnabled());
        main.MAbout->trigger();
        QVERIFY(QTest::qWaitForWindowExposed(&about));
        QCOMPARE(about.frameGeometry().topLeft(), QPoint(0, 0));
        QVERIFY(!about.isModal());
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
        main.MAbout->trigger();
        int abouts = 0;
        // Hidden windows are top-level widgets too, so a count of 1 shows that the second command
        // reused the window instead of making another.
        for (QWidget* w : QApplication::topLevelWidgets()) abouts += qobject_cast<korvane::ui::TFAbout*>(w) != nullptr;
        QCOMPARE(abouts, 1);

        // Away from the first position of (0, 0), so that opening again at (50, 60) proves the
        // window is not placed anew each time.
        about.move(50, 60);
        QVERIFY(about.close());
        QVERIFY(!about.isVisible());
        main.MAbout->trigger();
        QVERIFY(about.isVisible());
        QCOMPARE(about.pos(), QPoint(50, 60));
        QVERIFY(!about.testAttribute(Qt::WA_QuitOnClose));
    }
};

QTEST_MAIN(ProgressAboutTest)
#include "progress_about_test.moc"
