/*
 * Checks that the gauge model keeps progress between 0 and the maximum, rounds the percentage down
 * and reports through its setters' results whether a redraw is due.
 */
#include "app/gauge.h"

#include <gtest/gtest.h>

#include "text/error.h"

namespace korvane {
namespace {

TEST(GaugeModel, PercentageRules) {
    GaugeModel gauge;
    EXPECT_EQ(gauge.Percent(), 0);
    gauge.SetMaximum(200);
    // 199 of 200 is 99.5 percent, which shows as 99: the gauge reads 100 only at the maximum.
    gauge.SetProgress(199);
    EXPECT_EQ(gauge.Percent(), 99);
    gauge.SetProgress(200);
    EXPECT_EQ(gauge.Percent(), 100);
    gauge.SetProgress(5000);
    EXPECT_EQ(gauge.Progress(), 200);
    gauge.SetProgress(-3);
    EXPECT_EQ(gauge.Progress(), 0);
    gauge.SetMaximum(0);
    gauge.SetProgress(10);
    EXPECT_EQ(gauge.Progress(), 0);
    EXPECT_EQ(gauge.Percent(), 0);
}

TEST(GaugeModel, ANegativeMaximumIsRefusedAndKeepsTheOldOne) {
    GaugeModel gauge;
    gauge.SetMaximum(50);
    try {
        gauge.SetMaximum(-1);
        ADD_FAILURE();
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "Value must be between 1 and 2147483647");
    }
    EXPECT_EQ(gauge.Maximum(), 50);
}

TEST(GaugeModel, ASmallerMaximumLowersTheProgress) {
    GaugeModel gauge;
    gauge.SetMaximum(1000);
    gauge.SetProgress(800);
    // The drawn share goes from 80 percent (800 of 1000) to 100 (100 of 100); the repeated call
    // below changes nothing.
    EXPECT_TRUE(gauge.SetMaximum(100));
    EXPECT_EQ(gauge.Progress(), 100);
    EXPECT_FALSE(gauge.SetMaximum(100));
}

TEST(GaugeModel, RedrawsOnlyWhenThePercentageChanges) {
    GaugeModel gauge;
    gauge.SetMaximum(1'000'000);
    int redraws = 0;
    for (int v = 1; v <= 1'000'000; ++v) redraws += gauge.SetProgress(v);
    EXPECT_EQ(redraws, 100);
}

}  // namespace
}  // namespace korvane
