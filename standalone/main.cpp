// swirlgate: the effect on a live input, as a JACK client with the panel in its own window.
#include "LiveJack.h"
#include "LiveOptions.h"
#include "LiveSession.h"
#include "LiveState.h"
#include "LiveWindow.h"
#include "MidiMap.h"
#include "plugin/SweepPlugin.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <string>
#include <unistd.h>

namespace {

// The signal handlers only write a byte here; the main loop reads it and does the work.
int wakePipe[2] = {-1, -1};

extern "C" void onSignal(int sig) {
    const int saved = errno;
    const char byte = sig == SIGUSR1 ? 's' : 'q';
    [[maybe_unused]] const ssize_t n = write(wakePipe[1], &byte, 1);
    errno = saved;
}

void say(const std::string& line) {
    std::fprintf(stderr, "swirlgate: %s\n", line.c_str());
}

bool saveState(LiveStateFile& state, const SweepPlugin& core, std::string* message = nullptr) {
    std::string why;
    if (state.save(core, why)) return true;
    say(why);
    if (message) *message = why;
    return false;
}

// Waits for the manager to open the program in a session folder, as the protocol has it
// before anything else happens; false with one line in error.
bool awaitOpen(LiveSession& session, std::string& error) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd fd{session.fd(), POLLIN, 0};
        poll(&fd, 1, 100);
        session.receive();
        if (!session.requests().refused.empty()) {
            error = "the session manager refused us: " + session.requests().refused;
            return false;
        }
        if (session.requests().open) return true;
    }
    error = "the session manager never said which session to open";
    return false;
}

} // namespace

int main(int argc, char** argv) {
    LiveOptions options;
    std::string error;
    if (!parseLiveOptions(argc, argv, options, error)) {
        say(error);
        return 2;
    }
    switch (options.action) {
    case LiveOptions::Action::help:
        printHelp(stdout);
        return 0;
    case LiveOptions::Action::version:
        printVersion(stdout);
        return 0;
    case LiveOptions::Action::midiMap:
        printMidiMap(stdout);
        return 0;
    case LiveOptions::Action::run:
        break;
    }

    // Under a session manager the session's folder holds the state, and the client name is the
    // one it gives, so that its connections are restored to us.
    LiveSession session;
    const char* nsmUrl = std::getenv("NSM_URL");
    const bool managed = nsmUrl && *nsmUrl;
    std::string statePath = options.statePath.empty() ? defaultStatePath() : options.statePath;
    std::string clientName = options.clientName;
    if (managed) {
        const std::string executable = std::filesystem::path(argv[0]).filename().string();
        if (!session.start(nsmUrl, executable, error) || !awaitOpen(session, error)) {
            say(error);
            return 1;
        }
        LiveSession::Requests& r = session.requests();
        r.open = false;
        std::error_code ec;
        std::filesystem::create_directories(r.path, ec);
        statePath = (std::filesystem::path(r.path) / "live.state").string();
        if (!r.clientId.empty()) clientName = r.clientId;
    }

    SweepPlugin core;
    core.loadShippedPrograms();
    LiveStateFile state(statePath);
    state.load(core, error);
    if (!error.empty()) say(error);
    if (!applyProgramOptions(options, core, error)) {
        say(error);
        if (managed) session.replyOpen(false, error);
        return 2;
    }

    if (pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        say("cannot make a pipe");
        return 1;
    }
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : {SIGINT, SIGTERM, SIGUSR1})
        sigaction(sig, &action, nullptr);

    // libjack reports its own troubles on standard error in several lines of its own; without
    // --verbose only our one line says what happened.
    if (!options.verbose) {
        jack_set_error_function([](const char*) {});
        jack_set_info_function([](const char*) {});
    }
    // The listener before the audio thread starts, which tells it of MIDI's changes.
    LiveWindow window(core);
    core.setListener(&window);
    if (!options.noGui && !window.open(error)) say(error);
    LiveJack jack(core, wakePipe[1]);
    if (!jack.start(clientName, error)) {
        say(error);
        if (managed) session.replyOpen(false, error);
        return 1;
    }
    if (managed) {
        session.replyOpen(true, "Open");
        session.guiShown(window.visible());
    }
    if (options.verbose)
        say("JACK client " + jack.clientName() + ", " + std::to_string(jack.sampleRate()) +
            " Hz, " + std::to_string(jack.bufferSize()) + " frames a block");
    if (options.connect && !jack.connectToSystem(error)) say(error);

    uint64_t xrunsShown = 0;
    uint32_t sizeShown = jack.bufferSize(), rateShown = jack.sampleRate();
    bool firstShown = false;
    for (;;) {
        pollfd fds[4] = {{wakePipe[0], POLLIN, 0},
                         {window.eventFd(), POLLIN, 0},
                         {window.panelEventFd(), POLLIN, 0},
                         {session.fd(), POLLIN, 0}};
        // The panel's sweep rows move with the audio: a window is idled some 30 times a second.
        poll(fds, 4, window.visible() ? 33 : 100);
        window.idle();
        bool quit = false, save = false;
        char bytes[64];
        for (ssize_t n; (n = read(wakePipe[0], bytes, sizeof bytes)) > 0;)
            for (ssize_t i = 0; i < n; ++i) {
                quit = quit || bytes[i] == 'q';
                save = save || bytes[i] == 's';
            }
        if (jack.serverGone()) {
            const bool saved = saveState(state, core);
            const std::string reason = jack.serverReason();
            say("the JACK server went away" + (reason.empty() ? "" : " (" + reason + ")") +
                (saved ? "; the state is saved in " + state.path() : "; the state is not saved"));
            jack.stop();
            return 1;
        }
        if (options.verbose) {
            if (!firstShown && jack.processing()) {
                firstShown = true;
                say("processing from JACK frame " + std::to_string(jack.firstFrame()));
            }
            if (const uint64_t x = jack.xruns(); x != xrunsShown) {
                xrunsShown = x;
                say("xrun (" + std::to_string(x) + " so far)");
            }
            if (const uint32_t s = jack.bufferSize(); s != sizeShown) {
                sizeShown = s;
                say("buffer size now " + std::to_string(s) + " frames");
            }
            if (const uint32_t r = jack.sampleRate(); r != rateShown) {
                rateShown = r;
                say("sample rate now " + std::to_string(r) + " Hz");
            }
        }
        if (window.takeCloseRequest()) {
            // In a session the window is the manager's to show again; on its own, closing it
            // is quitting.
            if (managed) {
                window.show(false);
                session.guiShown(false);
            } else {
                quit = true;
            }
        }
        if (managed) {
            session.receive();
            LiveSession::Requests& r = session.requests();
            if (r.save) {
                r.save = false;
                std::string why;
                const bool ok = saveState(state, core, &why);
                session.replySave(ok, ok ? "Saved" : why);
            }
            if (r.gui >= 0) {
                const bool wanted = r.gui == 1;
                r.gui = -1;
                if (wanted && !window.isOpen() && !window.open(error)) say(error);
                window.show(wanted);
                session.guiShown(window.visible());
            }
            if (r.open) {
                // Opening another session means starting again, which the manager does itself
                // for a client that does not claim to switch.
                r.open = false;
                session.replyOpen(false, "this program does not switch sessions");
            }
        }
        if (save && !quit) saveState(state, core);
        if (quit) break;
    }
    jack.stop();
    window.close();
    // A session manager that ends a client without asking it to save wants nothing saved.
    if (managed) return 0;
    return saveState(state, core) ? 0 : 1;
}
