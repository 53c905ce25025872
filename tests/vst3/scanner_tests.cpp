// Ardour 7 indexes VST 3 bundles with a scanner of its own, in a process apart, before a user
// ever sees the plug-in: the bundle must come out of it as one stereo effect by its vendor.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

constexpr const char* kScanner = "/usr/lib/ardour7/ardour-vst3-scanner";

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string attribute(const std::string& xml, const std::string& name) {
    std::smatch m;
    const std::regex re("\\s" + name + "=\"([^\"]*)\"");
    return std::regex_search(xml, m, re) ? m[1].str() : std::string("(none)");
}

TEST(Vst3Ardour, ScannerIndexesOneStereoEffectByTheVendor) {
#if SWIRLGATE_SANITIZED_PLUGIN
    GTEST_SKIP() << "a sanitized module needs the sanitizer's runtime, which Ardour lacks";
#endif
    if (access(kScanner, X_OK) != 0) GTEST_SKIP() << kScanner << " is not installed (ardour)";
    const fs::path dir = fs::temp_directory_path() / ("vst3-scan-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    // A home of its own, so the scanner's cache lands in the test's folder. Its libraries live
    // beside it, where Ardour's launcher points it.
    const std::string command = "cd '" + dir.string() + "' && HOME='" + dir.string() +
                                "' XDG_CACHE_HOME='" + (dir / "cache").string() +
                                "' LD_LIBRARY_PATH=/usr/lib/ardour7 " + kScanner + " -f '" +
                                SWIRLGATE_VST3_BUNDLE + "' > out.txt 2>&1";
    const int status = std::system(command.c_str());
    const std::string out = slurp(dir / "out.txt");
    ASSERT_EQ(status, 0) << out;
    EXPECT_NE(out.find("Found Plugin: KSW Swirlgate"), std::string::npos) << out;

    std::string cache;
    int caches = 0;
    for (const auto& e : fs::recursive_directory_iterator(dir / "cache"))
        if (e.path().extension() == ".v3i") {
            cache = slurp(e.path());
            ++caches;
        }
    ASSERT_EQ(caches, 1) << out;
    const std::regex entry("<VST3Info\\s");
    const std::ptrdiff_t entries = std::distance(
        std::sregex_iterator(cache.begin(), cache.end(), entry), std::sregex_iterator());
    EXPECT_EQ(entries, 1) << cache;
    EXPECT_EQ(attribute(cache, "name"), "KSW Swirlgate");
    EXPECT_EQ(attribute(cache, "vendor"), "brindlemark");
    EXPECT_EQ(attribute(cache, "category"), "Fx|Modulation");
    EXPECT_EQ(attribute(cache, "n_inputs"), "2");
    EXPECT_EQ(attribute(cache, "n_outputs"), "2");
    EXPECT_EQ(attribute(cache, "n_aux_inputs"), "0");
    EXPECT_EQ(attribute(cache, "n_midi_inputs"), "0");
    fs::remove_all(dir);
}

} // namespace
