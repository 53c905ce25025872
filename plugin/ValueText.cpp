/*
 * Turns a float into a read-out of fixed width. NaN and values too large for one decimal get
 * words; otherwise the room left by the sign, the integer digits and the point is filled with
 * truncated decimals.
 */
#include "ValueText.h"

#include "SweepPlugin.h"

#include <cmath>
#include <cstdio>
#include <cstring>

void formatValue(float value, char* text) {
    constexpr int width = static_cast<int>(kDisplayChars);
    if (std::isnan(value)) {
        std::strcpy(text, "NaN");
        return;
    }
    const bool negative = value < 0.0f;
    const double magnitude = std::fabs(static_cast<double>(value));
    const int signWidth = negative ? 1 : 0;
    // Integer digits, the sign and the point must leave room for at least one decimal.
    if (!(magnitude < std::pow(10.0, width - signWidth - 2))) {
        std::strcpy(text, negative ? "-Huge" : "Huge");
        return;
    }
    const double whole = std::floor(magnitude);
    char digits[16];
    const int intLen = std::snprintf(digits, sizeof digits, "%.0f", whole);
    // For 123.456 this is 8 - 0 - 3 - 1 = 4, which gives 123.4560.
    const int decimals = width - signWidth - intLen - 1;
    // Cut off rather than rounded: 0.699999988 reads 0.699999.
    const double scaled = std::floor((magnitude - whole) * std::pow(10.0, decimals));
    char out[40];
    // The decimals are printed as a whole number, so zero padding keeps the leading ones: 0.05
    // needs 050000.
    std::snprintf(out, sizeof out, "%s%s.%0*.0f", negative ? "-" : "", digits, decimals, scaled);
    out[width] = '\0';
    std::memcpy(text, out, width + 1);
}
