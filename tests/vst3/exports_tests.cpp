// What a host's loader sees of each module before any code runs: the platform's entry points
// and nothing else, and on Windows nothing to import but parts of Windows itself.
#include "tests/windows/PeNames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string run(const std::string& command, int& status) {
    std::string out;
    if (FILE* p = popen((command + " 2>/dev/null").c_str(), "r")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;)
            out.append(buffer, n);
        status = pclose(p);
    } else {
        status = -1;
    }
    return out;
}

// A sanitized module carries the sanitizer's hooks among its names, so those builds leave it out.
#if !SWIRLGATE_SANITIZED_PLUGIN
TEST(Vst3Exports, LinuxModuleExportsTheFactoryAndTheModuleEntries) {
    int status = 0;
    const std::string module =
        std::string(SWIRLGATE_VST3_BUNDLE) + "/Contents/" SWIRLGATE_VST3_ARCH "/swirlgate.so";
    const std::string out = run("nm -D --defined-only '" + module + "'", status);
    ASSERT_EQ(status, 0) << "nm could not read " << module;
    std::set<std::string> names;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string address, kind, name;
        // The linker marks the ends of the module's data with names of its own in every
        // shared object; they are no code of ours.
        if (fields >> address >> kind >> name && name != "__bss_start" && name != "_edata" &&
            name != "_end")
            names.insert(name);
    }
    EXPECT_EQ(names, (std::set<std::string>{"GetPluginFactory", "ModuleEntry", "ModuleExit"}));
}
#endif

class Vst3CrossBuild : public ::testing::TestWithParam<int> {};

TEST_P(Vst3CrossBuild, WindowsModuleExportsTheFactoryAndTheDllEntries) {
    const int bits = GetParam();
    const std::string module =
        std::string(bits == 32 ? SWIRLGATE_WIN32_BUILD : SWIRLGATE_WIN64_BUILD) +
        "/vst3/swirlgate.vst3/Contents/" + (bits == 32 ? "x86-win" : "x86_64-win") +
        "/swirlgate.vst3";
    if (!std::filesystem::exists(module)) GTEST_SKIP() << module << " is not built";
    const std::string objdump =
        bits == 32 ? "i686-w64-mingw32-objdump" : "x86_64-w64-mingw32-objdump";
    int status = 0;
    const std::string dump = run(objdump + " -p '" + module + "'", status);
    if (status != 0) GTEST_SKIP() << objdump << " is not installed";
    const auto [exports, imports] = peNamesOf(dump);
    EXPECT_EQ(exports, (std::vector<std::string>{"ExitDll", "GetPluginFactory", "InitDll"}));
    EXPECT_FALSE(imports.empty());
    for (const std::string& name : imports)
        EXPECT_TRUE(isWindowsSystemDll(name)) << "imports " << name;
}

INSTANTIATE_TEST_SUITE_P(Windows, Vst3CrossBuild, ::testing::Values(32, 64),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return "win" + std::to_string(info.param);
                         });

} // namespace
