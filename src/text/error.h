// The one exception type of Korvane. Its message is exactly what the user
// sees: the window shows it in the error box, korvane-cli prints it.
#pragma once

#include <stdexcept>
#include <string>

namespace korvane {

class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace korvane
