// The live program as a client of a session manager (the NSM protocol, OSC over UDP through
// liblo), where NSM_URL names one: it announces itself, takes the folder the manager opens it
// in, saves on its word, and shows or hides its window on its word. Only the manager's own
// address is listened to: anything else could make the program save, or write files, anywhere.
#pragma once

#include <lo/lo.h>

#include <string>
#include <vector>

class LiveSession {
public:
    LiveSession() = default;
    ~LiveSession();
    LiveSession(const LiveSession&) = delete;
    LiveSession& operator=(const LiveSession&) = delete;

    // Announces the program to the manager at url; false with one line in error.
    bool start(const std::string& url, const std::string& executable, std::string& error);
    // For the main loop to wait on; -1 before start.
    int fd() const;
    // Handles the messages that have arrived, never waiting.
    void receive();

    // What the manager asked since these were last cleared.
    struct Requests {
        bool open = false;
        std::string path, displayName, clientId;
        bool save = false;
        int gui = -1;        // 1 show, 0 hide
        std::string refused; // the manager's error to our announcement
    };
    Requests& requests() { return requests_; }

    void replyOpen(bool ok, const std::string& message);
    void replySave(bool ok, const std::string& message);
    // Also when the user showed or hid it.
    void guiShown(bool shown);
    // Messages from anywhere but the manager, ignored.
    int strangers() const { return strangers_; }

private:
    static int onMessage(const char* path, const char* types, lo_arg** argv, int argc,
                         lo_message message, void* self);
    bool fromManager(lo_message message) const;
    void reply(const char* to, bool ok, const std::string& message);

    lo_server server_ = nullptr;
    lo_address manager_ = nullptr;
    std::string managerPort_;
    std::vector<std::string> managerHosts_; // numeric, every address its name has
    Requests requests_;
    int strangers_ = 0;
};
