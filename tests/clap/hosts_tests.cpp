// Other hosts and other plug-ins: Qtractor's scanner lists swirlgate.clap as a real host sees it,
// and our host library drives Debian's third-party CLAP plug-ins as it drives ours.
#include "ClapHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The pieces join at compile time, so SWIRLGATE_MULTIARCH has to be a macro that expands to a
// string literal.
const char* const kQtractorScanner =
    "/usr/lib/" SWIRLGATE_MULTIARCH "/qtractor/qtractor_plugin_scan";
const char* const kThirdPartyFolder = "/usr/lib/clap";

// Hands back standard output alone. A pipe that can't be opened gives an empty string and the exit
// status from pclose is dropped, so a command that failed looks like one that printed nothing, and
// the caller has to judge by the text.
std::string run(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    // fread returns 0 at end of file or on an error, which ends the loop. The buffer has no
    // terminator, hence the append by length.
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
        out.append(buffer, n);
    pclose(pipe);
    return out;
}

// Empty fields between separators are kept, so positions hold, but a separator at the very end
// adds none: "a||b|" gives "a", "" and "b".
std::vector<std::string> split(const std::string& line, char sep) {
    std::vector<std::string> fields;
    std::stringstream in(line);
    for (std::string f; std::getline(in, f, sep);)
        fields.push_back(f);
    return fields;
}

// Qtractor asks its scanner, one path a line on standard input, and reads one line a plug-in:
// type|name|audio ins:outs|midi ins:outs|params ins:outs|flags|path|index|id.
TEST(ClapHosts, QtractorsScannerListsOnePluginStereoWithItsEditor) {
    if (!std::filesystem::exists(kQtractorScanner))
        GTEST_SKIP() << "no " << kQtractorScanner << " (Debian: qtractor)";
    // The offscreen platform lets Qt start without a display, timeout bounds a scanner that hangs,
    // and echo ending closes the scanner's input.
    const std::string out =
        run("echo 'CLAP:" SWIRLGATE_CLAP_PATH "' | QT_QPA_PLATFORM=offscreen timeout 60 " +
            std::string(kQtractorScanner) + " 2>/dev/null");
    std::vector<std::string> lines;
    for (const std::string& line : split(out, '\n'))
        if (!line.empty()) lines.push_back(line);
    ASSERT_EQ(lines.size(), 1u) << out;
    const std::vector<std::string> f = split(lines[0], '|');
    // f[6] is the highest field read below, so a shorter line must stop the test here.
    ASSERT_GE(f.size(), 7u) << lines[0];
    EXPECT_EQ(f[0], "CLAP");
    EXPECT_EQ(f[1], "KSW Swirlgate");
    EXPECT_EQ(f[2], "2:2");
    EXPECT_EQ(f[4], "14:4"); // the 14 parameters in, the four sweep positions out
    // Whole entries are compared, so the order of the flags is free and a longer flag that merely
    // contains "RT" doesn't count.
    const std::vector<std::string> flags = split(f[5], ',');
    EXPECT_NE(std::find(flags.begin(), flags.end(), "GUI"), flags.end()) << f[5];
    EXPECT_NE(std::find(flags.begin(), flags.end(), "RT"), flags.end()) << f[5];
    EXPECT_EQ(f[6], SWIRLGATE_CLAP_PATH);
}

TEST(ClapHosts, OurHostDrivesThirdPartyPlugins) {
    std::vector<std::string> files;
    if (std::filesystem::is_directory(kThirdPartyFolder))
        for (const auto& entry : std::filesystem::directory_iterator(kThirdPartyFolder))
            if (entry.path().extension() == ".clap") files.push_back(entry.path().string());
    if (files.empty())
        GTEST_SKIP() << "no CLAP plug-ins in " << kThirdPartyFolder << " (Debian: zam-plugins)";
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        std::string error;
        // The module and the host are declared before the plug-in made from them, so at the end of
        // each round the plug-in is destroyed first.
        auto module = claphost::Module::open(file, error);
        ASSERT_TRUE(module) << error;
        const clap::PluginFactory* factory = module->pluginFactory();
        ASSERT_NE(factory, nullptr);
        ASSERT_GE(factory->getPluginCount(factory), 1u);
        const clap::PluginDescriptor* d = factory->getPluginDescriptor(factory, 0);
        ASSERT_TRUE(d && d->id && d->name);
        claphost::Host host;
        auto plugin = claphost::Instance::create(*module, host, d->id, error);
        ASSERT_TRUE(plugin) << error;
        for (uint32_t i = 0; i < plugin->paramCount(); ++i) {
            clap::ParamInfo info{};
            ASSERT_TRUE(plugin->paramInfo(i, info));
            double v = 0;
            EXPECT_TRUE(plugin->value(info.id, v));
            EXPECT_GE(v, info.minValue);
            EXPECT_LE(v, info.maxValue);
        }
        std::vector<uint8_t> state;
        // State is optional here: only a plug-in that managed to save has to accept its own bytes
        // back.
        if (plugin->state() && plugin->saveState(state)) {
            EXPECT_TRUE(plugin->loadState(state));
        }
        // Blocks of 1 to 256 frames are promised here, and process below uses the full 256.
        // Activation comes before startProcessing, and the two are undone in reverse order.
        ASSERT_TRUE(plugin->activate(48000, 1, 256));
        ASSERT_TRUE(plugin->startProcessing());
        std::vector<float> l(256, 0.25f), r(256, -0.25f);
        const float* in[2] = {l.data(), r.data()};
        // Input and output share the same buffers, so the plug-in processes in place.
        float* out[2] = {l.data(), r.data()};
        claphost::InputEventList events;
        clap::ParamInfo first{};
        // The first parameter is set to its own default at frame 17 of 256, inside the block.
        // Without parameters the event list stays empty.
        if (plugin->paramCount() > 0 && plugin->paramInfo(0, first))
            events.addValue(17, first.id, first.defaultValue);
        // Ours are stereo; a mono plug-in reads the first channel only.
        const int32_t status = plugin->process(in, out, 256, &events);
        EXPECT_NE(status, clap::kProcessError);
        plugin->stopProcessing();
        plugin->deactivate();
    }
}

} // namespace
