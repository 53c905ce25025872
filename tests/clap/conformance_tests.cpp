// swirlgate.clap as a host meets it: entry, factory, instances, processing, parameters, state,
// ports, presets and threads, in the spirit of the format's validator, with the VST 2 module as
// the reference for what the effect sounds like and shows.
#include "ClapRig.h"

#include "plugin/SweepPlugin.h"
#include "plugin/SweepState.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <sstream>
#include <thread>

namespace {

using claphost::InputEventList;
using claphost::OutputEventList;

// ---- Entry and factory -----------------------------------------------------------------------

TEST(ClapEntry, InitAndDeinitRepeatAndNest) {
    // The first handle and the rig go out of scope at the end of a round, so the next round opens
    // the module again after this round's handles have gone.
    for (int round = 0; round < 3; ++round) {
        auto first = openClap();
        ASSERT_TRUE(first);
        // A host that scans while another part of it has the file open inits it twice.
        auto second = openClap();
        // From here two handles are alive at once. Releasing the second must leave the first
        // working, so a module that tore itself down at the first deinit would break the rig built
        // below.
        ASSERT_TRUE(second);
        EXPECT_NE(second->pluginFactory(), nullptr);
        second.reset();
        ClapRig rig; // still usable after one of the two deinits
        EXPECT_TRUE(rig.ok());
    }
}

// A sanitized module also exports the type names its checks use: those builds leave this out.
#if !defined(SWIRLGATE_SANITIZED_PLUGIN)
TEST(ClapEntry, TheModuleExportsOnlyClapEntry) {
    std::string out;
    // popen starts a shell, so it succeeds even where nm is missing. The redirect hides the
    // shell's complaint, and the text simply stays empty.
    if (FILE* pipe = popen("nm -D --defined-only '" SWIRLGATE_CLAP_PATH "' 2>/dev/null", "r")) {
        char buffer[4096];
        // A short read is normal on a pipe. The loop goes on until fread returns 0, and each pass
        // appends only the n bytes it got.
        while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
            out.append(buffer, n);
        pclose(pipe);
    }
    if (out.empty()) GTEST_SKIP() << "nm (binutils) is not installed";
    std::vector<std::string> names;
    std::istringstream in(out);
    // The linker's own markers of the data's end are in every shared object.
    const std::set<std::string> markers{"__bss_start", "_edata", "_end"};
    for (std::string line; std::getline(in, line);) {
        // A line of nm ends in the symbol's name after a blank. On a line with no blank, rfind
        // gives npos, npos + 1 wraps to 0, and the whole line is kept.
        const std::string name = line.substr(line.rfind(' ') + 1);
        if (!line.empty() && !markers.count(name)) names.push_back(name);
    }
    // The vectors are compared whole, so one extra symbol fails the test and is printed by name.
    EXPECT_EQ(names, std::vector<std::string>{"clap_entry"});
}
#endif

// Besides the descriptor's texts, this pins down what the factory refuses. A refusal is a null
// pointer, never a half-made plug-in.
TEST(ClapEntry, FactoryAndDescriptor) {
    auto module = openClap();
    ASSERT_TRUE(module);
    EXPECT_EQ(module->entry().clapVersion.major, 1u);
    EXPECT_EQ(module->factory("clap.no-such-factory"), nullptr);
    // This calls the entry's own function pointer with a null id, which must be answered with null
    // like an unknown id.
    EXPECT_EQ(module->entry().getFactory(nullptr), nullptr);

    const clap::PluginFactory* factory = module->pluginFactory();
    ASSERT_NE(factory, nullptr);
    // An ASSERT, because the next checks rely on it: with a count of 1, index 1 is the first one
    // out of range and index 0 must exist.
    ASSERT_EQ(factory->getPluginCount(factory), 1u);
    EXPECT_EQ(factory->getPluginDescriptor(factory, 1), nullptr);
    const clap::PluginDescriptor* d = factory->getPluginDescriptor(factory, 0);
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->id, kClapId);
    EXPECT_STREQ(d->name, "KSW Swirlgate");
    EXPECT_STREQ(d->vendor, "brindlemark");
    EXPECT_STREQ(d->version, SWIRLGATE_VERSION);
    ASSERT_NE(d->description, nullptr);
    EXPECT_GT(std::strlen(d->description), 10u);
    // Hosts print these without looking: never null.
    EXPECT_NE(d->url, nullptr);
    EXPECT_NE(d->manualUrl, nullptr);
    EXPECT_NE(d->supportUrl, nullptr);
    std::set<std::string> features;
    // The features are an array of C strings closed by a null pointer, so the loop needs no count.
    for (const char* const* f = d->features; *f; ++f)
        features.insert(*f);
    // Comparing sets leaves the order of the features free, but a missing or an additional one
    // fails.
    EXPECT_EQ(features, (std::set<std::string>{"audio-effect", "phaser", "stereo"}));

    claphost::Host host;
    // Each of the four calls from here spoils one argument and keeps the others valid: a foreign
    // id, a null id, a null host, and a host of a version before 1.0.
    EXPECT_EQ(factory->createPlugin(factory, host.record(), "com.example.other"), nullptr);
    EXPECT_EQ(factory->createPlugin(factory, host.record(), nullptr), nullptr);
    EXPECT_EQ(factory->createPlugin(factory, nullptr, kClapId), nullptr);
    // The record is copied so that only the copy carries the old version and the host's own record
    // stays as it is.
    clap::Host old = *host.record();
    old.clapVersion = {0, 9, 0};
    EXPECT_EQ(factory->createPlugin(factory, &old, kClapId), nullptr);
}

// One module and one host serve all 300 instances, so anything an instance leaves behind in either
// meets the next one. The host's violations are read once at the end and cover the whole run.
TEST(ClapEntry, CreateAndDestroyManyTimes) {
    auto module = openClap();
    ASSERT_TRUE(module);
    claphost::Host host;
    StereoSignal in(64);
    std::vector<float> l(64), r(64);
    for (int i = 0; i < 300; ++i) {
        std::string error;
        auto plugin = claphost::Instance::create(*module, host, kClapId, error);
        ASSERT_TRUE(plugin) << error;
        // Every third one is destroyed while active, as a host closing a project may.
        if (i % 3 == 0) {
            // i = 0, 3, ... 297 come here, 100 instances in all. Each has run a block when its
            // unique_ptr destroys it at the end of the pass, with no deactivate from the test
            // before that.
            ASSERT_TRUE(plugin->activate(48000, 1, 64));
            const float* ins[2] = {in.left.data(), in.right.data()};
            float* outs[2] = {l.data(), r.data()};
            plugin->process(ins, outs, 64);
        }
    }
    EXPECT_TRUE(host.violations().empty());
}

// ---- Audio ports -----------------------------------------------------------------------------

TEST(ClapPorts, OneStereoMainPortEachWayThatMayShareBuffers) {
    ClapRig rig;
    ASSERT_TRUE(rig.ok());
    const auto* ports = rig->extension<clap::PluginAudioPorts>(clap::kExtAudioPorts);
    ASSERT_NE(ports, nullptr);
    // The same checks run for the input side and the output side, since CLAP lists the two
    // separately and each has its own indices from 0.
    for (bool input : {true, false}) {
        ASSERT_EQ(ports->count(rig->plugin(), input), 1u);
        // Zeroed first, so that a field the plug-in does not fill in is not left holding stray
        // memory.
        clap::AudioPortInfo info{};
        ASSERT_TRUE(ports->get(rig->plugin(), 0, input, &info));
        EXPECT_EQ(info.channelCount, 2u);
        EXPECT_STREQ(info.portType, "stereo");
        EXPECT_TRUE(info.flags & clap::kAudioPortIsMain);
        // In CLAP the pair is the id of a port on the other side. Input and output are expected to
        // name the id they carry themselves, which offers the host one buffer for both, as
        // InPlaceEqualsSeparateBuffers then uses.
        EXPECT_EQ(info.inPlacePair, info.id);
        EXPECT_GT(std::strlen(info.name), 0u);
        // The count is 1, so index 1 must be refused, and so must a valid index with nowhere to
        // write the answer.
        EXPECT_FALSE(ports->get(rig->plugin(), 1, input, &info));
        EXPECT_FALSE(ports->get(rig->plugin(), 0, input, nullptr));
    }
}

// The tail is how long the output rings after the input stops: the stages' memory must have
// fallen below -100 dB by then, at the lowest cutoffs and the highest, for any resonance short
// of full, where the stages ring on and the tail is endless.
TEST(ClapPorts, NoLatencyAndATailTheRingingKeepsTo) {
    const struct {
        double resonance, cutoffs;
    } cases[] = {{0.0, 0.0}, {0.35, 1.0}, {0.5, 0.0}, {0.9, 0.0}, {0.9, 1.0}, {0.99, 0.0}};
    // A fresh rig for each case keeps the stages' memory and the host's count of tail changes from
    // carrying over to the next.
    for (const auto& c : cases) {
        ClapRig rig;
        ASSERT_TRUE(rig.ok());
        ASSERT_TRUE(rig->activate(48000, 1, 1024));
        const auto* latency = rig->extension<clap::PluginLatency>(clap::kExtLatency);
        const auto* tail = rig->extension<clap::PluginTail>(clap::kExtTail);
        ASSERT_TRUE(latency && tail);
        EXPECT_EQ(latency->get(rig->plugin()), 0u);
        InputEventList setting;
        // Both ends of the sweep's range and all four filters get the same value, so a case holds
        // every cutoff at one extreme, 0 or 1.
        for (clap::Id id : {kMinFreq, kMaxFreq, kFilter1, kFilter2, kFilter3, kFilter4})
            setting.addValue(0, id, c.cutoffs);
        setting.addValue(0, kResonance, c.resonance);
        setting.addValue(0, kLfoFreq, 0.0);
        setting.addValue(0, kNumFilter, 4.0);
        // Read just before the block, because only notices that this setting causes should count,
        // not earlier ones.
        const int changesBefore = rig.host.tailChanges.load();
        StereoSignal loud(1024);
        std::vector<float> l(1024), r(1024), silence(1024, 0.0f);
        // The settings apply at frame 0, and the 1024 frames of signal after them fill the stages'
        // memory that has to ring out later.
        rig.run(loud.left.data(), loud.right.data(), l.data(), r.data(), 1024, &setting);
        // Asked after the block, since the settings reach the plug-in with that block and the tail
        // depends on them.
        const uint32_t frames = tail->get(rig->plugin());
        EXPECT_GT(frames, 0u);
        if (c.resonance >= 0.9) { // a longer tail than the first program's
            EXPECT_GT(rig.host.tailChanges.load(), changesBefore);
        }
        float after = 0.0f;
        // Silence runs in blocks of 1024, and a block is measured only if it starts at or after
        // the tail's end. With a tail of 1500 frames the blocks at 0 and 1024 are skipped and
        // those at 2048, 3072, 4096 and 5120 are measured. The extra 4096 frames make it four
        // measured blocks for whatever tail is reported.
        for (uint32_t done = 0; done < frames + 4096; done += 1024) {
            rig.run(silence.data(), silence.data(), l.data(), r.data(), 1024);
            if (done >= frames)
                for (int i = 0; i < 1024; ++i)
                    after = std::max({after, std::fabs(l[i]), std::fabs(r[i])});
        }
        // 1e-5 of full scale is -100 dB, as 20 * log10(1e-5) = -100.
        EXPECT_LT(after, 1e-5f) << c.resonance << " " << c.cutoffs << " tail " << frames;
        EXPECT_TRUE(rig.host.violations().empty());
    }
    ClapRig full;
    ASSERT_TRUE(full->activate(48000, 1, 64));
    InputEventList setting;
    setting.addValue(0, kResonance, 1.0);
    // A flush is enough to move the tail: no audio has run in this instance when it is asked
    // below.
    full->flush(&setting, nullptr);
    const auto* tail = full->extension<clap::PluginTail>(clap::kExtTail);
    EXPECT_GE(tail->get(full->plugin()), uint32_t{INT32_MAX}); // the format's "for ever"
}

// ---- Processing ------------------------------------------------------------------------------

// Ours against the VST 2 module, same program, same blocks: every bit the same.
void expectParity(double rate, uint32_t block, int32_t program, std::size_t frames) {
    // Both modules start from the same program and rate and get the same blocks. An ASSERT that
    // fails in here ends only this call, and the calling test goes on to its next case.
    ClapRig clap;
    VstTwin vst;
    ASSERT_TRUE(clap.ok() && vst.ok());
    ASSERT_TRUE(clap->activate(rate, 1, block));
    ASSERT_TRUE(clap->startProcessing());
    // A preset's load key is the program's index in decimal digits, so program 12 is loaded by
    // "12".
    ASSERT_TRUE(
        clap->loadPreset(clap::kPresetLocationPlugin, nullptr, std::to_string(program).c_str()));
    // The program and the rate are set before the effect is switched on, so the first block
    // already runs with both, as on the CLAP side.
    vst.plugin().dispatch(effSetProgram, 0, program);
    vst.plugin().dispatch(effSetSampleRate, 0, 0, nullptr, static_cast<float>(rate));
    vst.plugin().dispatch(effMainsChanged, 0, 1);

    StereoSignal in(frames, static_cast<uint32_t>(program) + 7);
    std::vector<float> cl(frames), cr(frames), vl(frames), vr(frames);
    for (std::size_t at = 0; at < frames; at += block) {
        // The last block may be short: 8192 frames in blocks of 333 make 24 full ones, 7992
        // frames, and one of 200.
        const uint32_t n = static_cast<uint32_t>(std::min<std::size_t>(block, frames - at));
        clap.run(&in.left[at], &in.right[at], &cl[at], &cr[at], n);
        vst.run(&in.left[at], &in.right[at], &vl[at], &vr[at], static_cast<int32_t>(n));
    }
    // firstDifference gives the index of the first unequal sample, and -1 stands for none.
    EXPECT_EQ(firstDifference(cl, vl), -1) << "left, program " << program << " block " << block;
    EXPECT_EQ(firstDifference(cr, vr), -1) << "right, program " << program << " block " << block;
    // The VST 2 module shows the moving sweep in Filter 1..4 themselves. The CLAP plug-in keeps
    // those for the host's values and shows the sweep in four read-only parameters that follow the
    // others, hence kNumParams + s against kFilter1 + s.
    for (int32_t s = 0; s < kNumStages; ++s)
        EXPECT_EQ(clap.value(kNumParams + s), vst.get(kFilter1 + s)) << s;
    EXPECT_TRUE(clap.host.violations().empty());
}

// The block sizes range from a single frame, which makes 8192 calls, to 4096, which makes two,
// with 333 as one that does not divide the length.
TEST(ClapProcess, EqualsTheVst2ModuleAtSeveralRatesAndBlockSizes) {
    const struct {
        double rate;
        uint32_t block;
        int32_t program;
    } cases[] = {{44100, 512, 0},    {48000, 64, 3},   {96000, 1, 5},
                 {192000, 4096, 12}, {22050, 333, 31}, {48000, 1024, 17}};
    for (const auto& c : cases)
        expectParity(c.rate, c.block, c.program, 8192);
}

TEST(ClapProcess, InPlaceEqualsSeparateBuffers) {
    // Two instances are needed because the filters remember past samples. One instance given the
    // signal twice would start its second run from other memory.
    ClapRig separate, inPlace;
    ASSERT_TRUE(separate.ok() && inPlace.ok());
    ASSERT_TRUE(separate->activate(48000, 1, 256) && inPlace->activate(48000, 1, 256));
    StereoSignal in(2048);
    std::vector<float> l(2048), r(2048), bl = in.left, br = in.right;
    for (std::size_t at = 0; at < 2048; at += 256) {
        separate.run(&in.left[at], &in.right[at], &l[at], &r[at], 256);
        // bl and br start as copies of the input, and each block is overwritten by its own output.
        // A plug-in that wrote a sample before it had read it would differ from the separate run,
        // and the error would carry on through the filters' memory.
        inPlace.run(&bl[at], &br[at], &bl[at], &br[at], 256);
    }
    EXPECT_EQ(firstDifference(l, bl), -1);
    EXPECT_EQ(firstDifference(r, br), -1);
}

// Deactivating and activating again must start from empty filters. The second run gets the same
// input as the first, so any sample left in the stages would show as a difference.
TEST(ClapProcess, ActivateDeactivateAgainClearsTheFilters) {
    ClapRig rig;
    ASSERT_TRUE(rig.ok());
    StereoSignal in(512);
    std::vector<float> first(512), r(512), again(512);
    ASSERT_TRUE(rig->activate(44100, 1, 512));
    rig->loadPreset(clap::kPresetLocationPlugin, nullptr, "0");
    rig.run(in.left.data(), in.right.data(), first.data(), r.data(), 512);
    rig->deactivate();
    EXPECT_EQ(rig->process(nullptr, nullptr, 0), clap::kProcessError); // inactive: refused
    // The first run has moved the sweep on. Loading the program again puts it back to its start,
    // so that only the filters' memory is left to be tested.
    rig->loadPreset(clap::kPresetLocationPlugin, nullptr, "0");
    // The rate is now 48000 where the first run had 44100, yet the output must match bit for bit.
    // So the test also holds the effect to sounding the same, sample by sample, at both rates.
    ASSERT_TRUE(rig->activate(48000, 1, 512));
    rig.run(in.left.data(), in.right.data(), again.data(), r.data(), 512);
    EXPECT_EQ(firstDifference(first, again), -1);
}

// ---- Events ----------------------------------------------------------------------------------

// One block with a value event at offset k equals the VST 2 module's block split at k.
TEST(ClapEvents, ValueEventsApplyAtTheirSample) {
    // Offsets 0, 1 and 511 are the edges of the 512-frame block. Num Filter is 1 to 4 in CLAP and
    // 0 to 1 in VST 2, related by floor(3v + 1): 0.0 is 1 stage and 1.0 is 4.
    const struct {
        clap::Id id;
        double plain; // the CLAP value
        float vst;    // the same as VST 2 has it
        uint32_t at;
    } cases[] = {
        {kResonance, 0.8, 0.8f, 100}, {kLfoFreq, 0.9, 0.9f, 1},   {kMinFreq, 0.3, 0.3f, 511},
        {kNumFilter, 1.0, 0.0f, 200}, {kNumFilter, 4.0, 1.0f, 0}, {kStereoPhaz, 0.0, 0.0f, 300},
        {kMix, 0.25, 0.25f, 257},     {kFilter2, 0.1, 0.1f, 50},  {kLfoAdd2, 0.73, 0.73f, 64},
    };
    for (const auto& c : cases) {
        ClapRig clap;
        VstTwin vst;
        ASSERT_TRUE(clap.ok() && vst.ok());
        ASSERT_TRUE(clap->activate(44100, 1, 512));
        vst.plugin().dispatch(effMainsChanged, 0, 1);
        StereoSignal in(1024);
        std::vector<float> cl(1024), cr(1024), vl(1024), vr(1024);
        InputEventList events;
        events.addValue(c.at, c.id, c.plain);
        clap.run(in.left.data(), in.right.data(), cl.data(), cr.data(), 512, &events);
        // A second block without events shows that the change holds beyond the block it came in.
        clap.run(&in.left[512], &in.right[512], &cl[512], &cr[512], 512);

        // For an event at 0 this runs no frames, and the whole block comes after the change. For
        // one at 511 it leaves a single frame for the run below.
        vst.run(in.left.data(), in.right.data(), vl.data(), vr.data(), static_cast<int32_t>(c.at));
        vst.set(static_cast<int32_t>(c.id), c.vst);
        vst.run(&in.left[c.at], &in.right[c.at], &vl[c.at], &vr[c.at],
                static_cast<int32_t>(512 - c.at));
        vst.run(&in.left[512], &in.right[512], &vl[512], &vr[512], 512);
        EXPECT_EQ(firstDifference(cl, vl), -1) << "id " << c.id << " at " << c.at;
        EXPECT_EQ(firstDifference(cr, vr), -1) << "id " << c.id << " at " << c.at;
        // What the host reads back is what the VST 2 module reports (Lfo-Add in hundredths),
        // but for Filter 1..4, which stay where the host put them.
        const bool filter = c.id >= kFilter1 && c.id <= kFilter4;
        // Three expectations: Num Filter reads back as the whole number sent, a filter as the
        // float nearest to what was sent (0.1 comes back as double(0.1f), not 0.1), and the others
        // as the VST 2 module's own value.
        EXPECT_EQ(clap.value(c.id), c.id == kNumFilter ? c.plain
                                    : filter           ? double(c.vst)
                                                       : double(vst.get(int32_t(c.id))));
    }
}

// The events cut the block into 0..9, 10..299 and 300..511. The transport event at 20 gives no
// cut, so the reference runs 290 frames from 10 on in one go.
TEST(ClapEvents, SeveralEventsInOneBlockEachSplitIt) {
    ClapRig clap;
    VstTwin vst;
    ASSERT_TRUE(clap.ok() && vst.ok());
    ASSERT_TRUE(clap->activate(44100, 1, 512));
    vst.plugin().dispatch(effMainsChanged, 0, 1);
    StereoSignal in(512);
    std::vector<float> cl(512), cr(512), vl(512), vr(512);
    InputEventList events;
    events.addValue(10, kResonance, 0.9);
    events.addValue(10, kMix, 0.5);       // two at the same sample
    events.addTransport(20, 140.0, true); // not ours: ignored, no split needed
    events.addValue(300, kResonance, 0.2);
    clap.run(in.left.data(), in.right.data(), cl.data(), cr.data(), 512, &events);
    vst.run(in.left.data(), in.right.data(), vl.data(), vr.data(), 10);
    vst.set(kResonance, 0.9f);
    vst.set(kMix, 0.5f);
    vst.run(&in.left[10], &in.right[10], &vl[10], &vr[10], 290);
    vst.set(kResonance, 0.2f);
    vst.run(&in.left[300], &in.right[300], &vl[300], &vr[300], 212);
    EXPECT_EQ(firstDifference(cl, vl), -1);
    EXPECT_EQ(firstDifference(cr, vr), -1);
}

// More events than the plug-in takes in one pass, on every parameter, under a modulation, from
// a host that gives input and from one that gives none: each is a block split at its sample.
TEST(ClapEvents, DenseEventsEqualTheSplitWithAndWithoutInput) {
    for (const bool input : {true, false}) {
        ClapRig clap;
        VstTwin vst;
        ASSERT_TRUE(clap.ok() && vst.ok());
        ASSERT_TRUE(clap->activate(44100, 1, 2048));
        vst.plugin().dispatch(effMainsChanged, 0, 1);
        StereoSignal in(2048);
        // The reference gets a buffer of zeros where the CLAP plug-in will get null channel
        // pointers. Both must then sound the same.
        if (!input) {
            std::fill(in.left.begin(), in.left.end(), 0.0f);
            std::fill(in.right.begin(), in.right.end(), 0.0f);
        }
        std::vector<float> cl(2048), cr(2048), vl(2048), vr(2048);
        InputEventList events;
        // The same changes for the reference, as pairs of frame, parameter and the value that is
        // to sound there, in the order of the events.
        std::vector<std::pair<uint32_t, std::pair<int32_t, float>>> split;
        constexpr float kAmount = 0.125f; // on Resonance from frame 602
        // Follows Resonance without its modulation. VST 2 has no modulation events, so the
        // reference has to be sent the clamped sum, and the sum needs the value underneath.
        float resonance = vst.get(kResonance);
        // One event every 7 frames makes 293 of them, the last at 2044, going round the 14
        // parameters in turn.
        for (uint32_t f = 0, k = 0; f < 2048; f += 7, ++k) {
            const auto id = static_cast<clap::Id>(k % kNumParams);
            // 602 is 7 * 86, so the loop does land on it. The modulation goes in ahead of the
            // value event that shares its frame, and the reference's list keeps that order.
            if (f == 602) {
                events.addMod(f, kResonance, kAmount);
                split.push_back({f, {kResonance, std::clamp(resonance + kAmount, 0.0f, 1.0f)}});
            }
            // Num Filter between one stage and four, the rest anywhere in their range.
            const double plain = id == kNumFilter ? (k % 28 < 14 ? 4.0 : 1.0)
                                                  : std::fmod(0.37 * k + 0.05 * id, 0.95);
            const float normalized =
                id == kNumFilter ? (plain == 4.0 ? 1.0f : 0.0f) : static_cast<float>(plain);
            events.addValue(f, id, plain);
            float live = normalized;
            // Resonance comes up every 14 steps. At step 84, frame 588, it sounds as sent. At step
            // 98, frame 686, the modulation is on and 0.125 is added, with the sum held at 1.
            if (id == kResonance) {
                resonance = normalized;
                if (f >= 602) live = std::clamp(normalized + kAmount, 0.0f, 1.0f);
            }
            split.push_back({f, {static_cast<int32_t>(id), live}});
        }
        float* out[2] = {cl.data(), cr.data()};
        if (input) {
            clap.run(in.left.data(), in.right.data(), cl.data(), cr.data(), 2048, &events);
        } else {
            const float* none[2] = {nullptr, nullptr}; // the plug-in runs on silence
            EXPECT_EQ(clap->process(none, out, 2048, &events), clap::kProcessContinue);
        }
        uint32_t done = 0;
        // The reference runs up to each change and then applies it. Changes on one frame find f
        // equal to done and are set one after the other with no frames between them.
        for (const auto& [f, change] : split) {
            if (f > done)
                vst.run(&in.left[done], &in.right[done], &vl[done], &vr[done],
                        static_cast<int32_t>(f - done));
            done = f;
            vst.set(change.first, change.second);
        }
        // The last change is at 2044, so these are the 4 frames that remain.
        vst.run(&in.left[done], &in.right[done], &vl[done], &vr[done],
                static_cast<int32_t>(2048 - done));
        EXPECT_EQ(firstDifference(cl, vl), -1) << (input ? "with input" : "without");
        EXPECT_EQ(firstDifference(cr, vr), -1) << (input ? "with input" : "without");
    }
}

// Whatever a block's events are (leading ones at its first sample, repeats on one parameter,
// values outside the range, stage counts between steps, not numbers, other kinds, events out
// of order, at or beyond the end, more than one pass holds), the block sounds, records and reads
// back as the same instance given those events between blocks cut at their samples would.
TEST(ClapEvents, ABlocksEventsEqualTheSameEventsBetweenPieces) {
    enum Kind { kValue, kMod, kNote, kGesture };
    // What v means depends on the kind: a parameter's value, a modulation's amount, a note's key,
    // or a flag for the gesture, where 0 is false.
    struct Ev {
        uint32_t at;
        Kind kind;
        clap::Id id;
        double v;
    };
    constexpr uint32_t kBlock = 256;
    const double nan = std::nan(""), inf = HUGE_VAL;
    std::vector<std::vector<Ev>> cases = {
        // Every parameter at the first sample, Num Filter on a step, and again later.
        {{0, kValue, kResonance, 0.7},
         {0, kValue, kMinFreq, 0.2},
         {0, kValue, kMaxFreq, 0.9},
         {0, kValue, kLfoFreq, 0.6},
         {0, kValue, kLfoAdd1, 0.33},
         {0, kValue, kLfoAdd2, 0.5},
         {0, kValue, kLfoAdd3, 0.91},
         {0, kValue, kFilter1, 0.1},
         {0, kValue, kFilter2, 0.4},
         {0, kValue, kFilter3, 0.6},
         {0, kValue, kFilter4, 0.8},
         {0, kValue, kNumFilter, 3.0},
         {0, kValue, kStereoPhaz, 0.3},
         {0, kValue, kMix, 0.8},
         {100, kValue, kMinFreq, 0.7},
         {100, kValue, kNumFilter, 2.0},
         {100, kValue, kLfoAdd1, 0.12}},
        // Repeats at one sample: the last one holds; another kind between them.
        {{0, kValue, kMix, 0.1},
         {0, kValue, kMix, 0.9},
         {0, kNote, 0, 60},
         {0, kValue, kMix, 0.4},
         {0, kValue, kResonance, 0.2},
         {7, kValue, kMix, 0.6},
         {7, kValue, kMix, 0.05}},
        // Values a host should not send, at the first sample and later.
        {{0, kValue, kMix, -0.0},
         {0, kValue, kResonance, 1.0},
         {0, kValue, kMinFreq, 1.5},
         {0, kValue, kMaxFreq, -0.25},
         {0, kValue, kLfoFreq, nan},
         {0, kValue, kNumFilter, 2.5},
         {0, kValue, 999, 0.5},
         {50, kValue, kNumFilter, 0.0},
         {60, kValue, kNumFilter, 7.0},
         {70, kValue, kNumFilter, 1e300},
         {80, kValue, kNumFilter, -inf},
         {90, kValue, kMix, inf},
         {95, kValue, kStereoPhaz, 0.0},
         {99, kValue, kNumFilter, 4.0},
         {120, kValue, kMix, 1e-300}},
        // Modulations before and after values at the first sample, and taken away later.
        {{0, kMod, kMix, -0.25},
         {0, kValue, kMix, 0.5},
         {0, kValue, kResonance, 0.4},
         {0, kMod, kResonance, 0.5},
         {0, kMod, kNumFilter, 1.0},
         {30, kValue, kMix, 0.9},
         {31, kValue, kNumFilter, 1.0},
         {64, kMod, kMix, 0.0},
         {64, kValue, kResonance, 0.1}},
        // Other kinds first, out of order, at the last sample, at the end and beyond.
        {{0, kGesture, kMix, 1},
         {0, kNote, 0, 64},
         {0, kValue, kMix, 0.3},
         {40, kValue, kLfoFreq, 0.2},
         {20, kValue, kMix, 0.7},
         {kBlock - 1, kValue, kResonance, 0.95},
         {kBlock, kValue, kMix, 0.15},
         {kBlock + 40, kValue, kNumFilter, 1.0},
         {3, kValue, kMaxFreq, 0.35}},
    };
    // More than one pass takes, one at every sample, after a lead at the first.
    std::vector<Ev> dense{{0, kValue, kMinFreq, 0.5}};
    // 200 events, one on each frame from 0 to 199, after the lead. The values run from 0 to 1 in
    // sixteenths. Num Filter has its turn at k = 11, 25, 39 and so on, where 1 + k % 4 gives 4 and
    // 2 by turns.
    for (uint32_t k = 0; k < 200; ++k)
        dense.push_back({k, kValue, static_cast<clap::Id>(k % kNumParams),
                         k % kNumParams == kNumFilter ? 1.0 + k % 4 : (k % 17) / 16.0});
    cases.push_back(dense);

    // The frame is passed apart from the event, so that one description can be placed at its own
    // frame in the whole block and at 0 in a flush between pieces.
    auto add = [](InputEventList& list, const Ev& e, uint32_t at) {
        switch (e.kind) {
        case kValue:
            list.addValue(at, e.id, e.v);
            break;
        case kMod:
            list.addMod(at, e.id, e.v);
            break;
        case kNote:
            list.addNoteOn(at, static_cast<int16_t>(e.v));
            break;
        case kGesture:
            list.addGesture(at, e.id, e.v != 0.0);
            break;
        }
    };
    for (std::size_t c = 0; c < cases.size(); ++c) {
        // Two equal instances: one takes all events inside a block, the other takes them by flush
        // between runs. The signal is twice the block's length, so that what the events leave
        // behind is heard as well.
        ClapRig block, pieces;
        ASSERT_TRUE(block.ok() && pieces.ok());
        ASSERT_TRUE(block->activate(44100, 1, kBlock) && pieces->activate(44100, 1, kBlock));
        StereoSignal in(2 * kBlock, static_cast<uint32_t>(c) + 3);
        std::vector<float> bl(2 * kBlock), br(2 * kBlock), pl(2 * kBlock), pr(2 * kBlock);
        InputEventList all;
        for (const Ev& e : cases[c])
            add(all, e, e.at);
        block.run(in.left.data(), in.right.data(), bl.data(), br.data(), kBlock, &all);
        block.run(&in.left[kBlock], &in.right[kBlock], &bl[kBlock], &br[kBlock], kBlock);

        // Each event where the block had got to, never earlier; those at or beyond its end after
        // it.
        uint32_t done = 0, at = 0;
        InputEventList due;
        for (const Ev& e : cases[c]) {
            // Time never goes back and stops at the block's end. In the out-of-order case the
            // frames 0, 0, 0, 40, 20, 255, 256, 296, 3 become 0, 0, 0, 40, 40, 255, 256, 256, 256.
            at = std::min(std::max(at, e.at), kBlock);
            if (at > done) {
                // The waiting events belong to the frame where the last piece ended, so they are
                // flushed before the next piece runs. The other order would make them sound one
                // piece late.
                pieces->flush(&due, nullptr);
                due.clear();
                pieces.run(&in.left[done], &in.right[done], &pl[done], &pr[done], at - done);
                done = at;
            }
            // Sent at 0, because a flush has no frames. Events for one place gather here in their
            // order, and a later one on the same parameter still wins.
            add(due, e, 0);
        }
        // The events still waiting. If some lay at or beyond the end, done is already 256, no
        // piece follows, and they are first heard in the second block.
        pieces->flush(&due, nullptr);
        if (kBlock > done)
            pieces.run(&in.left[done], &in.right[done], &pl[done], &pr[done], kBlock - done);
        pieces.run(&in.left[kBlock], &in.right[kBlock], &pl[kBlock], &pr[kBlock], kBlock);

        EXPECT_EQ(firstDifference(bl, pl), -1) << "case " << c;
        EXPECT_EQ(firstDifference(br, pr), -1) << "case " << c;
        // All 18 parameters, the read-only sweep positions included, so the sweep must have moved
        // equally far in both instances.
        for (clap::Id id = 0; id < kNumParams + kNumStages; ++id)
            EXPECT_EQ(block.value(id), pieces.value(id)) << "case " << c << " id " << id;
        std::vector<uint8_t> blockState, piecesState;
        // The saved bytes are compared as well, which covers what the state holds beyond the
        // values read above.
        ASSERT_TRUE(block->saveState(blockState) && pieces->saveState(piecesState));
        EXPECT_EQ(blockState, piecesState) << "case " << c;
    }
}

// A mod event sounds as the value moved by its amount from its sample on, while the value the
// host reads, saves and automates stays where it was.
TEST(ClapEvents, ModulationOffsetsTheValueWithoutChangingIt) {
    ClapRig clap;
    VstTwin vst;
    ASSERT_TRUE(clap.ok() && vst.ok());
    ASSERT_TRUE(clap->activate(44100, 1, 512));
    vst.plugin().dispatch(effMainsChanged, 0, 1);
    const double mix = clap.value(kMix);
    const double resonance = clap.value(kResonance);
    std::vector<uint8_t> before, after;
    // Taken before any audio has run, to be held against the state after the modulation has come
    // and partly gone.
    ASSERT_TRUE(clap->saveState(before));

    StereoSignal in(1536);
    std::vector<float> cl(1536), cr(1536), vl(1536), vr(1536);
    InputEventList first, second;
    first.addMod(128, kMix, -0.5);
    first.addMod(256, kResonance, 0.25);
    second.addMod(100, kMix, 0.0); // the host takes the modulation away
    clap.run(in.left.data(), in.right.data(), cl.data(), cr.data(), 512, &first);
    EXPECT_DOUBLE_EQ(clap.value(kMix), mix);
    EXPECT_DOUBLE_EQ(clap.value(kResonance), resonance);
    clap.run(&in.left[512], &in.right[512], &cl[512], &cr[512], 512, &second);
    clap.run(&in.left[1024], &in.right[1024], &cl[1024], &cr[1024], 512);
    ASSERT_TRUE(clap->saveState(after));
    // The bytes must match although 1536 frames have run in between. So the state may hold neither
    // a modulation nor anything else that moves while audio plays, the sweep's positions among
    // them.
    EXPECT_EQ(before, after);

    auto at = [&](std::size_t from, std::size_t n) {
        vst.run(&in.left[from], &in.right[from], &vl[from], &vr[from], static_cast<int32_t>(n));
    };
    const float mixV = static_cast<float>(mix), resV = static_cast<float>(resonance);
    at(0, 128);
    // The reference has no modulation of its own and gets the sum, clamped to 0..1. A Mix of 0.25,
    // for example, would sound as 0 under -0.5, not as a negative value.
    vst.set(kMix, std::clamp(mixV - 0.5f, 0.0f, 1.0f));
    at(128, 128);
    vst.set(kResonance, std::clamp(resV + 0.25f, 0.0f, 1.0f));
    // The second block's event at 100 is frame 612 of the signal. This piece therefore spans the
    // rest of the first block, 256 frames, and 100 of the second.
    at(256, 256 + 100);
    // Only Mix returns to its value. The modulation of Resonance was never taken away and must go
    // on through the last 924 frames.
    vst.set(kMix, mixV);
    at(612, 924);
    EXPECT_EQ(firstDifference(cl, vl), -1);
    EXPECT_EQ(firstDifference(cr, vr), -1);
}

TEST(ClapEvents, SweepPositionsGoOutAsTheReadOnlyParameters) {
    ClapRig rig;
    ASSERT_TRUE(rig.ok());
    ASSERT_TRUE(rig->activate(48000, 1, 512));
    ASSERT_TRUE(rig->loadPreset(clap::kPresetLocationPlugin, nullptr, "0"));
    const double userFilter1 = rig.value(kFilter1);
    // Filled with the starting positions first, as a stage that has sent no report yet still needs
    // a value for the comparison at the end.
    double heard[kNumStages];
    for (int32_t s = 0; s < kNumStages; ++s)
        heard[s] = rig.value(14 + s);
    StereoSignal in(256);
    std::vector<float> l(256), r(256);
    std::vector<int> reportingBlocks;
    // A second's worth of blocks of 256 frames.
    for (int block = 0; block < 188; ++block) {
        OutputEventList out;
        rig.run(in.left.data(), in.right.data(), l.data(), r.data(), 256, nullptr, &out);
        std::set<clap::Id> reported;
        for (const auto& e : out.ofType(clap::kEventParamValue)) {
            ASSERT_GE(e.paramId, 14u); // only through the read-only ids
            reported.insert(e.paramId);
            // 255 is the block's last frame. The report tells where the sweep stands after the
            // whole block, which is why it can equal the value read right after it.
            EXPECT_EQ(e.time, 255u);
            EXPECT_DOUBLE_EQ(e.value, rig.value(e.paramId));
            heard[e.paramId - 14] = e.value;
        }
        // A block counts once, however many of the four stages it reports.
        if (!reported.empty()) reportingBlocks.push_back(block);
    }
    // From the first block on, a few dozen times a second, and always where they are by now
    // (the last report may be up to a thirtieth of a second old).
    ASSERT_FALSE(reportingBlocks.empty());
    EXPECT_EQ(reportingBlocks.front(), 0);
    // A thirtieth of a second is 1600 frames at 48000, or 6.25 blocks of 256, which makes about 30
    // reports in 188 blocks. The bounds leave room because a report can only fall on a whole
    // block.
    EXPECT_GE(reportingBlocks.size(), 25u);
    EXPECT_LE(reportingBlocks.size(), 35u);
    for (int32_t s = 0; s < kNumStages; ++s)
        EXPECT_NEAR(heard[s], rig.value(14 + s), 0.05) << s;
    // The sweep moves, but the value the user gave Filter 1 must not move with it. The two ids are
    // kept apart by this check and the next.
    EXPECT_DOUBLE_EQ(rig.value(kFilter1), userFilter1);
    EXPECT_NE(rig.value(14), userFilter1);
}

// ---- Parameters ------------------------------------------------------------------------------

TEST(ClapParams, InfoNamesRangesFlagsAndDefaults) {
    ClapRig rig;
    ASSERT_TRUE(rig.ok());
    // 14 parameters shared with the VST 2 module and 4 read-only sweep positions. An ASSERT, since
    // the loop below reads exactly 18 entries.
    ASSERT_EQ(rig->paramCount(), 18u);
    // The first program as compiled into this test, against which the module's own answers are
    // checked.
    const SweepProgram& first = SweepPlugin::shippedProgram(0);
    const char* names[] = {"Resonance", "Min-Freq",   "Max-Freq",   "Lfo-Freq", "Lfo-Add 1",
                           "Lfo-Add 2", "Lfo-Add 3",  "Filter 1",   "Filter 2", "Filter 3",
                           "Filter 4",  "Num Filter", "StereoPhaz", "Mix",      "Sweep 1",
                           "Sweep 2",   "Sweep 3",    "Sweep 4"};
    for (uint32_t i = 0; i < 18; ++i) {
        clap::ParamInfo info{};
        ASSERT_TRUE(rig->paramInfo(i, info));
        // Ids equal indices. Other tests rely on it when they address the sweeps as 14 + s, and
        // saved automation in a host refers to these ids.
        EXPECT_EQ(info.id, i);
        EXPECT_STREQ(info.name, names[i]);
        const bool sweep = i >= 14;
        EXPECT_EQ(bool(info.flags & clap::kParamIsReadonly), sweep) << i;
        EXPECT_EQ(bool(info.flags & clap::kParamIsAutomatable), !sweep) << i;
        EXPECT_EQ(bool(info.flags & clap::kParamIsStepped), i == kNumFilter) << i;
        // A sweep position starts where its filter stands, so index 14 takes its default from
        // Filter 1 and index 17 from Filter 4.
        const int32_t index = sweep ? kFilter1 + static_cast<int32_t>(i - 14) : int32_t(i);
        if (i == kNumFilter) {
            EXPECT_EQ(info.minValue, 1.0);
            EXPECT_EQ(info.maxValue, 4.0);
            // The program stores this one as 0 to 1. A stored 0.5 gives 2.5 and so 2 stages, and
            // only a full 1.0 gives 4.
            EXPECT_EQ(info.defaultValue, std::floor(3.0f * first.value(index) + 1.0f));
        } else {
            EXPECT_EQ(info.minValue, 0.0);
            EXPECT_EQ(info.maxValue, 1.0);
            EXPECT_EQ(info.defaultValue, first.value(index)) << i;
        }
        // A fresh instance starts on its defaults.
        EXPECT_EQ(rig.value(i), info.defaultValue) << i;
    }
    clap::ParamInfo info{};
    EXPECT_FALSE(rig->paramInfo(18, info));
    double v = 0;
    EXPECT_FALSE(rig->value(18, v));
    EXPECT_FALSE(rig->value(clap::kInvalidId, v));
}

TEST(ClapParams, TextsAreTheVst2ModulesAndReadBack) {
    ClapRig rig;
    VstTwin vst;
    ASSERT_TRUE(rig.ok() && vst.ok());
    for (int32_t index = 0; index < kNumParams; ++index) {
        for (float v : {0.0f, 0.05f, 0.1f, 0.25f, 0.3f, 0.5f, 0.66f, 0.7f, 0.99f, 1.0f}) {
            const clap::Id id = static_cast<clap::Id>(index);
            vst.set(index, v);
            const std::string expected = vst.plugin().parameterDisplay(index);
            // The table has values close to a step on purpose: 0.66 gives 2.98, still 2 stages,
            // and 0.7 gives 3.1, already 3.
            const double plain = index == kNumFilter ? std::floor(3.0f * v + 1.0f) : double(v);
            const std::string shown = rig->text(id, plain);
            EXPECT_EQ(shown, expected) << index << " " << v;
            double back = -1;
            ASSERT_TRUE(rig->textToValue(id, shown, back)) << shown;
            // The text is compared, not the number. A display may round, so the value read back
            // can differ from the one shown, but it must show as the same text again.
            EXPECT_EQ(rig->text(id, back), shown) << index << " " << v;
        }
    }
    double back = -1;
    EXPECT_TRUE(rig->textToValue(kMix, "0.5", back));
    EXPECT_DOUBLE_EQ(back, 0.5);
    EXPECT_TRUE(rig->textToValue(kNumFilter, "3", back));
    EXPECT_EQ(back, 3.0);
    EXPECT_TRUE(rig->textToValue(kMix, "7", back)); // beyond the range: its end
    EXPECT_EQ(back, 1.0);
    for (const char* bad : {"", "loud", "0.5x", "nan", "inf"})
        EXPECT_FALSE(rig->textToValue(kMix, bad, back)) << bad;
    // An unknown id fails when reading a text, and the host wrapper gives an empty string when
    // showing one.
    EXPECT_FALSE(rig->textToValue(99, "0.5", back));
    EXPECT_EQ(rig->text(99, 0.5), "");
    // A host's small buffer gets as much as fits, terminated.
    char small[4] = {'x', 'x', 'x', 'x'};
    ASSERT_TRUE(rig->params()->valueToText(rig->plugin(), kMix, 0.5, small, sizeof small));
    EXPECT_STREQ(small, "0.5");
}

// Hosts send parameter changes without audio too. The thread depends on whether the plug-in is
// active, so both ways are tried, and the host's violations at the end tell whether either was out
// of place.
TEST(ClapParams, FlushTakesEventsOutsideProcess) {
    ClapRig rig;
    ASSERT_TRUE(rig.ok());
    InputEventList events;
    events.addValue(0, kResonance, 0.42);
    events.addValue(0, kNumFilter, 3.0);
    events.addValue(0, kNumFilter + 3, 0.7); // a read-only one: ignored
    events.addValue(0, 77, 0.7);             // no parameter
    OutputEventList out;
    rig->flush(&events, &out); // inactive: on the main thread
    // The plug-in keeps floats, so 0.42 comes back as the nearest float. The 0.125 further down is
    // exact in binary and needs no such cast.
    EXPECT_DOUBLE_EQ(rig.value(kResonance), double(0.42f));
    EXPECT_EQ(rig.value(kNumFilter), 3.0);
    // Values that came from the host are not sent back to it as output events.
    EXPECT_TRUE(out.events().empty());

    ASSERT_TRUE(rig->activate(44100, 1, 512));
    events.clear();
    // The list was cleared first, otherwise the earlier events would be applied a second time.
    events.addValue(0, kMix, 0.125);
    rig->flush(&events, &out); // active: on the audio thread
    EXPECT_DOUBLE_EQ(rig.value(kMix), 0.125);
    rig->flush(nullptr, nullptr);
    EXPECT_TRUE(rig.host.violations().empty());
}

// ---- State -----------------------------------------------------------------------------------

TEST(ClapState, RoundTripThroughAnyStream) {
    ClapRig a;
    ASSERT_TRUE(a.ok());
    ASSERT_TRUE(a->loadPreset(clap::kPresetLocationPlugin, nullptr, "9"));
    InputEventList events;
    // The edits make the state differ from program 9, so a load that brought back only the
    // program's number would be caught.
    events.addValue(0, kResonance, 0.123);
    events.addValue(0, kNumFilter, 2.0);
    a->flush(&events, nullptr);
    std::vector<uint8_t> saved;
    ASSERT_TRUE(a->saveState(saved));
    EXPECT_EQ(saved.size(), kSweepStateBytes);

    // A CLAP stream may move fewer bytes than asked for. The chunks try one byte at a time, 7 at a
    // time, and no limit, and loading and saving must both keep calling until everything has
    // passed.
    for (std::size_t chunk : {std::size_t{1}, std::size_t{7}, SIZE_MAX}) {
        ClapRig b;
        ASSERT_TRUE(b.ok());
        ASSERT_TRUE(b->loadState(saved, chunk)) << chunk;
        for (clap::Id id = 0; id < 14; ++id)
            EXPECT_EQ(b.value(id), a.value(id)) << id;
        std::vector<uint8_t> again;
        ASSERT_TRUE(b->saveState(again, chunk));
        EXPECT_EQ(again, saved);
        // The host re-reads the values, asked on its main thread once the load has returned
        // (a host may hold a lock around the load that its rescan needs).
        EXPECT_EQ(b.host.paramRescans.load(), 0);
        // The load only leaves a request behind. The first turn of the main loop carries it out,
        // and the second must find nothing more to do.
        b->runLoopOnce();
        EXPECT_EQ(b.host.paramRescans.load(), 1);
        b->runLoopOnce();
        EXPECT_EQ(b.host.paramRescans.load(), 1);
    }
}

// Each damaged state must be refused as a whole. The rig holds program 4, and saving after each
// refusal must give the same bytes, so a load may not apply anything before it has checked
// everything.
TEST(ClapState, DamagedStatesAreRefusedAndChangeNothing) {
    ClapRig rig;
    ASSERT_TRUE(rig.ok());
    ASSERT_TRUE(rig->loadPreset(clap::kPresetLocationPlugin, nullptr, "4"));
    std::vector<uint8_t> good;
    ASSERT_TRUE(rig->saveState(good));
    auto resealed = [](std::vector<uint8_t> s) {
        // The checksum covers the bytes in front of its own place. It is written lowest byte
        // first: 0x12345678 is stored as 78 56 34 12.
        const uint32_t crc = sweepstate::crc32(s.data(), sweepstate::kChecksumAt);
        for (int b = 0; b < 4; ++b)
            s[sweepstate::kChecksumAt + b] = uint8_t(crc >> (8 * b));
        return s;
    };
    // With reseal the checksum fits the damaged bytes, so the load has to notice the damage
    // itself. Without it the checksum is what must give it away.
    auto with = [&](std::size_t at, uint8_t byte, bool reseal) {
        std::vector<uint8_t> s = good;
        s[at] = byte;
        return reseal ? resealed(s) : s;
    };
    std::vector<uint8_t> nanValue = good;
    const float nan = std::nanf("");
    // The first value follows the header and the name. It is copied as raw bytes, because it is
    // the bit pattern that must reach the state.
    std::memcpy(&nanValue[sweepstate::kHeaderBytes + sweepstate::kNameBytes], &nan, 4);
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
    } damaged[] = {
        {"empty", {}},
        {"one byte short", std::vector<uint8_t>(good.begin(), good.end() - 1)},
        {"one byte long",
         [&] {
             auto s = good;
             s.push_back(0);
             return s;
         }()},
        {"twice over",
         [&] {
             auto s = good;
             s.insert(s.end(), good.begin(), good.end());
             return s;
         }()},
        {"foreign magic", with(0, 'X', true)},
        {"newer version", with(4, 2, true)},
        {"checksum off",
         with(sweepstate::kChecksumAt, uint8_t(good[sweepstate::kChecksumAt] ^ 1), false)},
        {"a flipped value bit", with(sweepstate::kHeaderBytes + 30,
                                     uint8_t(good[sweepstate::kHeaderBytes + 30] ^ 4), false)},
        {"program 32", with(12, 32, true)},
        {"a value not a number", resealed(nanValue)},
    };
    // One rig takes all of them in turn, so a trace left by one refused state would also show in
    // the checks after it.
    for (const auto& d : damaged) {
        EXPECT_FALSE(rig->loadState(d.bytes)) << d.what;
        std::vector<uint8_t> now;
        ASSERT_TRUE(rig->saveState(now));
        EXPECT_EQ(now, good) << d.what;
    }

    // A stream that fails, and a host that hands no stream, are refused too.
    clap::InputStream broken{
        nullptr, [](const clap::InputStream*, void*, uint64_t) -> int64_t { return -1; }};
    EXPECT_FALSE(rig->state()->load(rig->plugin(), &broken));
    EXPECT_FALSE(rig->state()->load(rig->plugin(), nullptr));
    EXPECT_FALSE(rig->state()->save(rig->plugin(), nullptr));
    clap::OutputStream full{
        nullptr, [](const clap::OutputStream*, const void*, uint64_t) -> int64_t { return 0; }};
    // A stream that accepts 0 bytes will never take the rest. Saving has to give up and report
    // failure, since trying again would never end.
    EXPECT_FALSE(rig->state()->save(rig->plugin(), &full));
}

// ---- Presets ---------------------------------------------------------------------------------

TEST(ClapPresets, DiscoveryListsTheShippedProgramsAndLoadsThem) {
    auto module = openClap();
    ASSERT_TRUE(module);
    claphost::PresetListing listing;
    std::string error;
    // The listing comes from the module's preset discovery, without an instance of the plug-in.
    // The rig below then proves that the listed keys really load.
    ASSERT_TRUE(claphost::listPresets(*module, listing, error)) << error;
    ASSERT_EQ(listing.providers.size(), 1u);
    ASSERT_EQ(listing.locations.size(), 1u);
    EXPECT_EQ(listing.locations[0].kind, clap::kPresetLocationPlugin);
    EXPECT_TRUE(listing.locations[0].flags & clap::kPresetIsFactoryContent);
    EXPECT_TRUE(listing.errors.empty());
    ASSERT_EQ(listing.presets.size(), 32u);

    ClapRig rig;
    VstTwin vst;
    ASSERT_TRUE(rig.ok() && vst.ok());
    for (int32_t p = 0; p < 32; ++p) {
        const claphost::PresetEntry& preset = listing.presets[p];
        EXPECT_EQ(preset.name, vst.plugin().programName(p)) << p;
        // The id carries the format's name in front, "clap:", because discovery can name plug-ins
        // of other formats too.
        EXPECT_EQ(preset.pluginIds, std::vector<std::string>{std::string("clap:") + kClapId});
        EXPECT_TRUE(preset.flags & clap::kPresetIsFactoryContent);
        // The key goes back exactly as discovery gave it, as a host's browser would do, instead of
        // being built from p.
        ASSERT_TRUE(rig->loadPreset(clap::kPresetLocationPlugin, nullptr, preset.loadKey.c_str()));
        vst.plugin().dispatch(effSetProgram, 0, p);
        for (int32_t i = 0; i < kNumParams; ++i) {
            const double expected =
                i == kNumFilter ? std::floor(3.0f * vst.get(i) + 1.0f) : double(vst.get(i));
            EXPECT_EQ(rig.value(static_cast<clap::Id>(i)), expected) << p << " " << i;
        }
    }
    // Each load is reported at once, 32 in all, while the request to read the values again waits
    // for the main loop. There the 32 requests become a single rescan.
    EXPECT_EQ(rig.host.presetsLoaded.load(), 32);
    EXPECT_EQ(rig.host.paramRescans.load(), 0); // not from inside the loads
    rig->runLoopOnce();
    EXPECT_EQ(rig.host.paramRescans.load(), 1);
}

TEST(ClapPresets, LoadingAPresetUndoesEditsAndBadKeysAreRefused) {
    ClapRig rig;
    ASSERT_TRUE(rig.ok());
    ASSERT_TRUE(rig->loadPreset(clap::kPresetLocationPlugin, nullptr, "2"));
    const double resonance = rig.value(kResonance);
    InputEventList edit;
    // The value is chosen on the far side of 0.5, so it differs by at least 0.4 from the
    // program's, and the reload below has something to undo.
    edit.addValue(0, kResonance, resonance > 0.5 ? 0.1 : 0.9);
    rig->flush(&edit, nullptr);
    ASSERT_TRUE(rig->loadPreset(clap::kPresetLocationPlugin, nullptr, "2"));
    EXPECT_EQ(rig.value(kResonance), resonance);

    std::vector<uint8_t> before, after;
    ASSERT_TRUE(rig->saveState(before));
    // Only the plain decimal form of 0 to 31 is a key. "32" is the first number too high, "01" has
    // a leading zero, and "1x" and "3 " have something after the number.
    for (const char* key : {"32", "-1", "", "01", "1x", "999", "3 "})
        EXPECT_FALSE(rig->loadPreset(clap::kPresetLocationPlugin, nullptr, key)) << key;
    EXPECT_FALSE(rig->loadPreset(clap::kPresetLocationPlugin, nullptr, nullptr));
    EXPECT_FALSE(rig->loadPreset(clap::kPresetLocationFile, "/tmp/x.fxp", "1"));
    ASSERT_TRUE(rig->saveState(after));
    EXPECT_EQ(before, after);
    // Seven keys from the loop, the null key and the file location: each refusal is reported to
    // the host once, which makes 9.
    EXPECT_EQ(rig.host.presetErrors.load(), 9);
}

// ---- Threads and bad hosts -------------------------------------------------------------------

TEST(ClapThreads, TheHostCatchesCallsOnTheWrongThread) {
    // This tests the test host itself. The other tests trust an empty list of violations, and that
    // means something only if a wrong call does get into it.
    claphost::Host host;
    const auto* params = static_cast<const clap::HostParams*>(
        host.record()->getExtension(host.record(), clap::kExtParams));
    ASSERT_NE(params, nullptr);
    params->requestFlush(host.record()); // main thread: allowed
    std::thread([&] {
        // Marks this thread as the host's audio thread as long as the object lives. The second
        // thread below has no such mark and counts merely as not the main one.
        claphost::Host::AudioThread audio(host);
        params->requestFlush(host.record());
        params->rescan(host.record(), clap::kParamRescanValues);
    }).join();
    std::thread([&] { params->rescan(host.record(), clap::kParamRescanValues); }).join();
    // The order is fixed because each thread is joined before the next one starts. The call from
    // the main thread leaves no entry.
    EXPECT_EQ(host.violations(),
              (std::vector<std::string>{"params.request_flush: called on the audio thread",
                                        "params.rescan: called off the main thread",
                                        "params.rescan: called off the main thread"}));
}

// Main-thread work and audio on their own threads, as a host runs them: the plug-in calls the
// host only where the format allows.
TEST(ClapThreads, APluginAtWorkKeepsToItsThreads) {
    ClapRig rig;
    ASSERT_TRUE(rig.ok());
    ASSERT_TRUE(rig->activate(48000, 1, 256));
    std::atomic<bool> stop{false};
    std::thread audio([&] {
        StereoSignal in(256);
        std::vector<float> l(256), r(256);
        InputEventList events;
        OutputEventList out;
        // CLAP has processing started and stopped on the audio thread, so both calls are made in
        // here and not by the main thread.
        ASSERT_TRUE(rig->startProcessing());
        // At least 50 blocks run even if the main thread finishes first, and as many more as it
        // needs while it is busy.
        for (int block = 0; !stop.load() || block < 50; ++block) {
            events.clear();
            out.clear();
            // The event moves one frame further with each block. In block 5 it stands at frame 5
            // with the modulation behind it at frame 0, so the plug-in also gets lists that are
            // out of order.
            events.addValue(static_cast<uint32_t>(block % 256), kResonance, (block % 10) / 10.0);
            events.addMod(0, kMix, -0.1);
            rig.run(in.left.data(), in.right.data(), l.data(), r.data(), 256, &events, &out);
        }
        rig->stopProcessing();
    });
    std::vector<uint8_t> state;
    for (int i = 0; i < 200; ++i) {
        // Saving, loading, presets and reading values all go on while blocks are running.
        // runLoopOnce then lets the plug-in do what it asked to have done on the main thread.
        ASSERT_TRUE(rig->saveState(state));
        ASSERT_TRUE(rig->loadState(state));
        ASSERT_TRUE(
            rig->loadPreset(clap::kPresetLocationPlugin, nullptr, std::to_string(i % 32).c_str()));
        double v;
        rig->value(static_cast<clap::Id>(i % 18), v);
        rig->runLoopOnce();
    }
    // The flag lets the audio thread finish and the join waits for it, so the violations are read
    // when nothing is running any more.
    stop = true;
    audio.join();
    // The message is built only when the check fails. front() is therefore never called on an
    // empty list.
    EXPECT_TRUE(rig.host.violations().empty()) << rig.host.violations().front();
}

TEST(ClapBadHosts, MissingAndEmptyExtensionsAreNoCrash) {
    // Variant 0 is a complete host, 1 offers no extensions, and 2 offers them with null function
    // pointers. The same work must succeed with all three.
    for (int variant = 0; variant < 3; ++variant) {
        ClapRig rig;
        rig.host.offerExtensions = variant != 1;
        rig.host.withNullFunctions = variant == 2;
        // The plug-in asks at init; make a fresh one now that the host is what it is.
        std::string error;
        rig.plugin = claphost::Instance::create(*rig.module, rig.host, kClapId, error);
        ASSERT_TRUE(rig.plugin) << error;
        ASSERT_TRUE(rig->activate(44100, 1, 128));
        StereoSignal in(128);
        std::vector<float> l(128), r(128);
        OutputEventList out;
        rig.run(in.left.data(), in.right.data(), l.data(), r.data(), 128, nullptr, &out);
        EXPECT_TRUE(rig->loadPreset(clap::kPresetLocationPlugin, nullptr, "3"));
        // A refused key would be reported to the host, and in variants 1 and 2 there is nothing to
        // report it to.
        EXPECT_FALSE(rig->loadPreset(clap::kPresetLocationPlugin, nullptr, "99"));
        std::vector<uint8_t> s;
        EXPECT_TRUE(rig->saveState(s));
        EXPECT_TRUE(rig->loadState(s));
    }
    // A host record with no getExtension at all.
    auto module = openClap();
    ASSERT_TRUE(module);
    claphost::Host host;
    // A copy, so that only this record lacks the function. It lives until the end of the test,
    // after the plug-in is destroyed, as CLAP requires of a host record.
    clap::Host bare = *host.record();
    bare.getExtension = nullptr;
    const clap::PluginFactory* f = module->pluginFactory();
    // Made straight through the factory, without the Instance wrapper. The test therefore has to
    // call init and destroy itself.
    const clap::Plugin* p = f->createPlugin(f, &bare, kClapId);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(p->init(p));
    p->destroy(p);
}

TEST(ClapBadHosts, CallsOutOfOrderAndOddBlocksAreNoCrash) {
    ClapRig rig;
    ASSERT_TRUE(rig.ok());
    // The raw plug-in, for calls that are to arrive exactly as written here, out of turn or with
    // null arguments.
    const clap::Plugin* p = rig->plugin();
    StereoSignal in(600);
    std::vector<float> l(600), r(600);
    // Before activation: refused, not run.
    EXPECT_EQ(rig->process(nullptr, nullptr, 64), clap::kProcessError);
    EXPECT_FALSE(p->startProcessing(p));
    p->deactivate(p); // never activated
    p->stopProcessing(p);
    p->reset(p);
    EXPECT_EQ(p->process(p, nullptr), clap::kProcessError);
    ASSERT_TRUE(rig->activate(44100, 1, 512));
    ASSERT_TRUE(rig->activate(48000, 1, 512)); // again without deactivating

    // No frames, no buffers, no events list, nothing at all.
    clap::Process empty{};
    // With zero frames there is nothing to read or write, so missing buffers are no error. The
    // third call, 128 frames with no output, is one.
    EXPECT_EQ(p->process(p, &empty), clap::kProcessContinue);
    EXPECT_EQ(rig->process(nullptr, nullptr, 0), clap::kProcessContinue);
    const float* none[2] = {nullptr, nullptr};
    float* noneOut[2] = {nullptr, nullptr};
    EXPECT_EQ(rig->process(none, noneOut, 128), clap::kProcessError);
    // Input missing: the effect runs on silence.
    float* outs[2] = {l.data(), r.data()};
    // 5 lies outside the bound checked below, so a sample of l that the plug-in left unwritten
    // would fail the test.
    std::fill(l.begin(), l.end(), 5.0f);
    EXPECT_EQ(rig->process(none, outs, 600), clap::kProcessContinue);
    for (float v : l)
        ASSERT_TRUE(std::isfinite(v) && std::fabs(v) < 1.0f);
    // More frames than activation allowed, and events out of order or past the end.
    InputEventList events;
    events.addValue(400, kResonance, 0.5);
    events.addValue(100, kMix, 0.5);
    events.addValue(9999, kLfoFreq, 0.5);
    events.addMod(0, kFilter1, 0.5); // not modulatable: ignored
    events.addValue(0, kMix, std::nan(""));
    rig.run(in.left.data(), in.right.data(), l.data(), r.data(), 600, &events);
    // An event beyond the block's end is not lost: its value holds once the block is over. For Mix
    // the 0.5 must stay, because the not-a-number that comes later in the list is passed over.
    EXPECT_DOUBLE_EQ(rig.value(kLfoFreq), 0.5);
    EXPECT_DOUBLE_EQ(rig.value(kMix), 0.5);
    // A truncated event is skipped, not read past its end.
    struct {
        // The header gives the size of this short struct, which ends after the id where a value
        // event would go on. Only the size tells the plug-in that there is no value to read.
        clap::EventHeader header;
        uint32_t id;
    } stub{{sizeof stub, 0, clap::kCoreEventSpace, clap::kEventParamValue, 0}, kMix};
    // The list claims two events and returns null for the second, so the count alone is no promise
    // that an event is there. The stub travels in ctx, because a function pointer cannot capture
    // it.
    clap::InputEvents list{&stub, [](const clap::InputEvents*) -> uint32_t { return 2; },
                           [](const clap::InputEvents* l, uint32_t i) -> const clap::EventHeader* {
                               return i == 0 ? static_cast<const clap::EventHeader*>(l->ctx)
                                             : nullptr;
                           }};
    // Here the port's buffer exists and both channel pointers in it are null, unlike the empty
    // block above, which has no buffers at all.
    clap::AudioBuffer ib{const_cast<float**>(none), nullptr, 2, 0, 0};
    float* o[2] = {l.data(), r.data()};
    clap::AudioBuffer ob{o, nullptr, 2, 0, 0};
    // -1 is CLAP's way of saying that the host has no steady time, and the transport is null as
    // well.
    clap::Process odd{-1, 64, nullptr, &ib, &ob, 1, 1, &list, nullptr};
    EXPECT_EQ(p->process(p, &odd), clap::kProcessContinue);

    // Not a number in: no crash, and the effect comes back once the input does.
    std::vector<float> bad(512, std::nanf(""));
    // A recursive filter that takes in not-a-number keeps it in its memory for good unless
    // something clears it, so this one block could silence the effect from then on.
    rig.run(bad.data(), bad.data(), l.data(), r.data(), 512);
    for (int i = 0; i < 8; ++i)
        rig.run(in.left.data(), in.right.data(), l.data(), r.data(), 512);
    // Each run overwrites l and r, so this looks at the last of the eight blocks, after 3584
    // frames of good input.
    for (int i = 0; i < 512; ++i)
        ASSERT_TRUE(std::isfinite(l[i]) && std::isfinite(r[i])) << i;
    // Destroyed while active and processing: the rig's destructor does it.
    ASSERT_TRUE(rig->startProcessing());
}

} // namespace
