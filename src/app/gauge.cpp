/*
 * Holds a progress value within 0..maximum and shows it as a whole percentage; 1 of 3 gives 33,
 * since the cast drops the fraction.
 */
#include "app/gauge.h"

#include <algorithm>

#include "text/error.h"

namespace korvane {

int GaugeModel::Percent() const {
    if (maximum_ == 0) return 0;
    return static_cast<int>(100.0 * progress_ / maximum_);
}

bool GaugeModel::SetMaximum(std::int32_t maximum) {
    if (maximum < 0) throw Error("Value must be between 1 and 2147483647");
    if (maximum == maximum_) return false;
    maximum_ = maximum;
    progress_ = std::min(progress_, maximum_);
    return true;
}

bool GaugeModel::SetProgress(std::int32_t value) {
    // Percentages are compared, not values: at maximum 1000, going from 10 to 19 stays at 1 and
    // returns false.
    const int before = Percent();
    progress_ = std::clamp(value, 0, maximum_);
    return Percent() != before;
}

}  // namespace korvane
