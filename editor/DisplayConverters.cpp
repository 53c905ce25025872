#include "DisplayConverters.h"

#include "platform/gui/Views.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace {

// Hosts may store any float, so the product can be far outside an int, or not a number; those
// show the nearest int (and 0 for not a number) instead of undefined behaviour.
int32_t truncated(double x) {
    if (std::isnan(x)) return 0;
    if (x >= 2147483647.0) return INT32_MAX;
    if (x <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(x);
}

void write(char* text, const char* format, int32_t n) {
    std::snprintf(text, CParamDisplay::kTextSize, format, static_cast<int>(n));
}

} // namespace

void convertPercent(float value, char* text) {
    write(text, "%d%%", truncated(static_cast<double>(value) * 100.0));
}

void convertHertz(float value, char* text) {
    write(text, "%dHz", truncated(static_cast<double>(value) * 10.0));
}

void convertBipolarPercent(float value, char* text) {
    // Truncation sends both sides of 0.5 to 0, so no "-0%".
    write(text, "%d%%", truncated((static_cast<double>(value) - 0.5) * 100.0));
}

void convertFilterCount(float value, char* text) {
    write(text, "%d", truncated(static_cast<double>(value) * 3.0 + 1.0));
}
