// What every build of the plug-in must answer a host: the record as read at the interface's
// byte offsets, the default answers, the texts. One table, run in-process against the Linux
// module and by the Windows test driver against the DLLs under Wine, so that the builds are
// judged by the same expectations and their transcripts can be compared line by line.
#pragma once

#include "VstHost.h"

#include <cstdint>
#include <string>
#include <vector>

namespace hostanswers {

// Every check writes what it saw; a check whose answer is not the expected one is also listed
// as a failure. Nothing in a transcript depends on addresses, so two builds that answer alike
// produce the same lines.
class Transcript {
public:
    void check(const std::string& what, const std::string& seen, const std::string& expected);
    const std::vector<std::string>& lines() const { return lines_; }
    const std::vector<std::string>& failures() const { return failures_; }
    std::string failureText() const;

private:
    std::vector<std::string> lines_;
    std::vector<std::string> failures_;
};

// The fields of the record, read from its bytes at the offsets of this build's pointer width.
void checkRecord(const AEffect* effect, int32_t expectedFlags, Transcript& out);
// The requests the plug-in leaves to the interface layer, and the editor requests.
void checkDefaultAnswers(const vsthost::Plugin& plugin, int32_t expectedFlags, Transcript& out);
// Vendor, product and effect texts; parameter names, labels and display texts.
void checkTexts(const vsthost::Plugin& plugin, Transcript& out);
// Program names of an instance that found no bank: Default 1 .. Default 32.
void checkFreshProgramNames(const vsthost::Plugin& plugin, Transcript& out);

// The programs an instance starts with, as lines: the current program, then every program's
// name and its 14 values as bit patterns. Selects each program in turn, then program 0 again.
std::vector<std::string> programDump(const vsthost::Plugin& plugin);

// All of the above on one fresh instance, in this order.
void checkAll(const vsthost::Plugin& plugin, int32_t expectedFlags, Transcript& out);

} // namespace hostanswers
