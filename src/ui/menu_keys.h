// The menu bar from the keyboard without mnemonics in its captions: Alt alone
// puts the keyboard on the first menu (the arrows and Enter go on from there,
// Esc or Alt again leave it), shown as the opened menu is; F10 opens the
// first menu that can be opened.
#pragma once

class QMainWindow;

namespace korvane::ui {

void SetUpMenuKeys(QMainWindow& window);

}  // namespace korvane::ui
