// The text of the error box.
#pragma once

#include <string>

namespace korvane::ui {

// The message with a full stop added when its last character sorts after
// '.'; so "File not found" gains one and "(size 10)" or "Done." do not. Every
// byte of a UTF-8 sequence sorts after '.', as the character it ends does.
inline std::string ErrorBoxText(std::string message) {
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') message += '.';
    return message;
}

}  // namespace korvane::ui
