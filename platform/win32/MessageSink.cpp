/*
 * Keeps the message log as text: one function appends an escaped line per message, the other turns
 * such lines back into messages. Fields are split at tabs before their escapes are undone, so a
 * tab inside a caption is not taken for a separator.
 */
#include "MessageSink.h"

#include "MessageLogText.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace messagesink {

namespace {

std::vector<std::string> fields(const std::string& line) {
    // Starting with one empty field makes n tabs give n + 1 fields, so an empty caption or text
    // still counts.
    std::vector<std::string> out(1);
    for (char c : line) {
        if (c == '\t')
            out.emplace_back();
        else
            out.back() += c;
    }
    return out;
}

} // namespace

void record(const Message& m) {
    const char* file = std::getenv(kFileVariable);
    // An empty variable counts as unset and turns the log off.
    if (!file || !*file) return;
    char style[16];
    std::snprintf(style, sizeof style, "0x%08x", static_cast<unsigned>(m.style));
    const std::string line = std::string("message\t") + (m.hasOwner ? "1" : "0") + "\t" + style +
                             "\t" + escaped(m.caption) + "\t" + escaped(m.text) + "\n";
    const int fd = open(file, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    [[maybe_unused]] const ssize_t wrote = write(fd, line.data(), line.size());
    close(fd);
}

std::vector<Message> read(const std::string& file) {
    std::vector<Message> out;
    std::FILE* f = std::fopen(file.c_str(), "rb");
    if (!f) return out;
    std::string line;
    int c;
    auto take = [&] {
        const std::vector<std::string> v = fields(line);
        // Escaping leaves no raw tab in caption or text, so a record has exactly five fields.
        if (v.size() == 5 && v[0] == "message" && (v[1] == "0" || v[1] == "1")) {
            Message m;
            m.hasOwner = v[1] == "1";
            m.style = static_cast<uint32_t>(std::strtoul(v[2].c_str(), nullptr, 16));
            m.caption = unescaped(v[3]);
            m.text = unescaped(v[4]);
            out.push_back(std::move(m));
        }
        line.clear();
    };
    while ((c = std::fgetc(f)) != EOF) {
        if (c == '\n')
            take();
        else
            line += static_cast<char>(c);
    }
    // A last line without a line feed still counts as a record.
    if (!line.empty()) take();
    std::fclose(f);
    return out;
}

} // namespace messagesink
