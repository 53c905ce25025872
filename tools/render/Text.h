// Small text helpers for what plug-ins and users hand the tool.
#pragma once

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

inline std::string lower(std::string s) {
    for (char& ch : s)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return s;
}

inline std::string trimmed(const std::string& s) {
    const auto b = s.find_first_not_of(' ');
    const auto e = s.find_last_not_of(' ');
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// A plug-in's text as it can be shown on a terminal: control and 8-bit bytes become '?'.
inline std::string printable(const std::string& s) {
    std::string out;
    for (unsigned char ch : s)
        out += (ch >= 0x20 && ch < 0x7f) ? static_cast<char>(ch) : '?';
    return out;
}

// A unique ID as its four characters, first one in the most significant byte.
inline std::string fourCharText(int32_t id) {
    std::string s;
    for (int shift = 24; shift >= 0; shift -= 8)
        s += static_cast<char>(static_cast<uint32_t>(id) >> shift & 0xFF);
    return printable(s);
}

// The first of a program's values that no parameter can take (a parameter's value is 0 to 1,
// as --set holds it), in words; empty when they are all fine. A preset of NaN renders nothing
// but NaN, so such a file counts as damaged.
inline std::string valueOutsideRange(const std::vector<float>& values) {
    for (std::size_t k = 0; k < values.size(); ++k)
        if (!(values[k] >= 0.0f && values[k] <= 1.0f)) {
            char text[64];
            std::snprintf(text, sizeof text, "value %zu is %g, not 0 to 1", k,
                          static_cast<double>(values[k]));
            return text;
        }
    return {};
}
