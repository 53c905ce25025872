#pragma once

// A value as its read-out shows it: eight characters at most and the terminator, the decimals
// cut off (not rounded) to fit, "NaN", or "Huge" when even one decimal would not fit.
void formatValue(float value, char* text);
