/*
 * Keeps characters typed with Alt out of a line edit by leaving their key events unaccepted.
 */
#include "ui/text_field.h"

#include <QKeyEvent>

namespace korvane::ui {

bool TypesUnderAlt(const QKeyEvent& event) {
    const Qt::KeyboardModifiers held = event.modifiers();
    if (!(held & Qt::AltModifier) || (held & Qt::ControlModifier)) return false;
    const QString text = event.text();
    // Keys without text or with a control character give false, so the line edit still handles
    // them.
    return !text.isEmpty() && text.front().isPrint();
}

void TextField::keyPressEvent(QKeyEvent* event) {
    if (TypesUnderAlt(*event)) {
        event->ignore();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

}  // namespace korvane::ui
