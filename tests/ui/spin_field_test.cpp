// The spin field: how its text is read for a command, which keys it takes,
// and when it brings its number into range.
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include "ui/spin_edit.h"
#include "ui/spin_number.h"

using korvane::ui::ParseSpinNumber;
using korvane::ui::SpinEdit;

// Drives the spin field with key, mouse and focus events and compares its text, its number and its
// count of refused keys with what is expected. Qt Test runs a slot once for each row of the table
// built by the slot of the same name ending in _data. Tests that depend on focus build their own
// Form and check Ready() before sending input. Setting the text or reading Value() leaves an
// out-of-range number alone; leaving the field or stepping brings it within 1..1000.
class SpinFieldTest : public QObject {
    Q_OBJECT

    // Two fields side by side, the first 1..1000 as the geometry fields.
    struct Form {
        // The layout makes both fields children of this window, so the window deletes them and the
        // raw pointers must not be used after the Form is gone.
        QWidget window;
        SpinEdit* field;
        SpinEdit* other;
        Form() {
            auto* layout = new QVBoxLayout(&window);
            field = new SpinEdit(1, 1000, 8);
            // Gives Tab somewhere to go, so that a test can make the first field lose the focus.
            other = new SpinEdit(1, 1000, 8);
            layout->addWidget(field);
            layout->addWidget(other);
            window.show();
            window.activateWindow();
            field->setFocus();
        }
        // Activation arrives later, through the event loop, and a widget has the focus only while
        // its window is active. Keys sent earlier could miss the field.
        bool Ready() { return QTest::qWaitForWindowActive(&window) && field->hasFocus(); }
    };

    // Sends each character as the text of an event with an unknown key code, so the field has to
    // judge the text. This also covers characters the keyboard layout lacks, such as "ж".
    static void Type(QWidget* w, const QString& text) {
        for (const QChar c : text) QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }

private slots:
    void readsTheNumberOfItsText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("isNumber");
        QTest::addColumn<int>("value");
        QTest::newRow("decimal") << "8" << true << 8;
        QTest::newRow("leading zeros") << "007" << true << 7;
        QTest::newRow("blanks before") << "  \t12" << true << 12;
        QTest::newRow("minus") << "-5" << true << -5;
        QTest::newRow("plus") << "+7" << true << 7;
        QTest::newRow("dollar hex") << "$1F" << true << 31;
        QTest::newRow("x hex") << "x1f" << true << 31;
        QTest::newRow("0x hex") << "0X10" << true << 16;
        QTest::newRow("negative hex") << "-$10" << true << -16;
        // Eight hex digits fill all 32 bits and are read as two's complement, hence -1. One bit
        // more, as in $100000000, is no number.
        QTest::newRow("hex pattern") << "$FFFFFFFF" << true << -1;
        // The value sets the limit, not the count of digits: ten digits still give 10.
        QTest::newRow("hex leading zeros") << "$000000000A" << true << 10;
        QTest::newRow("largest") << "2147483647" << true << 2147483647;
        // Written as a subtraction because 2147483648 does not fit an int before the minus is
        // applied.
        QTest::newRow("smallest") << "-2147483648" << true << int(-2147483647 - 1);
        QTest::newRow("beyond 32 bits") << "2147483648" << false << 0;
        QTest::newRow("below 32 bits") << "-2147483649" << false << 0;
        QTest::newRow("hex beyond 32 bits") << "$100000000" << false << 0;
        QTest::newRow("huge") << "99999999999999999999999" << false << 0;
        QTest::newRow("empty") << "" << false << 0;
        QTest::newRow("blanks only") << "   " << false << 0;
        QTest::newRow("letters") << "abc" << false << 0;
        QTest::newRow("decimal separator") << "1.5" << false << 0;
        QTest::newRow("blank after") << "5 " << false << 0;
        QTest::newRow("blank after sign") << "- 5" << false << 0;
        QTest::newRow("two signs") << "+-5" << false << 0;
        QTest::newRow("sign alone") << "-" << false << 0;
        QTest::newRow("prefix alone") << "$" << false << 0;
        QTest::newRow("0x alone") << "0x" << false << 0;
        QTest::newRow("hex digit in decimal") << "1A" << false << 0;
        QTest::newRow("exponent") << "1e3" << false << 0;
        // This is a decimal digit in Unicode, yet it does not count as one here.
        QTest::newRow("other digits") << QString::fromUtf8("٣") << false << 0;
    }
    void readsTheNumberOfItsText() {
        QFETCH(QString, text);
        QFETCH(bool, isNumber);
        QFETCH(int, value);
        const auto parsed = ParseSpinNumber(text.toStdString());
        QCOMPARE(parsed.has_value(), isNumber);
        // QCOMPARE leaves the slot on failure, so the optional is known to hold a number when it
        // is dereferenced.
        if (isNumber) QCOMPARE(*parsed, value);

        // A command gets the number as typed, or the minimum.
        SpinEdit field(1, 1000, 8);
        field.setText(text);
        // Value() does not apply the range: "-5" gives -5 although the minimum is 1, while "abc"
        // gives 1.
        QCOMPARE(field.Value(), isNumber ? value : 1);
        QCOMPARE(field.text(), text);
    }

    void typingAdmitsDigitsSignsAndTheSeparatorOnly() {
        Form form;
        QVERIFY(form.Ready());
        QSignalSpy refused(form.field, &SpinEdit::KeyRefused);
        form.field->clear();
        // Taken from the field's own locale, so the test holds where the separator is a comma as
        // well as where it is a point.
        const QString separator = form.field->locale().decimalPoint();
        // Characters are admitted one by one, so a text that is no number as a whole still gets
        // in.
        Type(form.field, "1-+" + separator + "2");
        QCOMPARE(form.field->text(), "1-+" + separator + "2");
        QCOMPARE(refused.count(), 0);

        Type(form.field, QString::fromUtf8("aZ жx$ "));
        QTest::keyClick(form.field, Qt::Key_Return);
        QTest::keyClick(form.field, Qt::Key_Enter, Qt::KeypadModifier);
        QCOMPARE(form.field->text(), "1-+" + separator + "2");
        // Seven characters, counting both blanks, plus Return and Enter make nine. The x and $ are
        // refused as keys although the parser reads them as hex prefixes.
        QCOMPARE(refused.count(), 9);

        // Alt with a letter types nothing either.
        QTest::sendKeyEvent(QTest::Click, form.field, Qt::Key_A, QStringLiteral("a"), Qt::AltModifier);
        QCOMPARE(form.field->text(), "1-+" + separator + "2");
        QCOMPARE(refused.count(), 10);

        // Control keys other than Enter pass.
        QTest::keyClick(form.field, Qt::Key_Backspace);
        QTest::keyClick(form.field, Qt::Key_Home);
        QTest::keyClick(form.field, Qt::Key_Delete);
        // Backspace removed the 2 at the end, and Home with Delete removed the 1 at the start.
        QCOMPARE(form.field->text(), "-+" + separator);
        QCOMPARE(refused.count(), 10);
    }

    void pastingAdmitsAnyText() {
        Form form;
        QVERIFY(form.Ready());
        // The paste has to replace the initial 8, or the two texts would be joined.
        form.field->selectAll();
        QGuiApplication::clipboard()->setText("abc");
        QTest::keyClick(form.field, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(form.field->text(), "abc");
        QCOMPARE(form.field->Value(), 1);
    }

    void leavingTheFieldBringsItsNumberIntoRange_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("after");
        QTest::newRow("below") << "0" << "1";
        QTest::newRow("negative") << "-3" << "1";
        QTest::newRow("above") << "2000" << "1000";
        // $FFFF is 65535, so the field takes the maximum, written in decimal. $A is 10 and in
        // range, so its hex spelling stays.
        QTest::newRow("hex above") << "$FFFF" << "1000";
        QTest::newRow("no number keeps its text") << "abc" << "abc";
        QTest::newRow("in range keeps its spelling") << "$A" << "$A";
        QTest::newRow("blanks kept") << " 5" << " 5";
    }
    void leavingTheFieldBringsItsNumberIntoRange() {
        QFETCH(QString, typed);
        QFETCH(QString, after);
        Form form;
        QVERIFY(form.Ready());
        form.field->setText(typed);
        QCOMPARE(form.field->text(), typed);  // not while the focus stays
        QTest::keyClick(form.field, Qt::Key_Tab);
        // Rows whose text stays the same would pass even if Tab did nothing, so the change of
        // focus is checked first.
        QVERIFY(form.other->hasFocus());
        QCOMPARE(form.field->text(), after);
    }

    void aMenuOrAnotherWindowDoesNotTakeTheFocusAway() {
        Form form;
        QVERIFY(form.Ready());
        // 0 lies below the minimum, so a correction at the wrong moment would show up as "1".
        form.field->setText("0");
        QMenu menu;
        menu.addAction("item");
        menu.popup(form.window.mapToGlobal(QPoint(0, 0)));
        QVERIFY(QTest::qWaitForWindowExposed(&menu));
        menu.close();
        QWidget another;
        another.show();
        another.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&another));
        QCOMPARE(form.field->text(), "0");
        QCOMPARE(form.field->Value(), 0);

        // Reaching the menu bar with the Alt key does not leave the field either.
        QFocusEvent toMenuBar(QEvent::FocusOut, Qt::MenuBarFocusReason);
        // Only the event is delivered; the focus itself does not move. The field has nothing but
        // the reason in the event to go by.
        QApplication::sendEvent(form.field, &toMenuBar);
        QCOMPARE(form.field->text(), "0");
    }

    void steppingMovesByOneWithinTheRange_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("after");
        // The column is declared as int and Qt Test checks the type of each value, so the key has
        // to be cast.
        QTest::newRow("up") << "5" << int(Qt::Key_Up) << "6";
        QTest::newRow("down") << "5" << int(Qt::Key_Down) << "4";
        QTest::newRow("up at the maximum") << "1000" << int(Qt::Key_Up) << "1000";
        QTest::newRow("down at the minimum") << "1" << int(Qt::Key_Down) << "1";
        QTest::newRow("up from above") << "2000" << int(Qt::Key_Up) << "1000";
        QTest::newRow("down from below") << "-7" << int(Qt::Key_Down) << "1";
        // "abc" counts as 1, and one step up gives 2.
        QTest::newRow("no number counts as the minimum") << "abc" << int(Qt::Key_Up) << "2";
        // Adding one to this in an int would overflow, yet the step has to end at 1000.
        QTest::newRow("largest integer") << "2147483647" << int(Qt::Key_Up) << "1000";
        QTest::newRow("smallest integer") << "-2147483648" << int(Qt::Key_Down) << "1";
    }
    void steppingMovesByOneWithinTheRange() {
        QFETCH(QString, text);
        QFETCH(int, key);
        QFETCH(QString, after);
        Form form;
        QVERIFY(form.Ready());
        form.field->setText(text);
        QTest::keyClick(form.field, Qt::Key(key));
        QCOMPARE(form.field->text(), after);

        // The buttons do the same.
        form.field->setText(text);
        const auto buttons = form.field->findChildren<korvane::ui::SpinButton*>();
        QCOMPARE(buttons.size(), 2);
        // Clicks only the button whose direction matches the key of this row.
        for (auto* button : buttons)
            if (button->IsUp() == (key == Qt::Key_Up)) QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(form.field->text(), after);
    }

    void eachButtonShowsAnArrowOfThreeRows() {
        // At the window's size of the geometry fields and at a taller one.
        for (const int height : {22, 31}) {
            SpinEdit field(1, 1000, 8);
            field.resize(49, height);
            field.show();
            QVERIFY(QTest::qWaitForWindowExposed(&field));
            for (auto* button : field.findChildren<korvane::ui::SpinButton*>()) {
                const QImage image = button->grab().toImage();
                // Only pixels of exactly this colour count as part of the arrow.
                const QRgb ink = button->palette().buttonText().color().rgb();
                // The width of the arrow in each row that holds some of it.
                QList<int> widths;
                for (int y = 0; y < image.height(); ++y) {
                    int n = 0;
                    for (int x = 0; x < image.width(); ++x) n += image.pixel(x, y) == ink;
                    // Rows without ink are skipped, so the arrow's shape is checked but not its
                    // height within the button.
                    if (n > 0) widths << n;
                }
                // The up arrow widens from its tip downwards, and the down arrow narrows towards
                // its tip.
                QCOMPARE(widths, button->IsUp() ? QList<int>({1, 3, 5}) : QList<int>({5, 3, 1}));
            }
        }
    }

    void altWithAKeyIsRefused() {
        Form form;
        QVERIFY(form.Ready());
        QSignalSpy refused(form.field, &SpinEdit::KeyRefused);
        // A digit is admitted alone, not with Alt.
        QTest::sendKeyEvent(QTest::Click, form.field, Qt::Key_1, QStringLiteral("1"), Qt::AltModifier);
        // The field still shows the 8 it was built with.
        QCOMPARE(form.field->text(), "8");
        QCOMPARE(refused.count(), 1);
        QTest::sendKeyEvent(QTest::Click, form.field, Qt::Key_1, QStringLiteral("1"), Qt::NoModifier);
        // The same key without Alt is appended, which shows that the modifier caused the refusal.
        QCOMPARE(form.field->text(), "81");
    }
};

// Creates the QApplication that widgets need before running the slots.
QTEST_MAIN(SpinFieldTest)
#include "spin_field_test.moc"
