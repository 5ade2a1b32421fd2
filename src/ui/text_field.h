// The window's one-line text fields. The menu bar has no mnemonics, so a key
// typed with Alt held reaches the focused field; a line edit would type its
// letter (Alt+F put an "f" into the offset). Here such a key types nothing.
#pragma once

#include <QLineEdit>

class QKeyEvent;

namespace korvane::ui {

// A key that would type a character while Alt is held. Ctrl+Alt is left
// alone: some systems send AltGr, which types characters, that way.
bool TypesUnderAlt(const QKeyEvent& event);

class TextField : public QLineEdit {
    Q_OBJECT

public:
    using QLineEdit::QLineEdit;

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace korvane::ui
