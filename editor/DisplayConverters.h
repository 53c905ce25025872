// The read-outs' texts. Each writes a zero-terminated text of at most CParamDisplay::kTextSize
// bytes. Integers come from the value by truncation toward zero, computed in double precision
// so that a float just below a step (0.29 is 0.28999999) stays below it.
#pragma once

void convertPercent(float value, char* text);        // 0% .. 100%
void convertHertz(float value, char* text);          // 0Hz .. 10Hz
void convertBipolarPercent(float value, char* text); // -50% .. 50%, 0% on both sides of 0.5
void convertFilterCount(float value, char* text);    // 1 .. 4
