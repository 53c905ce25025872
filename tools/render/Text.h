// Small text helpers for what plug-ins and users hand the tool.
#pragma once

#include <algorithm>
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

// The rows of a --list table under their headings, four spaces in: the first column (the index)
// right-aligned in five, each other one as wide as its widest cell, the last one unpadded. No
// heading for no rows.
inline void printTable(std::FILE* out, const std::vector<std::string>& headings,
                       const std::vector<std::vector<std::string>>& rows) {
    if (rows.empty()) return;
    std::vector<std::size_t> widths;
    for (const std::string& h : headings)
        widths.push_back(h.size());
    for (const auto& r : rows)
        for (std::size_t c = 0; c < r.size() && c < widths.size(); ++c)
            widths[c] = std::max(widths[c], r[c].size());
    auto line = [&](const std::vector<std::string>& cells) {
        std::string text = "    ";
        for (std::size_t c = 0; c < cells.size(); ++c) {
            if (c == 0) {
                text += std::string(5 - std::min<std::size_t>(cells[c].size(), 5), ' ') + cells[c];
                continue;
            }
            text += "  " + cells[c];
            if (c + 1 < cells.size()) text += std::string(widths[c] - cells[c].size(), ' ');
        }
        text.erase(text.find_last_not_of(' ') + 1);
        std::fprintf(out, "%s\n", text.c_str());
    };
    line(headings);
    for (const auto& r : rows)
        line(r);
}
