// A private X server for one test: Xvfb on a display number it picks itself, stopped when the
// test ends. Tests skip, with the reason, when none can be started.
#pragma once

#include <string>
#include <sys/types.h>

class XServer {
public:
    XServer();
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    // ":N", or empty when no server runs.
    const std::string& display() const { return display_; }
    const std::string& whyNot() const { return whyNot_; }

private:
    pid_t pid_ = -1;
    std::string display_;
    std::string whyNot_;
};
