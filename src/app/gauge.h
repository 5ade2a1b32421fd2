// The progress gauge's state and percentage rule, apart from any drawing, so
// that the window's gauge and korvane-cli's bar agree.
#pragma once

#include <cstdint>

namespace korvane {

class GaugeModel {
public:
    std::int32_t Minimum() const { return 0; }
    std::int32_t Maximum() const { return maximum_; }
    std::int32_t Progress() const { return progress_; }

    // The shown percentage: whole part of 100 * progress / maximum, 0 when
    // the maximum is 0.
    int Percent() const;

    // Throws Error "Value must be between 1 and 2147483647" below 0 and keeps
    // the old maximum. Lowers the progress to the new maximum. Returns true
    // when anything changed.
    bool SetMaximum(std::int32_t maximum);

    // Brings value into 0..maximum. Returns true when the percentage changed,
    // the one case in which the gauge needs drawing again.
    bool SetProgress(std::int32_t value);

private:
    std::int32_t maximum_ = 100;
    std::int32_t progress_ = 0;
};

}  // namespace korvane
