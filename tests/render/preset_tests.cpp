// Preset files in and out: what --save-fxp and --save-fxb write loads back to the same names and
// values, the bank tool reads it, and a damaged preset is one line with nothing rendered.
#include "RenderTestSupport.h"

#include "tools/bank/BankFile.h"

#include <cmath>
#include <cstring>

using namespace rendertest;

namespace {

// Runs the render tool on a short tone in a temporary folder and checks the preset and bank files
// it writes and reads. Saved files are judged by three readers: the tool itself through --list and
// a second render, the bankfile functions called in this process, and the separate bank tool. For
// the refusals, a valid image is encoded in memory, one thing in it is spoiled, and the result
// goes to disk and from there into the tool. The fixture supplies the tone and turns --list output
// into rows that can be compared between runs.
const std::string kBankTool = SWIRLGATE_BANK_TOOL;

class Presets : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        // A fatal failure in SetUp keeps GoogleTest from running the test body, so no test starts
        // without its input file.
        ASSERT_TRUE(writeAudio(dir / "in.wav", testTone(44100, 0.3, 2)));
    }
    // The parameter rows of --list: name, display and label of each.
    std::vector<std::string> parameters(const std::vector<std::string>& args) {
        std::vector<std::string> list = args;
        list.push_back("--list");
        const Outcome run = runTool(list, dir);
        // EXPECT and not ASSERT, because a fatal assertion returns void and this function has to
        // return rows.
        EXPECT_EQ(run.status, 0) << run.err;
        return listed(run.out, "parameters");
    }
    std::vector<std::string> programs(const std::vector<std::string>& args) {
        std::vector<std::string> list = args;
        list.push_back("--list");
        const Outcome run = runTool(list, dir);
        EXPECT_EQ(run.status, 0) << run.err;
        std::vector<std::string> names;
        // The index is cut off each row, so that a program can be compared by name with one at
        // another position, as when program 3 comes back as program 0.
        for (const std::string& row : listed(run.out, "programs"))
            names.push_back(afterIndex(row));
        return names;
    }
};

TEST_F(Presets, SavedFilesLoadBackToTheSameNamesAndValues) {
    // Resonance is value 0 and Mix is value 13, the two ends of the preset, so values shifted by
    // one place would show.
    const std::vector<std::string> settings = {"--program",       "3",     "--set",
                                               "Resonance=0.123", "--set", "Mix=0.6"};
    std::vector<std::string> save = settings;
    save.insert(save.end(), {"--save-fxp", "p.fxp", "--save-fxb", "b.fxb", "in.wav", "ref.wav"});
    const Outcome saved = runTool(save, dir);
    ASSERT_EQ(saved.status, 0) << saved.err;

    // Big-endian as hosts exchange them: the value count of the preset, byte by byte.
    const std::string fxp = slurp(dir / "p.fxp");
    // A header of 56 bytes and 14 floats of 4 bytes make 112.
    ASSERT_EQ(fxp.size(), 56u + 4 * 14);
    EXPECT_EQ(fxp.substr(0, 4), "CcnK");
    EXPECT_EQ(fxp.substr(8, 4), "FxCk");
    EXPECT_EQ(fxp.substr(16, 4), "KSWG");
    // The length is passed because the literal begins with zero bytes: without it the string would
    // stop at the first one and be empty. 0x0e is 14.
    EXPECT_EQ(fxp.substr(24, 4), std::string("\0\0\0\x0e", 4));

    // The preset into a fresh instance's program 0 gives what the settings gave.
    const std::vector<std::string> shipped = programs({});
    ASSERT_EQ(shipped.size(), 32u);
    const std::vector<std::string> loadedNames = programs({"--fxp", "p.fxp"});
    ASSERT_EQ(loadedNames.size(), 32u);
    EXPECT_EQ(loadedNames[0], shipped[3]);
    EXPECT_EQ(parameters({"--fxp", "p.fxp"}), parameters(settings));
    // If --set had no effect, both sides of the comparison above would be plain program 3 and
    // still agree. This rules that out.
    EXPECT_NE(parameters({"--fxp", "p.fxp"}), parameters({"--program", "3"}));
    ASSERT_EQ(runTool({"--fxp", "p.fxp", "in.wav", "loaded.wav"}, dir).status, 0);
    // The samples must match exactly, not nearly: ref.wav was made from the settings, loaded.wav
    // from the preset file alone.
    EXPECT_EQ(readAudio(dir / "loaded.wav").channels, readAudio(dir / "ref.wav").channels);

    // The bank: every program's name, and the current one with the settings in it.
    const bankfile::ReadResult bank = bankfile::readBankFile((dir / "b.fxb").string());
    ASSERT_TRUE(bank.ok()) << bank.error;
    ASSERT_EQ(bank.bank.programs.size(), 32u);
    const bankfile::ProgramReadResult program = bankfile::readProgramFile((dir / "p.fxp").string());
    ASSERT_TRUE(program.ok()) << program.error;
    ASSERT_EQ(program.file.program.values.size(), 14u);
    EXPECT_FLOAT_EQ(program.file.program.values[0], 0.123f);
    EXPECT_FLOAT_EQ(program.file.program.values[13], 0.6f);
    for (std::size_t i = 0; i < 32; ++i) {
        EXPECT_EQ(bank.bank.programs[i].name, shipped[i]);
        EXPECT_EQ(bank.bank.programs[i].numParams, 14);
    }
    // Values 0 to 12 are compared here. Mix, value 13, is covered by the parameter rows further
    // down.
    for (std::size_t k = 0; k < 13; ++k)
        EXPECT_EQ(bank.bank.programs[3].values[k], program.file.program.values[k]) << k;
    EXPECT_EQ(programs({"--bank", "b.fxb"}), shipped);
    // Loaded as a host loads a bank, every value comes back, Mix included.
    EXPECT_EQ(parameters({"--bank", "b.fxb", "--program", "3"}), parameters(settings));

    // The bank tool reads both.
    const Outcome dumpFxp = runProgram(kBankTool, {"dump", "p.fxp"}, dir);
    EXPECT_EQ(dumpFxp.status, 0) << dumpFxp.err;
    EXPECT_NE(dumpFxp.out.find("program: " + shipped[3] + "  [14 values stored]"),
              std::string::npos)
        << dumpFxp.out;
    EXPECT_NE(dumpFxp.out.find("  Resonance   "), std::string::npos) << dumpFxp.out;
    const Outcome dumpFxb = runProgram(kBankTool, {"dump", "b.fxb"}, dir);
    EXPECT_EQ(dumpFxb.status, 0) << dumpFxb.err;
    EXPECT_NE(dumpFxb.out.find("32 programs declared"), std::string::npos) << dumpFxb.out;
}

TEST_F(Presets, ListSavesWithoutRenderingAndTheSavedProgramStaysCurrent) {
    const Outcome run = runTool({"--program", "6", "--set", "Lfo-Freq=0.9", "--save-fxb", "b.fxb",
                                 "--save-fxp", "p.fxp", "--list"},
                                dir);
    ASSERT_EQ(run.status, 0) << run.err;
    // Reading every program for the bank leaves the program that was current as it was set.
    EXPECT_NE(run.out.find("  programs     32 (current 6)\n"), std::string::npos) << run.out;
    // The same settings without the two save options give the rows to expect, so saving must not
    // have altered the current program.
    EXPECT_EQ(listed(run.out, "parameters"),
              parameters({"--program", "6", "--set", "Lfo-Freq=0.9"}));
    EXPECT_TRUE(fs::exists(dir / "b.fxb"));
    EXPECT_TRUE(fs::exists(dir / "p.fxp"));
}

TEST_F(Presets, DamagedPresetOrBankIsOneLineAndNothingIsRendered) {
    std::vector<float> values(14, 0.25f);
    // The spoiled images of single presets start from this valid one or from the same encoder, so
    // each case has one reason to be refused. 0x4B535747 spells 'KSWG'.
    const std::vector<uint8_t> good =
        bankfile::encodeProgramFile(0x4B535747, 1, {"Fixture", values});
    // Overwrites four bytes in a copy, so the cases cannot affect each other. The word must supply
    // at least four bytes, and the offset must leave room for them, as nothing here checks either.
    auto with = [&](std::size_t at, const char* word) {
        std::vector<uint8_t> image = good;
        std::memcpy(image.data() + at, word, 4);
        return image;
    };
    std::vector<float> tooMany(15, 0.5f);
    auto valuesWith = [&](std::size_t at, float v) {
        std::vector<float> changed = values;
        changed[at] = v;
        return changed;
    };
    // The text in says is what must directly follow the option and file name in the error line.
    // For example, dropping the last 4 of 112 bytes leaves 108, while the 14 declared values still
    // end at byte 112.
    struct Case {
        const char* what;
        std::vector<uint8_t> image;
        std::string says;
    } cases[] = {
        {"empty", {}, "the file is empty"},
        {"cut in the header", std::vector<uint8_t>(good.begin(), good.begin() + 40),
         "the file holds 40 bytes, fewer than the 56"},
        {"bank magic", with(0, "RIFF"),
         "not a VST preset: it begins with 'RIFF' where 'CcnK' belongs"},
        {"a bank, not a preset", with(8, "FxBk"), "preset kind 'FxBk'"},
        {"opaque chunk", with(8, "FPCh"), "a preset of opaque chunk data ('FPCh')"},
        {"newer format", with(12, "\0\0\0\2"), "preset format version 2"},
        {"negative count", with(24, "\xff\xff\xff\xff"), "declares -1 values"},
        {"truncated values", std::vector<uint8_t>(good.begin(), good.end() - 4),
         "declares 14 values, which end at byte 112, past the end of the file (108 bytes)"},
        {"other plug-in", with(16, "MVrb"), "a preset for plug-in 'MVrb', not for 'KSWG'"},
        {"more values than parameters", bankfile::encodeProgramFile(0x4B535747, 1, {"X", tooMany}),
         "the preset holds 15 values; the plug-in has 14 parameters"},
        {"a value not a number",
         bankfile::encodeProgramFile(0x4B535747, 1, {"X", valuesWith(3, std::nanf(""))}),
         "value 3 is nan, not 0 to 1"},
        {"a value far outside",
         bankfile::encodeProgramFile(0x4B535747, 1, {"X", valuesWith(13, 1e30f)}),
         "value 13 is 1e+30, not 0 to 1"},
    };
    // Nothing is rendered or saved, and the line says what is wrong.
    auto expectRefused = [&](const std::string& option, const std::string& file, const Case& c) {
        SCOPED_TRACE(c.what);
        // The stream is a temporary, destroyed at the end of this statement, so the file is
        // flushed and closed before the tool opens it.
        std::ofstream(dir / file, std::ios::binary)
            .write(reinterpret_cast<const char*>(c.image.data()),
                   static_cast<std::streamsize>(c.image.size()));
        // Both a preset to save and a render are asked for, so that either one left behind would
        // show up in the folder listing below.
        const Outcome run =
            runTool({option, file, "--save-fxp", "again.fxp", "in.wav", "out.wav"}, dir);
        EXPECT_EQ(run.status, 2);
        ASSERT_EQ(run.errLines().size(), 1u) << run.err;
        // rfind with position 0 can only match at the start, which makes this a prefix test: text
        // after the expected words is allowed.
        EXPECT_EQ(run.err.rfind("swirlgate-render: " + option + " " + file + ": " + c.says, 0), 0u)
            << run.err;
        EXPECT_EQ(filesIn(dir), (std::set<std::string>{file, "in.wav"}));
        // The next case may use another file name, and its folder listing must not find this one.
        fs::remove(dir / file);
    };
    for (const Case& c : cases)
        expectRefused("--fxp", "bad.fxp", c);

    // A bank is checked the same way, chunk by chunk, before any program is touched.
    const std::vector<uint8_t> bank = bankfile::encodeRegularBank(
        0x4B535747, 1, {{"One", values}, {"Two", values}, {"Three", values}});
    auto bankWith = [&](std::size_t at, const char* word) {
        std::vector<uint8_t> image = bank;
        std::memcpy(image.data() + at, word, 4);
        return image;
    };
    // The bank header takes 156 bytes and each program 112, so the programs start at bytes 156,
    // 268 and 380 and the last one ends at 492.
    const std::size_t second = 156 + 112;
    // Messages count programs from 0, so the second one is program 1. Cutting a single byte off
    // the bank leaves 491, one short of where the third program ends.
    const Case banks[] = {
        {"opaque bank", bankWith(8, "FBCh"), "a bank of opaque chunks ('FBCh')"},
        {"newer bank format", bankWith(12, "\0\0\0\3"), "bank format version 3"},
        {"program kind", bankWith(second + 8, "FxBk"), "program 1 (byte 268): preset kind 'FxBk'"},
        {"program cut short", std::vector<uint8_t>(bank.begin(), bank.end() - 1),
         "program 2 (byte 380): declares 14 values, which end at byte 492"},
        {"a value below 0",
         bankfile::encodeRegularBank(0x4B535747, 1,
                                     {{"One", values}, {"Two", valuesWith(0, -0.5f)}}),
         "program 1: value 0 is -0.5, not 0 to 1"},
    };
    for (const Case& c : banks)
        expectRefused("--bank", "bad.fxb", c);

    const Outcome missing = runTool({"--fxp", "nope.fxp", "--list"}, dir);
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.err.rfind("swirlgate-render: --fxp nope.fxp: cannot open", 0), 0u)
        << missing.err;
}

} // namespace
