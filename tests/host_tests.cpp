// The module as a host sees it: only the AEffect record and the dispatcher.
#include "HostFixture.h"

#include <cmath>
#include <cstring>

namespace {
constexpr int32_t kKSWG = 0x4B535747;
constexpr int32_t kNvEf = 0x4E764566;
} // namespace

using RecordTest = HostFixture;

TEST_F(RecordTest, ReadsAsTheHostExpects) {
    const AEffect* e = plugin->effect();
    EXPECT_EQ(e->magic, 0x56737450);
    EXPECT_EQ(e->numPrograms, 32);
    EXPECT_EQ(e->numParams, 14);
    EXPECT_EQ(e->numInputs, 2);
    EXPECT_EQ(e->numOutputs, 2);
    EXPECT_EQ(e->flags, SWIRLGATE_EXPECTED_FLAGS);
    EXPECT_EQ(e->uniqueID, kKSWG);
    EXPECT_EQ(e->version, 1);
    EXPECT_EQ(e->ioRatio, 1.0f);
    EXPECT_EQ(e->initialDelay, 0);
    EXPECT_EQ(e->realQualities, 0);
    EXPECT_EQ(e->offQualities, 0);
    EXPECT_EQ(e->resvd1, 0);
    EXPECT_EQ(e->resvd2, 0);
    EXPECT_NE(e->object, nullptr);
    EXPECT_TRUE(e->dispatcher && e->process && e->processReplacing && e->setParameter &&
                e->getParameter);
    EXPECT_EQ(e->processDoubleReplacing, nullptr);
    for (char c : e->future)
        ASSERT_EQ(c, 0);
}

TEST_F(RecordTest, AHostThatAnswersZeroGetsNothing) {
    vsthost::Host notAHost;
    notAHost.versionAnswer = 0;
    std::string error;
    EXPECT_EQ(vsthost::Plugin::create(*module, notAHost, error), nullptr);
    const auto calls = notAHost.calls();
    ASSERT_EQ(calls.size(), 1u); // the version question, and nothing else
    EXPECT_EQ(calls[0].opcode, audioMasterVersion);
    EXPECT_FALSE(calls[0].hadEffect);
}

TEST_F(RecordTest, ConstructionAsksOnlyForTheVersion) {
    for (const vsthost::HostCall& c : host.calls())
        EXPECT_EQ(c.opcode, audioMasterVersion);
}

// Requests the plug-in leaves to the interface layer's defaults.
TEST_F(RecordTest, DefaultAnswers) {
    struct Case {
        int32_t opcode;
        int32_t index;
        intptr_t value;
        float opt;
        intptr_t answer;
    };
    const bool hasEditor = (SWIRLGATE_EXPECTED_FLAGS & effFlagsHasEditor) != 0;
    const Case cases[] = {
        {effOpen, 0, 0, 0, 0},
        {effGetProgram, 0, 0, 0, 0},
        {effGetVu, 0, 0, 0, 0},
        {effSetSampleRate, 0, 0, 96000.0f, 0},
        {effSetBlockSize, 0, 4096, 0, 0},
        {effSetBlockSizeAndSampleRate, 0, 256, 48000.0f, 1},
        {effMainsChanged, 0, 0, 0, 0},
        {effMainsChanged, 0, 1, 0, 0},
        {effIdentify, 0, 0, 0, kNvEf},
        {effGetChunk, 0, 0, 0, 0},
        {effSetChunk, 0, 0, 0, 0},
        {effProcessEvents, 0, 0, 0, 0},
        {effCanBeAutomated, 0, 0, 0, 1},
        {effCanBeAutomated, 13, 0, 0, 1},
        {effString2Parameter, 0, 0, 0, 0},
        {effGetNumProgramCategories, 0, 0, 0, 1},
        {effGetProgramNameIndexed, 0, 0, 0, 0},
        {effCopyProgram, 0, 0, 0, 0},
        {effConnectInput, 0, 1, 0, 1},
        {effConnectOutput, 1, 1, 0, 1},
        {effGetInputProperties, 0, 0, 0, 0},
        {effGetOutputProperties, 0, 0, 0, 0},
        {effGetPlugCategory, 0, 0, 0, kPlugCategUnknown},
        {effSetBypass, 0, 1, 0, 0},
        {effGetVendorVersion, 0, 0, 0, 0},
        {effGetTailSize, 0, 0, 0, 0},
        {effIdle, 0, 0, 0, 0},
        {effKeysRequired, 0, 0, 0, 1},
        {effGetVstVersion, 0, 0, 0, 2},
        {effEditIdle, 0, 0, 0, 0},
        {effEditClose, 0, 0, 0, 0},
        {59, 0, 0, 0, 0},
        {77, 3, 9, 1.0f, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(plugin->dispatch(c.opcode, c.index, c.value, nullptr, c.opt), c.answer)
            << "opcode " << c.opcode;
    if (!hasEditor) {
        ERect* rect = nullptr;
        EXPECT_EQ(plugin->dispatch(effEditGetRect, 0, 0, &rect), 0);
        EXPECT_EQ(plugin->dispatch(effEditOpen, 0, 0, nullptr), 0);
    }
    for (const char* cap : {"sendVstEvents", "receiveVstMidiEvent", "bypass", "offline", ""}) {
        char text[64];
        std::strcpy(text, cap);
        EXPECT_EQ(plugin->dispatch(effCanDo, 0, 0, text), 0) << cap;
    }
}

TEST_F(RecordTest, VendorTextAndNoProductOrEffectName) {
    char buffer[64];
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(plugin->dispatch(effGetVendorString, 0, 0, buffer), 1);
    EXPECT_STREQ(buffer, "brindlemark");
    for (int32_t opcode : {effGetProductString, effGetEffectName}) {
        std::memset(buffer, 'x', sizeof buffer);
        EXPECT_EQ(plugin->dispatch(opcode, 0, 0, buffer), 0);
        for (char c : buffer)
            ASSERT_EQ(c, 'x') << opcode;
    }
}

TEST_F(RecordTest, CloseReleasesTheInstance) {
    auto other = newInstance();
    EXPECT_EQ(other->close(), 1);
    for (int i = 0; i < 50; ++i) // many instances in turn, each closed
        EXPECT_EQ(newInstance()->close(), 1);
}

using ParameterTest = HostFixture;

TEST_F(ParameterTest, NamesAndLabels) {
    const char* names[] = {"Resonance", "Min-Freq",   "Max-Freq",   "Lfo-Freq", "Lfo-Add 1",
                           "Lfo-Add 2", "Lfo-Add 3",  "Filter 1",   "Filter 2", "Filter 3",
                           "Filter 4",  "Num Filter", "StereoPhaz", "Mix     "};
    for (int32_t i = 0; i < 14; ++i) {
        EXPECT_EQ(plugin->parameterName(i), names[i]);
        EXPECT_EQ(plugin->parameterLabel(i), names[i]);
    }
    for (int32_t bad : {14, -1, 1000}) {
        EXPECT_EQ(plugin->parameterName(bad), "Error");
        EXPECT_EQ(plugin->parameterLabel(bad), "");
        EXPECT_EQ(plugin->parameterDisplay(bad), "");
        EXPECT_EQ(plugin->getParameter(bad), 0.0f);
    }
}

TEST_F(ParameterTest, OutOfRangeTextRequestsLeaveTheBufferAlone) {
    char buffer[16];
    for (int32_t opcode : {effGetParamLabel, effGetParamDisplay}) {
        std::memset(buffer, 'x', sizeof buffer);
        plugin->dispatch(opcode, 14, 0, buffer);
        for (char c : buffer)
            ASSERT_EQ(c, 'x') << opcode;
    }
}

TEST_F(ParameterTest, DisplayTexts) {
    struct Case {
        int32_t index;
        float value;
        const char* text;
    };
    const Case cases[] = {
        {kLfoAdd1, 0.0f, "-1.00000"},    {kLfoAdd2, 0.25f, "-0.50000"},
        {kLfoAdd3, 0.5f, "0.000000"},    {kLfoAdd1, 0.505f, "0.000000"},
        {kLfoAdd2, 0.75f, "0.500000"},   {kLfoAdd3, 1.0f, "1.000000"},
        {kStereoPhaz, 0.0f, "-1.00000"}, {kStereoPhaz, 0.5f, "0.000000"},
        {kStereoPhaz, 1.0f, "1.000000"}, {kLfoFreq, 1.0f, "2.000000"},
        {kLfoFreq, 0.25f, "0.500000"},   {kNumFilter, 1.0f, "4.000000"},
        {kNumFilter, 0.5f, "2.000000"},  {kNumFilter, 0.0f, "1.000000"},
        {kResonance, 0.5f, "0.500000"},  {kMix, 0.7f, "0.699999"}, // decimals cut, not rounded
        {kMinFreq, 0.29f, "0.289999"},   {kMaxFreq, 1.0f, "1.000000"},
        {kResonance, -0.5f, "-0.50000"}, {kResonance, 123.456f, "123.4560"},
        {kFilter1, 0.0f, "0.000000"},
    };
    for (const Case& c : cases) {
        plugin->setParameter(c.index, c.value);
        EXPECT_EQ(plugin->parameterDisplay(c.index), c.text) << c.index << " " << c.value;
    }
}

TEST_F(ParameterTest, NumFilterReadsBackQuantised) {
    struct Case {
        float stored, reported;
    };
    for (Case c : {Case{0.3333333f, 0.0f},
                   {0.33333334f, 0.33333334f},
                   {0.5f, 0.33333334f},
                   {0.6666667f, 0.6666667f},
                   {0.9999999f, 0.6666667f},
                   {1.0f, 1.0f}}) {
        plugin->setParameter(kNumFilter, c.stored);
        EXPECT_EQ(plugin->getParameter(kNumFilter), c.reported) << c.stored;
    }
    // Other parameters come back exactly as set, outside the range too.
    for (float v : {0.123f, -3.0f, 7.5f}) {
        plugin->setParameter(kResonance, v);
        EXPECT_EQ(plugin->getParameter(kResonance), v);
    }
}

using ProgramTest = HostFixture;

TEST_F(ProgramTest, FreshProgramsReadAsNumberedDefaults) {
    for (int p = 0; p < 32; ++p) {
        plugin->dispatch(effSetProgram, 0, p);
        EXPECT_EQ(plugin->dispatch(effGetProgram), p);
        EXPECT_EQ(plugin->programName(), "Default " + std::to_string(p + 1));
    }
}

TEST_F(ProgramTest, NamesAsStoredOrNumberedAndCutToFit) {
    struct Case {
        int program;
        const char* given;
        const char* read;
    };
    const Case cases[] = {
        {9, "Default", "Default 10"},
        {3, "Defaults", "Defaults"},
        {4, "Slow Swirl", "Slow Swirl"},
        {5, "A name far longer than twenty-three", "A name far longer than "},
        {6, "", ""},
    };
    for (const Case& c : cases) {
        plugin->dispatch(effSetProgram, 0, c.program);
        char text[64];
        std::strcpy(text, c.given);
        plugin->dispatch(effSetProgramName, 0, 0, text);
        EXPECT_EQ(plugin->programName(), c.read) << c.given;
    }
    plugin->dispatch(effSetProgram, 0, 0);
    plugin->dispatch(effSetProgram, 0, 5);
    EXPECT_EQ(plugin->programName(), "A name far longer than ");
}

TEST_F(ProgramTest, EditsStayInTheirProgram) {
    plugin->dispatch(effSetProgram, 0, 2);
    plugin->setParameter(kMix, 0.3f);
    plugin->setParameter(kNumFilter, 0.5f);
    plugin->dispatch(effSetProgram, 0, 5);
    EXPECT_EQ(plugin->getParameter(kMix), 1.0f);
    plugin->dispatch(effSetProgram, 0, 2);
    EXPECT_EQ(plugin->getParameter(kMix), 0.3f);
    EXPECT_EQ(plugin->getParameter(kNumFilter), 0.33333334f);
}

TEST_F(ProgramTest, OutOfRangeProgramNumbersAreIgnored) {
    plugin->dispatch(effSetProgram, 0, 7);
    for (intptr_t bad : {intptr_t{32}, intptr_t{1000}, intptr_t{-1}, intptr_t{-32}}) {
        plugin->dispatch(effSetProgram, 0, bad);
        EXPECT_EQ(plugin->dispatch(effGetProgram), 7) << bad;
    }
}

TEST_F(ProgramTest, SelectingAProgramRestoresTheSweepPositions) {
    plugin->setParameter(kLfoFreq, 0.8f);
    plugin->setParameter(kFilter1, 0.6f);
    plugin->setParameter(kMaxFreq, 0.9f);
    Block b(2000);
    plugin->processReplacing(b.in, b.out, b.frames());
    EXPECT_NE(plugin->getParameter(kFilter1), 0.6f);
    EXPECT_EQ(plugin->getParameter(kFilter1) <= 0.9f, true);
    plugin->dispatch(effSetProgram, 0, 0);
    EXPECT_EQ(plugin->getParameter(kFilter1), 0.6f);
}

using AudioTest = HostFixture;

TEST_F(AudioTest, ReplacingOverwritesAndAccumulatingAdds) {
    auto twin = newInstance();
    for (auto* p : {plugin.get(), twin.get()}) {
        p->setParameter(kResonance, 0.6f);
        p->setParameter(kLfoFreq, 0.7f);
    }
    // The first call of an instance, if it comes through process, accumulates.
    Block a(512, 0.0f), b(512, 0.25f);
    plugin->processReplacing(a.in, a.out, a.frames());
    twin->process(b.in, b.out, b.frames());
    for (int i = 0; i < 512; ++i)
        ASSERT_FLOAT_EQ(b.outL[i], a.outL[i] + 0.25f) << i;

    // A replacing call ignores what the buffer held; the next accumulating call adds again.
    Block a2(300, 0.0f), b2(300, 9.0f);
    plugin->processReplacing(a2.in, a2.out, a2.frames());
    twin->processReplacing(b2.in, b2.out, b2.frames());
    EXPECT_EQ(a2.outL, b2.outL);
    Block a3(300, 0.0f), b3(300, -0.5f);
    plugin->processReplacing(a3.in, a3.out, a3.frames());
    twin->process(b3.in, b3.out, b3.frames());
    for (int i = 0; i < 300; ++i)
        ASSERT_FLOAT_EQ(b3.outR[i], a3.outR[i] - 0.5f) << i;
}

TEST_F(AudioTest, EmptyBlocksTouchNothing) {
    for (int32_t frames : {0, -1, -512}) {
        Block b(8, 3.0f);
        plugin->processReplacing(b.in, b.out, frames);
        plugin->process(b.in, b.out, frames);
        for (float v : b.outL)
            ASSERT_EQ(v, 3.0f);
    }
    // And the instance still replaces afterwards.
    Block b(8, 3.0f);
    plugin->processReplacing(b.in, b.out, b.frames());
    EXPECT_NE(b.outL[0], 3.0f);
}

TEST_F(AudioTest, SuspendAndResumeKeepTheState) {
    auto twin = newInstance();
    for (auto* p : {plugin.get(), twin.get()})
        p->setParameter(kResonance, 0.5f);
    Block a(700), b(700);
    plugin->processReplacing(a.in, a.out, a.frames());
    twin->processReplacing(b.in, b.out, b.frames());
    twin->dispatch(effMainsChanged, 0, 0);
    twin->dispatch(effMainsChanged, 0, 1);
    Block a2(700), b2(700);
    plugin->processReplacing(a2.in, a2.out, a2.frames());
    twin->processReplacing(b2.in, b2.out, b2.frames());
    EXPECT_EQ(a2.outL, b2.outL);
    EXPECT_EQ(a2.outR, b2.outR);
    EXPECT_EQ(plugin->getParameter(kFilter1), twin->getParameter(kFilter1));
}

TEST_F(AudioTest, SweepPositionsMoveWhileAudioRuns) {
    plugin->setParameter(kLfoFreq, 0.5f);
    plugin->setParameter(kFilter2, 0.5f);
    const float before = plugin->getParameter(kFilter2);
    Block b(100);
    plugin->processReplacing(b.in, b.out, b.frames());
    EXPECT_NE(plugin->getParameter(kFilter2), before);
    for (float v : b.outL)
        ASSERT_TRUE(std::isfinite(v));
}
