// Inside the effect: what a host cannot see directly but relies on.
#include "plugin/ValueText.h"
#include "vst2/SweepEffect.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <utility>
#include <vector>

namespace {

// Answers the version query with 2400 and everything else with 0, so an effect can be built here
// without a real host behind it.
intptr_t VSTCALLBACK aHost(AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
    return opcode == audioMasterVersion ? 2400 : 0;
}

// Stands in for the editor and writes down what the effect tells it.
struct RecordingEditor : AEffEditor {
    using AEffEditor::AEffEditor;
    std::vector<std::pair<int32_t, float>> received;
    // Keeps index and value exactly as they arrive, in order, so tests can check sequence, repeats
    // and out-of-range indices.
    void setParameter(int32_t index, float value) override { received.emplace_back(index, value); }
};

struct Recorded {
    SweepEffect fx{aHost};
    RecordingEditor* editor = nullptr;
    Recorded() {
        // The effect arrives with an editor of its own. It has to be deleted before setEditor
        // overwrites the pointer, or nothing would free it.
        delete fx.getEditor();
        editor = new RecordingEditor(&fx);
        fx.setEditor(editor); // the effect's base deletes it
    }
};

std::string display(float v) {
    char text[32];
    // Filling with a non-zero character means a missing terminator cannot be hidden by zeros
    // already in the buffer; the length check would then see more than 8.
    std::memset(text, 'x', sizeof text);
    formatValue(v, text);
    EXPECT_LE(std::strlen(text), 8u) << v;
    return text;
}

} // namespace

TEST(Effect, ReplaceFlagIsSetOnlyDuringAReplacingCall) {
    SweepEffect fx(aHost);
    EXPECT_FALSE(fx.replaceFlag);
    float l[4] = {}, r[4] = {}, ol[4] = {}, orr[4] = {};
    float* in[2] = {l, r};
    float* out[2] = {ol, orr};
    // Zero and negative counts cover blocks with no samples to run, after which the flag must be
    // down just as after a full one.
    for (int32_t frames : {4, 0, -3}) {
        fx.processReplacing(in, out, frames);
        EXPECT_FALSE(fx.replaceFlag);
        fx.process(in, out, frames);
        EXPECT_FALSE(fx.replaceFlag);
    }
}

TEST(Effect, EveryParameterChangeReachesTheEditorEvenOutOfRange) {
    Recorded r;
    // Indices 20 and -1 lie outside the parameters' 0 to 13, yet the editor is still told, with
    // the value unaltered.
    r.fx.setParameter(20, 0.7f);
    r.fx.setParameter(-1, 0.2f);
    r.fx.setParameter(kMix, 0.4f);
    const std::vector<std::pair<int32_t, float>> expected{{20, 0.7f}, {-1, 0.2f}, {kMix, 0.4f}};
    EXPECT_EQ(r.editor->received, expected);
    EXPECT_EQ(r.fx.core().program(0).mix, 0.4f);
}

TEST(Effect, ProgramChangeTellsTheEditorEveryValueTwiceInOrder) {
    Recorded r;
    r.fx.setProgram(3);
    // Program 3 is already selected, so this edit lands in it. Selecting it again must report the
    // edited 0.25, not a value from before.
    r.fx.setParameter(kResonance, 0.25f);
    r.editor->received.clear();
    // Raised by hand so that finding it false afterwards proves setProgram lowered it.
    r.fx.editorRefreshed = true;
    r.fx.setProgram(3);
    EXPECT_FALSE(r.fx.editorRefreshed);
    // Resonance, index 0, comes after index 10 rather than first. That puts it at entry 10 of the
    // first pass and at 14 + 10 = 24 of the second.
    const int32_t order[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0, 11, 12, 13};
    ASSERT_EQ(r.editor->received.size(), 28u);
    for (int pass = 0; pass < 2; ++pass)
        for (int i = 0; i < 14; ++i) {
            const auto [index, value] = r.editor->received[pass * 14 + i];
            EXPECT_EQ(index, order[i]);
            EXPECT_EQ(value, r.fx.core().program(3).value(index));
        }
    EXPECT_EQ(r.editor->received[10], std::make_pair(int32_t{kResonance}, 0.25f));
    EXPECT_EQ(r.editor->received[24], std::make_pair(int32_t{kResonance}, 0.25f));
}

TEST(Effect, ProgramChangeTurnsEverySweepUp) {
    SweepEffect fx(aHost);
    fx.setParameter(kLfoFreq, 1.0f);
    fx.setParameter(kMaxFreq, 0.5f);
    std::vector<float> l(64), r(64), ol(64), orr(64);
    float* in[2] = {l.data(), r.data()};
    float* out[2] = {ol.data(), orr.data()};
    fx.processReplacing(in, out, 64); // positions start at 1.0, above Max-Freq: turned down
    EXPECT_EQ(fx.core().engine().sweepDir[0], -1.0f);
    fx.setProgram(0);
    // With zero frames no sweep can move, so none can meet a bound and turn again before the
    // directions are read.
    fx.processReplacing(in, out, 0); // the audio thread turns them, before it runs any sample
    for (float d : fx.core().engine().sweepDir)
        EXPECT_EQ(d, 1.0f);
}

TEST(Effect, ProgramFieldsFollowTheirIndices) {
    SweepProgram p;
    // Each index gets its own value, so a field reading 7.5 can only be the one reached through
    // index 7.
    for (int32_t i = 0; i < kNumParams; ++i)
        p.value(i) = static_cast<float>(i) + 0.5f;
    EXPECT_EQ(p.resonance, 0.5f);
    EXPECT_EQ(p.lfoAdd1, 4.5f);
    EXPECT_EQ(p.filter1, 7.5f);
    EXPECT_EQ(p.filter4, 10.5f);
    EXPECT_EQ(p.mix, 13.5f);
    // Declared in the stored order, Lfo-Add 1 first.
    EXPECT_LT(reinterpret_cast<char*>(&p.lfoAdd1), reinterpret_cast<char*>(&p.resonance));
}

TEST(Effect, ProgramNamesNeverOverflow) {
    SweepEffect fx(aHost);
    std::string exactly23(23, 'a'), longer(200, 'b');
    char text[256];
    std::strcpy(text, exactly23.c_str());
    fx.setProgramName(text);
    EXPECT_STREQ(fx.core().program(0).name, exactly23.c_str());
    std::strcpy(text, longer.c_str());
    fx.setProgramName(text);
    // Of 200 characters the first 23 are kept, and the terminator takes position 23.
    EXPECT_EQ(std::string(fx.core().program(0).name), std::string(23, 'b'));
    EXPECT_EQ(fx.core().program(0).name[23], '\0');
}

TEST(Float2String, EightCharactersCutNotRounded) {
    struct Case {
        float v;
        const char* text;
    };
    // A minus sign uses one of the eight places, so -0.5 shows one decimal fewer. 999999.9f is
    // stored as 999999.875 and cut to 999999.8. "Huge" starts at 1e6 but already at -1e5 below
    // zero, where sign, digits and point would leave no room for a decimal.
    const Case cases[] = {
        {0.5f, "0.500000"},
        {-0.5f, "-0.50000"},
        {1.0f, "1.000000"},
        {4.0f, "4.000000"},
        {0.99999994f, "0.999999"},
        {-0.0f, "0.000000"},
        {12.5f, "12.50000"},
        {999999.9f, "999999.8"},
        {-99999.5f, "-99999.5"},
        {1e6f, "Huge"},
        {-1e5f, "-Huge"},
        {std::numeric_limits<float>::infinity(), "Huge"},
        {std::numeric_limits<float>::quiet_NaN(), "NaN"},
        {1e-30f, "0.000000"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(display(c.v), c.text) << c.v;
}
