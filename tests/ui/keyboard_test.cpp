// The main window from the keyboard: Alt with a key types into no field, and
// the menu bar is reached by Alt alone and by F10 while its captions stay as
// they are (no mnemonics).
#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <memory>

#include "scripted_dialogs.h"
#include "ui/program.h"

using korvane::ui::ProgramWindows;
using korvane::ui::testing::ScriptedDialogs;

namespace {

struct Program {
    ProgramWindows windows{std::make_unique<ScriptedDialogs>()};
    korvane::ui::TFMain& main = windows.FMain;

    bool Shown() {
        main.show();
        main.activateWindow();
        return QTest::qWaitForWindowActive(&main);
    }
};

void PressAlt(QWidget* w) {
    QTest::keyPress(w, Qt::Key_Alt, Qt::AltModifier);
    QTest::keyRelease(w, Qt::Key_Alt, Qt::NoModifier);
}

// Closes whatever popup the test opened, so that the next one starts clean.
void ClosePopups() {
    while (QWidget* popup = QApplication::activePopupWidget()) popup->close();
}

}  // namespace

class KeyboardTest : public QObject {
    Q_OBJECT

private slots:
    void altWithAKeyTypesIntoNoField_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("Alt+F") << int(Qt::Key_F) << "f" << int(Qt::AltModifier);
        QTest::newRow("Alt+Shift+F") << int(Qt::Key_F) << "F" << int(Qt::AltModifier | Qt::ShiftModifier);
        QTest::newRow("Alt+1") << int(Qt::Key_1) << "1" << int(Qt::AltModifier);
        QTest::newRow("Alt+Cyrillic") << int(Qt::Key_unknown) << QString::fromUtf8("ф") << int(Qt::AltModifier);
    }
    void altWithAKeyTypesIntoNoField() {
        QFETCH(int, key);
        QFETCH(QString, text);
        QFETCH(int, modifiers);
        Program p;
        QVERIFY(p.Shown());
        // Every field of the window: the offset and size fields and the spin
        // fields, which are line edits too.
        const auto fields = p.main.findChildren<QLineEdit*>();
        QCOMPARE(fields.size(), 9);
        for (QLineEdit* field : fields) {
            field->setFocus();
            QVERIFY(field->hasFocus());
            field->end(false);
            const QString before = field->text();
            QTest::sendKeyEvent(QTest::Click, field, Qt::Key(key), text, Qt::KeyboardModifiers(modifiers));
            QCOMPARE(field->text(), before);
        }
        // Without Alt the same key still types where the field admits it.
        p.main.GoOff->setFocus();
        p.main.GoOff->setText("100");
        p.main.GoOff->end(false);
        QTest::sendKeyEvent(QTest::Click, p.main.GoOff, Qt::Key_F, QStringLiteral("f"), Qt::NoModifier);
        QCOMPARE(p.main.GoOff->text(), "100f");
    }

    void altAloneHighlightsTheMenuBarWithoutOpeningIt() {
        Program p;
        QVERIFY(p.Shown());
        p.main.GoOff->setFocus();
        QMenuBar* bar = p.main.menuBar();
        const QRect item = bar->actionGeometry(p.main.MFile->menuAction());
        const QImage plain = bar->grab(item).toImage();
        PressAlt(p.main.GoOff);
        QCOMPARE(bar->activeAction(), p.main.MFile->menuAction());
        QVERIFY(!QApplication::activePopupWidget());
        QVERIFY(bar->hasFocus());
        // The user sees where the keyboard is.
        QVERIFY(bar->grab(item).toImage() != plain);

        // From there the arrows open a menu as usual.
        QTest::keyClick(bar, Qt::Key_Down);
        QTRY_COMPARE(QApplication::activePopupWidget(), p.main.MFile);
        ClosePopups();
        QTRY_VERIFY(!bar->activeAction());

        // Alt again leaves the menu bar; the text of the field is untouched.
        p.main.GoOff->setFocus();
        PressAlt(p.main.GoOff);
        QVERIFY(bar->activeAction());
        PressAlt(bar);
        QVERIFY(!bar->activeAction());
        QCOMPARE(bar->grab(item).toImage(), plain);
        QCOMPARE(p.main.GoOff->text(), "0");
    }

    void f10OpensTheFirstMenu() {
        Program p;
        QVERIFY(p.Shown());
        p.main.RowNum->setFocus();
        QTest::keyClick(p.main.RowNum, Qt::Key_F10);
        QTRY_COMPARE(QApplication::activePopupWidget(), p.main.MFile);
        QCOMPARE(p.main.menuBar()->activeAction(), p.main.MFile->menuAction());
        QCOMPARE(p.main.MFile->activeAction(), p.main.MFileOpen);
        ClosePopups();
        QCOMPARE(p.main.RowNum->text(), "8");
    }
};

QTEST_MAIN(KeyboardTest)
#include "keyboard_test.moc"
