// swirlgate-bank and its library: the same verdicts as the plug-in, readable dumps, one-line
// errors, and the shipped preset list.
#include "BankFixtures.h"
#include "TestSupport.h"

#include "plugin/ParameterTable.h"
#include "tools/bank/BankFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>

namespace {

// Checks the bank library directly through parseBank and readPresetList, and the tool by running
// it as a separate process and examining its status, output and errors. The shared loader cases
// carry their own verdict: no messages means a sound bank, and the programs that hold a value are
// those a reader must keep. Lists are written into a temporary folder, built into a bank and
// dumped again, so both directions are covered. One-line errors are checked by counting line
// breaks, so a message without its final break would count as none.
std::size_t lines(const std::string& s) {
    return static_cast<std::size_t>(std::count(s.begin(), s.end(), '\n'));
}

TEST(BankFile, AgreesWithThePluginOnEveryLoaderCase) {
    for (const fixtures::Case& c : fixtures::loaderCases()) {
        SCOPED_TRACE(c.label);
        const bankfile::ReadResult r = bankfile::parseBank(c.bank.image());
        // A case that expects any message must fail to parse, and one that expects none must
        // parse.
        EXPECT_EQ(r.ok(), c.messages.empty()) << r.error;
        EXPECT_EQ(r.error.find('\n'), std::string::npos);
        std::size_t loaded = 0;
        for (const auto& p : c.programs)
            loaded += p.has_value();
        // A damaged bank still yields the programs read before the damage. The loop below relies
        // on those being at the front of c.programs: it dereferences the first `loaded` entries
        // without asking whether they hold a value.
        ASSERT_EQ(r.bank.programs.size(), loaded);
        for (std::size_t i = 0; i < loaded; ++i) {
            EXPECT_EQ(r.bank.programs[i].name, c.programs[i]->name);
            // Compares bytes rather than numbers, so a NaN matches the same NaN and -0 does not
            // pass for 0.
            EXPECT_EQ(std::memcmp(r.bank.programs[i].values.data(), c.programs[i]->values.data(),
                                  sizeof(fixtures::Values)),
                      0);
        }
    }
}

TEST(BankTool, BuildsABankThatDumpsAsTheHostShowsIt) {
    support::TempDir dir;
    // The second program gives the same thirteen names in reverse order and lower case, so neither
    // order nor case may matter. The "# widest" after a value must be dropped.
    support::writeText(dir / "list.txt", "# two programs\n"
                                         "[First One]\n"
                                         "Resonance = 0.5\nMin-Freq = 0\nMax-Freq = 1\n"
                                         "Lfo-Freq = 0.25\nLfo-Add 1 = 0.75\nLfo-Add 2 = 0.5\n"
                                         "Lfo-Add 3 = 0\nFilter 1 = 0.5\nFilter 2 = 1\n"
                                         "Filter 3 = 1\nFilter 4 = 1\nNum Filter = 1\n"
                                         "StereoPhaz = 1   # widest\n"
                                         "[Second]\n"
                                         "stereophaz = 0.5\nnum filter = 0.5\nfilter 4 = 0\n"
                                         "filter 3 = 0\nfilter 2 = 0\nfilter 1 = 0\n"
                                         "lfo-add 3 = 0.5\nlfo-add 2 = 0.5\nlfo-add 1 = 0.5\n"
                                         "lfo-freq = 0.01\nmax-freq = 0.9\nmin-freq = 0.1\n"
                                         "resonance = 0.25\n");
    const std::string bank = dir / "bank.fxb";
    support::Run built = support::run({SWIRLGATE_BANK_TOOL, "build", dir / "list.txt", bank});
    ASSERT_EQ(built.status, 0) << built.err;
    const std::string image = support::readText(bank);
    // A 156-byte header, then for each program 56 bytes and fourteen four-byte values: 156 + 2 *
    // 112 = 380 bytes. The list gives thirteen values, one fewer than are written.
    EXPECT_EQ(image.size(), 156u + 2 * (56 + 4 * 14));
    EXPECT_EQ(image.substr(0, 4), "CcnK");
    EXPECT_EQ(image.substr(8, 4), "FxBk");
    EXPECT_EQ(image.substr(16, 4), "KSWG");

    support::Run dump = support::run({SWIRLGATE_BANK_TOOL, "dump", bank});
    ASSERT_EQ(dump.status, 0) << dump.err;
    EXPECT_EQ(dump.err, "");
    // These are displayed values, not the stored ones: Lfo-Add 1 stored as 0.75 shows 2 * 0.75 - 1
    // = 0.5, and Num Filter stored as 0.5 shows floor(3 * 0.5 + 1) = 2.
    for (const char* shown :
         {"program 0: First One", "Lfo-Freq    0.500000", "Lfo-Add 1   0.500000",
          "Lfo-Add 3   -1.00000", "Num Filter  4.000000", "StereoPhaz  1.000000",
          "program 1: Second", "Num Filter  2.000000", "StereoPhaz  0.000000",
          "Mix         1.000000"})
        EXPECT_NE(dump.out.find(shown), std::string::npos) << shown << "\n" << dump.out;
}

TEST(BankTool, DamagedBanksGetOneLineAndStatusTwo) {
    support::TempDir dir;
    const std::string bank = dir / "bank.fxb";
    for (const fixtures::Case& c : fixtures::loaderCases()) {
        SCOPED_TRACE(c.label);
        support::writeFile(bank, c.bank.image());
        support::Run dump = support::run({SWIRLGATE_BANK_TOOL, "dump", bank});
        if (c.messages.empty()) {
            EXPECT_EQ(dump.status, 0) << dump.err;
            EXPECT_EQ(dump.err, "");
        } else {
            EXPECT_EQ(dump.status, 2);
            EXPECT_EQ(lines(dump.err), 1u) << dump.err;
            // Searching backwards from position 0 can match at the very start alone, so this tests
            // for a prefix.
            EXPECT_EQ(dump.err.rfind("swirlgate-bank: " + bank + ": ", 0), 0u) << dump.err;
        }
    }
    support::writeFile(bank, {});
    EXPECT_EQ(support::run({SWIRLGATE_BANK_TOOL, "dump", bank}).err,
              "swirlgate-bank: " + bank + ": the file is empty\n");
    // Damages the sixth of eight programs. It starts at 156 + 5 * 112 = 716, the byte the message
    // must name, and programs 0 to 4 must still be dumped on the ordinary output.
    fixtures::Builder misspelt = fixtures::regularBank(8);
    misspelt.chunks[5].kind = 0x4678436Cu;
    support::writeFile(bank, misspelt.image());
    const support::Run dump = support::run({SWIRLGATE_BANK_TOOL, "dump", bank});
    EXPECT_NE(dump.err.find("program 5 (byte 716): kind 'FxCl' where 'FxCk'"), std::string::npos)
        << dump.err;
    EXPECT_NE(dump.out.find("keeps the 5 program(s) above"), std::string::npos);
    EXPECT_EQ(support::run({SWIRLGATE_BANK_TOOL, "dump", dir / "missing.fxb"}).status, 2);
}

// Help asked for after a command is help too, and registers nothing.
TEST(BankTool, HelpAfterACommandChangesNothing) {
    support::TempDir dir;
    for (const char* help : {"--help", "-h"}) {
        // The store is the temporary folder, so if the command ran in spite of the help flag,
        // registry.reg would turn up there.
        const support::Run run =
            support::run({SWIRLGATE_BANK_TOOL, "register", "--store", dir.path().string(), help});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find("swirlgate-bank register"), std::string::npos) << run.out;
        EXPECT_FALSE(std::filesystem::exists(dir / "registry.reg"));
    }
}

TEST(BankTool, PresetListMistakesNameTheirLine) {
    support::TempDir dir;
    const std::string full = "Resonance = 0\nMin-Freq = 0\nMax-Freq = 1\nLfo-Freq = 0\n"
                             "Lfo-Add 1 = 0\nLfo-Add 2 = 0\nLfo-Add 3 = 0\nFilter 1 = 0\n"
                             "Filter 2 = 0\nFilter 3 = 0\nFilter 4 = 0\nNum Filter = 0\n"
                             "StereoPhaz = 0\n";
    const struct {
        std::string list, error;
    } cases[] = {
        {"[A]\n" + full + "Mix = 1\n", "list.txt:15: Mix is not stored"},
        {"[A]\n" + full + "Resonance = 0.5\n", "list.txt:15: Resonance is given twice"},
        {"[A]\nLoudness = 1\n", "list.txt:2: no parameter is called \"Loudness\""},
        {"[A]\nResonance = 1.5\n", "list.txt:2: Resonance = 1.5: a value is a number 0 to 1"},
        {"[A]\nResonance = 0.5x\n", "list.txt:2: Resonance = 0.5x: a value is a number 0 to 1"},
        {"[A]\nResonance = 0\n[B]\n" + full, "list.txt:1: [A] gives no Min-Freq, Max-Freq"},
        {"[" + std::string(24, 'n') + "]\n", "list.txt:1: [nnnn"},
        {"[A]\n" + full + "[A]\n" + full, "list.txt:15: [A] is there twice"},
        {"Resonance = 0\n", "list.txt:1: a value before the first [Name]"},
        {"# nothing\n", "no program in the list"},
    };
    for (const auto& c : cases) {
        support::writeText(dir / "list.txt", c.list);
        support::Run r =
            support::run({SWIRLGATE_BANK_TOOL, "build", dir / "list.txt", dir / "out.fxb"});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(lines(r.err), 1u);
        EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
        // A list that fails must leave no bank behind, not even a partial one.
        EXPECT_FALSE(std::filesystem::exists(dir / "out.fxb"));
    }
}

// The shipped list is what a musician first hears: every kind of program is there, each once.
TEST(ShippedPresets, ThirtyTwoDistinctProgramsOfEveryKind) {
    bankfile::Bank bank;
    std::string error;
    ASSERT_TRUE(bankfile::readPresetList(SWIRLGATE_PRESET_LIST, bank, error)) << error;
    ASSERT_EQ(bank.programs.size(), 32u);
    std::set<std::string> names;
    std::set<int> stageCounts;
    int slow = 0, fast = 0, mono = 0, wide = 0, gentle = 0, resonant = 0, still = 0;
    for (const bankfile::BankProgram& p : bank.programs) {
        names.insert(p.name);
        EXPECT_LE(p.name.size(), 23u);
        const auto v = [&](int index) { return p.values[static_cast<std::size_t>(index)]; };
        // The same step as the displayed stage count: 0 gives 1, anything from a third up gives 2,
        // from two thirds 3, and just the top value gives 4.
        stageCounts.insert(static_cast<int>(std::floor(3.0f * v(kNumFilter) + 1.0f)));
        EXPECT_LT(v(kMinFreq), v(kMaxFreq)) << p.name;
        // Each condition adds 0 or 1. The groups need not cover everything: a rate between 0.01
        // and 0.1 is neither slow nor fast, and one program can count in several groups.
        slow += v(kLfoFreq) > 0.0f && v(kLfoFreq) <= 0.01f;
        fast += v(kLfoFreq) >= 0.1f;
        still += v(kLfoFreq) == 0.0f;
        // The offset moves in steps of 0.02 and its sign is dropped: 0.5 gives 0, while 0 and 1
        // both give 1. A value slightly above 0.5 still rounds down to mono.
        const float offset = std::fabs(std::floor((v(kStereoPhaz) - 0.5f) * 100.0f) * 0.02f);
        mono += offset == 0.0f;
        wide += offset >= 0.5f;
        gentle += v(kResonance) <= 0.2f;
        resonant += v(kResonance) >= 0.6f;
        EXPECT_LT(v(kResonance), 0.9f) << p.name << ": close to ringing";
    }
    // The set drops duplicates, so 32 names left means that no two programs share one.
    EXPECT_EQ(names.size(), 32u);
    EXPECT_EQ(stageCounts, (std::set<int>{1, 2, 3, 4}));
    EXPECT_GE(slow, 4);
    EXPECT_GE(fast, 4);
    EXPECT_GE(mono, 4);
    EXPECT_GE(wide, 4);
    EXPECT_GE(gentle, 4);
    EXPECT_GE(resonant, 3);
    EXPECT_LE(resonant, 8) << "most programs stay well below ringing";
    EXPECT_LE(still, 1);
}

} // namespace
