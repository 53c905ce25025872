// The LV2 plug-in against its own description and against the VST 2 module: same ports and
// programs, same sound sample for sample, sweeps driven by the Filter inputs, careless hosts.
#include "Lv2Rig.h"
#include "Signal.h"
#include "VstTwin.h"

#include <cmath>
#include <limits>
#include <regex>
#include <set>

namespace {

// The nearest float to a third. The checks below compare bit patterns, so a snapped value has to
// be formed by this same multiplication: step 1 gives 0.33333334, and another way of reaching a
// third could differ in the last bit.
constexpr float kOneThird = 0.33333334f;

class Lv2Test : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here keeps the test body from running, so the bodies can use
        // world.plugin() without checking it again.
        ASSERT_NE(world.plugin(), nullptr) << "no plug-in in " SWIRLGATE_LV2_PATH;
    }
    Lv2World world;
};

const LilvPort* portAt(const LilvPlugin* plugin, uint32_t index) {
    return lilv_plugin_get_port_by_index(plugin, index);
}

} // namespace

TEST_F(Lv2Test, PortsComeFromTheParameterTable) {
    const LilvPlugin* plugin = world.plugin();
    LilvNode* name = lilv_plugin_get_name(plugin);
    EXPECT_STREQ(lilv_node_as_string(name), "KSW Swirlgate");
    lilv_node_free(name);
    // Fatal because the range query below writes one float per port into vectors sized by
    // kNumPorts; with more ports in the description it would write past their ends.
    ASSERT_EQ(lilv_plugin_get_num_ports(plugin), uint32_t{kNumPorts});

    LilvNode* control = lilv_new_uri(world.world(), LV2_CORE__ControlPort);
    LilvNode* audio = lilv_new_uri(world.world(), LV2_CORE__AudioPort);
    LilvNode* input = lilv_new_uri(world.world(), LV2_CORE__InputPort);
    LilvNode* output = lilv_new_uri(world.world(), LV2_CORE__OutputPort);
    const std::regex identifier("[A-Za-z_][A-Za-z0-9_]*");
    std::set<std::string> symbols;
    std::vector<float> minimum(kNumPorts), maximum(kNumPorts), fallback(kNumPorts);
    // The three arrays are indexed by port, audio ports included. lilv puts NaN where a port
    // states no value, so a control port without a range fails the comparisons with 0 and 1 below.
    lilv_plugin_get_port_ranges_float(plugin, minimum.data(), maximum.data(), fallback.data());
    for (uint32_t i = 0; i < kNumPorts; ++i) {
        const LilvPort* port = portAt(plugin, i);
        // The symbol node belongs to the port and must not be freed, unlike the nodes from
        // lilv_plugin_get_name and lilv_port_get_name, which are the caller's.
        const std::string symbol = lilv_node_as_string(lilv_port_get_symbol(plugin, port));
        EXPECT_TRUE(std::regex_match(symbol, identifier)) << symbol;
        EXPECT_TRUE(symbols.insert(symbol).second) << symbol << " twice";
        const bool isControl = i >= kPortFirstControl;
        EXPECT_TRUE(lilv_port_is_a(plugin, port, isControl ? control : audio)) << i;
        // The port numbers run in four groups: audio inputs, audio outputs, control inputs,
        // position outputs. Inputs are therefore the first and the third group, and a port added
        // out of this order fails here or at the audio/control check above.
        const bool isInput = i < kPortOutLeft || (i >= kPortFirstControl && i < kPortFirstPosition);
        EXPECT_TRUE(lilv_port_is_a(plugin, port, isInput ? input : output)) << i;
        // The position outputs are covered too: they carry the same 0 to 1 range as the inputs.
        if (isControl) {
            EXPECT_EQ(minimum[i], 0.0f) << symbol;
            EXPECT_EQ(maximum[i], 1.0f) << symbol;
        }
    }
    for (int32_t p = 0; p < kNumParams; ++p) {
        LilvNode* portName = lilv_port_get_name(plugin, portAt(plugin, controlPortOf(p)));
        EXPECT_STREQ(lilv_node_as_string(portName),
                     kParameterTable[static_cast<std::size_t>(p)].name);
        lilv_node_free(portName);
    }
    lilv_node_free(control);
    lilv_node_free(audio);
    lilv_node_free(input);
    lilv_node_free(output);

    // The defaults are the first program, as a fresh VST 2 instance holds it.
    VstTwin vst;
    ASSERT_TRUE(vst.ok());
    for (int32_t p = 0; p < kNumParams; ++p) {
        const float d = fallback[controlPortOf(p)];
        // The VST 2 module holds kNumFilter snapped to one of the steps 0, 1/3, 2/3 and 1, while a
        // port may state a value between them. A default of 0.5 gives floor(1.5) = 1 and so
        // 0.33333334; every other parameter must match as it stands.
        const float expected = p == kNumFilter ? std::floor(3.0f * d) * kOneThird : d;
        EXPECT_TRUE(sameBits(vst.get(p), expected))
            << kParameterTable[static_cast<std::size_t>(p)].name;
    }
}

TEST_F(Lv2Test, PresetsAreTheProgramsOfTheVstModule) {
    const auto presets = world.presets();
    // Fatal, since the loop indexes the presets by program number up to 31. It also relies on
    // their order: preset n has to be program n.
    ASSERT_EQ(presets.size(), 32u);
    VstTwin vst;
    ASSERT_TRUE(vst.ok());
    for (int32_t program = 0; program < 32; ++program) {
        const Lv2World::Preset& preset = presets[static_cast<std::size_t>(program)];
        vst.selectProgram(program);
        EXPECT_EQ(preset.label, vst.plugin().programName()) << preset.uri;
        // With the count exact and at() throwing on a symbol that is absent, a preset can neither
        // lack a control nor carry a value for something that is not one.
        ASSERT_EQ(preset.values.size(), std::size_t{kNumParams}) << preset.label;
        for (int32_t p = 0; p < kNumParams; ++p) {
            const float v = preset.values.at(lv2ControlSymbol(p));
            const float expected = p == kNumFilter ? std::floor(3.0f * v) * kOneThird : v;
            EXPECT_TRUE(sameBits(vst.get(p), expected))
                << preset.label << ": " << kParameterTable[static_cast<std::size_t>(p)].name;
        }
    }
}

TEST_F(Lv2Test, TheUiIsDescribedWithWhatItNeedsAndHears) {
    LilvUIs* uis = lilv_plugin_get_uis(world.plugin());
    LilvNode* uri = lilv_new_uri(world.world(), kLv2UiUri);
    const LilvUI* ui = lilv_uis_get_by_uri(uis, uri);
    ASSERT_NE(ui, nullptr);
    LilvNode* x11 = lilv_new_uri(world.world(), LV2_UI__X11UI);
    EXPECT_TRUE(lilv_ui_is_a(ui, x11));
    const std::string binary = lilv_node_as_uri(lilv_ui_get_binary_uri(ui));
    // Only the end of the URI is compared, as the folders before it depend on where the bundle was
    // built.
    EXPECT_TRUE(binary.ends_with("/swirlgate.lv2/swirlgate_ui.so")) << binary;

    // Collects whatever the description states for the UI under one property. The null object in
    // the query matches any value, and the strings are copied into the set before the nodes they
    // come from are freed.
    auto objects = [&](const char* property) {
        LilvNode* p = lilv_new_uri(world.world(), property);
        LilvNodes* found = lilv_world_find_nodes(world.world(), uri, p, nullptr);
        std::set<std::string> all;
        LILV_FOREACH(nodes, i, found)
        all.insert(lilv_node_as_string(lilv_nodes_get(found, i)));
        lilv_nodes_free(found);
        lilv_node_free(p);
        return all;
    };
    // An X11 UI without the host's window has nothing to embed in, so it asks for one.
    EXPECT_EQ(objects(LV2_CORE__requiredFeature),
              (std::set<std::string>{LV2_UI__idleInterface, LV2_UI__parent}));
    // The required features above are compared as a whole set, because one more would shut out
    // hosts that lack it. Optional features and extension data may grow, so only membership is
    // checked.
    EXPECT_TRUE(objects(LV2_CORE__optionalFeature).contains(LV2_UI__touch));
    EXPECT_TRUE(objects(LV2_CORE__extensionData).contains(LV2_UI__idleInterface));

    // The position outputs are sent to the UI, so its Filter sliders follow the sweeps.
    LilvNode* notification = lilv_new_uri(world.world(), LV2_UI__portNotification);
    LilvNode* symbol = lilv_new_uri(world.world(), LV2_CORE__symbol);
    // Each notification is a node of its own that names its port through lv2:symbol, hence the
    // second lookup per entry in the loop.
    LilvNodes* notes = lilv_world_find_nodes(world.world(), uri, notification, nullptr);
    std::set<std::string> notified;
    LILV_FOREACH(nodes, i, notes) {
        LilvNode* s = lilv_world_get(world.world(), lilv_nodes_get(notes, i), symbol, nullptr);
        // lilv_world_get gives null for an entry without a symbol, and a std::string cannot be
        // made from that; freeing the null node afterwards does nothing.
        if (s) notified.insert(lilv_node_as_string(s));
        lilv_node_free(s);
    }
    for (int s = 0; s < kNumStages; ++s)
        EXPECT_TRUE(notified.contains(lv2PositionSymbol(s))) << lv2PositionSymbol(s);
    lilv_nodes_free(notes);
    lilv_node_free(symbol);
    lilv_node_free(notification);
    lilv_node_free(x11);
    lilv_node_free(uri);
    lilv_uis_free(uis);
}

// The same input, values and blocks through both formats, values changed between blocks as a
// host automates them; the position outputs must read what the VST 2 module reports.
struct ParityCase {
    // Also becomes the test's name, with each character that is not a letter or digit turned into
    // an underscore, so two cases must still differ after that.
    const char* what;
    int32_t program;
    std::vector<std::pair<int32_t, float>> settings; // before the first block
    // Must hold at least one size, as the block number is taken modulo the count, and a list of
    // zeros alone would never reach the end of the signal.
    std::vector<uint32_t> blocks;                    // sizes, repeated to the end
    struct Change {
        // Counted from 0 and applied before that block runs. A number past the last block has no
        // effect, so with blocks of 256 the 24000 frames leave room for 0 to 93.
        int block;
        int32_t parameter;
        float value;
    };
    std::vector<Change> changes;
};

void PrintTo(const ParityCase& c, std::ostream* os) {
    *os << c.what;
}

class Lv2Parity : public Lv2Test, public ::testing::WithParamInterface<ParityCase> {};

TEST_P(Lv2Parity, SoundsAsTheVstModuleSampleForSample) {
    const ParityCase& c = GetParam();
    const auto presets = world.presets();
    ASSERT_EQ(presets.size(), 32u);
    VstTwin vst;
    ASSERT_TRUE(vst.ok());
    Lv2Instance lv2(world);
    ASSERT_TRUE(lv2.ok());

    // The program comes first on both sides, because it sets every parameter and would overwrite
    // the case's own settings.
    vst.selectProgram(c.program);
    lv2.applyPreset(presets[static_cast<std::size_t>(c.program)]);
    for (auto [p, v] : c.settings) {
        vst.set(p, v);
        lv2.setControl(p, v);
    }

    const StereoSignal in(24000, static_cast<uint32_t>(c.program) + 7);
    std::vector<float> vstL(in.frames()), vstR(in.frames()), lvL(in.frames()), lvR(in.frames());
    std::size_t at = 0;
    for (int block = 0; at < in.frames(); ++block) {
        // Changes for the same block are applied in the order listed, to both sides before either
        // runs. In the automated case this puts the minimum frequency at 0.6 over a maximum of 0.4
        // from block 11 until block 20 sets them apart again.
        for (const auto& change : c.changes)
            if (change.block == block) {
                vst.set(change.parameter, change.value);
                lv2.setControl(change.parameter, change.value);
            }
        // The last block is cut to what is left. The sizes 64, 1, 333, 4096 add up to 4494, so
        // five rounds take 22470 frames; 64, 1 and 333 more leave 1132 for the final block instead
        // of 4096.
        const std::size_t n = std::min<std::size_t>(
            c.blocks[static_cast<std::size_t>(block) % c.blocks.size()], in.frames() - at);
        vst.run(&in.left[at], &in.right[at], &vstL[at], &vstR[at], static_cast<int32_t>(n));
        lv2.run(&in.left[at], &in.right[at], &lvL[at], &lvR[at], static_cast<uint32_t>(n));
        at += n;
        // Compared after every block and fatal, so a failure names the first block in which a
        // sweep went apart rather than the many that would follow from it.
        for (int s = 0; s < kNumStages; ++s)
            ASSERT_TRUE(sameBits(lv2.positions[static_cast<std::size_t>(s)], vst.get(kFilter1 + s)))
                << "Filter " << s + 1 << " position after block " << block << ": "
                << lv2.positions[static_cast<std::size_t>(s)] << " vs " << vst.get(kFilter1 + s);
    }
    EXPECT_EQ(firstDifference(lvL, vstL), -1) << "left";
    EXPECT_EQ(firstDifference(lvR, vstR), -1) << "right";
}

INSTANTIATE_TEST_SUITE_P(
    Programs, Lv2Parity,
    ::testing::Values(
        ParityCase{"the first program as the defaults give it", 0, {}, {512}, {}},
        ParityCase{"uneven blocks", 5, {}, {64, 1, 333, 4096}, {}},
        ParityCase{"resonant and half wet", 12, {{kResonance, 0.9f}, {kMix, 0.6f}}, {4096}, {}},
        ParityCase{"Lfo-Add floored and four stages",
                   20,
                   {{kLfoAdd1, 0.374f},
                    {kLfoAdd2, 0.29f},
                    {kLfoAdd3, 0.999f},
                    {kNumFilter, 1.0f},
                    {kLfoFreq, 0.8f}},
                   {100},
                   {}},
        ParityCase{"automated between blocks",
                   31,
                   {{kStereoPhaz, 0.0f}, {kLfoFreq, 0.6f}},
                   {256},
                   {{3, kFilter1, 0.35f},
                    {5, kNumFilter, 0.0f},
                    {7, kNumFilter, 1.0f},
                    {9, kFilter3, 0.9f},
                    {11, kMinFreq, 0.6f},
                    {11, kMaxFreq, 0.4f},
                    {20, kMinFreq, 0.0f},
                    {20, kMaxFreq, 1.0f},
                    {25, kLfoAdd2, 0.374f},
                    {30, kStereoPhaz, 1.0f}}}),
    [](const ::testing::TestParamInfo<ParityCase>& info) {
        // GoogleTest accepts only letters, digits and underscores in these names; "uneven blocks"
        // becomes "uneven_blocks".
        std::string name = info.param.what;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

// A Filter input sets its sweep's position when it changes, and only then; the output says
// where the sweep is.
TEST_F(Lv2Test, FilterInputsMoveTheSweepsOnlyWhenTheyChange) {
    Lv2Instance lv2(world);
    ASSERT_TRUE(lv2.ok());
    lv2.setDefaults(world.plugin());
    // With the sweep range fully open and the start at 0.5, the 200 frames before the next change
    // move the position by only 0.04, so it does not come near a limit and the expected values
    // stay a straight line.
    lv2.setControl(kMinFreq, 0.0f);
    lv2.setControl(kMaxFreq, 1.0f);
    lv2.setControl(kLfoFreq, 0.5f);
    lv2.setControl(kFilter1, 0.5f);
    const StereoSignal in(100);
    std::vector<float> outL(100), outR(100);
    // The sweep's advance per frame at this LFO setting: 0.0002, or 0.02 in a run of 100 frames.
    // The tolerance of 1e-5 is far below one step, so being a single frame off fails.
    const float step = 0.5f * 0.0004f;

    lv2.run(in.left.data(), in.right.data(), outL.data(), outR.data(), 100);
    const float afterFirst = lv2.positions[0];
    EXPECT_NEAR(afterFirst, 0.5f + 100 * step, 1e-5f);
    // The input still reads 0.5. A plug-in that applied it on every run would end at 0.52 again;
    // one that looks for a change goes on to 0.54.
    lv2.run(in.left.data(), in.right.data(), outL.data(), outR.data(), 100);
    EXPECT_NEAR(lv2.positions[0], afterFirst + 100 * step, 1e-5f) << "an unchanged input held it";

    lv2.setControl(kFilter1, 0.2f);
    // The sweep restarts from the new input and ends at 0.22, not at 0.56 as it would without the
    // change.
    lv2.run(in.left.data(), in.right.data(), outL.data(), outR.data(), 100);
    EXPECT_NEAR(lv2.positions[0], 0.2f + 100 * step, 1e-5f) << "the new input did not move it";
    // The moving position may go only to its output port; the input buffer is the host's and has
    // to keep the 0.2 it was given.
    EXPECT_EQ(lv2.controls[kFilter1], 0.2f) << "the plug-in wrote its input";

    // Reactivation starts over from the inputs, as a fresh instance does.
    lv2.reactivate();
    Lv2Instance fresh(world);
    ASSERT_TRUE(fresh.ok());
    // Both instances now have the same inputs, but one has 300 frames behind it. Filter memory or
    // a sweep position that survived the reactivation would show up as a difference in sound or
    // position.
    fresh.controls = lv2.controls;
    std::vector<float> freshL(100), freshR(100);
    lv2.run(in.left.data(), in.right.data(), outL.data(), outR.data(), 100);
    fresh.run(in.left.data(), in.right.data(), freshL.data(), freshR.data(), 100);
    EXPECT_EQ(firstDifference(outL, freshL), -1);
    EXPECT_EQ(firstDifference(outR, freshR), -1);
    EXPECT_TRUE(sameBits(lv2.positions[0], fresh.positions[0]));
}

// The plug-in asks for no host feature; a host that offers none, or passes no list at all,
// still gets an instance, at any sample rate, and the rate does not change the sound.
TEST_F(Lv2Test, NeedsNoFeatureAndNoParticularRate) {
    LilvNodes* required = lilv_plugin_get_required_features(world.plugin());
    EXPECT_EQ(lilv_nodes_size(required), 0u);
    lilv_nodes_free(required);

    const StereoSignal in(3000);
    // Each call renders with a new instance, so no state passes between rates. The result holds
    // the left channel in its first half and the right in its second, which lets one comparison
    // cover both. GoogleTest's fatal assertions need a function returning void, hence the plain
    // check and early return.
    auto render = [&](double rate, const LV2_Feature* const* features) {
        Lv2Instance lv2(world, rate, features);
        EXPECT_TRUE(lv2.ok()) << "rate " << rate;
        std::vector<float> out(2 * in.frames());
        if (!lv2.ok()) return out;
        lv2.setDefaults(world.plugin());
        lv2.run(in.left.data(), in.right.data(), out.data(), out.data() + in.frames(),
                static_cast<uint32_t>(in.frames()));
        return out;
    };
    const auto reference = render(44100.0, Lv2Instance::kNoFeatures);
    // Zero, negative, infinite and NaN rates would turn any coefficient computed from the rate
    // into something else, so bit-equal output for all of them shows that the rate does not enter
    // the sound.
    for (double rate :
         {0.0, -1.0, 1.0, 8000.0, 192000.0, 1e9, std::numeric_limits<double>::quiet_NaN(),
          std::numeric_limits<double>::infinity()})
        EXPECT_EQ(firstDifference(render(rate, Lv2Instance::kNoFeatures), reference), -1)
            << "rate " << rate;
    EXPECT_EQ(firstDifference(render(48000.0, nullptr), reference), -1) << "no feature list";
}

// Ports a host leaves unconnected: a missing input is silence, a missing output goes
// nowhere, and what is connected sounds as it would with everything there.
TEST_F(Lv2Test, UnconnectedPortsAreSilenceOrNowhere) {
    const uint32_t n = 1000;
    const StereoSignal in(n);
    const std::vector<float> silence(n, 0.0f);
    struct Missing {
        const char* what;
        // True means the port is connected to null in the partial instance.
        bool inL, inR, outL, outR;
    };
    for (const Missing& m : {Missing{"every audio port", true, true, true, true},
                             Missing{"the left input", true, false, false, false},
                             Missing{"the right input", false, true, false, false},
                             Missing{"the left output", false, false, true, false},
                             Missing{"both outputs", false, false, true, true}}) {
        // The reference has all four, with silence where the other lacks an input.
        Lv2Instance full(world), partial(world);
        ASSERT_TRUE(full.ok() && partial.ok());
        full.setDefaults(world.plugin());
        partial.setDefaults(world.plugin());
        // The outputs start at 9 so that samples the plug-in fails to write stand out against the
        // reference.
        std::vector<float> refL(n), refR(n), outL(n, 9.0f), outR(n, 9.0f);
        full.run(m.inL ? silence.data() : in.left.data(), m.inR ? silence.data() : in.right.data(),
                 refL.data(), refR.data(), n);
        // The port interface takes a plain pointer for inputs and outputs alike, so the const of
        // the input has to be cast away; the plug-in is expected only to read it.
        partial.connect(kPortInLeft, m.inL ? nullptr : const_cast<float*>(in.left.data()));
        partial.connect(kPortInRight, m.inR ? nullptr : const_cast<float*>(in.right.data()));
        partial.connect(kPortOutLeft, m.outL ? nullptr : outL.data());
        partial.connect(kPortOutRight, m.outR ? nullptr : outR.data());
        partial.runAsConnected(n);
        // A missing output leaves its vector at 9, with nothing to compare. The position check
        // below still applies, even with both outputs gone: the sweeps must advance whether or not
        // the sound is wanted.
        if (!m.outL) {
            EXPECT_EQ(firstDifference(outL, refL), -1) << m.what;
        }
        if (!m.outR) {
            EXPECT_EQ(firstDifference(outR, refR), -1) << m.what;
        }
        EXPECT_TRUE(sameBits(partial.positions[0], full.positions[0])) << m.what;
    }

    // Control ports too: an unconnected input keeps its default, an unconnected output is
    // not written.
    Lv2Instance bare(world), full(world);
    ASSERT_TRUE(bare.ok() && full.ok());
    full.setDefaults(world.plugin());
    // With no buffer to read, this instance has to fall back on defaults of its own, which must
    // equal those the description gives to the other one.
    for (int32_t p = 0; p < kNumParams; ++p)
        bare.connect(controlPortOf(p), nullptr);
    for (int s = 0; s < kNumStages; ++s)
        bare.connect(positionPortOf(s), nullptr);
    std::vector<float> bareL(n), bareR(n), refL(n), refR(n);
    bare.run(in.left.data(), in.right.data(), bareL.data(), bareR.data(), n);
    full.run(in.left.data(), in.right.data(), refL.data(), refR.data(), n);
    EXPECT_EQ(firstDifference(bareL, refL), -1);
    EXPECT_EQ(firstDifference(bareR, refR), -1);

    // A control input the host disconnects after a run keeps the value it last had, through a
    // re-activation too, whatever its old buffer holds later; connected again, it reads the new
    // buffer at once.
    Lv2Instance dropped(world), kept(world);
    ASSERT_TRUE(dropped.ok() && kept.ok());
    dropped.setDefaults(world.plugin());
    kept.setDefaults(world.plugin());
    dropped.controls[kMix] = kept.controls[kMix] = 0.3f;
    std::vector<float> droppedL(n), droppedR(n), keptL(n), keptR(n);
    // Advances both instances by the same input and compares the sound. Their state carries over
    // from call to call, so every step below must keep the two histories alike, not just the
    // current control value.
    const auto both = [&] {
        dropped.run(in.left.data(), in.right.data(), droppedL.data(), droppedR.data(), n);
        kept.run(in.left.data(), in.right.data(), keptL.data(), keptR.data(), n);
        EXPECT_EQ(firstDifference(droppedL, keptL), -1);
        EXPECT_EQ(firstDifference(droppedR, keptR), -1);
    };
    both();
    dropped.connect(controlPortOf(kMix), nullptr);
    // The old buffer is changed on purpose after the disconnect: reading on through the old
    // pointer would give 0.9, where 0.3 is expected.
    dropped.controls[kMix] = 0.9f;
    both();
    dropped.reactivate();
    kept.reactivate();
    both();
    // The port keeps the address, not the value, so this variable has to live until the last run
    // below.
    float fresh = 0.7f;
    dropped.connect(controlPortOf(kMix), &fresh);
    kept.controls[kMix] = 0.7f;
    both();
}

// An empty run writes no sample and still reports the positions; a later one sounds as if the
// empty one had not happened.
TEST_F(Lv2Test, AnEmptyRunWritesNoSample) {
    Lv2Instance lv2(world), straight(world);
    ASSERT_TRUE(lv2.ok() && straight.ok());
    lv2.setDefaults(world.plugin());
    straight.setDefaults(world.plugin());
    // Outside the 0 to 1 range of a position, so the check after the empty run can tell a reported
    // value from one left alone.
    lv2.positions.fill(-1.0f);
    std::vector<float> outL(64, 9.0f), outR(64, 9.0f);
    const StereoSignal in(64);
    lv2.run(in.left.data(), in.right.data(), outL.data(), outR.data(), 0);
    EXPECT_EQ(outL, std::vector<float>(64, 9.0f));
    EXPECT_EQ(outR, std::vector<float>(64, 9.0f));
    // Exact equality is right here: no frame has passed, so the sweep stands where the input put
    // it.
    EXPECT_EQ(lv2.positions[0], lv2.controls[kFilter1]);
    // Zero frames with audio ports at null is also allowed; the run of 64 frames below hands over
    // all four buffers again.
    lv2.connect(kPortInLeft, nullptr);
    lv2.connect(kPortOutLeft, nullptr);
    lv2.runAsConnected(0);

    std::vector<float> refL(64), refR(64);
    lv2.run(in.left.data(), in.right.data(), outL.data(), outR.data(), 64);
    straight.run(in.left.data(), in.right.data(), refL.data(), refR.data(), 64);
    EXPECT_EQ(firstDifference(outL, refL), -1);
    EXPECT_EQ(firstDifference(outR, refR), -1);
}
