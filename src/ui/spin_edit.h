// The spin field: a line edit with up and down buttons whose value is read
// from its text whenever a command asks, so that a number typed outside the
// range reaches the command as typed until the field loses the focus.
#pragma once

#include <QAbstractButton>
#include <QLineEdit>
#include <cstdint>


namespace korvane::ui {

// One of the spin field's two buttons: a small raised face with an arrow.
class SpinButton : public QAbstractButton {
    Q_OBJECT

public:
    SpinButton(bool up, QWidget* parent);
    bool IsUp() const { return up_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool up_;
};

class SpinEdit : public QLineEdit {
    Q_OBJECT

public:
    SpinEdit(std::int32_t minimum, std::int32_t maximum, std::int32_t value, QWidget* parent = nullptr);

    std::int32_t Minimum() const { return minimum_; }
    std::int32_t Maximum() const { return maximum_; }

    // The number of the text, or the minimum when the text is no number.
    std::int32_t Value() const;
    // Shows value brought into the range.
    void SetValue(std::int64_t value);
    // What the buttons and the Up and Down keys do.
    void Step(int steps);

signals:
    // A typed key was refused (with a beep).
    void KeyRefused();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    bool IsAdmittedText(const QString& text) const;
    void Refuse();

    std::int32_t minimum_;
    std::int32_t maximum_;
    SpinButton* up_;
    SpinButton* down_;
};

}  // namespace korvane::ui
