#include "Pending.h"

#include "RenderError.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Everything the signal handler touches is preformatted here: after a plug-in has crashed,
// the heap may be in any state, so the handler only unlinks, writes and exits.
// Room for a batch's jobs at once and the chain's preset files.
constexpr int kSlots = 256;
constexpr std::size_t kPathRoom = 4096;
constexpr std::size_t kAltStackSize = 64 * 1024;
char pendingPaths[kSlots][kPathRoom];
std::atomic<bool> slotUsed[kSlots];
// Per thread: a crash is reported by the thread it happened on, with what that thread was doing.
thread_local char crashMessage[2 * kPathRoom + 128];
thread_local std::size_t crashMessageLength = 0;
thread_local char crashFile[kPathRoom];
thread_local std::size_t crashFileLength = 0;

// Set by a crash before it removes the temporaries; creating counts the threads inside
// PendingFile::create. Between the two, a file is either seen and removed by the crash or never
// made: a thread checks dying after it has counted itself in, and the crash waits for the count
// to drop before it removes anything, so no creation is still under way in the kernel when the
// process ends.
std::atomic<bool> dying{false};
std::atomic<int> creating{0};

void removeTemporaries() {
    dying.store(true);
    // Bounded, should a thread never come back from the system.
    for (int waited = 0; creating.load() != 0 && waited < 2000; ++waited) {
        timespec pause{0, 50000};
        nanosleep(&pause, nullptr);
    }
    for (int i = 0; i < kSlots; ++i)
        if (slotUsed[i].load()) unlink(pendingPaths[i]);
}

void writeAll(const char* text, std::size_t length) {
    while (length > 0) {
        const ssize_t n = write(STDERR_FILENO, text, length);
        if (n <= 0) return;
        text += n;
        length -= static_cast<std::size_t>(n);
    }
}

// The first thread to crash speaks for the process; another that crashes meanwhile waits for
// the exit instead of writing into the middle of its line.
std::atomic_flag crashing = ATOMIC_FLAG_INIT;

extern "C" void onFatalSignal(int sig) {
    if (crashing.test_and_set())
        for (;;)
            pause();
    removeTemporaries();
    const char* name = sig == SIGSEGV   ? "SIGSEGV"
                       : sig == SIGBUS  ? "SIGBUS"
                       : sig == SIGILL  ? "SIGILL"
                       : sig == SIGFPE  ? "SIGFPE"
                       : sig == SIGABRT ? "SIGABRT"
                                        : "a signal";
    // Begins with a carriage return and a line clear so that a progress bar does not run on.
    static const char lead[] = "\r\033[Kswirlgate-render: ";
    const std::size_t skip = isatty(STDERR_FILENO) ? 0 : 4;
    writeAll(lead + skip, sizeof lead - 1 - skip);
    if (crashFileLength > 0) {
        writeAll(crashFile, crashFileLength);
        writeAll(": ", 2);
    }
    writeAll(crashMessage, crashMessageLength);
    writeAll(" (", 2);
    writeAll(name, std::strlen(name));
    writeAll(")\n", 2);
    _exit(2);
}

extern "C" void onInterrupt(int sig) {
    removeTemporaries();
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

} // namespace

PendingFile::PendingFile(std::string target)
    : target_(std::move(target)), temp_(target_ + ".part-" + std::to_string(getpid())) {
    if (temp_.size() >= kPathRoom) throw RenderError(target_ + ": path too long");
    struct stat st {};
    if (stat(target_.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        throw RenderError(target_ + ": is a folder; name a file");
    for (int i = 0; i < kSlots && slot_ < 0; ++i) {
        bool expected = false;
        if (slotUsed[i].compare_exchange_strong(expected, true)) slot_ = i;
    }
    if (slot_ < 0) throw RenderError(target_ + ": too many output files at once");
    // The slot is marked before the path is in it; an empty path unlinks nothing.
    std::memcpy(pendingPaths[slot_], temp_.c_str(), temp_.size() + 1);
}

PendingFile::~PendingFile() {
    if (!committed_) unlink(temp_.c_str());
    slotUsed[slot_].store(false);
}

int PendingFile::create() {
    creating.fetch_add(1);
    int fd = -1;
    if (dying.load()) {
        errno = EINTR;
    } else {
        fd = open(temp_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        // A crash that began while the file was being made still finds it in its slot.
    }
    creating.fetch_sub(1);
    return fd;
}

void PendingFile::commit() {
    if (std::rename(temp_.c_str(), target_.c_str()) != 0)
        throw RenderError(target_ + ": cannot write: " + std::strerror(errno));
    committed_ = true;
}

void commitAll(PendingFile* const* files, int count) {
    for (int i = 0; i < count; ++i) {
        try {
            files[i]->commit();
        } catch (const RenderError&) {
            for (int j = 0; j < i; ++j)
                unlink(files[j]->target().c_str());
            throw;
        }
    }
}

void setCrashContext(const std::string& what) {
    const std::size_t n = std::min(what.size(), sizeof crashMessage - 1);
    std::memcpy(crashMessage, what.data(), n);
    crashMessageLength = n;
}

void setCrashFile(const std::string& file) {
    const std::size_t n = std::min(file.size(), sizeof crashFile - 1);
    std::memcpy(crashFile, file.data(), n);
    crashFileLength = n;
}

ThreadCrashGuard::ThreadCrashGuard() : stack_(new char[kAltStackSize]) {
    setCrashContext("crashed");
    // A plug-in that overflows its stack still gets its message out.
    stack_t ss{};
    ss.ss_sp = stack_.get();
    ss.ss_size = kAltStackSize;
    sigaltstack(&ss, &previous_);
}

ThreadCrashGuard::~ThreadCrashGuard() {
    // Whatever the thread had before (a sanitizer's own stack, say) is what it ends with.
    sigaltstack(&previous_, nullptr);
}

void installCrashGuard() {
    // The main thread's guard lasts as long as the process.
    static const ThreadCrashGuard guard;

    struct sigaction fatal {};
    fatal.sa_handler = onFatalSignal;
    fatal.sa_flags = SA_ONSTACK;
    sigemptyset(&fatal.sa_mask);
    for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT})
        sigaction(sig, &fatal, nullptr);

    struct sigaction interrupt {};
    interrupt.sa_handler = onInterrupt;
    sigemptyset(&interrupt.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
        sigaction(sig, &interrupt, nullptr);
}
