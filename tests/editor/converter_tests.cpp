/*
 * Checks the texts that the display converters write for parameter values. One helper runs a
 * converter on a pre-filled buffer and returns the result as a string, and both tests compare that
 * with the expected text. The first test covers values from 0 to 1, with points just beside a
 * change of digit; the second covers numbers beyond that range, infinities and NaN.
 */
#include "editor/DisplayConverters.h"
#include "platform/gui/Views.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

using Convert = void (*)(float, char*);

std::string text(Convert convert, float value) {
    char buffer[CParamDisplay::kTextSize];
    // Filler makes a missing terminator visible: without a zero written by the converter, the
    // string would run on into the x's instead of ending where it should.
    std::fill(std::begin(buffer), std::end(buffer), 'x');
    convert(value, buffer);
    return buffer;
}

struct Case {
    const char* name;
    Convert convert;
    float value;
    const char* shown;
};

TEST(DisplayConverters, TextsTruncateTowardZero) {
    const float third = 0.33333334f; // what the effect reports for two filters
    const Case cases[] = {
        {"percent", convertPercent, 0.0f, "0%"},
        {"percent", convertPercent, 0.29f, "28%"}, // 28.9999992, not rounded up
        {"percent", convertPercent, 0.5f, "50%"},
        {"percent", convertPercent, 1.0f, "100%"},
        {"bipolar", convertBipolarPercent, 0.0f, "-50%"},
        {"bipolar", convertBipolarPercent, 0.25f, "-25%"},
        {"bipolar", convertBipolarPercent, 0.491f, "0%"}, // no minus sign before 0
        {"bipolar", convertBipolarPercent, 0.5f, "0%"},
        {"bipolar", convertBipolarPercent, 0.509f, "0%"},
        {"bipolar", convertBipolarPercent, 0.515f, "1%"},
        {"bipolar", convertBipolarPercent, 1.0f, "50%"},
        {"hertz", convertHertz, 0.0f, "0Hz"},
        {"hertz", convertHertz, 0.55f, "5Hz"},
        {"hertz", convertHertz, 1.0f, "10Hz"},
        {"filters", convertFilterCount, 0.0f, "1"},
        {"filters", convertFilterCount, third, "2"},
        {"filters", convertFilterCount, 0.6666667f, "3"},
        {"filters", convertFilterCount, 1.0f, "4"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(text(c.convert, c.value), c.shown) << c.name << " of " << c.value;
}

TEST(DisplayConverters, HostValuesOutsideTheRangeStayReadable) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ(text(convertPercent, 1.5f), "150%");
    EXPECT_EQ(text(convertPercent, -0.2f), "-20%");
    EXPECT_EQ(text(convertPercent, nan), "0%");
    // Results too large for a 32-bit integer stop at its nearest limit, while 1.5 above still
    // reads 150%, so the converters do not clamp to 0..1 first.
    EXPECT_EQ(text(convertPercent, inf), "2147483647%");
    EXPECT_EQ(text(convertHertz, -inf), "-2147483648Hz");
    EXPECT_EQ(text(convertFilterCount, 1e30f), "2147483647");
}

} // namespace
