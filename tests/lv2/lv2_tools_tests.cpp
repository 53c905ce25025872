// The bundle through Debian's own LV2 tools and hosts: the schema validator, lilv's lv2info and
// lv2apply, and Ardour's plug-in discovery.
#include "Lv2Rig.h"
#include "RenderTestSupport.h"

#include <cstdio>
#include <cstring>
#include <regex>

using namespace rendertest;

namespace {

// The full path of a program on PATH, or empty.
std::string onPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        const fs::path candidate = fs::path(dir) / name;
        if (!dir.empty() && access(candidate.c_str(), X_OK) == 0) return candidate.string();
    }
    return "";
}

#define REQUIRE_TOOL(var, name)                                                                    \
    const std::string var = onPath(name);                                                          \
    if (var.empty()) GTEST_SKIP() << name << " is not installed"

// Our bundle and the system's LV2 schema bundles, as a user's LV2_PATH would have them.
const std::string kLv2Path = std::string(SWIRLGATE_LV2_PATH) + ":/usr/lib/lv2";

int count(const std::string& text, const std::regex& pattern) {
    return static_cast<int>(
        std::distance(std::sregex_iterator(text.begin(), text.end(), pattern), {}));
}

} // namespace

using Lv2Tools = TempDirTest;

TEST_F(Lv2Tools, ValidatorFindsNoError) {
    REQUIRE_TOOL(validate, "lv2_validate");
    std::vector<std::string> files;
    for (const char* f : {"manifest.ttl", "swirlgate.ttl", "presets.ttl"})
        files.push_back(std::string(SWIRLGATE_LV2_BUNDLE) + "/" + f);
    const Outcome run = runProgram(validate, files, dir);
    const std::string all = run.out + run.err;
    EXPECT_EQ(run.status, 0) << all;
    EXPECT_NE(all.find("Found 0 errors"), std::string::npos) << all;
    EXPECT_EQ(count(all, std::regex("(^|\\n)(error|warning):")), 0) << all;
}

TEST_F(Lv2Tools, Lv2infoShowsThePluginItsControlsItsUiAndThePresets) {
    REQUIRE_TOOL(lv2info, "lv2info");
    const Outcome run = runProgram(lv2info, {kLv2PluginUri}, dir, {{"LV2_PATH", kLv2Path}});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string& s = run.out;
    EXPECT_NE(s.find("Name:              KSW Swirlgate"), std::string::npos) << s;
    EXPECT_NE(s.find("Class:             Phaser Plugin"), std::string::npos) << s;
    EXPECT_NE(s.find("Author:            brindlemark"), std::string::npos) << s;
    EXPECT_EQ(count(s, std::regex("#ControlPort")), 18) << s;
    EXPECT_EQ(count(s, std::regex("#AudioPort")), 4) << s;
    EXPECT_NE(s.find(std::string(kLv2UiUri) + "\n\t\t\tClass:  " LV2_UI__X11UI), std::string::npos)
        << s;
    // One indented line per preset, up to the blank line that ends the list.
    const std::size_t list = s.find("Presets:");
    ASSERT_NE(list, std::string::npos) << s;
    const std::size_t end = s.find("\n\n", list);
    EXPECT_EQ(count(s.substr(list, end - list), std::regex("\n\t +[^ \n]")), 32) << s;
    EXPECT_EQ(run.err.find("error"), std::string::npos) << run.err;
}

// lv2apply runs the plug-in one frame at a time with the values it is given; the VST 2 module,
// rendered by our own tool in blocks of one frame with the same program, must agree exactly.
// lv2apply cannot load a sanitized plug-in, so only a plain build has this test.
#ifndef SWIRLGATE_SANITIZED_PLUGIN
TEST_F(Lv2Tools, Lv2applyRendersWhatTheVstModuleRenders) {
    REQUIRE_TOOL(lv2apply, "lv2apply");
    Lv2World world;
    ASSERT_NE(world.plugin(), nullptr);
    const auto presets = world.presets();
    ASSERT_EQ(presets.size(), 32u);
    ASSERT_TRUE(writeAudio(dir / "in.wav", testTone(44100, 0.5, 2)));

    struct Case {
        int program;
        std::vector<std::pair<int32_t, float>> settings;
    };
    for (const Case& c :
         {Case{0, {}}, Case{9, {}}, Case{17, {{kResonance, 0.8f}, {kLfoAdd1, 0.374f}}},
          Case{26, {{kNumFilter, 1.0f}, {kStereoPhaz, 0.05f}}}}) {
        SCOPED_TRACE("program " + std::to_string(c.program));
        std::vector<std::string> lv2Args{"-i", "in.wav", "-o", "lv2.wav"};
        std::vector<std::string> vstArgs{"--quiet", "--block", "1", "--program",
                                         std::to_string(c.program)};
        for (int32_t p = 0; p < kNumParams; ++p) {
            float v = presets[static_cast<std::size_t>(c.program)].values.at(lv2ControlSymbol(p));
            for (auto [q, setting] : c.settings)
                if (q == p) v = setting;
            char text[32];
            std::snprintf(text, sizeof text, "%.9g", static_cast<double>(v));
            lv2Args.insert(lv2Args.end(), {"-c", lv2ControlSymbol(p), text});
        }
        for (auto [p, v] : c.settings) {
            char text[32];
            std::snprintf(text, sizeof text, "%.9g", static_cast<double>(v));
            vstArgs.push_back("--set");
            vstArgs.push_back(std::string(kParameterTable[static_cast<std::size_t>(p)].name) + "=" +
                              text);
        }
        lv2Args.push_back(kLv2PluginUri);
        vstArgs.insert(vstArgs.end(), {"in.wav", "vst.wav"});

        const Outcome lv2 = runProgram(lv2apply, lv2Args, dir, {{"LV2_PATH", SWIRLGATE_LV2_PATH}});
        ASSERT_EQ(lv2.status, 0) << lv2.err;
        const Outcome vst = runTool(vstArgs, dir);
        ASSERT_EQ(vst.status, 0) << vst.err;
        const Audio a = readAudio(dir / "lv2.wav"), b = readAudio(dir / "vst.wav");
        ASSERT_EQ(a.channels.size(), 2u);
        ASSERT_EQ(b.channels.size(), 2u);
        for (std::size_t ch = 0; ch < 2; ++ch) {
            ASSERT_EQ(a.channels[ch].size(), b.channels[ch].size());
            std::size_t differ = 0;
            for (std::size_t i = 0; i < a.channels[ch].size(); ++i)
                differ += std::memcmp(&a.channels[ch][i], &b.channels[ch][i], sizeof(float)) != 0;
            EXPECT_EQ(differ, 0u) << "channel " << ch;
        }
        EXPECT_GT(rms(a.channels[0]), 0.01) << "silence proves nothing";
    }
}
#endif

// Ardour finds LV2 plug-ins through lilv; its own scripting host lists what it found.
TEST_F(Lv2Tools, ArdourDiscoversThePlugin) {
    REQUIRE_TOOL(ardour, "ardour7-lua");
    const fs::path script = dir / "list.lua";
    std::ofstream(script) << "local s = create_session(\"" << (dir / "session").string()
                          << "\", \"probe\", 48000)\n"
                             "assert(s, \"no session\")\n"
                             "for p in ARDOUR.LuaAPI.list_plugins():iter() do\n"
                             "  if p.type == ARDOUR.PluginType.LV2 then\n"
                             "    print(\"found\\t\" .. p.unique_id .. \"\\t\" .. p.name .. "
                             "\"\\t\" .. p.category)\n"
                             "  end\n"
                             "end\n"
                             "close_session()\n";
    // A home of its own, so Ardour's first-run files and plug-in cache stay in the test folder.
    const Outcome run = runProgram(ardour, {script.string()}, dir,
                                   {{"LV2_PATH", kLv2Path},
                                    {"HOME", dir.string()},
                                    {"XDG_CONFIG_HOME", (dir / "config").string()},
                                    {"XDG_CACHE_HOME", (dir / "cache").string()}});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find(std::string("found\t") + kLv2PluginUri + "\tKSW Swirlgate\tPhaser"),
              std::string::npos)
        << run.out << run.err;
}

// Program names go into Turtle strings: quotes and backslashes in them must come back as they
// were, not end the string or break the file.
TEST_F(Lv2Tools, TheGeneratorKeepsAnyProgramName) {
    const std::string list = slurp(std::string(SWIRLGATE_SOURCE_DIR) + "/resources/presets.txt");
    const std::size_t first = list.find("\n[") + 1, second = list.find("\n[", first) + 1;
    ASSERT_GT(second, first);
    const std::string values = list.substr(list.find('\n', first), second - list.find('\n', first));
    const std::string names[] = {"Say \"Hi\"", "back\\slash \\\"", "semi; colon . <urn:x>"};
    std::string edited;
    for (const std::string& n : names)
        edited += "[" + n + "]" + values;
    std::ofstream(dir / "presets.txt") << edited;
    const fs::path bundle = dir / "lv2" / "swirlgate.lv2";
    const Outcome run = runProgram(
        SWIRLGATE_LV2TTL_TOOL, {"bundle", (dir / "presets.txt").string(), bundle.string()}, dir);
    ASSERT_EQ(run.status, 0) << run.err;
    // The plug-in's binary is not needed to read the presets.
    LilvWorld* world = lilv_world_new();
    const std::string uri = "file://" + bundle.string() + "/";
    LilvNode* bundleUri = lilv_new_uri(world, uri.c_str());
    lilv_world_load_bundle(world, bundleUri);
    LilvNode* label = lilv_new_uri(world, LILV_NS_RDFS "label");
    std::set<std::string> found;
    for (int p = 1; p <= 3; ++p) {
        const std::string preset = std::string(kLv2PluginUri) + "#preset-0" + std::to_string(p);
        LilvNode* node = lilv_new_uri(world, preset.c_str());
        lilv_world_load_resource(world, node);
        if (LilvNode* l = lilv_world_get(world, node, label, nullptr)) {
            found.insert(lilv_node_as_string(l));
            lilv_node_free(l);
        }
        lilv_node_free(node);
    }
    EXPECT_EQ(found, std::set<std::string>(std::begin(names), std::end(names)));
    lilv_node_free(label);
    lilv_node_free(bundleUri);
    lilv_world_free(world);
}

// What the build assembles is what an install puts into the LV2 folder, and hosts find it
// there.
TEST_F(Lv2Tools, InstallsTheBundleAsBuilt) {
#ifndef SWIRLGATE_LV2_DIR
    GTEST_SKIP() << "this build installs the bundle into an absolute folder";
#else
    const fs::path prefix = dir / "prefix";
    const Outcome install =
        runProgram(SWIRLGATE_CMAKE, {"--install", SWIRLGATE_BUILD_DIR, "--prefix", prefix.string()},
                   dir, {{"DESTDIR", ""}, {"SWIRLGATE_REGISTRY_DIR", (dir / "registry").string()}});
    ASSERT_EQ(install.status, 0) << install.out << install.err;
    const fs::path installed = prefix / SWIRLGATE_LV2_DIR / "swirlgate.lv2";
    ASSERT_TRUE(fs::is_directory(installed)) << install.out;
    EXPECT_EQ(filesIn(installed), filesIn(SWIRLGATE_LV2_BUNDLE));
    for (const std::string& f : filesIn(SWIRLGATE_LV2_BUNDLE))
        EXPECT_EQ(slurp(installed / f), slurp(fs::path(SWIRLGATE_LV2_BUNDLE) / f)) << f;

    REQUIRE_TOOL(lv2info, "lv2info");
    const Outcome run =
        runProgram(lv2info, {kLv2PluginUri}, dir,
                   {{"LV2_PATH", (prefix / SWIRLGATE_LV2_DIR).string() + ":/usr/lib/lv2"}});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(
        run.out.find("Binary:            file://" + (installed / "swirlgate_dsp.so").string()),
        std::string::npos)
        << run.out;
#endif
}
