// The Linux side of the Windows tests: finds the Wine session that the test run started
// (scripts/wine-session) and the cross-built DLLs, and runs Windows programs under Wine.
#pragma once

#include <string>
#include <vector>

namespace wine {

struct Result {
    int status = -1; // exit status, or -1 when the program could not be run or was stopped
    std::string out;
    std::string err;
};

// The session of this test run; unavailable() says why there is none.
class Session {
public:
    static const Session& get();
    const std::string& unavailable() const { return unavailable_; }
    // The prefix's folder on this machine (drive C: is its drive_c).
    const std::string& prefix() const { return prefix_; }

    // Runs a Windows program (a path on this machine, or a Wine built-in such as reg) with its
    // arguments, stopping it after the timeout so that nothing can wait forever.
    Result run(const std::vector<std::string>& command, int timeoutSeconds = 120) const;

    // Z:\ is this machine's root in every Wine prefix.
    static std::string windowsPath(const std::string& unixPath);

private:
    std::string unavailable_;
    std::string prefix_, display_;
};

// The cross build of one Windows target, as the preset of that name lays it out.
struct CrossBuild {
    int bits;
    std::string dir, dll, driver;
    std::string missing() const; // empty when both the DLL and the test host are there
};
CrossBuild crossBuild(int bits);

// Skips the test with the reason when Wine or the build is missing; in CI, where they are
// installed and built first, that is a failure instead.
bool skipOrFail(const std::string& reason);

} // namespace wine

#define SKIP_WITHOUT(reason)                                                                       \
    do {                                                                                           \
        const std::string why_ = (reason);                                                         \
        if (!why_.empty()) {                                                                       \
            if (::wine::skipOrFail(why_)) GTEST_SKIP() << why_;                                    \
            FAIL() << why_;                                                                        \
        }                                                                                          \
    } while (0)
