// The core's messages as the window shows them. The core words its errors
// and warnings in English, which korvane-cli prints and the English window
// shows; the Russian window shows their Russian forms, found by pattern.
// A message with no Russian form is shown as it is.
#pragma once

#include <QString>
#include <string>

namespace korvane::ui {

// The Russian form of one English message of the core, line by line; the
// parts a form quotes (a file's reason, the error an error wraps) are put
// into Russian in turn. Text without a form comes back unchanged.
QString RussianCoreText(const QString& english);

// A message, warning or question of the core in the window's language: in
// Russian the English messages' Russian forms, in English the Russian texts
// the core words for the window (CoreText) and the rest as it is.
QString WindowText(const std::string& text);

}  // namespace korvane::ui
