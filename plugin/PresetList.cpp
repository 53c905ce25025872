/*
 * Turns the text of a preset list into programs in one pass over its lines, stopping at the first
 * error. A [Name] line closes the program before it and opens the next; value lines fill the
 * program opened last. The flags in given belong to that program alone, so finish must run before
 * they are cleared, and once more after the last line. After a failure programs can still hold
 * what was read so far, the last one perhaps incomplete.
 */
#include "PresetList.h"

#include "ParameterTable.h"
#include "SweepProgram.h"

#include <cctype>
#include <charconv>
#include <system_error>

namespace presetlist {

namespace {

constexpr std::size_t kLongestName = kProgramNameSize - 1;

std::string trimmed(std::string_view s) {
    const auto b = s.find_first_not_of(" \t\r");
    if (b == std::string_view::npos) return "";
    return std::string(s.substr(b, s.find_last_not_of(" \t\r") - b + 1));
}

bool sameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// The whole text as one number, as strtof reads it in the C locale (an optional sign, decimal
// or 0x hexadecimal), but without consulting the locale: the plug-in reads its list inside a
// host, which may have set one where the decimal point is a comma.
bool readNumber(const std::string& text, float& v) {
    const char* first = text.data();
    const char* last = first + text.size();
    bool negative = false;
    if (first != last && (*first == '+' || *first == '-')) negative = *first++ == '-';
    auto format = std::chars_format::general;
    // from_chars wants hex digits without their 0x. A bare 0x stays in the general format, which
    // stops at the x and so fails below.
    if (last - first > 2 && first[0] == '0' && (first[1] == 'x' || first[1] == 'X')) {
        first += 2;
        format = std::chars_format::hex;
    }
    // The sign is already taken, but from_chars accepts a minus of its own: without this, --0.5
    // would be negated twice and pass as 0.5.
    if (first == last || *first == '+' || *first == '-') return false;
    const auto r = std::from_chars(first, last, v, format);
    if (r.ec != std::errc() || r.ptr != last) return false;
    if (negative) v = -v;
    return true;
}

} // namespace

bool parse(std::string_view text, std::vector<Program>& programs, std::string& error) {
    programs.clear();
    std::array<bool, kNumParams> given{};
    int lineNumber = 0, programLine = 0;
    auto fail = [&](int line, const std::string& why) {
        error = "line " + std::to_string(line) + ": " + why;
        return false;
    };
    // Mix lies outside the loop, so leaving it out is no error. With no program open there is
    // nothing to check, which lets the first [Name] through.
    auto finish = [&]() {
        if (programs.empty()) return true;
        std::string missing;
        for (int32_t i = 0; i < kMix; ++i)
            if (!given[static_cast<std::size_t>(i)])
                missing += std::string(missing.empty() ? "" : ", ") +
                           trimmed(kParameterTable[static_cast<std::size_t>(i)].name);
        if (missing.empty()) return true;
        return fail(programLine, "[" + programs.back().name + "] gives no " + missing);
    };

    std::size_t begin = 0;
    while (begin < text.size()) {
        auto end = text.find('\n', begin);
        // Without a final newline begin ends up past size(), which still ends the loop.
        if (end == std::string_view::npos) end = text.size();
        std::string_view raw = text.substr(begin, end - begin);
        begin = end + 1;
        ++lineNumber;
        // The cut comes before any parsing, so a name cannot hold a #: [A#1] becomes [A and fails
        // for its missing bracket.
        if (const auto hash = raw.find('#'); hash != std::string_view::npos)
            raw = raw.substr(0, hash);
        const std::string line = trimmed(raw);
        if (line.empty()) continue;

        if (line.front() == '[') {
            if (!finish()) return false;
            // A lone [ fails here too, so size() - 2 below cannot wrap.
            if (line.back() != ']') return fail(lineNumber, "a program begins with [Name]");
            const std::string name = line.substr(1, line.size() - 2);
            if (name.empty() || name.size() > kLongestName)
                return fail(lineNumber, "[" + name + "]: a name has 1 to 23 characters");
            // Unlike parameter names, these are compared with their case, so Pad and pad can both
            // appear.
            for (const Program& p : programs)
                if (p.name == name) return fail(lineNumber, "[" + name + "] is there twice");
            if (programs.size() == static_cast<std::size_t>(kNumPrograms))
                return fail(lineNumber, "a bank holds at most 32 programs");
            programs.emplace_back().name = name;
            given.fill(false);
            programLine = lineNumber;
            continue;
        }

        const auto eq = line.find('=');
        if (eq == std::string::npos) return fail(lineNumber, "expected Parameter = value");
        if (programs.empty()) return fail(lineNumber, "a value before the first [Name]");
        const std::string param = trimmed(std::string_view(line).substr(0, eq));
        const std::string number = trimmed(std::string_view(line).substr(eq + 1));
        int32_t index = -1;
        // Table names are trimmed as well, since Mix is padded with spaces there.
        for (int32_t i = 0; i < kNumParams && index < 0; ++i)
            if (sameName(param, trimmed(kParameterTable[static_cast<std::size_t>(i)].name)))
                index = i;
        if (index < 0) return fail(lineNumber, "no parameter is called \"" + param + "\"");
        if (index == kMix)
            return fail(lineNumber, "Mix is not stored: the plug-in never reads it from a bank");
        if (given[static_cast<std::size_t>(index)])
            return fail(lineNumber, param + " is given twice");
        float v = 0.0f;
        // from_chars also reads nan, which fails both comparisons, so the negated test refuses it.
        if (!readNumber(number, v) || !(v >= 0.0f && v <= 1.0f))
            return fail(lineNumber, param + " = " + number + ": a value is a number 0 to 1");
        programs.back().values[static_cast<std::size_t>(index)] = v;
        given[static_cast<std::size_t>(index)] = true;
    }
    if (!finish()) return false;
    if (programs.empty()) return fail(lineNumber, "no program in the list");
    return true;
}

} // namespace presetlist
