// The VST 3 bundle as a host sees it, against the VST 2 module: the same classes, parameters,
// texts and programs, and the same sound sample for sample, with automation applied at its
// sample offset exactly as a VST 2 host's block split there.
#include "Signal.h"
#include "Vst3Rig.h"
#include "VstTwin.h"
#include "dsp/ParameterIndex.h"
#include "vst3/Vst3Parameters.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using vst3::ParameterInfo;
using namespace swirlvst3;

// Takes off trailing spaces, so a padded VST 2 name can be compared with a VST 3 title. Spaces at
// the front or inside stay, and a string of spaces alone becomes empty.
std::string trimmed(std::string s) {
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

TEST(Vst3Plugin, FactoryOffersOneEffectAndItsControllerByTheVendor) {
    Vst3Rig rig(false);
    ASSERT_TRUE(rig.ok());
    EXPECT_EQ(rig.module().vendor(), "brindlemark");
    const auto classes = rig.module().classes();
    // ASSERT ends the test on a wrong count, so the indexing below cannot run past the end of
    // either list.
    ASSERT_EQ(classes.size(), 2u);
    const auto effects = rig.module().effects();
    ASSERT_EQ(effects.size(), 1u);
    EXPECT_EQ(effects[0].name, "KSW Swirlgate");
    EXPECT_EQ(effects[0].subCategories, "Fx|Modulation");
    EXPECT_EQ(effects[0].vendor, "brindlemark");
    EXPECT_EQ(classes[1].category, vst3::kVstComponentControllerClass);

    // Two objects: the component is no controller, and names the controller class.
    void* obj = nullptr;
    EXPECT_EQ(rig->component()->queryInterface(vst3::IEditController::iid.bytes, &obj),
              vst3::kNoInterface);
    EXPECT_EQ(obj, nullptr);
    vst3::TUID cid{};
    ASSERT_EQ(rig->component()->getControllerClassId(cid), vst3::kResultOk);
    // The id the component names must be that of the second listed class, whose category was
    // checked above.
    EXPECT_TRUE(vst3::sameUid(cid, classes[1].cid));
}

TEST(Vst3Plugin, HasOneStereoBusEachWayAndStaysStereo) {
    Vst3Rig rig(false);
    ASSERT_TRUE(rig.ok());
    vst3::IComponent* c = rig->component();
    EXPECT_EQ(c->getBusCount(vst3::kAudio, vst3::kInput), 1);
    EXPECT_EQ(c->getBusCount(vst3::kAudio, vst3::kOutput), 1);
    EXPECT_EQ(c->getBusCount(vst3::kEvent, vst3::kInput), 0);
    vst3::BusInfo bus{};
    ASSERT_EQ(c->getBusInfo(vst3::kAudio, vst3::kOutput, 0, bus), vst3::kResultOk);
    EXPECT_EQ(bus.channelCount, 2);
    EXPECT_EQ(bus.busType, vst3::kMain);
    // There is one output bus, so index 1 is the first that must be refused.
    EXPECT_EQ(c->getBusInfo(vst3::kAudio, vst3::kOutput, 1, bus), vst3::kInvalidArgument);

    vst3::SpeakerArrangement mono = vst3::kArrMono, stereo = vst3::kArrStereo;
    // One request for bus arrangements with the answer it must get.
    struct Ask {
        vst3::SpeakerArrangement* in;
        int32_t ins;
        vst3::SpeakerArrangement* out;
        int32_t outs;
        vst3::tresult expected;
    };
    // In turn: mono both ways, stereo into mono, no input bus, counts of one with null arrays, and
    // last the one layout that is accepted. The null row makes sure the pointers are checked as
    // well as the counts.
    const Ask asks[] = {{&mono, 1, &mono, 1, vst3::kResultFalse},
                        {&stereo, 1, &mono, 1, vst3::kResultFalse},
                        {&stereo, 0, &stereo, 1, vst3::kResultFalse},
                        {nullptr, 1, nullptr, 1, vst3::kResultFalse},
                        {&stereo, 1, &stereo, 1, vst3::kResultTrue}};
    for (const Ask& a : asks) {
        EXPECT_EQ(rig->processor()->setBusArrangements(a.in, a.ins, a.out, a.outs), a.expected);
        // Starts at 0 on each pass, so a call that left it unset could not pass for stereo. The
        // check after a refused request shows that the request changed nothing.
        vst3::SpeakerArrangement now = 0;
        ASSERT_EQ(rig->processor()->getBusArrangement(vst3::kOutput, 0, now), vst3::kResultOk);
        EXPECT_EQ(now, vst3::kArrStereo);
    }
    EXPECT_EQ(rig->processor()->canProcessSampleSize(vst3::kSample64), vst3::kResultFalse);
    EXPECT_EQ(rig->processor()->getLatencySamples(), 0u);
    EXPECT_GT(rig->processor()->getTailSamples(), 0u);
}

// Hosts that read the bundle's description without loading the module find what the module's
// factory says.
TEST(Vst3Plugin, ModuleInfoDescribesWhatTheFactoryMakes) {
    Vst3Rig rig(false);
    ASSERT_TRUE(rig.ok());
    std::ifstream in(std::string(SWIRLGATE_VST3_BUNDLE) + "/Contents/Resources/moduleinfo.json");
    // Without the file every search below would fail with a less helpful message, so the test
    // stops here.
    ASSERT_TRUE(in) << "no moduleinfo.json";
    std::ostringstream text;
    text << in.rdbuf();
    const std::string info = text.str();
    for (const auto& c : rig.module().classes()) {
        // 32 digits for 16 bytes and a terminator. Each snprintf writes two digits and a
        // terminator that the next one overwrites; the last terminator lands at index 32. The cast
        // to unsigned char matters: a signed byte E1 would widen to FFFFFFE1 and be cut to FF.
        char hex[33];
        for (int i = 0; i < 16; ++i)
            std::snprintf(hex + 2 * i, 3, "%02X", static_cast<unsigned char>(c.cid.bytes[i]));
        // This is a plain text search, not a JSON parse, so the file must keep one space after the
        // colon and the digits in upper case.
        EXPECT_NE(info.find("\"CID\": \"" + std::string(hex) + "\""), std::string::npos) << c.name;
        EXPECT_NE(info.find("\"Name\": \"" + c.name + "\""), std::string::npos) << c.name;
        EXPECT_NE(info.find("\"Category\": \"" + c.category + "\""), std::string::npos);
    }
    // The factory gives the sub categories as one string, Fx|Modulation; the file lists the same
    // two as an array.
    EXPECT_NE(info.find("\"Sub Categories\": [\"Fx\", \"Modulation\"]"), std::string::npos) << info;
    EXPECT_NE(info.find("\"Vendor\": \"brindlemark\""), std::string::npos);
}

// Names, steps, flags and defaults as hosts list them; the read-outs those of the VST 2 module.
TEST(Vst3Plugin, ParametersAreTheVstModulesWithProgramBypassAndSweeps) {
    Vst3Rig rig(false);
    ASSERT_TRUE(rig.ok());
    VstTwin vst;
    ASSERT_TRUE(vst.ok());
    const auto params = rig->parameters();
    ASSERT_EQ(params.size(), 20u);
    // The list position is compared with the id, which the lookups by id further down also lean
    // on.
    for (int32_t i = 0; i < kNumParams; ++i) {
        const auto& p = params[static_cast<std::size_t>(i)];
        EXPECT_EQ(p.id, static_cast<vst3::ParamID>(i));
        EXPECT_EQ(p.title, trimmed(vst.plugin().parameterName(i)));
        // Num Filter has four choices and so 3 steps; 0 steps means a continuous parameter.
        EXPECT_EQ(p.stepCount, i == kNumFilter ? 3 : 0) << p.title;
        EXPECT_EQ(p.flags, ParameterInfo::kCanAutomate) << p.title;
        // The first program is what a fresh VST 2 instance holds.
        EXPECT_FLOAT_EQ(static_cast<float>(p.defaultValue), vst.get(i)) << p.title;
        EXPECT_FLOAT_EQ(static_cast<float>(rig->normalized(p.id)), vst.get(i)) << p.title;
        // Both ends and values between them, compared as exact text, so rounding in the read-outs
        // has to agree as well. This moves the VST 2 parameter, which is why its fresh value is
        // compared first.
        for (float v : {0.0f, 0.013f, 0.25f, 0.5f, 0.61f, 0.999f, 1.0f}) {
            vst.set(i, v);
            EXPECT_EQ(rig->text(p.id, v), vst.plugin().parameterDisplay(i))
                << p.title << " at " << v;
        }
    }
    const auto& program = params[kProgramId];
    EXPECT_EQ(program.title, "Program");
    // 31 steps make 32 programs, so program 7 has the normalized value 7/31.
    EXPECT_EQ(program.stepCount, 31);
    EXPECT_TRUE(program.flags & ParameterInfo::kIsProgramChange);
    EXPECT_TRUE(program.flags & ParameterInfo::kIsList);
    const auto& bypass = params[kBypassId];
    EXPECT_EQ(bypass.stepCount, 1);
    EXPECT_TRUE(bypass.flags & ParameterInfo::kIsBypass);
    for (int s = 0; s < kNumStages; ++s) {
        const auto& sweep = params[kFirstSweepId + static_cast<std::size_t>(s)];
        EXPECT_EQ(sweep.title, "Sweep " + std::to_string(s + 1));
        // The whole flag word is compared, unlike the single bits above: a sweep must be read-only
        // and nothing more, so not open to automation.
        EXPECT_EQ(sweep.flags, ParameterInfo::kIsReadOnly);
    }
}

TEST(Vst3Plugin, ProgramListIsTheShippedProgramsByName) {
    Vst3Rig rig(false);
    ASSERT_TRUE(rig.ok());
    VstTwin vst;
    ASSERT_TRUE(vst.ok());
    const auto names = rig->programNames();
    ASSERT_EQ(names.size(), 32u);
    for (int32_t p = 0; p < 32; ++p) {
        EXPECT_EQ(names[static_cast<std::size_t>(p)], vst.plugin().programName(p)) << p;
        // The text shown for a program's normalized value must be its name in the list, which ties
        // the conversion to the list's order.
        EXPECT_EQ(rig->text(kProgramId, programToNormalized(p)),
                  names[static_cast<std::size_t>(p)]);
    }
    // A host's program menu: the controller follows and tells the host to read values again.
    rig->clearEditCalls();
    ASSERT_TRUE(rig->selectProgram(7));
    // The twin selects the same program, and its values are what the controller must now hold.
    vst.selectProgram(7);
    for (int32_t i = 0; i < kNumParams; ++i)
        EXPECT_FLOAT_EQ(static_cast<float>(rig->normalized(static_cast<vst3::ParamID>(i))),
                        vst.get(i))
            << i;
    const auto calls = rig->editCalls();
    // back() on an empty list is undefined, hence the ASSERT. The calls were cleared just before
    // the selection, so the restart found at the end belongs to it.
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().kind, vst3host::EditCall::restart);
    EXPECT_TRUE(calls.back().flags & vst3::kParamValuesChanged);
}

// Texts a host types in come back as the value that shows them.
TEST(Vst3Plugin, TypedTextsFindTheirValues) {
    Vst3Rig rig(false);
    ASSERT_TRUE(rig.ok());
    vst3::IEditController* c = rig->controller();
    for (vst3::ParamID id : {0u, 3u, 11u, 13u}) {
        for (double v : {0.0, 0.3, 0.75}) {
            const std::string shown = rig->text(id, v);
            // Widening character by character is right for ASCII text, which these read-outs have
            // to be for this test.
            std::u16string typed(shown.begin(), shown.end());
            // Starts outside the 0 to 1 range, so a call that reports success without writing a
            // value does not leave a plausible one behind.
            vst3::ParamValue back = -1.0;
            ASSERT_EQ(c->getParamValueByString(id, typed.data(), back), vst3::kResultOk) << shown;
            // Texts are compared and not values: a read-out is rounded, so several values can
            // share one text and the one that comes back need not equal v.
            EXPECT_EQ(rig->text(id, back), shown);
        }
    }
    std::u16string name = u"nonsense";
    vst3::ParamValue v = 0.0;
    EXPECT_EQ(c->getParamValueByString(0, name.data(), v), vst3::kResultFalse);
    std::u16string on = u"On";
    ASSERT_EQ(c->getParamValueByString(kBypassId, on.data(), v), vst3::kResultOk);
    EXPECT_EQ(v, 1.0);
}

// ---- Parity with the VST 2 module

struct Point {
    int32_t block;
    int32_t offset;
    vst3::ParamID id; // a VST 2 index, or the program parameter
    float value;
};

// One run of both plug-ins: the starting program, the settings made on top of it, the block sizes
// and the points during the run. The sizes repeat in a cycle, so {300, 77} gives 300, 77, 300 and
// so on.
struct ParityCase {
    const char* what;
    int32_t program;
    std::vector<std::pair<int32_t, float>> settings;
    std::vector<int32_t> blocks;
    std::vector<Point> points;
};

// GoogleTest finds this through the type's namespace and prints the case's name in place of a dump
// of its bytes.
void PrintTo(const ParityCase& c, std::ostream* os) {
    *os << c.what;
}

// A point every `step` frames of blocks [first, last] on each of the parameters, from the
// block's first frame on, each value a little off the one before.
std::vector<Point> grid(int32_t first, int32_t last, int32_t frames, int32_t step,
                        const std::vector<vst3::ParamID>& ids) {
    // Values move in tenths and wrap after 1.0. For step 64, block 1, frame 0 and id 2 the sum is
    // 0 + 3 + 2, which gives 0.5; in block 4 it is 14, and 14 % 11 gives 0.3. Points on one frame
    // come out in the order of ids.
    std::vector<Point> points;
    for (int32_t b = first; b <= last; ++b)
        for (int32_t at = 0; at < frames; at += step)
            for (const vst3::ParamID id : ids)
                points.push_back(
                    {b, at, id,
                     static_cast<float>((at / step + 3 * b + static_cast<int32_t>(id)) % 11) /
                         10.0f});
    return points;
}

// The VST 2 parameters alone; the program, bypass and sweep ids are left out.
std::vector<vst3::ParamID> everyParameter() {
    std::vector<vst3::ParamID> ids;
    for (int32_t p = 0; p < kNumParams; ++p)
        ids.push_back(static_cast<vst3::ParamID>(p));
    return ids;
}

class Vst3Parity : public ::testing::TestWithParam<ParityCase> {};

// The VST 3 edition gets each point in its block's queue; the VST 2 module gets its block split
// at the point's offset with the value set in between.
TEST_P(Vst3Parity, SoundsAsTheVstModuleSampleForSample) {
    const ParityCase& c = GetParam();
    VstTwin vst;
    ASSERT_TRUE(vst.ok());
    Vst3Rig rig;
    ASSERT_TRUE(rig.ok());

    // The program comes first on both sides, because selecting one loads its own values and would
    // overwrite the settings below.
    vst.selectProgram(c.program);
    rig->selectProgram(c.program);
    for (auto [p, v] : c.settings) {
        vst.set(p, v);
        rig->queueChange(static_cast<vst3::ParamID>(p), v);
    }

    const StereoSignal in(30000, static_cast<uint32_t>(c.program) + 3);
    std::vector<float> vL(in.frames()), vR(in.frames()), tL(in.frames()), tR(in.frames());
    // What the controller should show for each sweep, carried from block to block and replaced by
    // a report or by a point on that stage's filter.
    std::array<float, kNumStages> shown{};
    std::size_t at = 0;
    for (int32_t block = 0; at < in.frames(); ++block) {
        // The last block is cut to what is left of the signal. With {64, 1, 333, 4096, 7}, six
        // cycles and three more blocks take 27404 frames, so the next block shrinks from 4096 to
        // 2596.
        const auto n = static_cast<int32_t>(std::min<std::size_t>(
            static_cast<std::size_t>(c.blocks[static_cast<std::size_t>(block) % c.blocks.size()]),
            in.frames() - at));
        std::vector<Point> here;
        for (const Point& p : c.points)
            if (p.block == block) here.push_back(p);
        // A stable sort, because points on the same frame must keep their written order. With Mix,
        // Program, Resonance all at frame 0, the program replaces the Mix value while Resonance is
        // set on top of it.
        std::stable_sort(here.begin(), here.end(),
                         [](const Point& a, const Point& b) { return a.offset < b.offset; });
        // Frames of this block the VST 2 side has rendered so far.
        int32_t done = 0;
        for (const Point& p : here) {
            // A point beyond the end of a shortened block counts as being at its end, so the twin
            // does not run past the signal.
            const int32_t k = std::min(p.offset, n);
            // Points that share an offset split the block once: two at frame 100 make one run of
            // 100 frames, then both values are set.
            if (k > done)
                vst.run(&in.left[at + done], &in.right[at + done], &vL[at + done], &vR[at + done],
                        k - done);
            done = std::max(done, k);
            // The twin has no program parameter, so the fraction is turned back into a program
            // number and selected.
            if (p.id == kProgramId)
                vst.selectProgram(normalizedToProgram(p.value));
            else
                vst.set(static_cast<int32_t>(p.id), p.value);
            rig->queueChange(p.id, p.value, p.offset);
        }
        if (n > done)
            vst.run(&in.left[at + done], &in.right[at + done], &vL[at + done], &vR[at + done],
                    n - done);
        // The VST 3 side runs the block in a single call, after all its points are queued;
        // splitting it is the processor's own work.
        rig.run(&in.left[at], &in.right[at], &tL[at], &tR[at], n);
        at += static_cast<std::size_t>(n);
        // The sweep positions the processor reports are where the VST 2 module's sweeps are
        // at the end of the block, and the controller shows them; between reports it shows
        // them, or a position the host set since.
        for (int s = 0; s < kNumStages; ++s) {
            const auto id = kFirstSweepId + static_cast<vst3::ParamID>(s);
            float& expected = shown[static_cast<std::size_t>(s)];
            vst3::ParamValue sent = 0.0;
            if (rig->outputValue(id, sent)) {
                // Exact equality is meant: both sides are compared as floats, with no tolerance.
                ASSERT_EQ(static_cast<float>(sent), vst.get(kFilter1 + s))
                    << "sweep " << s + 1 << " in block " << block;
                expected = static_cast<float>(sent);
            } else {
                // The points are in offset order, so if several fall on this filter the last one
                // in the block stands.
                for (const Point& p : here)
                    if (p.id == static_cast<vst3::ParamID>(kFilter1 + s)) expected = p.value;
            }
            // Checked after every block, so a sweep that strays is caught in the block where it
            // happens, ahead of the comparison of the sound.
            ASSERT_EQ(static_cast<float>(rig->normalized(id)), expected)
                << "sweep " << s + 1 << " after block " << block;
        }
    }
    EXPECT_EQ(firstDifference(tL, vL), -1) << "left";
    EXPECT_EQ(firstDifference(tR, vR), -1) << "right";
}

// Each case gives name, program, settings, block sizes and points. Several points sit on edges:
// frame 1023 of a 1024 frame block, frame 76 of a 77 frame one. The case with more points than one
// pass takes puts 3 parameters on 256 offsets, 768 points in block 2.
INSTANTIATE_TEST_SUITE_P(
    Cases, Vst3Parity,
    ::testing::Values(
        ParityCase{"the first program", 0, {}, {512}, {}},
        ParityCase{"uneven blocks", 5, {}, {64, 1, 333, 4096, 7}, {}},
        ParityCase{"settings and four stages",
                   20,
                   {{kResonance, 0.9f}, {kMix, 0.6f}, {kLfoAdd1, 0.374f}, {kNumFilter, 1.0f}},
                   {1000},
                   {}},
        ParityCase{"a point at offset k is a block split at k",
                   31,
                   {{kLfoFreq, 0.6f}},
                   {1024},
                   {{2, 1, kFilter1, 0.35f},
                    {3, 511, kNumFilter, 0.0f},
                    {3, 700, kNumFilter, 1.0f},
                    {5, 0, kMinFreq, 0.6f},
                    {5, 1023, kMaxFreq, 0.4f},
                    {8, 100, kStereoPhaz, 1.0f},
                    {8, 100, kMix, 0.3f},
                    {9, 17, kLfoAdd2, 0.374f}}},
        ParityCase{"dense automation in uneven blocks",
                   9,
                   {},
                   {300, 77},
                   {{0, 10, kResonance, 0.1f},
                    {0, 20, kResonance, 0.5f},
                    {0, 30, kResonance, 0.95f},
                    {1, 76, kFilter2, 0.0f},
                    {4, 150, kLfoFreq, 0.9f},
                    {4, 299, kLfoFreq, 0.2f}}},
        ParityCase{"a program change mid-block",
                   2,
                   {},
                   {2048},
                   {{3, 999, kProgramId, 13.0f / 31.0f}, {6, 5, kProgramId, 30.0f / 31.0f}}},
        ParityCase{"every parameter at the first frame and every 64 frames after",
                   14,
                   {},
                   {512, 64},
                   grid(1, 4, 64, 64, everyParameter())},
        ParityCase{"more points in a block than one pass takes",
                   3,
                   {{kNumFilter, 1.0f}},
                   {1024},
                   grid(2, 2, 1024, 4, {kMinFreq, kResonance, kMix})},
        ParityCase{"a program change among points at the first frame",
                   6,
                   {},
                   {2048},
                   {{2, 0, kMix, 0.2f},
                    {2, 0, kProgramId, 7.0f / 31.0f},
                    {2, 0, kResonance, 0.8f},
                    {2, 0, kFilter3, 0.4f},
                    {2, 100, kMix, 0.9f},
                    {3, 0, kNumFilter, 0.0f},
                    {3, 0, kProgramId, 22.0f / 31.0f},
                    {3, 1, kNumFilter, 1.0f}}}),
    [](const ::testing::TestParamInfo<ParityCase>& info) {
        // GoogleTest takes letters, digits and underscores in a name, so "uneven blocks" becomes
        // uneven_blocks. Names must still differ after that, as each has to be unique within the
        // suite.
        std::string name = info.param.what;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

// The sweeps go out about 30 times a second whatever the block size, starting with the first
// block after activation, and only where they have moved.
TEST(Vst3Plugin, ReportsTheSweepsAboutThirtyTimesASecond) {
    for (const double rate : {44100.0, 96000.0}) {
        for (const int32_t frames : {16, 64, 512, 4096}) {
            Vst3Rig rig(false);
            ASSERT_TRUE(rig.ok());
            std::string error;
            // The largest block is set to 4096 to cover every size in the inner loop.
            ASSERT_TRUE(rig->setup(rate, 4096, error)) << error;
            std::vector<float> in(static_cast<std::size_t>(frames), 0.1f), l(in), r(in);
            int reports = 0, blocks = 0;
            vst3::ParamValue first = -1.0;
            // Runs one second, rounded up to whole blocks: 44100 frames in blocks of 4096 take 11.
            for (int32_t done = 0; done < static_cast<int32_t>(rate); done += frames, ++blocks) {
                rig.run(in.data(), in.data(), l.data(), r.data(), frames);
                vst3::ParamValue v = 0.0;
                if (rig->outputValue(kFirstSweepId, v)) {
                    ++reports;
                    // first stays at -1 unless the very first block reports, which the check after
                    // the loop relies on.
                    if (blocks == 0) first = v;
                }
            }
            EXPECT_GE(first, 0.0) << "the first block at " << rate << " Hz, " << frames;
            // A block is counted at most once, so long blocks lower the limits. 11 blocks must
            // give 11 reports, while the 87 blocks of 512 frames at 44100 Hz must give 29 to 31.
            const int most = std::min(31, blocks);
            EXPECT_GE(reports, std::min(29, most)) << rate << " Hz, blocks of " << frames;
            EXPECT_LE(reports, most) << rate << " Hz, blocks of " << frames;
        }
    }
    // Sweeps that stand still are not reported again.
    Vst3Rig rig;
    ASSERT_TRUE(rig.ok());
    // With the LFO at its lowest setting the sweeps stand still. The first run takes in this
    // change and may report; the second must not.
    rig->queueChange(kLfoFreq, 0.0);
    std::vector<float> in(4096, 0.1f), l(in), r(in);
    vst3::ParamValue v = 0.0;
    rig.run(in.data(), in.data(), l.data(), r.data(), 4096);
    rig.run(in.data(), in.data(), l.data(), r.data(), 4096);
    EXPECT_FALSE(rig->outputValue(kFirstSweepId, v));
}

// A host that gives no input buffers: the processor runs on silence, and points on every
// parameter, more than it takes in one pass, still each split the block where they fall.
TEST(Vst3Plugin, DensePointsWithoutInputSoundAsTheVstModuleOnSilence) {
    constexpr int32_t kFrames = 2048;
    VstTwin vst;
    ASSERT_TRUE(vst.ok());
    Vst3Rig rig(true, kFrames);
    ASSERT_TRUE(rig.ok());
    // Reference counted, so it is let go with release, after process has returned.
    auto* changes = new vst3host::ParameterChanges(32, 512);
    std::vector<std::pair<int32_t, std::pair<int32_t, float>>> split;
    for (int32_t at = 0, k = 0; at < kFrames; at += 7, ++k) {
        // The parameters take turns, one point every 7 frames, 293 in all. For those other than
        // Num Filter, fmod keeps the value below 0.95: 0.37 * 5 + 0.05 * 5 is 2.10, which leaves
        // 0.20.
        const int32_t id = k % kNumParams;
        // Num Filter between one stage and four, the rest anywhere in their range.
        const double value =
            id == kNumFilter ? (k % 28 < 14 ? 1.0 : 0.0) : std::fmod(0.37 * k + 0.05 * id, 0.95);
        // A point that does not fit ends the test here, since the two sides would otherwise be
        // given different changes.
        ASSERT_TRUE(changes->add(static_cast<vst3::ParamID>(id), at, value));
        split.push_back({at, {id, static_cast<float>(value)}});
    }
    std::vector<float> silence(kFrames), vL(kFrames), vR(kFrames), tL(kFrames), tR(kFrames);
    // The input bus is there with two channels, but each channel pointer is null.
    const float* none[2] = {nullptr, nullptr};
    float* outPtr[2] = {tL.data(), tR.data()};
    vst3::AudioBusBuffers inBus{}, outBus{};
    inBus.numChannels = outBus.numChannels = 2;
    inBus.channelBuffers32 = const_cast<float**>(none);
    outBus.channelBuffers32 = outPtr;
    // Fields not set below stay empty, among them the outgoing parameter changes, so the processor
    // has to manage without a place for its reports.
    vst3::ProcessData data{};
    data.symbolicSampleSize = vst3::kSample32;
    data.numSamples = kFrames;
    data.numInputs = data.numOutputs = 1;
    data.inputs = &inBus;
    data.outputs = &outBus;
    data.inputParameterChanges = changes;
    EXPECT_EQ(rig->processor()->process(data), vst3::kResultOk);
    changes->release();

    // The same points replayed on the twin, which needs real buffers and so gets zeros. Offsets
    // rise by 7, so the first point, at frame 0, is the one with nothing to run before it.
    int32_t done = 0;
    for (const auto& [at, change] : split) {
        if (at > done) vst.run(&silence[done], &silence[done], &vL[done], &vR[done], at - done);
        done = at;
        vst.set(change.first, change.second);
    }
    // The last point is at frame 2044, which leaves 4 frames to run.
    vst.run(&silence[done], &silence[done], &vL[done], &vR[done], kFrames - done);
    EXPECT_EQ(firstDifference(tL, vL), -1) << "left";
    EXPECT_EQ(firstDifference(tR, vR), -1) << "right";
}

// Bypass passes the input through from its offset on; switched off, the effect goes on.
// A host that switches the effect off and on (as before an export) starts it afresh: the sweeps
// go back to where the Filter values put them, so it sounds as a new instance does.
TEST(Vst3Plugin, SwitchedOffAndOnItStartsAfresh) {
    constexpr int32_t kFrames = 4096;
    std::vector<float> inL(kFrames), inR(kFrames), aL(kFrames), aR(kFrames), bL(kFrames),
        bR(kFrames);
    for (int32_t i = 0; i < kFrames; ++i) {
        // Square waves with periods of 100 and 70 frames and different levels, so mixed-up
        // channels would show in the result.
        inL[static_cast<std::size_t>(i)] = (i % 100 < 50) ? 0.4f : -0.4f;
        inR[static_cast<std::size_t>(i)] = (i % 70 < 35) ? 0.3f : -0.3f;
    }
    // Brings both instances to the same settings. The failed ASSERT of a lambda leaves just the
    // lambda, not the test around it.
    auto settle = [](Vst3Rig& rig) {
        ASSERT_TRUE(rig->selectProgram(5));
        rig->queueChange(kFilter2, 0.3);
        rig->queueChange(kLfoFreq, 0.6);
    };
    Vst3Rig used;
    ASSERT_TRUE(used.ok());
    settle(used);
    for (int k = 0; k < 5; ++k) // long enough for the sweeps to have gone somewhere else
        used.run(inL.data(), inR.data(), aL.data(), aR.data(), kFrames);
    std::string error;
    ASSERT_TRUE(used->setup(44100.0, 8192, error)) << error; // off, then on again
    // Settings are not made again after the restart, so they have to survive it. This run
    // overwrites the earlier output, and it alone is compared.
    used.run(inL.data(), inR.data(), aL.data(), aR.data(), kFrames);

    Vst3Rig fresh;
    ASSERT_TRUE(fresh.ok());
    settle(fresh);
    fresh.run(inL.data(), inR.data(), bL.data(), bR.data(), kFrames);
    // Whole buffers are compared for exact equality; a sweep that began elsewhere would change the
    // sound.
    EXPECT_EQ(aL, bL);
    EXPECT_EQ(aR, bR);
}

TEST(Vst3Plugin, BypassPassesTheInputThrough) {
    Vst3Rig rig;
    ASSERT_TRUE(rig.ok());
    const StereoSignal in(3000);
    std::vector<float> l(in.frames()), r(in.frames());
    // Bypass takes hold at frame 100 of the first block, which gives one block both states to
    // check.
    rig->queueChange(kBypassId, 1.0, 100);
    rig.run(in.left.data(), in.right.data(), l.data(), r.data(), 1000);
    // The first 100 frames must still be processed. A bypass applied from the start of the block
    // would make them equal the input.
    EXPECT_NE(std::vector<float>(l.begin(), l.begin() + 100),
              std::vector<float>(in.left.begin(), in.left.begin() + 100));
    for (std::size_t i = 100; i < 1000; ++i) {
        ASSERT_TRUE(sameBits(l[i], in.left[i])) << i;
        ASSERT_TRUE(sameBits(r[i], in.right[i])) << i;
    }
    // In place too, as hosts often process.
    std::vector<float> ipL(in.left.begin() + 1000, in.left.begin() + 2000);
    std::vector<float> ipR(in.right.begin() + 1000, in.right.begin() + 2000);
    // Input and output are the same buffers here. Nothing new was queued, so bypass has to have
    // lasted from the block before.
    rig.run(ipL.data(), ipR.data(), ipL.data(), ipR.data(), 1000);
    EXPECT_EQ(ipL, std::vector<float>(in.left.begin() + 1000, in.left.begin() + 2000));
    rig->queueChange(kBypassId, 0.0, 0);
    rig.run(&in.left[2000], &in.right[2000], &l[2000], &r[2000], 1000);
    // One differing sample is enough to show that the effect is back.
    EXPECT_NE(std::vector<float>(l.begin() + 2000, l.end()),
              std::vector<float>(in.left.begin() + 2000, in.left.end()));
    EXPECT_EQ(rig->normalized(kBypassId), 0.0);
}

// The tail covers the ring-out: after it the filters are 120 dB below their peak. At full
// resonance they never stop, and the tail says so.
TEST(Vst3Plugin, RingsOutWithinItsTail) {
    for (float resonance : {0.0f, 0.6f, 0.95f, 0.99f}) {
        Vst3Rig rig(true, 4096);
        ASSERT_TRUE(rig.ok());
        rig->queueChange(kResonance, resonance);
        rig->queueChange(kMinFreq, 0.0);
        rig->queueChange(kMaxFreq, 0.0);
        // The top of the range puts all four stages to work.
        rig->queueChange(kNumFilter, 1.0);
        const StereoSignal loud(4096);
        std::vector<float> l(4096), r(4096), zero(4096, 0.0f);
        rig.run(loud.left.data(), loud.right.data(), l.data(), r.data(), 4096);
        // Asked after the loud block, because the queued settings reach the processor with that
        // run and the tail depends on them.
        const auto tail = static_cast<int32_t>(rig->processor()->getTailSamples());
        float peak = 0.0f;
        // Silence for exactly the tail's length, the last run cut to fit: a tail of 10000 frames
        // takes 4096, 4096 and 1808.
        for (int32_t done = 0; done < tail; done += 4096) {
            rig.run(zero.data(), zero.data(), l.data(), r.data(), std::min(4096, tail - done));
            for (float s : l)
                peak = std::max(peak, std::fabs(s));
        }
        rig.run(zero.data(), zero.data(), l.data(), r.data(), 4096);
        // A factor of 1e-6 is 120 dB down. The peak counts as at least 1, so a faint ring-out is
        // held to an absolute limit of 1e-6 and not to a smaller one.
        for (std::size_t i = 0; i < l.size(); ++i)
            ASSERT_LT(std::fabs(l[i]), std::max(peak, 1.0f) * 1e-6f)
                << "resonance " << resonance << ", " << i << " frames after a tail of " << tail;
    }
    Vst3Rig rig(false);
    ASSERT_TRUE(rig.ok());
    rig->queueChange(kResonance, 1.0);
    std::string error;
    ASSERT_TRUE(rig->setup(44100.0, 512, error)) << error;
    const float silence[1] = {0.0f};
    float out[2][1];
    const float* in[2] = {silence, silence};
    float* o[2] = {out[0], out[1]};
    // One frame is enough to carry the queued resonance to the processor; the tail is read after
    // it.
    ASSERT_EQ(rig->process(in, o, 1), vst3::kResultOk);
    EXPECT_EQ(rig->processor()->getTailSamples(), vst3::kInfiniteTail);
}

} // namespace
