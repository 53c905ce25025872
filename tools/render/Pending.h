// Files that appear under their real names only when complete, and what the tool says when a
// plug-in takes the process down with it.
#pragma once

#include <csignal>
#include <memory>
#include <string>

// A file written under a temporary name beside its target and renamed over it by commit().
// Until then the temporary is removed when the object goes, and also when the process dies of
// a signal (a plug-in that crashes, Ctrl-C), so no half-written file is ever left under the
// name the user asked for.
class PendingFile {
public:
    explicit PendingFile(std::string target);
    ~PendingFile();
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    const std::string& target() const { return target_; }
    const std::string& temp() const { return temp_; }
    // Creates the temporary and returns a descriptor open for reading and writing, which the
    // caller closes; -1 with errno set when it cannot. Writing through it rather than opening
    // the name again means that a crash on another thread, which removes the temporaries,
    // cannot be undone by this thread creating its file a moment later.
    int create();
    void commit();

private:
    std::string target_, temp_;
    int slot_ = -1;
    bool committed_ = false;
};

// Commits every file or none: if a later rename fails, the earlier ones are taken back.
void commitAll(PendingFile* const* files, int count);

// Catches fatal signals for the whole run: a crash becomes the one-line message last given to
// setCrashContext (for example "plugin.so: the plug-in crashed while processing") and exit
// status 2; an interruption removes the temporaries and ends the process as the signal would.
void installCrashGuard();
// Each thread that runs a plug-in holds one while it does; installCrashGuard makes the main
// thread's.
class ThreadCrashGuard {
public:
    ThreadCrashGuard();
    ~ThreadCrashGuard();
    ThreadCrashGuard(const ThreadCrashGuard&) = delete;
    ThreadCrashGuard& operator=(const ThreadCrashGuard&) = delete;

private:
    std::unique_ptr<char[]> stack_;
    stack_t previous_{};
};
// What this thread is doing, and the input file it works on (empty for none), for the message.
void setCrashContext(const std::string& what);
void setCrashFile(const std::string& file);
