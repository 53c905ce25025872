// The battery's real-time watch over swirlgate.clap: every process and flush call a host makes
// on its audio thread is armed, and any allocation, lock, wait, sleep or I/O the module makes
// inside one fails the test, named by function and calling site.
#include "ClapRig.h"
#include "RealtimeWatch.h"

#include <dlfcn.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>

namespace {

enum { kProcess = RTWATCH_PROCESS, kFlush = RTWATCH_SET_PARAMETER };

class Armed {
public:
    explicit Armed(int entry) { rtwatch_enter(entry); }
    ~Armed() { rtwatch_leave(); }
};

std::string where(void* address) {
    Dl_info info{};
    if (!dladdr(address, &info) || !info.dli_fname) return "?";
    std::ostringstream s;
    s << (info.dli_sname ? info.dli_sname : "") << " (" << info.dli_fname << "+0x" << std::hex
      << (reinterpret_cast<uintptr_t>(address) - reinterpret_cast<uintptr_t>(info.dli_fbase))
      << ")";
    return s.str();
}

std::vector<std::string> findings() {
    std::vector<std::string> lines;
    for (int k = 0; k < rtwatch_sites(); ++k)
        if (const rtwatch_site* s = rtwatch_site_at(k))
            lines.push_back(std::string(s->function) + " inside " +
                            (s->entry == kProcess ? "process" : "flush") + ", called from " +
                            where(s->caller));
    if (rtwatch_lost()) lines.push_back("and more the table had no room for");
    return lines;
}

TEST(ClapRealtime, TheWatchSeesAnAllocation) {
    if (!rtwatch_available()) GTEST_SKIP() << "a sanitizer owns malloc in this build";
    rtwatch_start();
    {
        Armed armed(kProcess);
        void* volatile p = std::malloc(32);
        std::free(p);
    }
    rtwatch_stop();
    EXPECT_FALSE(findings().empty());
}

// The audio thread's whole repertoire: blocks of every size, value and mod events inside them,
// events for no parameter, transport and notes, flushes while active, silence and samples that
// are not numbers, a preset and a state loaded on the main thread between blocks.
TEST(ClapRealtime, ProcessAndFlushDoNothingAHostsAudioThreadForbids) {
    if (!rtwatch_available()) GTEST_SKIP() << "a sanitizer owns malloc in this build";
    ClapRig rig;
    ASSERT_TRUE(rig.ok());
    ASSERT_TRUE(rig->activate(48000, 1, 4096));
    ASSERT_TRUE(rig->startProcessing());
    StereoSignal in(4096);
    std::vector<float> l(4096), r(4096), nan(4096, std::nanf(""));
    claphost::OutputEventList out(1 << 16);
    std::vector<uint8_t> state;
    ASSERT_TRUE(rig->saveState(state));

    std::vector<claphost::InputEventList> lists(8);
    for (std::size_t k = 0; k < lists.size(); ++k) {
        for (uint32_t at = 0; at < 64; at += 4)
            lists[k].addValue(at, static_cast<clap::Id>((at + k) % 18), (at % 10) / 10.0);
        lists[k].addMod(3, kMix, -0.25);
        lists[k].addMod(9, kNumFilter, 1.0);
        lists[k].addTransport(10, 120.0, true);
        lists[k].addNoteOn(11, 60);
        lists[k].addValue(12, 999, 0.5);
        lists[k].addMod(40, kMix, 0.0);
    }

    rtwatch_start();
    const uint32_t sizes[] = {1, 7, 64, 256, 1000, 4096, 0};
    for (int round = 0; round < 40; ++round) {
        const uint32_t frames = sizes[round % 7];
        const float* input[2] = {round % 5 == 4 ? nan.data() : in.left.data(), in.right.data()};
        float* output[2] = {l.data(), r.data()};
        out.clear();
        {
            Armed armed(kProcess);
            rig->process(input, output, frames, &lists[round % lists.size()], &out);
        }
        {
            Armed armed(kFlush);
            rig->flush(&lists[(round + 3) % lists.size()], &out);
        }
        if (round % 10 == 9) {
            rig->loadPreset(clap::kPresetLocationPlugin, nullptr, std::to_string(round).c_str());
            rig->loadState(state);
        }
    }
    rtwatch_stop();
    EXPECT_EQ(rtwatch_watched(kProcess), 40u);
    EXPECT_EQ(rtwatch_watched(kFlush), 40u);
    const std::vector<std::string> found = findings();
    EXPECT_TRUE(found.empty()) << found.size() << " findings, the first: " << found.front();
}

} // namespace
