// The message a call fails with, so that a table of cases can compare it.
#pragma once

#include <functional>
#include <string>

#include "text/error.h"

namespace korvane::testing {

inline std::string ErrorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const Error& e) {
        return e.what();
    }
    return "(no error)";
}

}  // namespace korvane::testing
