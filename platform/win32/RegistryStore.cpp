/*
 * Looks up keys in .reg-style text files and rewrites single entries in them. Both directions rest
 * on the same line parser: a section line decides which key the value lines after it belong to,
 * until the next section. A lookup walks the store files in order and stops at the first that has
 * the key, while a change works on the raw lines of one file and swaps the result in through a
 * temporary file. Nothing is cached between calls, so the environment and the files are read anew
 * each time.
 */
#include "RegistryStore.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <unistd.h>

namespace registry {

namespace {

constexpr std::size_t kLongestLine = 4096;
constexpr std::size_t kLargestStore = std::size_t{1} << 20;

std::string environment(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// Folds ASCII letters only, whatever the locale; other bytes compare as they are.
char lowered(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool startsWithName(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (lowered(s[i]) != lowered(prefix[i])) return false;
    return true;
}

// The carriage return counts as blank, so files with Windows line ends parse too.
std::string_view trimmed(std::string_view s) {
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

// The file's lines without their ends; false when there is no readable file. Past the first
// MiB nothing is read; `whole` tells whether the file ended before that.
bool readLines(const std::string& file, std::vector<std::string>& lines, bool& whole) {
    std::FILE* f = std::fopen(file.c_str(), "rb");
    if (!f) return false;
    // Asking for one byte more than the limit tells the cases apart: a file of exactly 1048576
    // bytes is whole, one of 1048577 or more is not.
    std::string text(kLargestStore + 1, '\0');
    const std::size_t got = std::fread(text.data(), 1, text.size(), f);
    std::fclose(f);
    whole = got <= kLargestStore;
    text.resize(std::min(got, kLargestStore));
    std::size_t begin = 0;
    // A final line feed adds no empty line: "a\n" gives just "a", while "a\n\nb" gives "a", "" and
    // "b".
    while (begin < text.size()) {
        auto end = text.find('\n', begin);
        if (end == std::string::npos) end = text.size();
        lines.emplace_back(text, begin, end - begin);
        begin = end + 1;
    }
    return true;
}

// The kind stays `other` until parse has accepted the complete line, so a malformed line never
// passes for a section or value.
struct Line {
    enum Kind { other, section, value } kind = other;
    bool machine = false; // a section of HKEY_LOCAL_MACHINE
    std::string path;     // a section's key below the root
    std::string name, text;
};

// A quoted text from s[at], with \\ and \" taken as escapes and any other backslash as itself.
bool quoted(std::string_view s, std::size_t& at, std::string& out) {
    // On success `at` stands just behind the closing quote, where parse goes on. On failure `at`
    // and `out` may already have changed, so the caller must drop them.
    if (at >= s.size() || s[at] != '"') return false;
    for (++at; at < s.size(); ++at) {
        const char c = s[at];
        if (c == '"') {
            ++at;
            return true;
        }
        // Steps over the escaping backslash, so the character behind it is added and an escaped
        // quote does not end the text. In "a\nb" the backslash is followed by n, so both
        // characters are kept.
        if (c == '\\' && at + 1 < s.size() && (s[at + 1] == '\\' || s[at + 1] == '"')) ++at;
        out += s[at];
    }
    return false;
}

Line parse(std::string_view raw) {
    Line line;
    if (raw.size() > kLongestLine) return line;
    const std::string_view s = trimmed(raw);
    if (s.size() >= 2 && s.front() == '[' && s.back() == ']') {
        const std::string_view inner = s.substr(1, s.size() - 2);
        const auto slash = inner.find('\\');
        // Without a backslash the whole inner text is the root, so [HKLM] is a section with an
        // empty path.
        const std::string_view root = inner.substr(0, slash);
        line.kind = Line::section;
        line.machine = equalNames(std::string(root), "HKEY_LOCAL_MACHINE") ||
                       equalNames(std::string(root), "HKLM");
        if (slash != std::string_view::npos) line.path = inner.substr(slash + 1);
        return line;
    }
    std::size_t at = 0;
    std::string name, text;
    if (!s.empty() && s[0] == '@') {
        at = 1; // the key's default value, which has no name
    } else if (!quoted(s, at, name)) {
        return line;
    }
    while (at < s.size() && (s[at] == ' ' || s[at] == '\t'))
        ++at;
    if (at >= s.size() || s[at] != '=') return line;
    ++at;
    while (at < s.size() && (s[at] == ' ' || s[at] == '\t'))
        ++at;
    // The closing quote must end the line. Data without quotes, such as dword:1, and text after
    // the quote leave the line as `other`.
    if (!quoted(s, at, text) || at != s.size()) return line;
    line.kind = Line::value;
    line.name = std::move(name);
    line.text = std::move(text);
    return line;
}

// The character right after the key must be a backslash: for the key A\B, a\b\C is a subkey but
// A\BC is not.
bool isSubkeyOf(const std::string& path, const std::string& key) {
    return path.size() > key.size() && path[key.size()] == '\\' && startsWithName(path, key);
}

std::vector<std::string> configDirs() {
    std::vector<std::string> dirs;
    std::string list = environment("XDG_CONFIG_DIRS");
    if (list.empty()) list = "/etc/xdg";
    // Splits at colons and drops empty or relative entries: "/a:b::/c" gives /a and /c.
    std::size_t begin = 0;
    while (begin <= list.size()) {
        auto end = list.find(':', begin);
        if (end == std::string::npos) end = list.size();
        const std::string dir = list.substr(begin, end - begin);
        if (!dir.empty() && dir[0] == '/') dirs.push_back(dir);
        begin = end + 1;
    }
    return dirs;
}

std::string userStoreFile() {
    std::string home = environment("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is treated like an unset one. With no HOME to fall back on, the
    // result is empty, which storeFiles leaves out and setStringValue reports as an error.
    if (home.empty() || home[0] != '/') {
        const std::string user = environment("HOME");
        if (user.empty()) return "";
        home = user + "/.config";
    }
    return home + "/swirlgate/" + kFileName;
}

// The inverse of quoted: C:\a is written as C:\\a and reads back unchanged.
std::string escaped(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out;
}

} // namespace

bool equalNames(const std::string& a, const std::string& b) {
    // With equal lengths, a prefix match is a full match.
    return a.size() == b.size() && startsWithName(a, b);
}

std::vector<std::string> storeFiles() {
    const std::string dir = environment(kDirVariable);
    if (!dir.empty()) return {dir + "/" + kFileName};
    std::vector<std::string> files;
    if (std::string user = userStoreFile(); !user.empty()) files.push_back(user);
    for (const std::string& d : configDirs())
        files.push_back(d + "/swirlgate/" + kFileName);
    return files;
}

std::string writableStoreFile() {
    const std::string dir = environment(kDirVariable);
    if (!dir.empty()) return dir + "/" + kFileName;
    if (geteuid() == 0) return configDirs().front() + "/swirlgate/" + kFileName;
    return userStoreFile();
}

// Values of several stores are not merged: the first file that has the key supplies it entirely,
// even if a later one holds more values. When no file has it, `key` keeps its old content.
bool findKey(const std::string& path, Key& key) {
    for (const std::string& file : storeFiles()) {
        std::vector<std::string> lines;
        bool whole = true;
        if (!readLines(file, lines, whole)) continue;
        bool found = false, inside = false;
        Key k;
        for (const std::string& raw : lines) {
            const Line line = parse(raw);
            if (line.kind == Line::section) {
                inside = line.machine && equalNames(line.path, path);
                if (inside) k.path = line.path;
                // Once found, the key stays found while later sections switch `inside` on and off,
                // so values from repeated sections of the same key are gathered together.
                found = found || inside || (line.machine && isSubkeyOf(line.path, path));
            } else if (line.kind == Line::value && inside) {
                // As when a .reg file is imported, a later line overrides an earlier one.
                bool replaced = false;
                for (auto& [name, text] : k.values)
                    if (equalNames(name, line.name)) {
                        text = line.text;
                        replaced = true;
                    }
                if (!replaced) k.values.emplace_back(line.name, line.text);
            }
        }
        if (found) {
            // Only a subkey was seen: if the store has just [HKLM\A\B], asking for A succeeds with
            // the caller's spelling and no values.
            if (k.path.empty()) k.path = path;
            key = std::move(k);
            return true;
        }
    }
    return false;
}

bool setStringValue(const std::string& file, const std::string& keyPath, const std::string& name,
                    const std::string& text, std::string& error) {
    if (file.empty()) {
        error = "no place for the registry store (neither HOME nor XDG_CONFIG_HOME is set)";
        return false;
    }
    // The store is read line by line, so a line break inside a value would tear its entry apart.
    if (text.find_first_of("\r\n") != std::string::npos ||
        name.find_first_of("\r\n") != std::string::npos) {
        error = "a registry value of the store holds no line break";
        return false;
    }
    std::vector<std::string> lines;
    bool whole = true;
    if (!readLines(file, lines, whole)) lines = {"REGEDIT4", ""};
    // Writing back only the part that was read would cut off the rest of the file.
    if (!whole) {
        error = file + ": larger than 1 MiB, not a registry store of ours; left as it is";
        return false;
    }
    if (!lines.empty() && lines.back().empty()) lines.pop_back();

    const std::string entry = "\"" + escaped(name) + "\"=\"" + escaped(text) + "\"";
    std::size_t sectionEnd = std::string::npos; // where a new value line goes
    bool inside = false, replaced = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const Line line = parse(lines[i]);
        if (line.kind == Line::section) {
            inside = line.machine && equalNames(line.path, keyPath);
            // A new entry goes below the last value of the section, or below its heading if it has
            // none. With the heading at index 2 and values at 3 and 4, this ends as 5, ahead of
            // any blank line before the next section.
            if (inside) sectionEnd = i + 1;
        } else if (inside && line.kind == Line::value) {
            sectionEnd = i + 1;
            if (equalNames(line.name, name)) {
                // The loop goes on after a match, because a later duplicate left with the old text
                // would win in findKey.
                lines[i] = entry;
                replaced = true;
            }
        }
    }
    if (!replaced && sectionEnd != std::string::npos) {
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(sectionEnd), entry);
    } else if (!replaced) {
        // A blank line sets the new section apart, unless the file is empty or already ends in
        // one.
        if (!lines.empty() && !trimmed(lines.back()).empty()) lines.emplace_back();
        lines.push_back("[HKEY_LOCAL_MACHINE\\" + keyPath + "]");
        lines.push_back(entry);
    }

    std::error_code ec;
    const std::filesystem::path target(file);
    if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path(), ec);
    if (ec) {
        error = target.parent_path().string() + ": cannot create: " + ec.message();
        return false;
    }
    // The temporary file lies in the same folder because rename cannot move across file systems;
    // the process id keeps the names of different processes apart.
    const std::string temp = file + ".tmp-" + std::to_string(getpid());
    std::FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f) {
        error = file + ": cannot write";
        return false;
    }
    bool ok = true;
    for (const std::string& line : lines)
        ok = ok && std::fputs(line.c_str(), f) >= 0 && std::fputc('\n', f) != EOF;
    // Buffered data may only be written on closing, so a full disk can show up here first. The
    // close comes before `ok` in the test so that it also runs after a failed write.
    ok = std::fclose(f) == 0 && ok;
    if (!ok || std::rename(temp.c_str(), file.c_str()) != 0) {
        std::remove(temp.c_str());
        error = file + ": cannot write";
        return false;
    }
    return true;
}

} // namespace registry
