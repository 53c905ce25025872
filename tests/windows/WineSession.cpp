/*
 * Runs Windows programs under Wine from a Linux test and collects their exit status and output.
 * The session's prefix and display come from a state file that is read once per process; if that
 * fails, the reason is kept and handed to each later run instead of starting anything. A run forks
 * a child that executes Wine under timeout(1), while the parent empties two pipes until that child
 * has ended. The remaining helpers translate paths, locate the cross-built files and decide
 * whether a missing piece skips a test or fails it.
 */
#include "WineSession.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

extern char** environ;

namespace wine {

namespace {

// The state file is lines of NAME=VALUE as the shell's printf %q writes them; the values here
// are paths and display names, so undoing backslash escapes is enough.
std::map<std::string, std::string> readState(const std::string& path) {
    std::map<std::string, std::string> values;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        // Only the first '=' separates, so a value may contain more of them. Lines without one are
        // ignored, and a repeated name keeps its last value.
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string value;
        const std::string raw = line.substr(eq + 1);
        // The shell writes some values as $'...'. The loop then starts after the two opening
        // characters and stops at the closing quote: $'it\'s' gives it's, since the escaped quote
        // is not the last character.
        const bool quoted = raw.size() >= 3 && raw.compare(0, 2, "$'") == 0;
        for (std::size_t i = quoted ? 2 : 0; i < raw.size(); ++i) {
            if (quoted && i + 1 == raw.size() && raw[i] == '\'') break;
            if (raw[i] == '\\' && i + 1 < raw.size()) ++i;
            value += raw[i];
        }
        values[line.substr(0, eq)] = value;
    }
    return values;
}

std::string statePath() {
    // A variable that is set but empty counts as unset.
    const char* fromEnvironment = std::getenv("SWIRLGATE_WINE_SESSION");
    return fromEnvironment && *fromEnvironment ? fromEnvironment : SWIRLGATE_WINE_SESSION_DEFAULT;
}

} // namespace

const Session& Session::get() {
    // Initialised on the first call and kept for the process, so a session started after that is
    // not noticed.
    static const Session session = [] {
        Session s;
        const std::string path = statePath();
        if (!std::filesystem::exists(path)) {
            s.unavailable_ = "no Wine session at " + path +
                             " (ctest starts one; by hand: scripts/wine-session start " + path +
                             ")";
            return s;
        }
        auto values = readState(path);
        // operator[] yields an empty string for a name the file lacks, so absent and empty are
        // treated alike, here and for the two values below.
        if (!values["UNAVAILABLE"].empty()) {
            s.unavailable_ = "Wine cannot be started here: " + values["UNAVAILABLE"];
            return s;
        }
        s.prefix_ = values["WINEPREFIX"];
        s.display_ = values["DISPLAY"];
        if (s.prefix_.empty() || s.display_.empty())
            s.unavailable_ = "the Wine session file " + path + " is incomplete";
        return s;
    }();
    return session;
}

// The status stays -1 on each early return. Only an unavailable session also puts a reason in err.
Result Session::run(const std::vector<std::string>& command, int timeoutSeconds) const {
    Result result;
    if (!unavailable_.empty()) {
        result.err = unavailable_;
        return result;
    }
    // timeout(1) ends the program if it hangs, for instance on a dialog nobody will press.
    std::vector<std::string> argv{"timeout", "-k", "10", std::to_string(timeoutSeconds), "wine"};
    // The arguments reach execvp without a shell, so spaces need no quoting. With a timeout of 180
    // the program is asked to end after 180 seconds and killed 10 seconds later if it has not.
    argv.insert(argv.end(), command.begin(), command.end());

    int outPipe[2], errPipe[2];
    if (pipe(outPipe) != 0) return result;
    if (pipe(errPipe) != 0) {
        close(outPipe[0]);
        close(outPipe[1]);
        return result;
    }
    const pid_t child = fork();
    if (child == 0) {
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        // Standard input is empty, so a program that reads it meets the end of file instead of
        // waiting on the test's terminal.
        const int devNull = open("/dev/null", O_RDONLY);
        if (devNull >= 0) dup2(devNull, 0);
        for (int fd : {outPipe[0], outPipe[1], errPipe[0], errPipe[1]})
            close(fd);
        // Set in the child only, leaving the test's own environment alone. WINEDEBUG keeps Wine's
        // debug messages out of err, and the overrides disable mscoree and mshtml, whose absence
        // can otherwise bring up an installer prompt.
        setenv("WINEPREFIX", prefix_.c_str(), 1);
        setenv("DISPLAY", display_.c_str(), 1);
        setenv("WINEDEBUG", "-all", 1);
        setenv("WINEDLLOVERRIDES", "mscoree,mshtml=", 1);
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        // Reached only if execvp fails. _exit skips the exit handlers and stdio buffers copied
        // from the test process, which would otherwise run or be written twice.
        _exit(127);
    }
    close(outPipe[1]);
    close(errPipe[1]);
    if (child < 0) {
        close(outPipe[0]);
        close(errPipe[0]);
        return result;
    }
    // Wine may leave helper processes behind that hold on to the pipes, so reading ends when the
    // program itself has ended and what it wrote has been drained, not when the pipes close.
    for (int fd : {outPipe[0], errPipe[0]})
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    // Reads both pipes until they have nothing more for now. This relies on O_NONBLOCK: a blocking
    // read would hang on a pipe that a helper process still holds open.
    auto drain = [&] {
        for (int i = 0; i < 2; ++i) {
            char buffer[65536];
            ssize_t n;
            while (fds[i].fd >= 0 && (n = read(fds[i].fd, buffer, sizeof buffer)) > 0)
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
        }
    };
    int status = 0;
    for (;;) {
        // Wakes when output arrives or after 100 ms, so the end of a silent program is noticed
        // too. Draining in each round keeps a full pipe from blocking the program.
        poll(fds, 2, 100);
        drain();
        if (waitpid(child, &status, WNOHANG) == child) break;
    }
    // The program may have written between the last drain and its end; this picks up that
    // remainder.
    drain();
    close(outPipe[0]);
    close(errPipe[0]);
    // timeout(1) answers 124 when it had to stop the program.
    if (WIFEXITED(status) && WEXITSTATUS(status) != 124) result.status = WEXITSTATUS(status);
    return result;
}

// "/tmp/a/../b" becomes "Z:\tmp\b". A relative path is resolved against the test's current
// directory.
std::string Session::windowsPath(const std::string& unixPath) {
    std::string path = "Z:" + std::filesystem::absolute(unixPath).lexically_normal().string();
    for (char& c : path)
        if (c == '/') c = '\\';
    return path;
}

std::string CrossBuild::missing() const {
    for (const std::string& file : {dll, driver})
        if (!std::filesystem::exists(file))
            return file + " is not built (cmake --preset win" + std::to_string(bits) +
                   " && cmake --build --preset win" + std::to_string(bits) + ")";
    return {};
}

CrossBuild crossBuild(int bits) {
    const std::string dir = bits == 32 ? SWIRLGATE_WIN32_BUILD : SWIRLGATE_WIN64_BUILD;
    return {bits, dir, dir + "/vst2/swirlgate.dll",
            dir + "/tests/windows/driver/swirlgate-wintest.exe"};
}

// True means skip. Only the exact value "true" in CI turns a missing piece into a failure; unset
// or "1" still skips.
bool skipOrFail(const std::string& /*reason*/) {
    const char* ci = std::getenv("CI");
    return !(ci && std::string(ci) == "true");
}

} // namespace wine
