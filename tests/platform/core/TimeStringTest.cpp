#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "platform/core/TimeString.h"

using sondrift::core::stringFromTime;

TEST(TimeStringTest, DurationsReadAsClockText) {
    const struct {
        double seconds;
        const char* text;
    } cases[] = {
        {0, "0:00"},         {7, "0:07"},        {59.9, "0:59"},    {60, "1:00"},
        {75, "1:15"},        {3599.99, "59:59"}, {3600, "1:00:00"}, {3725.5, "1:02:05"},
        {86400, "24:00:00"}, {0.4, "0:00"},      {600, "10:00"},    {360000, "100:00:00"},
    };
    for (const auto& c : cases) EXPECT_EQ(stringFromTime(c.seconds), c.text) << c.seconds;
}

TEST(TimeStringTest, WhatIsNotADurationReadsZero) {
    for (double seconds :
         {-1.0, -0.5, -1e300, std::nan(""), std::numeric_limits<double>::infinity(),
          -std::numeric_limits<double>::infinity()})
        EXPECT_EQ(stringFromTime(seconds), "0:00") << seconds;
}

TEST(TimeStringTest, VeryLongDurationsKeepCountingHours) {
    // Far beyond any integer type's range of seconds: still hours, minutes and seconds.
    EXPECT_EQ(stringFromTime(1e11 * 3600 + 61), "100000000000:01:01");
    std::string huge = stringFromTime(std::numeric_limits<double>::max());
    EXPECT_GT(huge.size(), 300u);
    EXPECT_EQ(huge.find('-'), std::string::npos);
    EXPECT_EQ(huge.substr(huge.size() - 6, 1), ":");
}
