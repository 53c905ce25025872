// The format-neutral core as the VST 3 and CLAP editions use it: the programs it ships with, and
// the state a host keeps in its project.
#include "plugin/PresetList.h"
#include "plugin/SweepPlugin.h"
#include "plugin/SweepState.h"
#include "tools/bank/BankFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

// The buffer is larger than a state needs and is then cut to the count saveState returned, so the
// vector's size shows how much was really written. A refused save gives an empty vector.
std::vector<uint8_t> stateOf(const SweepPlugin& plugin) {
    std::vector<uint8_t> state(kSweepStateBytes + 8);
    state.resize(plugin.saveState(state.data(), state.size()));
    return state;
}

// An instance whose every program differs from a fresh one, another program selected.
void edit(SweepPlugin& plugin) {
    for (int32_t p = 0; p < kNumPrograms; ++p) {
        // The name and the values that follow go to the selected program, so the selection has to
        // come first.
        plugin.selectProgram(p);
        plugin.setProgramName(("Edited " + std::to_string(p)).c_str());
        // Values are sixteenths from 0 to 1, which a float holds exactly, so tests may compare
        // with ==. Program 5, parameter 1 gives (35 + 3) % 17 = 4, that is 0.25.
        for (int32_t k = 0; k < kNumParams; ++k)
            plugin.setParameter(k, static_cast<float>((p * 7 + k * 3) % 17) / 16.0f);
    }
    plugin.selectProgram(5);
}

// Writes the word lowest byte first, whatever the machine's own order: 100 becomes 64 00 00 00 in
// hex. The four bytes from at must already exist in state.
void putWord(std::vector<uint8_t>& state, std::size_t at, uint32_t w) {
    for (int i = 0; i < 4; ++i)
        state[at + static_cast<std::size_t>(i)] = static_cast<uint8_t>(w >> (8 * i));
}
// Stores the float's bit pattern unchanged, so NaN and infinity can be planted too: 1.5f is
// 0x3FC00000 and is written as 00 00 C0 3F.
void putFloat(std::vector<uint8_t>& state, std::size_t at, float v) {
    uint32_t w = 0;
    std::memcpy(&w, &v, 4);
    putWord(state, at, w);
}
// After an edit inside the state, so that only the edit itself is wrong.
void reseal(std::vector<uint8_t>& state) {
    // The checksum covers all bytes in front of it, so this must be the last step of an edit.
    putWord(state, sweepstate::kChecksumAt,
            sweepstate::crc32(state.data(), sweepstate::kChecksumAt));
}
// The byte offset of one value. Programs follow the header as records of equal size, each a name
// field and then its 4-byte floats: valueAt(3, 2) skips the header, three records, one name and 8
// bytes.
constexpr std::size_t valueAt(int32_t program, int32_t index) {
    return sweepstate::kHeaderBytes +
           static_cast<std::size_t>(program) * sweepstate::kProgramBytes + sweepstate::kNameBytes +
           4 * static_cast<std::size_t>(index);
}

} // namespace

// Holds the preset list file, the built-in table and a loaded plug-in against each other, so a
// change to the list that did not reach the built-in programs fails here.
TEST(Core, ShipsTheProgramsOfThePresetList) {
    bankfile::Bank list;
    std::string error;
    ASSERT_TRUE(bankfile::readPresetList(SWIRLGATE_PRESET_LIST, list, error)) << error;
    ASSERT_EQ(list.programs.size(), static_cast<std::size_t>(kNumPrograms));

    SweepPlugin plugin;
    plugin.loadShippedPrograms();
    EXPECT_EQ(plugin.currentProgram(), 0);
    for (int32_t p = 0; p < kNumPrograms; ++p) {
        const bankfile::BankProgram& want = list.programs[static_cast<std::size_t>(p)];
        EXPECT_EQ(want.name, SweepPlugin::shippedProgram(p).name);
        EXPECT_EQ(want.name, plugin.program(p).name);
        for (int32_t k = 0; k < kNumParams; ++k)
            EXPECT_EQ(want.loadedValue(k), plugin.program(p).value(k)) << want.name << " " << k;
    }
    for (int32_t k = 0; k < kNumParams; ++k)
        EXPECT_EQ(plugin.storedValue(k), list.programs[0].loadedValue(k)) << k;
}

TEST(Core, PresetListNumbersReadAsInTheCLocale) {
    // Builds a one-program list in which only kResonance carries the number under test and the
    // other parameters before kMix are 0.5. v is left alone when the text is refused, since there
    // may be no program to read.
    const auto read = [](const std::string& number, float& v) {
        std::string text = "[P]\n";
        for (int32_t k = 0; k < kMix; ++k)
            text += std::string(SweepPlugin::parameterName(k)) + " = " +
                    (k == kResonance ? number : std::string("0.5")) + "\n";
        std::vector<presetlist::Program> programs;
        std::string error;
        const bool ok = presetlist::parse(text, programs, error);
        if (ok) v = programs[0].values[kResonance];
        return ok;
    };
    // The accepted spellings of a quarter include hexadecimal: 0x1p-2 is 1 times 2 to the power
    // -2. "-0" passes because negative zero compares equal to 0. A decimal comma, trailing
    // characters, a double sign, NaN, an empty number and 1.5, which is above the range, must all
    // be refused.
    const struct {
        const char* text;
        bool ok;
        float value;
    } cases[] = {
        {"0.25", true, 0.25f},   {"+0.25", true, 0.25f},  {".25", true, 0.25f},
        {"2.5e-1", true, 0.25f}, {"0x1p-2", true, 0.25f}, {"-0", true, 0.0f},
        {"0,25", false, 0},      {"0.25x", false, 0},     {"+-0.25", false, 0},
        {"nan", false, 0},       {"1.5", false, 0},       {"", false, 0},
    };
    for (const auto& c : cases) {
        // No case expects -1, so a value that was never assigned cannot pass for a parsed one.
        float v = -1.0f;
        EXPECT_EQ(read(c.text, v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
}

TEST(Core, StateRoundTripsEveryProgramAndTheCurrentOne) {
    SweepPlugin saved;
    edit(saved);
    const std::vector<uint8_t> state = stateOf(saved);
    ASSERT_EQ(state.size(), kSweepStateBytes);

    SweepPlugin loaded;
    ASSERT_TRUE(loaded.loadState(state.data(), state.size()));
    EXPECT_EQ(loaded.currentProgram(), 5);
    for (int32_t p = 0; p < kNumPrograms; ++p) {
        EXPECT_STREQ(loaded.program(p).name, saved.program(p).name);
        for (int32_t k = 0; k < kNumParams; ++k)
            EXPECT_EQ(loaded.program(p).value(k), saved.program(p).value(k)) << p << " " << k;
    }
    for (int32_t k = 0; k < kNumParams; ++k)
        EXPECT_EQ(loaded.parameter(k), saved.parameter(k)) << k;
    // Saving the loaded instance again must give the same bytes, which also covers whatever the
    // comparisons above do not look at.
    EXPECT_EQ(stateOf(loaded), state);
    // Too small a buffer gets nothing rather than a cut state.
    std::vector<uint8_t> small(kSweepStateBytes - 1);
    EXPECT_EQ(saved.saveState(small.data(), small.size()), 0u);
}

TEST(Core, ADamagedStateIsRefusedAndChangesNothing) {
    SweepPlugin source;
    edit(source);
    const std::vector<uint8_t> good = stateOf(source);
    // Most cases reseal after the damage, so the checksum is right and the check for that one
    // fault has to refuse the state. The cases that change the length and the two that spoil a bit
    // are not resealed.
    const struct {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> damage;
    } cases[] = {
        {"empty", [](auto& s) { s.clear(); }},
        {"cut short", [](auto& s) { s.resize(s.size() - 1); }},
        {"one byte too long", [](auto& s) { s.push_back(0); }},
        {"foreign magic",
         [](auto& s) {
             s[0] = 'X';
             reseal(s);
         }},
        {"newer version",
         [](auto& s) {
             // The header words used here are the version at byte 4, the length at 8 and the
             // current program at 12.
             putWord(s, 4, 2);
             reseal(s);
         }},
        {"version 0",
         [](auto& s) {
             putWord(s, 4, 0);
             reseal(s);
         }},
        {"wrong length word",
         [](auto& s) {
             putWord(s, 8, 100);
             reseal(s);
         }},
        {"a flipped bit", [](auto& s) { s[valueAt(3, 2)] ^= 0x10; }},
        {"checksum spoilt", [](auto& s) { s.back() ^= 1; }},
        {"program 32 current",
         [](auto& s) {
             // Programs count from 0 to 31, so 32 is the first number past the end.
             putWord(s, 12, 32);
             reseal(s);
         }},
        {"negative current",
         [](auto& s) {
             // All bits set is -1 when read as a signed number, which a check against the upper
             // end alone would let through.
             putWord(s, 12, 0xFFFFFFFFu);
             reseal(s);
         }},
        {"unterminated name",
         [](auto& s) {
             // Fills program 7's whole name field, leaving no zero byte to end the string.
             std::memset(s.data() + sweepstate::kHeaderBytes + 7 * sweepstate::kProgramBytes, 'a',
                         sweepstate::kNameBytes);
             reseal(s);
         }},
        {"bytes after a name's end",
         [](auto& s) {
             s[sweepstate::kHeaderBytes + 5 * sweepstate::kProgramBytes + sweepstate::kNameBytes -
               1] = 8;
             reseal(s);
         }},
        {"value above 1",
         [](auto& s) {
             putFloat(s, valueAt(31, 13), 1.5f);
             reseal(s);
         }},
        {"negative value",
         [](auto& s) {
             putFloat(s, valueAt(0, 0), -0.25f);
             reseal(s);
         }},
        {"NaN value",
         [](auto& s) {
             // NaN compares false with everything, so a test for "below 0 or above 1" would not
             // catch it.
             putFloat(s, valueAt(9, kFilter2), std::numeric_limits<float>::quiet_NaN());
             reseal(s);
         }},
        {"infinite value",
         [](auto& s) {
             putFloat(s, valueAt(9, kMix), std::numeric_limits<float>::infinity());
             reseal(s);
         }},
    };
    for (const auto& c : cases) {
        // Each case damages its own copy, so faults do not add up from one case to the next.
        std::vector<uint8_t> bad = good;
        c.damage(bad);
        SweepPlugin target;
        target.loadShippedPrograms();
        // Program 2 with a changed mix matches neither a fresh instance nor the source, which has
        // program 5 selected. A load that reset the target or took over part of the bad state
        // would therefore show.
        target.selectProgram(2);
        target.setParameter(kMix, 0.3f);
        const std::vector<uint8_t> before = stateOf(target);
        const float mixBefore = target.parameter(kMix);
        EXPECT_FALSE(target.loadState(bad.data(), bad.size())) << c.what;
        EXPECT_EQ(stateOf(target), before) << c.what;
        EXPECT_EQ(target.currentProgram(), 2) << c.what;
        EXPECT_EQ(target.parameter(kMix), mixBefore) << c.what;
    }
    SweepPlugin target;
    // The length is the right one, so the null pointer itself has to be refused.
    EXPECT_FALSE(target.loadState(nullptr, kSweepStateBytes));
}

TEST(Core, AValueOutOfRangeIsSavedInRangeSoTheStateLoadsAgain) {
    SweepPlugin plugin;
    // One value above the range, one below it and one that is no number. loadState refuses all
    // three kinds, so a save that wrote them as they are would leave the host a project whose
    // state cannot be loaded.
    plugin.setParameter(kResonance, 7.0f);
    plugin.setParameter(kMix, -1.0f);
    plugin.setParameter(kLfoFreq, std::numeric_limits<float>::quiet_NaN());
    const std::vector<uint8_t> state = stateOf(plugin);
    SweepPlugin loaded;
    ASSERT_TRUE(loaded.loadState(state.data(), state.size()));
    // 7 is saved as the upper end, 1; -1 and NaN are both saved as 0.
    EXPECT_EQ(loaded.storedValue(kResonance), 1.0f);
    EXPECT_EQ(loaded.storedValue(kMix), 0.0f);
    EXPECT_EQ(loaded.storedValue(kLfoFreq), 0.0f);
}
