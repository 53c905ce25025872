// The battery's real-time watch over the live program's process callback, run on a JACK
// server of the test's own: audio, a stream of program changes and controllers, and a new
// buffer size, while the watch counts every allocation, lock, wait, sleep and I/O the
// callback makes.
#include "LiveRig.h"
#include "MidiMap.h"
#include "RealtimeWatch.h"
#include "plugin/SweepPlugin.h"
#include "standalone/LiveJack.h"
#include "standalone/LiveWindow.h"

#include <dlfcn.h>

namespace {

using namespace livetest;

class Armed final : public ProcessWatch {
public:
    void entered() override { rtwatch_enter(RTWATCH_PROCESS); }
    void left() override { rtwatch_leave(); }
};

std::string where(void* address) {
    Dl_info info{};
    if (!dladdr(address, &info) || !info.dli_fname) return "?";
    return std::string(info.dli_sname ? info.dli_sname : "?") + " in " + info.dli_fname;
}

TEST_F(LiveJackTest, TheProcessCallbackDoesNothingAnAudioThreadMustNot) {
    if (!rtwatch_available()) GTEST_SKIP() << "a sanitizer owns malloc in this build";
    SweepPlugin core;
    core.loadShippedPrograms();
    // The program's own listener, which the audio thread tells of every change MIDI makes.
    LiveWindow window(core);
    core.setListener(&window);
    int wake[2];
    ASSERT_EQ(pipe(wake), 0);
    Armed armed;
    LiveJack link(core, wake[1], &armed);
    setenv("JACK_DEFAULT_SERVER", server.c_str(), 1);
    std::string error;
    ASSERT_TRUE(link.start(clientName("live"), error)) << error;

    // A message every few frames: every program, every controller of the map and some that
    // are not, notes, and messages cut short.
    std::vector<SentMidi> midi;
    for (std::size_t at = 0, k = 0; at < 40000; at += 37, ++k) {
        const auto n = static_cast<uint8_t>(k % 40);
        switch (k % 4) {
        case 0:
            midi.push_back({at, {static_cast<uint8_t>(0xC0 | (k % 16)), n, 0}});
            break;
        case 1:
            midi.push_back({at, {0xB0, kMidiMap[k % kNumParams].controller, n}});
            break;
        case 2:
            midi.push_back({at, {0xB3, n, 64}});
            break;
        default:
            midi.push_back({at, {0x90, 60, 100}});
            break;
        }
    }
    const Audio signal = rendertest::testTone(static_cast<int>(kRate), 1.0, 2);
    rtwatch_start();
    {
        TestClients clients(server, tag, signal, midi);
        ASSERT_TRUE(clients.ready() && clients.connect(clientName("live")));
        clients.play();
        ASSERT_TRUE(waitFor([&] { return clients.blocks().size() > 40; }, 60));
        ASSERT_EQ(jack_set_buffer_size(clients.client(), 128), 0);
        ASSERT_TRUE(waitFor([&] { return clients.done(); }, 60));
    }
    rtwatch_stop();
    link.stop();
    close(wake[0]);
    close(wake[1]);

    // Every block of the run, but for the cycles a loaded server leaves a client out of: more
    // than half the 41 or more the player waited for shows the watch was on the callback.
    EXPECT_GT(rtwatch_watched(RTWATCH_PROCESS), 20u);
    std::vector<std::string> found;
    for (int k = 0; k < rtwatch_sites(); ++k)
        if (const rtwatch_site* s = rtwatch_site_at(k))
            found.push_back(std::string(s->function) + " inside the process callback, from " +
                            where(s->caller));
    EXPECT_TRUE(found.empty()) << found.size() << " findings, the first: " << found.front();
    EXPECT_EQ(rtwatch_lost(), 0u);
}

} // namespace
