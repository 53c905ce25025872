// Where the message box stand-in leaves a trace that tests can read, also from another
// process or through a module loaded with dlopen: when SWIRLGATE_MESSAGE_LOG names a file, each
// message is appended to it as one line,
//
//     message <TAB> owner <TAB> style <TAB> caption <TAB> text
//
// owner 0 for none, else 1; style in hex (0x00000010); in caption and text a backslash, tab,
// line feed and carriage return are written \\, \t, \n and \r.
#pragma once

#if defined(_WIN32)
#error "Windows builds show real message boxes"
#endif

#include <cstdint>
#include <string>
#include <vector>

namespace messagesink {

inline constexpr const char* kFileVariable = "SWIRLGATE_MESSAGE_LOG";

struct Message {
    bool hasOwner = false;
    uint32_t style = 0;
    std::string caption, text;
    bool operator==(const Message&) const = default;
};

// Appends one record in a single write, so messages of several processes do not interleave.
void record(const Message& message);
// The records of the file in order; lines that are not a record are skipped.
std::vector<Message> read(const std::string& file);

} // namespace messagesink
