// LV2 plug-ins through swirlgate-render: ours, whose VST 2 module must sound the same, Debian's
// own (Calf, Ardour's), and small bundles made here that the tool must refuse.
#include "Lv2Rig.h"
#include "RenderTestSupport.h"
#include "Text.h"

#include <cstring>
#include <map>

using namespace rendertest;

namespace {

// LV2 plug-ins are named by URI rather than by file; the tool finds the bundle through LV2_PATH.
const std::string kCalfPhaser = "http://calf.sourceforge.net/plugins/Phaser";
// Our bundle and the system's, as a user's LV2_PATH would have them.
const std::string kLv2Path = std::string(SWIRLGATE_LV2_PATH) + ":/usr/lib/lv2";

// Looks for the manifest rather than the folder, because the manifest is what makes a folder a
// usable bundle. Tests that need a package from the system skip, or leave out a part, when this is
// false.
bool installed(const std::string& bundle) {
    return fs::exists(fs::path("/usr/lib/lv2") / bundle / "manifest.ttl");
}

// Nine significant digits bring any finite float back unchanged: 0.8f is written as 0.800000012.
// With fewer, the plug-in could get a neighbouring value and the comparisons sample for sample
// would fail. The longest such text fits easily in 32 characters.
std::string exactly(float v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(v));
    return text;
}

// Sets the search path and the input file for the tests, and can write small bundles whose
// descriptions ask for exactly what a test wants to see served or refused.
class Lv2Hosting : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        // Set in the test's own process, from which the tool inherits it when it is started. It
        // has to be in place before the first run.
        setenv("LV2_PATH", kLv2Path.c_str(), 1);
        ASSERT_TRUE(writeAudio(dir / "in.wav", testTone(44100, 0.5, 2)));
    }
    Outcome run(std::vector<std::string> args) {
        args.insert(args.begin(), "--quiet");
        return runTool(args, dir);
    }
    // Renders and reads back what it wrote.
    Audio render(const std::vector<std::string>& args, const std::string& output) {
        // A copy, so that callers can use the same arguments for several renders.
        std::vector<std::string> all = args;
        all.insert(all.end(), {"in.wav", output});
        const Outcome r = run(all);
        EXPECT_EQ(r.status, 0) << r.err;
        return readAudio(dir / output);
    }
    // A bundle made here: a manifest naming each plug-in, and each plug-in's description with
    // one audio input and output plus what the case adds (more ports, features).
    fs::path bundle(const std::string& name,
                    const std::vector<std::pair<std::string, std::string>>& plugins,
                    const std::string& binary = "none.so") {
        // The extra text goes in after the second port and before the full stop that ends the
        // description. It therefore starts with a comma to add a port, from index 2 on, or with a
        // semicolon to add another property.
        const fs::path b = dir / name;
        fs::create_directories(b);
        // Both streams close when the function returns, so the files are complete before a test
        // hands the bundle to the tool.
        std::ofstream manifest(b / "manifest.ttl"), described(b / "plugins.ttl");
        // Turtle prefixes hold for one file, so both files get them.
        const char* prefixes = "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                               "@prefix atom: <http://lv2plug.in/ns/ext/atom#> .\n"
                               "@prefix doap: <http://usefulinc.com/ns/doap#> .\n"
                               "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n";
        manifest << prefixes;
        described << prefixes;
        for (const auto& [uri, extra] : plugins) {
            manifest << "<" << uri << "> a lv2:Plugin ; lv2:binary <" << binary << "> ;"
                     << " rdfs:seeAlso <plugins.ttl> .\n";
            described << "<" << uri << "> a lv2:Plugin ; doap:name \"Made here\" ;\n"
                      << "  lv2:port [ a lv2:AudioPort, lv2:InputPort ; lv2:index 0 ;"
                      << " lv2:symbol \"in\" ; lv2:name \"In\" ] ,\n"
                      << "    [ a lv2:AudioPort, lv2:OutputPort ; lv2:index 1 ;"
                      << " lv2:symbol \"out\" ; lv2:name \"Out\" ]" << extra << " .\n";
        }
        return b;
    }
};

// lv2apply runs a plug-in a frame at a time with the values it is given; the tool runs ours as
// LV2 and as VST 2 with the same program, at that block size and at its own.
TEST_F(Lv2Hosting, OursAsLv2IsLv2applyAndTheVstModuleSampleForSample) {
    // Supplies the plug-in's presets to the test itself, because lv2apply is given values and not
    // a program number.
    Lv2World world;
    ASSERT_NE(world.plugin(), nullptr);
    const auto presets = world.presets();
    // Asserted before program 17 is used as an index.
    ASSERT_EQ(presets.size(), 32u);
    struct Case {
        int program;
        std::vector<std::pair<int32_t, float>> settings;
    };
    // The first case leaves program 0 as it is; the second changes two parameters of program 17,
    // so that settings laid over a program are compared as well.
    for (const Case& c : {Case{0, {}}, Case{17, {{kResonance, 0.8f}, {kLfoAdd1, 0.374f}}}}) {
        SCOPED_TRACE("program " + std::to_string(c.program));
        std::vector<std::string> lv2{"--plugin", kLv2PluginUri, "--program",
                                     std::to_string(c.program)};
        std::vector<std::string> vst{"--program", std::to_string(c.program)};
        std::vector<std::string> apply{"-i", "in.wav", "-o", "apply.wav"};
        // lv2apply gets a value for each parameter: the preset's, unless the case sets its own.
        // The tool gets the program number and just the changed values, and must arrive at the
        // same state.
        for (int32_t p = 0; p < kNumParams; ++p) {
            float v = presets[static_cast<std::size_t>(c.program)].values.at(lv2ControlSymbol(p));
            for (auto [q, setting] : c.settings)
                if (q == p) v = setting;
            apply.insert(apply.end(), {"-c", lv2ControlSymbol(p), exactly(v)});
        }
        // The LV2 edition by its symbols, the module by the names a host shows.
        for (auto [p, v] : c.settings) {
            lv2.insert(lv2.end(), {"--set", lv2ControlSymbol(p) + "=" + exactly(v)});
            vst.insert(vst.end(),
                       {"--set", std::string(kParameterTable[static_cast<std::size_t>(p)].name) +
                                     "=" + exactly(v)});
        }
        // The URI goes after the -c options, as lv2apply's last argument.
        apply.push_back(kLv2PluginUri);

        // Block size 1 matches the way lv2apply runs the plug-in; 512 shows that the result does
        // not depend on the block size.
        for (const char* block : {"1", "512"}) {
            SCOPED_TRACE(std::string("block ") + block);
            // Takes the arguments by value, so that lv2 and vst stay without --block for the next
            // round and for the render compared with lv2apply.
            auto withBlock = [block](std::vector<std::string> args) {
                args.insert(args.end(), {"--block", block});
                return args;
            };
            expectSameAudio(render(withBlock(lv2), "lv2.wav"), render(withBlock(vst), "vst.wav"));
        }
#ifndef SWIRLGATE_SANITIZED_PLUGIN // lv2apply cannot load a sanitized plug-in
        const Outcome a = runProgram("/usr/bin/lv2apply", apply, dir);
        // 127 is the status with which the child in runProgram exits when execv fails, so it
        // stands for a program that is not there.
        if (a.status == 127) GTEST_SKIP() << "lv2apply is not installed";
        ASSERT_EQ(a.status, 0) << a.err;
        // Without --block the tool uses its own block size, and must still agree with frames
        // processed one at a time.
        expectSameAudio(render(lv2, "lv2.wav"), readAudio(dir / "apply.wav"));
#endif
    }
}

// What a user would otherwise do by hand: three renders, each through float WAV into the next.
// A batch renders each file as the chain renders it alone.
TEST_F(Lv2Hosting, AChainOfLv2AndVst2IsItsPluginsInTurnAlsoInABatch) {
    if (!installed("calf.lv2")) GTEST_SKIP() << "calf-plugins is not installed";
    // The three lists serve twice: joined they make the chain, and one by one they make the steps
    // it is compared with.
    const std::vector<std::string> ours = {"--plugin", kLv2PluginUri, "--program", "5"};
    const std::vector<std::string> calf = {"--plugin", kCalfPhaser, "--set",
                                           "stages=4", "--set",     "Mod depth=2500"};
    const std::vector<std::string> vst = {"--plugin", SWIRLGATE_MODULE_PATH, "--set", "Mix=0.6"};
    std::vector<std::string> chain = ours;
    chain.insert(chain.end(), calf.begin(), calf.end());
    chain.insert(chain.end(), vst.begin(), vst.end());
    // Kept in memory, since it is compared both with the three steps and with the batch's render
    // of the same file.
    const Audio whole = render(chain, "chain.wav");

    auto step = [&](std::vector<std::string> args, const std::string& in, const std::string& out) {
        args.insert(args.end(), {in, out});
        const Outcome r = run(args);
        EXPECT_EQ(r.status, 0) << r.err;
    };
    // The order matters: each step reads what the one before it wrote, and it has to be the order
    // in which the chain was joined.
    step(ours, "in.wav", "a.wav");
    step(calf, "a.wav", "b.wav");
    step(vst, "b.wav", "c.wav");
    expectSameAudio(whole, readAudio(dir / "c.wav"));

    // Differs from in.wav in rate and in channel count, so the two jobs have to set up their
    // chains differently.
    ASSERT_TRUE(writeAudio(dir / "second.wav", testTone(48000, 0.3, 1)));
    std::vector<std::string> batch = chain;
    batch.insert(batch.end(), {"--jobs", "2", "--out-dir", "out", "in.wav", "second.wav"});
    const Outcome b = run(batch);
    ASSERT_EQ(b.status, 0) << b.err;
    expectSameAudio(readAudio(dir / "out" / "in-swirlgate.wav"), whole);
    // Appended once the batch has taken its copy of the chain; earlier, these file names would
    // have ended up among the batch's arguments.
    chain.insert(chain.end(), {"second.wav", "second-alone.wav"});
    ASSERT_EQ(run(chain).status, 0);
    expectSameAudio(readAudio(dir / "out" / "second-swirlgate.wav"),
                    readAudio(dir / "second-alone.wav"));
}

// --preset names what --list shows: an LV2 preset's label (in any case) or URI, a VST 2
// program's name.
TEST_F(Lv2Hosting, APresetByLabelOrUriIsTheProgramOfItsNumber) {
    const Outcome list = run({"--plugin", kLv2PluginUri, "--list"});
    ASSERT_EQ(list.status, 0) << list.err;
    const auto rows = listed(list.out, "presets");
    ASSERT_EQ(rows.size(), 33u) << list.out; // the heading, then 32
    // Row 0 is the heading, so program 12 is at 1 + 12.
    const std::string row = rows[1 + 12];
    // The label starts at column 11 and ends before the column with the URI. It may hold spaces
    // itself, so the row is cut at the last "  urn:" and the padding trimmed off.
    const std::string label = trimmed(row.substr(11, row.rfind("  urn:") - 11));
    // A URI has no spaces, so it is whatever follows the last one.
    const std::string uri = row.substr(row.rfind(' ') + 1);
    // Guards the cutting above: if the columns moved, this would fail rather than the renders
    // below with a puzzling message.
    ASSERT_EQ(uri.rfind(kLv2PluginUri, 0), 0u) << row;

    const Audio program = render({"--plugin", kLv2PluginUri, "--program", "12"}, "program.wav");
    // The label as listed, the label in lower case and the URI must all select the same preset.
    for (const std::string& name : {label, lower(label), uri}) {
        SCOPED_TRACE(name);
        expectSameAudio(render({"--plugin", kLv2PluginUri, "--preset", name}, "preset.wav"),
                        program);
    }
    // No --plugin here, so our VST 2 module is used, and the label from the LV2 listing must be
    // the name of its program 12.
    expectSameAudio(render({"--preset", label}, "vst-preset.wav"),
                    render({"--program", "12"}, "vst-program.wav"));
}

// The ports with their ranges, defaults and values as set, and the presets, the current one
// counted.
TEST_F(Lv2Hosting, ListShowsPortsRangesDefaultsAndPresets) {
    // The parameter is set by its symbol, mix, after the program. The listing must still count 3
    // as the current preset while showing the changed value.
    const Outcome list =
        run({"--plugin", kLv2PluginUri, "--program", "3", "--set", "mix=0.25", "--list"});
    ASSERT_EQ(list.status, 0) << list.err;
    EXPECT_NE(list.out.find("  channels     2 in, 2 out\n"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("  presets      32 (current 3)\n"), std::string::npos) << list.out;
    const auto ports = listed(list.out, "ports");
    // A heading and 22 ports, numbered 0 to 21. Asserted because rows are picked by index below.
    ASSERT_EQ(ports.size(), 23u) << list.out;
    // Splits at white space, so a name of two words gives two cells, as "In Left" does. Columns
    // before the name are therefore counted from the front and those after it from the back.
    auto cells = [](const std::string& r) {
        std::vector<std::string> c;
        std::istringstream in(r);
        for (std::string w; in >> w;)
            c.push_back(w);
        return c;
    };
    EXPECT_EQ(cells(ports[1]),
              (std::vector<std::string>{"0", "in_left", "In", "Left", "audio", "in"}));
    // Port 17, one row further down because of the heading.
    const auto mix = cells(ports[1 + 17]);
    EXPECT_EQ(std::vector<std::string>(mix.begin(), mix.begin() + 2),
              (std::vector<std::string>{"17", "mix"}));
    // min, max, default, value
    EXPECT_EQ(std::vector<std::string>(mix.end() - 4, mix.end()),
              (std::vector<std::string>{"0", "1", "1", "0.25"}));

    // Returns rather than skips, as the checks on our own plug-in have already been made.
    if (!installed("calf.lv2")) return;
    const Outcome calf = run({"--plugin", kCalfPhaser, "--list"});
    ASSERT_EQ(calf.status, 0) << calf.err;
    // Records that the port was found; without it, a listing that lacks the port would pass with
    // nothing compared.
    bool stages = false;
    for (const std::string& r : listed(calf.out, "ports"))
        if (cells(r).size() > 1 && cells(r)[1] == "stages") {
            // The last four cells are minimum 1, maximum 12, default 6 and value 6, the value
            // being the default because nothing was set.
            const auto c = cells(r);
            EXPECT_EQ(std::vector<std::string>(c.end() - 4, c.end()),
                      (std::vector<std::string>{"1", "12", "6", "6"}));
            stages = true;
        }
    EXPECT_TRUE(stages) << calf.out;
}

// An atom input gets an empty sequence at every block and the plug-in its options: Ardour's
// delay needs both, and delays.
TEST_F(Lv2Hosting, AnAtomInputAndTheOptionsAreFed) {
    if (!installed("a-delay.lv2")) GTEST_SKIP() << "ardour is not installed";
    const Audio out = render({"--plugin", "urn:ardour:a-delay", "--set", "drywet=100", "--set",
                              "feedback=0", "--set", "time=100", "--set", "lpf=20000"},
                             "delay.wav");
    // The plug-in is mono, so the stereo input comes back as one channel.
    ASSERT_EQ(out.channels.size(), 1u);
    // A time of 100 milliseconds at 44100 Hz. The quiet stretch is measured from frame 2205 to
    // frame 4310 and the delayed sound from 4510 on, which leaves 100 frames of margin on both
    // sides of its arrival.
    const std::size_t delay = 4410;
    // The dry signal fades out over the first few tens of milliseconds as Dry/Wet glides to
    // the value set; then nothing until the delayed input arrives.
    EXPECT_LT(rms(out.channels[0], delay / 2, delay - 100), 1e-3);
    EXPECT_GT(rms(out.channels[0], delay + 100), 0.05);
}

// What the tool gives a plug-in that asks for more than audio: the options, an empty event
// sequence at every block and room for its own, silence on CV and side-chain inputs, and files
// of its own only inside a folder that goes with it.
TEST_F(Lv2Hosting, AProbeSeesTheFeaturesAndBuffersItIsGiven) {
    // Adds ports 2 to 6 and two required features to the usual audio pair. The binary is a probe
    // that the build made, given as an absolute URI because it does not lie in the bundle.
    const fs::path probe = bundle(
        "probe.lv2",
        {{"urn:test:probe",
          " , [ a lv2:CVPort, lv2:InputPort ; lv2:index 2 ; lv2:symbol \"cv\" ; lv2:name \"CV\" ]"
          " , [ a lv2:AudioPort, lv2:InputPort ; lv2:index 3 ; lv2:symbol \"side\" ;"
          "     lv2:name \"Side\" ; lv2:portProperty lv2:isSideChain ]"
          " , [ a atom:AtomPort, lv2:InputPort ; lv2:index 4 ; lv2:symbol \"events\" ;"
          "     lv2:name \"Events\" ; atom:bufferType atom:Sequence ]"
          " , [ a atom:AtomPort, lv2:OutputPort ; lv2:index 5 ; lv2:symbol \"notify\" ;"
          "     lv2:name \"Notify\" ; atom:bufferType atom:Sequence ]"
          " , [ a lv2:ControlPort, lv2:InputPort ; lv2:index 6 ; lv2:symbol \"gain\" ;"
          "     lv2:name \"Gain\" ; lv2:default 1.0 ; lv2:minimum 0.0 ; lv2:maximum 2.0 ]"
          " ; lv2:requiredFeature <http://lv2plug.in/ns/ext/urid#map> ,"
          "   <http://lv2plug.in/ns/ext/options#options>"}},
        "file://" SWIRLGATE_LV2_PROBE_PATH);
    const fs::path report = dir / "report.txt";
    // Tells the probe where to write what it saw. The tool passes it on by inheritance, so it is
    // set before the run and removed after it, to keep later runs from reporting too.
    setenv("SWIRLGATE_LV2_PROBE_REPORT", report.c_str(), 1);
    ASSERT_TRUE(writeAudio(dir / "mono.wav", testTone(48000, 0.1, 1)));
    // Names the plug-in by its bundle's folder, which works because the bundle holds just one. The
    // file has 4800 frames, so blocks of 300 divide it evenly.
    const Outcome r = run(
        {"--plugin", probe.string(), "--set", "Gain=0.5", "--block", "300", "mono.wav", "out.wav"});
    unsetenv("SWIRLGATE_LV2_PROBE_REPORT");
    ASSERT_EQ(r.status, 0) << r.err;
    const Audio in = readAudio(dir / "mono.wav"), out = readAudio(dir / "out.wav");
    // One channel out of a mono file: the side-chain and CV inputs must not count as channels of
    // the plug-in.
    ASSERT_EQ(out.channels.size(), 1u);
    ASSERT_EQ(out.frames(), in.frames());
    // The comparison can be exact because halving a float of this size loses nothing. The factor
    // differs from the default gain of 1, so it also shows that the setting reached the port.
    for (std::size_t i = 0; i < in.frames(); ++i)
        ASSERT_EQ(out.channels[0][i], in.channels[0][i] * 0.5f) << "frame " << i;

    std::map<std::string, std::string> seen;
    std::istringstream lines(slurp(report));
    // Splits at the first '=', so a value may contain one itself.
    for (std::string line; std::getline(lines, line);)
        seen[line.substr(0, line.find('='))] = line.substr(line.find('=') + 1);
    // Rounded up, so that a shorter last block would count: (4800 + 299) / 300 is 16.
    const std::size_t blocks = (in.frames() + 299) / 300;
    // Looking up a key that the probe did not report yields an empty string, which matches none of
    // the expected values. The room in the output buffer is 8192 less the 8 bytes of the atom's
    // header, 8184.
    for (const auto& [key, value] :
         std::map<std::string, std::string>{{"rate", "48000"},
                                            {"option-rate", "48000"},
                                            {"min", "1"},
                                            {"max", "300"},
                                            {"nominal", "300"},
                                            {"sequence", "8192"},
                                            {"empty-sequences", std::to_string(blocks)},
                                            {"other-sequences", "0"},
                                            {"longest-run", "300"},
                                            {"notify-room", std::to_string(8192 - 8)},
                                            {"kept-written", "1"},
                                            {"escape", "(none)"},
                                            {"absolute", "(none)"}})
        EXPECT_EQ(seen[key], value) << key;
    // The plug-in's own files went into a folder of the tool's, which left with the instance.
    const fs::path kept = seen["kept"];
    // The path ends in probe/kept.txt, so the folder that must have gone is two levels above the
    // file.
    EXPECT_EQ(kept.filename(), "kept.txt");
    EXPECT_EQ(kept.parent_path().filename(), "probe");
    EXPECT_FALSE(fs::exists(kept.parent_path().parent_path())) << kept;
}

// Each in one line, naming what is wrong, before anything is written.
TEST_F(Lv2Hosting, RefusalsAreOneLineAndWriteNothing) {
    // Bundles with one thing wrong in each, in the order two plug-ins, an unknown required
    // feature, an atom port that declares no event type, a port of an unknown kind, and a sound
    // description whose binary is missing.
    const fs::path two = bundle("two.lv2", {{"urn:test:one", ""}, {"urn:test:two", ""}});
    const fs::path teleport =
        bundle("teleport.lv2", {{"urn:test:teleport", " ; lv2:requiredFeature <urn:test:beam>"}});
    const fs::path chunk = bundle(
        "chunk.lv2", {{"urn:test:chunk", " , [ a atom:AtomPort, lv2:InputPort ; lv2:index 2 ;"
                                         " lv2:symbol \"notes\" ; lv2:name \"Notes\" ]"}});
    const fs::path odd = bundle(
        "odd.lv2", {{"urn:test:odd", " , [ a <urn:test:SmellPort>, lv2:InputPort ; lv2:index 2 ;"
                                     " lv2:symbol \"smell\" ; lv2:name \"Smell\" ]"}});
    const fs::path lonely = bundle("lonely.lv2", {{"urn:test:lonely", ""}});
    // A folder with the right ending and no manifest in it.
    fs::create_directories(dir / "empty.lv2");
    const std::string ours = kLv2PluginUri;
    struct Case {
        std::vector<std::string> args;
        // The part of the message that has to appear; some cases give it from the plug-in's name
        // on, others just the reason.
        std::string line;
    } cases[] = {
        {{"--plugin", "urn:test:nowhere"}, "urn:test:nowhere: no LV2 plug-in has this URI"},
        {{"--plugin", two.string()},
         two.string() + ": the bundle holds 2 plug-ins (urn:test:one, urn:test:two); name one by "
                        "its URI"},
        {{"--plugin", (dir / "empty.lv2").string()}, "it has no manifest.ttl"},
        {{"--plugin", lonely.string()},
         lonely.string() + ": cannot load the plug-in's binary: " + (lonely / "none.so").string()},
        {{"--plugin", teleport.string()},
         "the plug-in needs the LV2 feature urn:test:beam, which the tool does not offer"},
        {{"--plugin", chunk.string()}, "port 2 (notes) is an atom port that takes no event"},
        {{"--plugin", odd.string()}, "port 2 (smell) is of a kind the tool cannot feed"},
        {{"--plugin", ours, "--preset", "No Such Thing"},
         "--preset No Such Thing: " + ours + " has no preset of that name (see --list)"},
        {{"--plugin", ours, "--program", "32"}, "--program 32: " + ours + " has presets 0 to 31"},
        {{"--plugin", ours, "--set", "mix=1.5"}, "--set mix=1.5: value must be a number 0 to 1"},
        {{"--plugin", ours, "--set", "smell=0"},
         "--set smell: " + ours + " has no parameter of that name (see --list)"},
        {{"--plugin", ours, "--bank", "in.wav"}, "banks are for VST 2 plug-ins"},
        {{"--plugin", ours, "--save-fxp", "x.fxp"}, "only VST 2 plug-ins are saved as .fxp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // The same refusal is wanted for a single file and for a batch, where it concerns the
        // plug-in and must not be put down to the file.
        for (bool batch : {false, true}) {
            std::vector<std::string> args = c.args;
            if (batch)
                args.insert(args.end(), {"--out-dir", "out", "in.wav"});
            else
                args.insert(args.end(), {"in.wav", "out.wav"});
            const Outcome r = run(args);
            EXPECT_EQ(r.status, 2);
            // Asserted before the text is searched, so that the right words among several lines do
            // not pass.
            ASSERT_EQ(r.errLines().size(), 1u) << r.err;
            EXPECT_NE(r.err.find(c.line), std::string::npos) << r.err;
            EXPECT_FALSE(fs::exists(dir / "out.wav"));
            // A batch may have made its folder, but nothing may be in it. is_empty would throw on
            // a missing path, hence the order.
            EXPECT_TRUE(!fs::exists(dir / "out") || fs::is_empty(dir / "out"));
        }
    }
    // An extra check with a real plug-in where there is one. Here the whole of standard error is
    // compared, so the wording, the prefix and the single line are all fixed.
    if (installed("a-fluidsynth.lv2")) {
        const Outcome r = run({"--plugin", "urn:ardour:a-fluidsynth", "in.wav", "out.wav"});
        EXPECT_EQ(r.err, "swirlgate-render: urn:ardour:a-fluidsynth: the plug-in needs the LV2 "
                         "feature http://lv2plug.in/ns/ext/worker#schedule, which the tool does "
                         "not offer\n");
    }
}

} // namespace
