// The live program's parts that need no server: its command line, MIDI at its frames through
// the core, and its state file with every way it can be damaged.
#include "plugin/SweepPlugin.h"
#include "plugin/SweepState.h"
#include "standalone/LiveOptions.h"
#include "standalone/LiveProcessor.h"
#include "standalone/LiveState.h"
#include "standalone/MidiMap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Puts a program name in front, because parseLiveOptions takes its arguments as main does, with
// the first one skipped. The vector comes by value, so the caller's list stays as it was. It holds
// no null after the last argument, so the count alone marks the end.
bool parse(std::vector<const char*> args, LiveOptions& options, std::string& error) {
    args.insert(args.begin(), "swirlgate");
    return parseLiveOptions(static_cast<int>(args.size()), args.data(), options, error);
}

TEST(LiveOptions, TakesEveryOptionItNames) {
    LiveOptions o;
    std::string error;
    ASSERT_TRUE(
        parse({"--program", "Deep Sweep", "--set", "Mix=0.5", "--set", "Resonance=1", "--connect",
               "--name", "stage", "--state", "/tmp/x.state", "--no-gui", "--verbose"},
              o, error))
        << error;
    EXPECT_EQ(o.action, LiveOptions::Action::run);
    EXPECT_EQ(o.program, "Deep Sweep");
    // Asserted, not just expected: the next lines read element 1, which must exist. They also show
    // that settings keep the order of the command line and that values stay text at this stage.
    ASSERT_EQ(o.settings.size(), 2u);
    EXPECT_EQ(o.settings[1].first, "Resonance");
    EXPECT_EQ(o.settings[1].second, "1");
    EXPECT_TRUE(o.connect && o.noGui && o.verbose);
    EXPECT_EQ(o.clientName, "stage");
    EXPECT_EQ(o.statePath, "/tmp/x.state");
    LiveOptions plain;
    ASSERT_TRUE(parse({}, plain, error));
    EXPECT_FALSE(plain.connect); // nothing is connected unless asked
    EXPECT_EQ(plain.clientName, "swirlgate");
}

TEST(LiveOptions, RefusesWrongArgumentsInOneLine) {
    // An unknown option, a stray file name, options whose value is missing because the line ends
    // there, empty values, and a setting without its equals sign or without its name.
    const std::vector<std::vector<const char*>> cases{
        {"--bogus"},       {"song.wav"},   {"--program"}, {"--program", ""}, {"--set", "Mix"},
        {"--set", "=0.5"}, {"--name", ""}, {"--state"},   {"--state", ""},   {"--name"},
    };
    for (const auto& args : cases) {
        LiveOptions o;
        std::string error;
        // parse works on a copy, so args[0] is still the case's own first argument here and names
        // it in the failure.
        EXPECT_FALSE(parse(args, o, error)) << args[0];
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
}

TEST(LiveOptions, ProgramsByNumberOrNameAndSettingsByTheirNames) {
    SweepPlugin core;
    core.loadShippedPrograms();
    char name[kProgramNameSize];
    // The name is read from the core instead of written out here, so renaming the shipped program
    // 7 does not break the case built on it.
    core.programName(7, name);
    std::string shouted = name;
    // std::toupper is undefined for negative values, which a plain char can hold, hence the step
    // through unsigned char.
    for (char& c : shouted)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

    struct Case {
        std::string program;
        std::vector<std::pair<std::string, std::string>> settings;
        bool ok;
        // The program expected afterwards, also when the options are refused: a refusal has to
        // leave the fresh core on program 0.
        int32_t current;
    };
    // Numbers count from 0, so 31 is the last of the 32 programs and 32 is one too many. Names
    // match whatever their case and with blanks around them. A value has to be a number from 0 to
    // 1: 1.5, nan and an empty text are each refused.
    const std::vector<Case> cases{
        {"12", {}, true, 12},
        {" " + shouted + " ", {}, true, 7},
        {"31", {{"mix", "0.25"}, {"Lfo-Add 2", "1"}}, true, 31},
        {"32", {}, false, 0},
        {"-1", {}, false, 0},
        {"no such program", {}, false, 0},
        {"", {{"Volume", "0.5"}}, false, 0},
        {"", {{"Mix", "1.5"}}, false, 0},
        {"", {{"Mix", "nan"}}, false, 0},
        {"", {{"Mix", ""}}, false, 0},
    };
    for (const Case& c : cases) {
        // A new core for each case, so that a program chosen by one cannot pass for the result of
        // the next.
        SweepPlugin fresh;
        fresh.loadShippedPrograms();
        LiveOptions o;
        o.program = c.program;
        o.settings = c.settings;
        std::string error;
        EXPECT_EQ(applyProgramOptions(o, fresh, error), c.ok) << c.program;
        EXPECT_EQ(error.empty(), c.ok) << error;
        EXPECT_EQ(fresh.currentProgram(), c.current) << c.program;
        // Just one case is both accepted and has settings, the one for program 31, so its numbers
        // are written in here. Another such case would need its expected values in the table. Both
        // numbers are exact in a float, so comparing for equality holds.
        if (c.ok && !c.settings.empty()) {
            EXPECT_EQ(fresh.storedValue(kMix), 0.25f);
            EXPECT_EQ(fresh.program(31).value(kLfoAdd2), 1.0f);
        }
    }
}

TEST(LiveOptions, TheHelpPrintsTheOneMidiMap) {
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&text, &size);
    printHelp(out);
    // open_memstream brings text and size up to date only on a flush or close, so the stream is
    // closed before they are read. The buffer then belongs to the caller, who frees it once it is
    // copied.
    std::fclose(out);
    const std::string help(text, size);
    std::free(text);
    std::set<int> controllers;
    for (const MidiControl& m : kMidiMap) {
        controllers.insert(m.controller);
        std::string name = SweepPlugin::parameterName(m.parameter);
        // Cuts the blanks a parameter name may be padded with. For a name of blanks alone the
        // search gives npos, and adding 1 wraps to 0, which erases it all.
        name.erase(name.find_last_not_of(' ') + 1);
        // The two blanks after the number are part of the match, so controller 7 cannot be found
        // in a line for controller 71.
        EXPECT_NE(help.find("CC " + std::to_string(m.controller) + "  " + name), std::string::npos)
            << name;
        // The map is read in the other direction too: looking up the controller has to lead back
        // to the same parameter.
        EXPECT_EQ(parameterOfController(m.controller), m.parameter);
    }
    EXPECT_EQ(controllers.size(), static_cast<std::size_t>(kNumParams)); // one each, none twice
    for (const char* option : {"--program N|NAME", "--set NAME=VALUE", "--connect", "--name",
                               "--state FILE", "--no-gui", "--verbose", "--version"})
        EXPECT_NE(help.find(option), std::string::npos) << option;
}

// Something with content in every sample, the channels different.
std::vector<float> signal(std::size_t frames, uint32_t seed) {
    std::vector<float> x(frames);
    for (float& v : x) {
        // Unsigned arithmetic wraps at 32 bits by definition, so a seed gives the same samples on
        // every machine.
        seed = seed * 1664525u + 1013904223u;
        // The shift leaves 24 bits, which a float holds exactly, and dividing by 2 to the 24th and
        // taking off a half gives -0.5 up to but not including 0.5. Seed 1 becomes 1015568748,
        // then 3967065 after the shift, and the first sample is about -0.2635.
        v = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
    }
    return x;
}

// The size is the number of bytes given, so a single status byte makes a message cut short. The
// bytes are copied without a check against the room in the event, so a caller must not pass more
// than data holds.
LiveMidiEvent midi(uint32_t frame, std::initializer_list<uint8_t> bytes) {
    LiveMidiEvent e;
    e.frame = frame;
    e.size = static_cast<uint32_t>(bytes.size());
    std::copy(bytes.begin(), bytes.end(), e.data);
    return e;
}

// Each message at its frame is the core's own block split there with the change between.
TEST(LiveMidi, MessagesApplyAtTheirFramesAsASplitBlock) {
    constexpr uint32_t kFrames = 512;
    const std::vector<float> left = signal(kFrames, 1), right = signal(kFrames, 2);
    const float* in[2] = {left.data(), right.data()};

    // Both cores start from the same programs. One gets the messages through processLive, the
    // other is driven by hand with the changes those messages should amount to.
    SweepPlugin live, split;
    live.loadShippedPrograms();
    split.loadShippedPrograms();
    // A program change on channel 5, a controller on channel 1, one the map lacks, a program
    // beyond the 32, a note, a message cut short, and one out of order, which applies where
    // the block has got to.
    const std::vector<LiveMidiEvent> events{
        midi(100, {0xC4, 9}),
        midi(200, {0xB0, kMidiMap[kMix].controller, 0}),
        midi(200, {0xB0, 7, 127}),
        midi(300, {0xC0, 40}),
        midi(300, {0x90, 60, 100}),
        midi(310, {0xB0}),
        midi(250, {0xB0, kMidiMap[kResonance].controller, 127}),
    };
    std::vector<float> outL(kFrames), outR(kFrames);
    float* out[2] = {outL.data(), outR.data()};
    processLive(live, in, out, kFrames, events.data(), static_cast<uint32_t>(events.size()));

    std::vector<float> refL(kFrames), refR(kFrames);
    // Renders frames from up to but not including to, reading and writing at the same place in the
    // block. The four calls cover 100, 100, 110 and 202 frames, together the whole 512 with no gap
    // or overlap.
    auto run = [&](uint32_t from, uint32_t to) {
        const float* pin[2] = {left.data() + from, right.data() + from};
        float* pout[2] = {refL.data() + from, refR.data() + from};
        split.process(pin, pout, static_cast<int32_t>(to - from), true);
    };
    run(0, 100);
    // Stands for the bytes C4 and 9: the program is taken although the message is on channel 5.
    // Controller 7, program 40, the note and the short message have no counterpart below, as they
    // must change nothing.
    split.selectProgram(9);
    run(100, 200);
    split.setParameter(kMix, 0.0f);
    // The late one waits for the frame the block has got to: 310, after the short message.
    run(200, 310);
    split.setParameter(kResonance, 1.0f);
    run(310, kFrames);

    EXPECT_EQ(live.currentProgram(), 9);
    EXPECT_EQ(live.storedValue(kMix), 0.0f);
    EXPECT_EQ(live.storedValue(kResonance), 1.0f);
    // Compared bit for bit, with no tolerance: a change applied even one frame off would show, and
    // so would rounding that depends on how the block is divided.
    EXPECT_EQ(std::memcmp(outL.data(), refL.data(), kFrames * sizeof(float)), 0);
    EXPECT_EQ(std::memcmp(outR.data(), refR.data(), kFrames * sizeof(float)), 0);
    // The ends of the controller range have to be exact, since the reference above uses 0.0 and
    // 1.0 for the data bytes 0 and 127.
    EXPECT_EQ(controllerValue(127), 1.0f);
    EXPECT_EQ(controllerValue(0), 0.0f);
}

// Gives each test a folder of its own, named after the process and the test, so that runs side by
// side do not meet. SetUp empties what an earlier process of the same number left, and TearDown
// keeps the folder when the test failed, so its files can be looked at.
class LiveStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("swirlgate-live-state-" + std::to_string(getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override {
        if (!HasFailure()) fs::remove_all(dir);
    }
    // A file that cannot be opened reads as an empty string, so a test that cares about the
    // difference has to check that the file exists.
    static std::string bytesOf(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    static void write(const fs::path& p, const std::string& bytes) {
        // The unnamed stream is closed at the end of the statement, so the bytes are in the file
        // before anything loads it.
        std::ofstream(p, std::ios::binary) << bytes;
    }
    // A sound state with edits in it.
    static std::string editedState() {
        SweepPlugin core;
        core.loadShippedPrograms();
        core.selectProgram(4);
        core.setParameter(kLfoFreq, 0.125f);
        core.setProgramName("My Stage Sound");
        std::string bytes(kSweepStateBytes, '\0');
        core.saveState(reinterpret_cast<uint8_t*>(bytes.data()), bytes.size());
        return bytes;
    }
    // Compares every parameter of every program and asks for program 0 as the current one. Program
    // names are not compared, so a change of name alone goes unnoticed here.
    static bool shipped(const SweepPlugin& core) {
        for (int32_t p = 0; p < kNumPrograms; ++p)
            for (int32_t i = 0; i < kNumParams; ++i)
                if (core.program(p).value(i) != SweepPlugin::shippedProgram(p).value(i))
                    return false;
        return core.currentProgram() == 0;
    }
    fs::path dir;
};

TEST_F(LiveStateTest, SavedAndLoadedAgainGivesTheSameProgramsAndEdits) {
    const fs::path file = dir / "deeper" / "live.state"; // its folder is made too
    SweepPlugin first;
    first.loadShippedPrograms();
    // The same edits as editedState makes, because the saved file is compared with its bytes
    // below. Change them in both places together.
    first.selectProgram(4);
    first.setParameter(kLfoFreq, 0.125f);
    first.setProgramName("My Stage Sound");
    LiveStateFile state(file.string());
    std::string message;
    ASSERT_TRUE(state.save(first, message)) << message;
    // The file holds just what saveState writes, with nothing added before or after.
    EXPECT_EQ(bytesOf(file), editedState());
    EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()),
              1); // no temporary left beside it

    // Loaded through a second core and a second LiveStateFile, so what comes back can only have
    // come from the file.
    SweepPlugin second;
    second.loadShippedPrograms();
    LiveStateFile again(file.string());
    again.load(second, message);
    EXPECT_EQ(message, "");
    EXPECT_EQ(second.currentProgram(), 4);
    EXPECT_EQ(second.storedValue(kLfoFreq), 0.125f);
    char name[kProgramNameSize];
    second.programName(4, name);
    EXPECT_STREQ(name, "My Stage Sound");

    // No file at all is the first start: the shipped programs, and nothing said.
    SweepPlugin third;
    third.loadShippedPrograms();
    LiveStateFile none((dir / "none.state").string());
    none.load(third, message);
    EXPECT_EQ(message, "");
    EXPECT_TRUE(shipped(third));
}

TEST_F(LiveStateTest, ADamagedFileIsRefusedKeptBesideAndNeverOverwritten) {
    const std::string good = editedState();
    // Turns over one bit, so the byte is sure to differ while the length stays right, and the size
    // alone cannot give the damage away.
    auto flipped = [&](std::size_t at) {
        std::string s = good;
        s[at] = static_cast<char>(s[at] ^ 0x10);
        return s;
    };
    const std::vector<std::pair<std::string, std::string>> cases{
        {"empty", ""},
        {"short", good.substr(0, good.size() - 1)},
        {"long", good + "x"},
        {"text", "programs: deep sweep\n"},
        {"magic", flipped(0)},
        {"version", flipped(4)},
        {"a value", flipped(sweepstate::kHeaderBytes + 30)},
        {"checksum", flipped(sweepstate::kChecksumAt)},
    };
    for (const auto& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        const fs::path file = dir / "live.state";
        // Starts each case from an empty folder; otherwise the damaged-2 of the case before would
        // still be there and the expected name would be taken.
        fs::remove_all(dir);
        fs::create_directories(dir);
        write(file, bytes);
        // What an earlier damaged file left: never replaced by this one.
        write(dir / "live.state.damaged", "the first one");

        SweepPlugin core;
        core.loadShippedPrograms();
        LiveStateFile state(file.string());
        std::string message;
        state.load(core, message);
        EXPECT_NE(message.find(file.string()), std::string::npos) << message;
        EXPECT_EQ(message.find('\n'), std::string::npos);
        EXPECT_NE(message.find("live.state.damaged-2"), std::string::npos) << message;
        EXPECT_TRUE(shipped(core));
        EXPECT_EQ(bytesOf(dir / "live.state.damaged-2"), bytes);
        EXPECT_EQ(bytesOf(dir / "live.state.damaged"), "the first one");
        // The damaged file has been moved, not copied, which leaves its name free for the save
        // that follows.
        EXPECT_FALSE(fs::exists(file));
        // Saving afterwards writes a sound file and leaves the damaged ones be.
        ASSERT_TRUE(state.save(core, message)) << message;
        EXPECT_EQ(bytesOf(dir / "live.state.damaged-2"), bytes);
        SweepPlugin back;
        // The string from bytesOf lives until the end of this whole expression, long enough for
        // loadState. A pointer kept in a variable of its own would outlast it.
        EXPECT_TRUE(back.loadState(reinterpret_cast<const uint8_t*>(bytesOf(file).data()),
                                   kSweepStateBytes));
    }
}

TEST_F(LiveStateTest, WhatIsNoFileIsNeitherLoadedNorSavedOver) {
    const fs::path folder = dir / "live.state";
    // The folder has something in it, so the check at the end can tell that neither loading nor
    // saving removed or replaced it.
    fs::create_directories(folder / "inside");
    SweepPlugin core;
    core.loadShippedPrograms();
    LiveStateFile state(folder.string());
    std::string message;
    state.load(core, message);
    EXPECT_NE(message.find(folder.string()), std::string::npos);
    EXPECT_TRUE(shipped(core));
    EXPECT_FALSE(state.save(core, message));
    EXPECT_NE(message.find(folder.string()), std::string::npos);
    EXPECT_TRUE(fs::is_directory(folder / "inside"));

    // A file the program cannot write to keeps what it had, and the failure is said.
    LiveStateFile nowhere((dir / "live.state" / "inside").string());
    EXPECT_FALSE(nowhere.save(core, message));
    EXPECT_NE(message.find("cannot save"), std::string::npos) << message;
}

TEST_F(LiveStateTest, TheDefaultIsInTheUsersConfigurationFolder) {
    const char* savedXdg = std::getenv("XDG_CONFIG_HOME");
    // Copied before any setenv, which may invalidate what getenv returned. After that savedXdg
    // only tells whether the variable was set.
    const std::string keepXdg = savedXdg ? savedXdg : "";
    const std::string keepHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    EXPECT_EQ(defaultStatePath(), (dir / "swirlgate" / "live.state").string());
    // The XDG rules count only absolute paths as valid, so the default falls back to .config under
    // HOME.
    setenv("XDG_CONFIG_HOME", "relative/is/ignored", 1);
    setenv("HOME", "/home/player", 1);
    EXPECT_EQ(defaultStatePath(), "/home/player/.config/swirlgate/live.state");
    // The environment is shared by the whole process, so it is put back for the tests that follow.
    // The checks above are EXPECTs, which do not leave the test early, so a failed one still gets
    // here. A variable that was unset is unset again, not left empty.
    setenv("HOME", keepHome.c_str(), 1);
    if (savedXdg)
        setenv("XDG_CONFIG_HOME", keepXdg.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
}

} // namespace
