/*
 * Keeps the core's state in one file, with mayOverwrite_ carrying the outcome of load to save.
 * load accepts only a regular file of exactly kSweepStateBytes that the core takes; a regular file
 * it refuses is moved aside, which leaves the path free. When that move fails, or the path cannot
 * be opened or is not a regular file, mayOverwrite_ goes false and save refuses until setPath
 * names a file again.
 */
#include "LiveState.h"

#include "plugin/SweepPlugin.h"
#include "plugin/SweepState.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Reads at most capacity bytes; -1 with errno on failure.
ssize_t readAll(int fd, uint8_t* data, std::size_t capacity) {
    std::size_t got = 0;
    while (got < capacity) {
        const ssize_t n = read(fd, data + got, capacity - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(got);
}

bool writeAll(int fd, const uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Moves from to to unless to exists; never replaces a file.
bool moveWithoutReplacing(const std::string& from, const std::string& to) {
    // The kernel tests and renames in one step, so a file that appears in between cannot be lost.
    // When this fails, errno must survive to setAside, which reads EEXIST as a name already taken.
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without that kind of rename: a second name, then the first one goes.
    if (link(from.c_str(), to.c_str()) != 0) return false;
    unlink(from.c_str());
    return true;
}

} // namespace

std::string defaultStatePath() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // A relative path is passed over, as the XDG rules ask, and HOME decides.
    if (config && *config == '/') return std::string(config) + "/swirlgate/live.state";
    const char* home = std::getenv("HOME");
    if (home && *home) return std::string(home) + "/.config/swirlgate/live.state";
    return {};
}

void LiveStateFile::setPath(std::string path) {
    path_ = std::move(path);
    mayOverwrite_ = true;
}

std::string LiveStateFile::setAside(std::string& why) {
    for (int n = 1; n < 1000; ++n) {
        std::string name = path_ + ".damaged";
        if (n > 1) {
            name += '-';
            name += std::to_string(n);
        }
        if (moveWithoutReplacing(path_, name)) return name;
        // Only a taken name is worth another try: with .damaged and .damaged-2 there, the third
        // round tries .damaged-3. Other errors end the search and give the reason.
        if (errno != EEXIST) break;
    }
    why = std::strerror(errno);
    return {};
}

void LiveStateFile::load(SweepPlugin& core, std::string& message) {
    message.clear();
    // O_NONBLOCK keeps open from waiting for a writer when the path is a named pipe; the fstat
    // test then turns it away.
    const int fd = open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0 && errno == ENOENT) return; // the first run
    const std::string shipped = "; starting with the shipped programs";
    if (fd < 0) {
        mayOverwrite_ = false;
        message = path_ + ": cannot read the state (" + std::strerror(errno) + ")" + shipped +
                  ", and it will not be saved over";
        return;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        mayOverwrite_ = false;
        message = path_ + ": not a file" + shipped + ", and nothing will be saved there";
        return;
    }
    // One byte more than a state, so that a longer file is seen to be longer.
    uint8_t data[kSweepStateBytes + 1];
    const ssize_t size = readAll(fd, data, sizeof data);
    // Kept before close, which may change errno.
    const int readError = errno;
    close(fd);
    std::string damage;
    if (size < 0)
        damage = std::strerror(readError);
    else if (static_cast<std::size_t>(size) != kSweepStateBytes)
        damage = static_cast<std::size_t>(size) > kSweepStateBytes
                     ? "longer than a state's " + std::to_string(kSweepStateBytes) + " bytes"
                     : std::to_string(size) + " bytes, not a state's " +
                           std::to_string(kSweepStateBytes);
    else if (!core.loadState(data, kSweepStateBytes))
        damage = "damaged, or not a state of this program";
    if (damage.empty()) return;
    std::string why;
    const std::string aside = setAside(why);
    if (aside.empty()) {
        mayOverwrite_ = false;
        message = path_ + ": refused (" + damage + ")" + shipped + "; it could not be set aside (" +
                  why + "), so it will not be saved over";
    } else {
        message = path_ + ": refused (" + damage + "), kept as " + aside + shipped;
    }
}

bool LiveStateFile::save(const SweepPlugin& core, std::string& message) {
    message.clear();
    if (path_.empty()) {
        message = "no folder for the state: set HOME or XDG_CONFIG_HOME, or give --state";
        return false;
    }
    if (!mayOverwrite_) {
        message = path_ + ": not saved, so as not to replace what could not be read";
        return false;
    }
    uint8_t data[kSweepStateBytes];
    const std::size_t size = core.saveState(data, sizeof data);
    const std::filesystem::path target(path_);
    std::error_code ec;
    // An error here is left to the open below, which fails if the folder is missing and reports
    // why.
    if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path(), ec);
    // In the same folder, because rename works only within one file system; the process number
    // keeps two running programs from writing the same temporary.
    const std::string temp = path_ + ".part-" + std::to_string(getpid());
    const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        message = path_ + ": cannot save the state (" + std::strerror(errno) + ")";
        return false;
    }
    // fsync comes before the rename, so that the name does not move to data that a power cut could
    // still lose.
    bool ok = size == kSweepStateBytes && writeAll(fd, data, size) && fsync(fd) == 0;
    int error = errno;
    // A late write error can surface at close. It counts only if nothing failed before, so that it
    // does not hide an earlier cause.
    if (close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    // rename swaps the file in one step: until it succeeds, the former state stays whole under
    // path_.
    if (ok && std::rename(temp.c_str(), path_.c_str()) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        unlink(temp.c_str());
        message = path_ + ": cannot save the state (" + std::strerror(error) + ")";
    }
    return ok;
}
