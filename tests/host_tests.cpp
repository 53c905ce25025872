// The module as a host sees it: only the AEffect record and the dispatcher.
#include "HostAnswers.h"
#include "HostFixture.h"

#include <cmath>
#include <cstring>

using RecordTest = HostFixture;

// The record, the default answers and the texts come from the table that the Windows DLLs are
// held to as well.
TEST_F(RecordTest, ReadsAsTheHostExpectsAtTheInterfaceOffsets) {
    hostanswers::Transcript t;
    // Mismatches gather in the transcript instead of stopping the check, so the expectation below
    // prints them together.
    hostanswers::checkRecord(plugin->effect(), SWIRLGATE_EXPECTED_FLAGS, t);
    EXPECT_TRUE(t.failures().empty()) << t.failureText();
}

TEST_F(RecordTest, DefaultAnswers) {
    hostanswers::Transcript t;
    hostanswers::checkDefaultAnswers(*plugin, SWIRLGATE_EXPECTED_FLAGS, t);
    EXPECT_TRUE(t.failures().empty()) << t.failureText();
}

TEST_F(RecordTest, VendorNamesLabelsAndDisplayTexts) {
    hostanswers::Transcript t;
    hostanswers::checkTexts(*plugin, t);
    EXPECT_TRUE(t.failures().empty()) << t.failureText();
}

TEST_F(RecordTest, AHostThatAnswersZeroGetsNothing) {
    vsthost::Host notAHost;
    // Zero is the answer to the version question that must make creation fail and hand back no
    // instance.
    notAHost.versionAnswer = 0;
    std::string error;
    EXPECT_EQ(vsthost::Plugin::create(*module, notAHost, error), nullptr);
    const auto calls = notAHost.calls();
    // An assertion, not an expectation, because the next lines index calls[0] and must not run on
    // an empty list.
    ASSERT_EQ(calls.size(), 1u); // the version question, and nothing else
    EXPECT_EQ(calls[0].opcode, audioMasterVersion);
    // The question is put before an effect record exists, so the host sees a null effect with it.
    EXPECT_FALSE(calls[0].hadEffect);
}

TEST_F(RecordTest, ConstructionAsksOnlyForTheVersion) {
    // Only the opcode is held fixed, not the count, so asking for the version more than once would
    // still pass.
    for (const vsthost::HostCall& c : host.calls())
        EXPECT_EQ(c.opcode, audioMasterVersion);
}

TEST_F(RecordTest, CloseReleasesTheInstance) {
    auto other = newInstance();
    EXPECT_EQ(other->close(), 1);
    // Each temporary instance dies at the end of its statement, so the loop's instances follow one
    // another and do not overlap, though the fixture's own stays alive beside them.
    for (int i = 0; i < 50; ++i) // many instances in turn, each closed
        EXPECT_EQ(newInstance()->close(), 1);
}

using ParameterTest = HostFixture;

// The reading drops to the multiple of one third at or below the stored value: 0.5 lies between
// 1/3 and 2/3 and reads 0.33333334. The pairs sit on both sides of a step, so rounding to the
// nearest third would fail at 0.3333333, which must read 0.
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
    hostanswers::Transcript t;
    hostanswers::checkFreshProgramNames(*plugin, t);
    EXPECT_TRUE(t.failures().empty()) << t.failureText();
}

TEST_F(ProgramTest, NamesAsStoredOrNumberedAndCutToFit) {
    struct Case {
        int program;
        const char* given;
        const char* read;
    };
    // Only the exact name "Default" gets a number, which is the program index plus one, so index 9
    // reads "Default 10" while "Defaults" stays as given. The long name is cut to 23 characters,
    // its trailing space included, and an empty name stays empty.
    const Case cases[] = {
        {9, "Default", "Default 10"},
        {3, "Defaults", "Defaults"},
        {4, "Slow Swirl", "Slow Swirl"},
        {5, "A name far longer than twenty-three", "A name far longer than "},
        {6, "", ""},
    };
    for (const Case& c : cases) {
        plugin->dispatch(effSetProgram, 0, c.program);
        // The dispatcher takes a writable pointer, so the literal is copied first; 64 bytes hold
        // the longest case with its terminator.
        char text[64];
        std::strcpy(text, c.given);
        plugin->dispatch(effSetProgramName, 0, 0, text);
        EXPECT_EQ(plugin->programName(), c.read) << c.given;
    }
    // Leaving program 5 and coming back shows that the cut name was kept with the program and not
    // just in the current selection.
    plugin->dispatch(effSetProgram, 0, 0);
    plugin->dispatch(effSetProgram, 0, 5);
    EXPECT_EQ(plugin->programName(), "A name far longer than ");
}

TEST_F(ProgramTest, EditsStayInTheirProgram) {
    plugin->dispatch(effSetProgram, 0, 2);
    plugin->setParameter(kMix, 0.3f);
    plugin->setParameter(kNumFilter, 0.5f);
    plugin->dispatch(effSetProgram, 0, 5);
    // Program 5 must still hold its own mix of 1.0, untouched by the 0.3 set while program 2 was
    // selected.
    EXPECT_EQ(plugin->getParameter(kMix), 1.0f);
    plugin->dispatch(effSetProgram, 0, 2);
    EXPECT_EQ(plugin->getParameter(kMix), 0.3f);
    EXPECT_EQ(plugin->getParameter(kNumFilter), 0.33333334f);
}

TEST_F(ProgramTest, OutOfRangeProgramNumbersAreIgnored) {
    // Starting from 7 makes a wrong correction visible: taken modulo 32 the bad numbers would give
    // 0, 8, 31 and 0, and clamped they would give an end of the range, so only ignoring them
    // leaves 7.
    plugin->dispatch(effSetProgram, 0, 7);
    for (intptr_t bad : {intptr_t{32}, intptr_t{1000}, intptr_t{-1}, intptr_t{-32}}) {
        plugin->dispatch(effSetProgram, 0, bad);
        EXPECT_EQ(plugin->dispatch(effGetProgram), 7) << bad;
    }
}

// Rendering moves the position that the parameter reports, but not the value stored in the
// program; selecting the program again loads 0.6 back. The edits are made without selecting a
// program, so the test relies on a fresh instance starting at program 0.
TEST_F(ProgramTest, SelectingAProgramRestoresTheSweepPositions) {
    plugin->setParameter(kLfoFreq, 0.8f);
    plugin->setParameter(kFilter1, 0.6f);
    plugin->setParameter(kMaxFreq, 0.9f);
    Block b(2000);
    plugin->processReplacing(b.in, b.out, b.frames());
    EXPECT_NE(plugin->getParameter(kFilter1), 0.6f);
    // The moving position must stay under the ceiling set by kMaxFreq.
    EXPECT_EQ(plugin->getParameter(kFilter1) <= 0.9f, true);
    plugin->dispatch(effSetProgram, 0, 0);
    EXPECT_EQ(plugin->getParameter(kFilter1), 0.6f);
}

using AudioTest = HostFixture;

TEST_F(AudioTest, ReplacingOverwritesAndAccumulatingAdds) {
    // Two instances with equal settings get equal input, so a difference in output can only come
    // from the call used. Each step must advance both by the same number of frames, or their
    // states part and the later comparisons mean nothing.
    auto twin = newInstance();
    for (auto* p : {plugin.get(), twin.get()}) {
        p->setParameter(kResonance, 0.6f);
        p->setParameter(kLfoFreq, 0.7f);
    }
    // The first call of an instance, if it comes through process, accumulates.
    Block a(512, 0.0f), b(512, 0.25f);
    plugin->processReplacing(a.in, a.out, a.frames());
    twin->process(b.in, b.out, b.frames());
    // The sum is rounded when 0.25 is added, so this compares within a few units in the last place
    // instead of bit for bit.
    for (int i = 0; i < 512; ++i)
        ASSERT_FLOAT_EQ(b.outL[i], a.outL[i] + 0.25f) << i;

    // A replacing call ignores what the buffer held; the next accumulating call adds again.
    Block a2(300, 0.0f), b2(300, 9.0f);
    plugin->processReplacing(a2.in, a2.out, a2.frames());
    twin->processReplacing(b2.in, b2.out, b2.frames());
    // Exact equality, because a replacing call must leave no trace of the 9.0 that filled the
    // buffer.
    EXPECT_EQ(a2.outL, b2.outL);
    Block a3(300, 0.0f), b3(300, -0.5f);
    plugin->processReplacing(a3.in, a3.out, a3.frames());
    twin->process(b3.in, b3.out, b3.frames());
    for (int i = 0; i < 300; ++i)
        ASSERT_FLOAT_EQ(b3.outR[i], a3.outR[i] - 0.5f) << i;
}

TEST_F(AudioTest, EmptyBlocksTouchNothing) {
    // Zero and negative counts must both return before touching the buffers; a negative count
    // taken as unsigned would run far past these 8 frames.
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
    // The first block moves filters and sweep away from their starting state, so a reset on resume
    // would show in the second block.
    Block a(700), b(700);
    plugin->processReplacing(a.in, a.out, a.frames());
    twin->processReplacing(b.in, b.out, b.frames());
    // The last argument is the switch: 0 suspends, 1 resumes. Only the twin goes through it, and
    // the other instance serves as the uninterrupted reference.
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
    // A position that became NaN would also pass the inequality above, so the output is checked
    // for finite values as well.
    for (float v : b.outL)
        ASSERT_TRUE(std::isfinite(v));
}
