/*
 * Gives a program its fresh table values and name, and fits names into their fixed field.
 */
#include "SweepProgram.h"

#include "ParameterTable.h"

SweepProgram::SweepProgram() {
    for (int32_t i = 0; i < kNumParams; ++i)
        value(i) = kParameterTable[i].freshValue;
    setName("Default");
}

void SweepProgram::setName(const char* text) {
    std::size_t n = 0;
    while (n + 1 < kProgramNameSize && text[n] != '\0') {
        name[n] = text[n];
        ++n;
    }
    // Zeroes the rest, so a shorter name leaves no old characters behind.
    for (; n < kProgramNameSize; ++n)
        name[n] = '\0';
}
