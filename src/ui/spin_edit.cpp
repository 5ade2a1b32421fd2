#include "ui/spin_edit.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>
#include <algorithm>

#include "ui/spin_number.h"
#include "ui/text_field.h"

namespace korvane::ui {

namespace {

constexpr int kButtonWidth = 13;

}  // namespace

SpinButton::SpinButton(bool up, QWidget* parent) : QAbstractButton(parent), up_(up) {
    setAutoRepeat(true);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::ArrowCursor);
}

void SpinButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QPalette& pal = palette();
    const QRect r = rect();
    painter.fillRect(r, pal.button());
    const bool down = isDown();
    painter.setPen(down ? pal.dark().color() : pal.light().color());
    painter.drawLine(r.topLeft(), r.topRight());
    painter.drawLine(r.topLeft(), r.bottomLeft());
    painter.setPen(down ? pal.light().color() : pal.dark().color());
    painter.drawLine(r.bottomLeft(), r.bottomRight());
    painter.drawLine(r.topRight(), r.bottomRight());

    // A triangle 5 pixels wide and 3 high, centred, one pixel lower when
    // pressed. Drawn row by row: a filled polygon this small loses its
    // middle row when it points down.
    const int cx = r.center().x() + (down ? 1 : 0);
    const int cy = r.center().y() + (down ? 1 : 0);
    painter.setPen(isEnabled() ? pal.buttonText().color() : pal.mid().color());
    for (int row = 0; row < 3; ++row) {
        const int y = up_ ? cy - 1 + row : cy + 1 - row;
        painter.drawLine(cx - row, y, cx + row, y);
    }
}

SpinEdit::SpinEdit(std::int32_t minimum, std::int32_t maximum, std::int32_t value, QWidget* parent)
    : QLineEdit(parent),
      minimum_(minimum),
      maximum_(maximum),
      up_(new SpinButton(true, this)),
      down_(new SpinButton(false, this)) {
    setTextMargins(0, 0, kButtonWidth, 0);
    SetValue(value);
    connect(up_, &SpinButton::clicked, this, [this] {
        setFocus(Qt::MouseFocusReason);
        Step(1);
    });
    connect(down_, &SpinButton::clicked, this, [this] {
        setFocus(Qt::MouseFocusReason);
        Step(-1);
    });
}

std::int32_t SpinEdit::Value() const { return ReadSpinNumber(text().toStdString(), minimum_); }

void SpinEdit::SetValue(std::int64_t value) {
    setText(QString::number(std::clamp<std::int64_t>(value, minimum_, maximum_)));
}

void SpinEdit::Step(int steps) { SetValue(std::int64_t{Value()} + steps); }

bool SpinEdit::IsAdmittedText(const QString& text) const {
    const QString separator = locale().decimalPoint();
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F) continue;  // control characters
        if ((c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || separator.contains(c)) continue;
        return false;
    }
    return true;
}

void SpinEdit::Refuse() {
    QApplication::beep();
    emit KeyRefused();
}

void SpinEdit::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Up:
            Step(1);
            return;
        case Qt::Key_Down:
            Step(-1);
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            Refuse();
            return;
        default:
            break;
    }
    // Shortcuts (paste, copy, select all) and keys without text (Delete,
    // Home, the arrows) are control keys: they pass. Alt is no shortcut here:
    // the line edit would type the key of Alt+key, a digit included.
    const bool shortcut = event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier);
    if (TypesUnderAlt(*event) || (!shortcut && !IsAdmittedText(event->text()))) {
        Refuse();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void SpinEdit::inputMethodEvent(QInputMethodEvent* event) {
    // A composed character counts as typed; the preedit text is not yet input.
    if (!IsAdmittedText(event->commitString())) {
        Refuse();
        QInputMethodEvent withoutCommit(event->preeditString(), event->attributes());
        QLineEdit::inputMethodEvent(&withoutCommit);
        return;
    }
    QLineEdit::inputMethodEvent(event);
}

void SpinEdit::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    // Opening a menu (by the mouse or by Alt), a dialog or another window
    // leaves the focus where it is; only a move to another control counts as
    // leaving the field.
    const Qt::FocusReason reason = event->reason();
    if (reason == Qt::PopupFocusReason || reason == Qt::ActiveWindowFocusReason || reason == Qt::MenuBarFocusReason)
        return;
    // A text that is no number keeps its text; a number in range keeps its
    // spelling ("$A", " 5").
    if (const auto value = ParseSpinNumber(text().toStdString()); value && (*value < minimum_ || *value > maximum_))
        SetValue(*value);
}

void SpinEdit::resizeEvent(QResizeEvent* event) {
    QLineEdit::resizeEvent(event);
    const int half = height() / 2;
    up_->setGeometry(width() - kButtonWidth - 1, 1, kButtonWidth, half - 1);
    down_->setGeometry(width() - kButtonWidth - 1, half, kButtonWidth, height() - half - 1);
}

void SpinEdit::wheelEvent(QWheelEvent* event) {
    // Only the buttons and the arrow keys step the field.
    event->ignore();
}

}  // namespace korvane::ui
