// The CLAP effect from inside: what the editor hands to the host, and hosts that break the
// thread rules. The editor's calls are made here directly, as its adapter makes them.
#include "ClapHost.h"
#include "clap/SweepClapPlugin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace {

struct Effect {
    claphost::Host host;
    SweepClapPlugin* effect = SweepClapPlugin::create(host.record());
    const clap::Plugin* p = effect ? effect->record() : nullptr;
    const clap::PluginParams* params = nullptr;
    Effect() {
        EXPECT_NE(p, nullptr);
        EXPECT_TRUE(p->init(p));
        params = static_cast<const clap::PluginParams*>(p->getExtension(p, clap::kExtParams));
    }
    ~Effect() { p->destroy(p); }
    void flush(claphost::OutputEventList& out) {
        static const claphost::InputEventList none;
        params->flush(p, none.list(), out.list());
    }
};

std::vector<double> valuesOf(const claphost::OutputEventList& out, clap::Id id) {
    std::vector<double> v;
    for (const auto& e : out.events())
        if (e.type == clap::kEventParamValue && e.paramId == id) v.push_back(e.value);
    return v;
}

TEST(ClapEditorEvents, ADragReachesTheHostAsGestureAndValues) {
    Effect fx;
    fx.effect->editorGesture(kMix, true);
    fx.effect->editorChanged(kMix, 0.25f);
    fx.effect->editorChanged(kMix, 0.5f);
    fx.effect->editorGesture(kMix, false);
    fx.effect->editorChanged(kNumFilter, 1.0f / 3.0f);
    EXPECT_EQ(fx.host.flushRequests.load(), 5);
    claphost::OutputEventList out;
    fx.flush(out);
    std::vector<std::pair<uint16_t, clap::Id>> seen;
    for (const auto& e : out.events())
        seen.push_back({e.type, e.paramId});
    const std::vector<std::pair<uint16_t, clap::Id>> expected{{clap::kEventParamGestureBegin, kMix},
                                                              {clap::kEventParamValue, kMix},
                                                              {clap::kEventParamValue, kMix},
                                                              {clap::kEventParamGestureEnd, kMix},
                                                              {clap::kEventParamValue, kNumFilter}};
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(valuesOf(out, kMix), (std::vector<double>{0.25, 0.5}));
    EXPECT_EQ(valuesOf(out, kNumFilter), std::vector<double>{2.0}); // in stages
    double v = 0;
    ASSERT_TRUE(fx.params->getValue(fx.p, kMix, &v));
    EXPECT_EQ(v, 0.5);
    out.clear();
    fx.flush(out);
    EXPECT_TRUE(out.events().empty()); // each goes out once
}

// A host that never flushes while the user drags on: the values are not lost (the last one
// goes out), and no gesture reaches the host half.
TEST(ClapEditorEvents, AHostThatStopsFlushingLosesNoValueAndNoHalfGesture) {
    Effect fx;
    for (int drag = 0; drag < 3; ++drag) {
        fx.effect->editorGesture(kResonance, true);
        for (int i = 0; i < 1000; ++i)
            fx.effect->editorChanged(kResonance, i / 1000.0f);
        fx.effect->editorGesture(kResonance, false);
    }
    fx.effect->editorChanged(kResonance, 0.75f);
    claphost::OutputEventList out(100000);
    fx.flush(out);
    int open = 0;
    for (const auto& e : out.events()) {
        if (e.type == clap::kEventParamGestureBegin) {
            EXPECT_EQ(open++, 0);
        } else if (e.type == clap::kEventParamGestureEnd) {
            EXPECT_EQ(--open, 0);
        }
    }
    EXPECT_EQ(open, 0);
    ASSERT_FALSE(valuesOf(out, kResonance).empty());
    EXPECT_EQ(valuesOf(out, kResonance).back(), 0.75);
    // And a host whose own queue is full gets the rest at the next flush.
    fx.effect->editorChanged(kMix, 0.125f);
    claphost::OutputEventList tiny(0);
    fx.flush(tiny);
    fx.flush(out);
    EXPECT_EQ(valuesOf(out, kMix), std::vector<double>{0.125});
}

// Some hosts flush from one thread and process on another at once, each calling itself the
// thread it is not. Nothing stops, and every value the editor sent arrives exactly once.
TEST(ClapEditorEvents, HostsThatBreakTheThreadRulesLoseNothing) {
    Effect fx;
    ASSERT_TRUE(fx.p->activate(fx.p, 48000, 1, 64));
    std::atomic<bool> stop{false};
    claphost::OutputEventList fromProcess(100000), fromFlush(100000);
    std::thread audio([&] {
        claphost::Host::AudioThread as(fx.host);
        std::vector<float> l(64), r(64);
        float* io[2] = {l.data(), r.data()};
        claphost::InputEventList none;
        clap::AudioBuffer in{io, nullptr, 2, 0, 0}, out{io, nullptr, 2, 0, 0};
        clap::Process process{-1, 64, nullptr, &in, &out, 1, 1, none.list(), fromProcess.list()};
        while (!stop.load())
            fx.p->process(fx.p, &process);
    });
    std::thread exporter([&] {
        fx.host.claimMainThread(true); // and flushes from there while the audio thread runs
        while (!stop.load())
            fx.flush(fromFlush);
    });
    constexpr int kValues = 1000;
    for (int i = 1; i <= kValues; ++i)
        fx.effect->editorChanged(kMix, float(i) / kValues);
    while (fx.host.flushRequests.load() < kValues)
        std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    stop = true;
    audio.join();
    exporter.join();
    claphost::OutputEventList rest;
    fx.flush(rest);

    std::vector<double> all = valuesOf(fromProcess, kMix);
    for (const auto* list : {&fromFlush, &rest})
        for (double v : valuesOf(*list, kMix))
            all.push_back(v);
    std::sort(all.begin(), all.end());
    ASSERT_EQ(all.size(), std::size_t(kValues));
    for (int i = 1; i <= kValues; ++i)
        EXPECT_EQ(all[i - 1], double(float(i) / kValues)) << i;
    for (const auto* list : {&fromProcess, &fromFlush}) {
        const auto v = valuesOf(*list, kMix);
        EXPECT_TRUE(std::is_sorted(v.begin(), v.end())); // in the order the user made them
    }
    fx.p->deactivate(fx.p);
}

} // namespace
