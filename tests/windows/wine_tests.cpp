// The Windows DLLs as Windows hosts meet them: their binary form, and under Wine the record,
// the answers and the sound, each compared with what the Linux module gives.
#include "HostAnswers.h"
#include "ParityRender.h"
#if defined(SWIRLGATE_WITH_EDITOR)
#include "EditorRig.h"
#endif
#include "WineSession.h"
#include "dsp/ParameterIndex.h"
#include "platform/win32/MessageSink.h"
#include "platform/win32/RegistryStore.h"
#include "tests/windows/PeNames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// Output of a program on this machine, with its exit status.
struct Captured {
    int status = -1;
    std::string out;
};

Captured capture(const std::string& command, bool withErrors = false) {
    Captured c;
    std::FILE* pipe = popen((command + (withErrors ? " 2>&1" : " 2>/dev/null")).c_str(), "r");
    if (!pipe) return c;
    char buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        c.out.append(buffer, n);
    const int status = pclose(pipe);
    c.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return c;
}

std::string objdumpFor(int bits) {
    return bits == 32 ? "i686-w64-mingw32-objdump" : "x86_64-w64-mingw32-objdump";
}

// A folder of its own for one test's files, removed afterwards.
struct Scratch {
    fs::path dir;
    Scratch() {
        std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(test.begin(), test.end(), '/', '-');
        dir =
            fs::temp_directory_path() / ("swirlgate-wine-" + std::to_string(getpid()) + "-" + test);
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    ~Scratch() {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
    std::string operator/(const std::string& name) const { return (dir / name).string(); }
};

// The Linux module's registry stand-in and message sink, pointed into a scratch folder for as
// long as this lives, so that the Linux instances of a test see exactly the entry the test
// gives them (none, or the folder of a bank) and nothing of the machine's own.
class StandInRegistry {
public:
    StandInRegistry(const Scratch& scratch, const std::optional<std::string>& bankFolder)
        : store_(scratch / "store"), log_(scratch / "linux-messages.log") {
        fs::create_directories(store_);
        if (bankFolder) {
            std::string value;
            for (char c : *bankFolder) {
                if (c == '\\' || c == '"') value += '\\';
                value += c;
            }
            std::ofstream(store_ + "/" + registry::kFileName)
                << "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\brindlemark\\Swirlgate1]\n"
                << "\"path\"=\"" << value << "\"\n";
        }
        setenv(registry::kDirVariable, store_.c_str(), 1);
        setenv(messagesink::kFileVariable, log_.c_str(), 1);
    }
    ~StandInRegistry() {
        unsetenv(registry::kDirVariable);
        unsetenv(messagesink::kFileVariable);
    }
    StandInRegistry(const StandInRegistry&) = delete;
    StandInRegistry& operator=(const StandInRegistry&) = delete;

    std::vector<messagesink::Message> messages() const { return messagesink::read(log_); }

private:
    std::string store_, log_;
};

class CrossBuildTest : public ::testing::TestWithParam<int> {
protected:
    wine::CrossBuild build = wine::crossBuild(GetParam());
};

class WineTest : public CrossBuildTest {
protected:
    const wine::Session& session = wine::Session::get();

    void SetUp() override {
        if (build.missing().empty() && session.unavailable().empty()) setRegistry(std::nullopt);
    }
    void TearDown() override {
        if (build.missing().empty() && session.unavailable().empty()) setRegistry(std::nullopt);
    }

    wine::Result driver(std::vector<std::string> args) const {
        args.insert(args.begin(), build.driver);
        return session.run(args);
    }
    static std::string dll(const wine::CrossBuild& b) { return wine::Session::windowsPath(b.dll); }

    // The real registry of the prefix, in the view this build's DLL reads (a 32-bit DLL reads
    // the 32-bit view): the key removed from both views, then the "path" value if one is given.
    void setRegistry(const std::optional<std::string>& windowsFolder) const {
        for (const char* view : {"/reg:32", "/reg:64"})
            session.run({"reg", "delete", "HKLM\\SOFTWARE\\brindlemark", "/f", view});
        if (!windowsFolder) return;
        const wine::Result r = session.run({"reg", "add", "HKLM\\SOFTWARE\\brindlemark\\Swirlgate1",
                                            "/v", "path", "/t", "REG_SZ", "/d", *windowsFolder,
                                            "/f", build.bits == 32 ? "/reg:32" : "/reg:64"});
        ASSERT_EQ(r.status, 0) << r.out << r.err;
    }

    // What the driver reported: its message boxes, and its "= " lines.
    struct Report {
        std::vector<messagesink::Message> messages;
        std::vector<std::string> lines;
    };
    static Report reportOf(const wine::Result& r, const Scratch& scratch) {
        Report report;
        const std::string file = scratch / "windows-messages.log";
        std::ofstream(file) << r.out;
        report.messages = messagesink::read(file);
        for (const std::string& line : linesOf(r.out))
            if (line.rfind("= ", 0) == 0) report.lines.push_back(line.substr(2));
        return report;
    }
};

// A Linux instance of the module, as the host of these tests makes it.
struct LinuxInstance {
    vsthost::Host host;
    std::unique_ptr<vsthost::Module> module;
    std::unique_ptr<vsthost::Plugin> plugin;
    LinuxInstance() {
        std::string error;
        module = vsthost::Module::open(SWIRLGATE_MODULE_PATH, error);
        if (module) plugin = vsthost::Plugin::create(*module, host, error);
        EXPECT_TRUE(plugin) << error;
    }
};

std::string bitsName(const ::testing::TestParamInfo<int>& info) {
    return "win" + std::to_string(info.param);
}

} // namespace

// What a host's loader and the user's machine see before any code runs: one exported name,
// and nothing to import but parts of Windows itself.
TEST_P(CrossBuildTest, ExportsOnlyMainAndImportsOnlySystemDlls) {
    SKIP_WITHOUT(build.missing());
    const Captured dump = capture(objdumpFor(build.bits) + " -p '" + build.dll + "'");
    SKIP_WITHOUT(dump.status == 0 ? "" : objdumpFor(build.bits) + " is not installed");

    const auto [exports, imports] = peNamesOf(dump.out);
    EXPECT_EQ(exports, std::vector<std::string>{"main"});

    // The C and C++ runtimes of the compiler (libgcc_s_*, libstdc++-6, libwinpthread-1) must
    // be linked in: a host's folder has none of them.
    EXPECT_FALSE(imports.empty());
    for (const std::string& name : imports)
        EXPECT_TRUE(isWindowsSystemDll(name)) << "imports " << name;
}

// The 32-bit engine must compute in SSE registers: x87 arithmetic rounds differently and would
// make the 32-bit DLL sound unlike the others. Moving a float result through st(0), as the
// 32-bit calling convention does for returned floats, is not arithmetic and is allowed.
TEST(CrossBuild32, EngineArithmeticIsSseNotX87) {
    const wine::CrossBuild build = wine::crossBuild(32);
    SKIP_WITHOUT(build.missing());
    const Captured dump = capture(objdumpFor(32) + " -d --no-show-raw-insn -C '" + build.dll + "'");
    SKIP_WITHOUT(dump.status == 0 ? "" : objdumpFor(32) + " is not installed");

    static const char* const x87Arithmetic[] = {"fadd",   "fiadd",  "fsub",  "fisub", "fmul",
                                                "fimul",  "fdiv",   "fidiv", "fsqrt", "fprem",
                                                "fscale", "fpatan", "fyl2x", "f2xm1"};
    bool inEngine = false;
    int engineFunctions = 0, sseArithmetic = 0;
    std::vector<std::string> x87;
    for (const std::string& line : linesOf(dump.out)) {
        if (!line.empty() && line.back() == ':' && line.find('<') != std::string::npos) {
            inEngine = line.find("SweepEngine") != std::string::npos;
            engineFunctions += inEngine ? 1 : 0;
            continue;
        }
        if (!inEngine) continue;
        std::istringstream fields(
            line.substr(line.find(':') == std::string::npos ? line.size() : line.find(':') + 1));
        std::string mnemonic;
        fields >> mnemonic;
        if (mnemonic.rfind("mulss", 0) == 0 || mnemonic.rfind("mulps", 0) == 0 ||
            mnemonic.rfind("addss", 0) == 0 || mnemonic.rfind("addps", 0) == 0)
            ++sseArithmetic;
        for (const char* op : x87Arithmetic)
            if (mnemonic.rfind(op, 0) == 0) x87.push_back(line);
    }
    ASSERT_GT(engineFunctions, 0) << "no engine symbols in " << build.dll;
    EXPECT_GT(sseArithmetic, 0);
    EXPECT_TRUE(x87.empty()) << x87.size() << " x87 instructions, first: " << x87.front();
}

// One table of expectations, run in this process against the Linux module and by the Windows
// test host against the DLL: each must pass it, and their transcripts must be the same.
TEST_P(WineTest, RecordTextsAndDefaultAnswersAreTheLinuxBuilds) {
    SKIP_WITHOUT(build.missing());
    SKIP_WITHOUT(session.unavailable());

    const wine::Result r =
        driver({"answers", dll(build), std::to_string(SWIRLGATE_EXPECTED_FLAGS)});
    ASSERT_NE(r.status, 2) << r.err;
    std::vector<std::string> windowsLines, windowsFailures;
    for (const std::string& line : linesOf(r.out)) {
        if (line.rfind("= ", 0) == 0) windowsLines.push_back(line.substr(2));
        if (line.rfind("! ", 0) == 0) windowsFailures.push_back(line.substr(2));
    }
    EXPECT_EQ(r.status, 0);
    for (const std::string& f : windowsFailures)
        ADD_FAILURE() << "win" << build.bits << ": " << f;

    // Neither side has a registry entry, so both start with fresh programs.
    Scratch scratch;
    StandInRegistry noEntry(scratch, std::nullopt);
    LinuxInstance linuxModule;
    ASSERT_TRUE(linuxModule.plugin);
    hostanswers::Transcript linux;
    hostanswers::checkAll(*linuxModule.plugin, SWIRLGATE_EXPECTED_FLAGS, linux);
    EXPECT_TRUE(linux.failures().empty()) << linux.failureText();

    ASSERT_FALSE(windowsLines.empty()) << r.out << r.err;
    EXPECT_EQ(windowsLines, linux.lines());
}

namespace {

// Something a phaser is heard on: a bright sawtooth chord, a little noise and one click, with
// the channels a little different. Made once here, so both sides get the very same samples.
std::vector<float> testSignal(std::size_t frames) {
    std::vector<float> s(frames * 2);
    uint32_t noise = 0x2545F491u;
    const double freqs[] = {110.0, 138.59, 164.81, 220.0};
    for (std::size_t i = 0; i < frames; ++i) {
        for (int ch = 0; ch < 2; ++ch) {
            double v = 0.0;
            for (double f : freqs) {
                const double phase = static_cast<double>(i) * f * (1.0 + 0.002 * ch) / 44100.0;
                v += 0.15 * (2.0 * (phase - std::floor(phase)) - 1.0);
            }
            noise = noise * 1664525u + 1013904223u;
            v += 0.05 * (static_cast<double>(noise >> 8) / 8388608.0 - 1.0);
            if (i == 2000) v = 0.95;
            s[2 * i + static_cast<std::size_t>(ch)] = static_cast<float>(v);
        }
    }
    return s;
}

struct ParityCase {
    std::string name;
    std::vector<parity::Setting> settings;
};

parity::Setting value(int32_t index, float v) {
    return {false, index, v};
}

// Settings that reach every part of the engine, then every program of the shipped bank.
std::vector<ParityCase> parityCases() {
    std::vector<ParityCase> cases{
        {"program 0 as the instance starts", {}},
        {"four resonant stages, fast sweep",
         {value(kNumFilter, 1.0f), value(kResonance, 0.9f), value(kLfoFreq, 0.8f),
          value(kMinFreq, 0.1f), value(kMaxFreq, 0.95f)}},
        {"one stage, channels apart, half wet",
         {value(kNumFilter, 0.0f), value(kStereoPhaz, 0.0f), value(kMix, 0.5f),
          value(kResonance, 0.4f)}},
        {"two stages, Lfo-Add offsets, StereoPhaz at the top",
         {value(kNumFilter, 0.4f), value(kStereoPhaz, 1.0f), value(kLfoAdd1, 0.3f),
          value(kLfoAdd2, 0.7f), value(kLfoAdd3, 0.55f), value(kLfoFreq, 0.35f)}},
        {"three stages at full resonance, Min-Freq above Max-Freq",
         {value(kNumFilter, 0.7f), value(kResonance, 1.0f), value(kMinFreq, 0.8f),
          value(kMaxFreq, 0.2f)}},
        {"program 5, dry only", {{true, 5, 0.0f}, value(kMix, 0.0f)}},
    };
    for (int32_t p = 0; p < 32; ++p)
        cases.push_back({"shipped program " + std::to_string(p), {{true, p, 0.0f}}});
    return cases;
}

// Samples agree when they are equal, or both non-finite of the same kind.
double difference(float a, float b) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b) ? 0.0 : INFINITY;
    if (std::isinf(a) || std::isinf(b)) return a == b ? 0.0 : INFINITY;
    return std::fabs(static_cast<double>(a) - static_cast<double>(b));
}

} // namespace

namespace {

const messagesink::Message kRegistryMessage{
    false, 0x10, "KSW Swirlgate: Load Error",
    "KSW Swirlgate registry key could not be opened.\n"
    "Please backup your settings and reinstall KSW Swirlgate."};
const messagesink::Message kFileMessage{
    false, 0x10, "KSW Swirlgate: Load Error",
    "KSW Swirlgate preset file ksw-swirlgate-def.fxb could not be opened.\n"
    "Please backup and reinstall KSW Swirlgate."};
const messagesink::Message kCorruptMessage{false, 0x10, "KSW Swirlgate: Load Error",
                                           "Preset file ksw-swirlgate-def.fxb is corrupted."};

std::string describe(const std::vector<messagesink::Message>& messages) {
    std::string all;
    for (const messagesink::Message& m : messages) {
        all += "[style ";
        all += std::to_string(m.style);
        all += m.hasOwner ? ", owned] " : "] ";
        all += m.caption;
        all += ": ";
        all += m.text;
        all += '\n';
    }
    return all.empty() ? "no message" : all;
}

// A folder holding the default bank, or a damaged copy of it.
std::string bankFolder(const Scratch& scratch, bool damaged) {
    const std::string folder = scratch / "bank";
    fs::create_directories(folder);
    const std::string file = folder + "/ksw-swirlgate-def.fxb";
    fs::copy_file(SWIRLGATE_DEFAULT_BANK, file, fs::copy_options::overwrite_existing);
    if (damaged) {
        // The bank of opaque chunks, which the loader refuses: FBCh where FxBk stands.
        std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(8);
        f.write("FBCh", 4);
    }
    return folder;
}

} // namespace

// The engine is single precision and uses only +, -, *, / and the exactly rounded floor and
// nearest-integer functions. IEEE 754 rounds each of those the same on every SSE2 machine, so
// the builds agree sample for sample (measured: no sample differs). The tolerance, 2^-24 of
// full scale (one step of a float near 1, about -144 dB), only spares a sample whose value
// some compiler reached by a differently rounded path that the filters did not grow. The x87
// unit, which keeps intermediates wider and rounds them when it spills, differs by more at
// every setting: a build of the same engine with -mfpmath=387 differed by 2e-7 to 4e-7 at
// gentle settings, by 1.2e-4 with four resonant stages and by 1.6e4 at full resonance.
TEST_P(WineTest, SoundsAsTheLinuxBuild) {
    SKIP_WITHOUT(build.missing());
    SKIP_WITHOUT(session.unavailable());
    SKIP_WITHOUT(fs::exists(SWIRLGATE_DEFAULT_BANK) ? "" : "no default bank built");
    constexpr double kTolerance = 1.0 / (1 << 24);

    Scratch scratch;
    const std::vector<float> input = testSignal(66150); // 1.5 s
    ASSERT_TRUE(parity::writeRaw(scratch / "in.raw", input));
    const std::string folder = bankFolder(scratch, false);
    setRegistry(wine::Session::windowsPath(folder));

    const std::vector<ParityCase> cases = parityCases();
    std::vector<std::string> args{"render", dll(build),
                                  wine::Session::windowsPath(scratch / "in.raw"),
                                  wine::Session::windowsPath(scratch / "out")};
    for (const ParityCase& c : cases) {
        if (&c != &cases.front()) args.push_back("--");
        for (const parity::Setting& s : c.settings)
            args.push_back(parity::encode(s));
    }
    const wine::Result r = driver(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(reportOf(r, scratch).messages.empty()) << r.out;

    StandInRegistry entry(scratch, folder);
    for (std::size_t n = 0; n < cases.size(); ++n) {
        const ParityCase& c = cases[n];
        LinuxInstance linuxModule;
        ASSERT_TRUE(linuxModule.plugin);
        const std::vector<float> expected = parity::render(*linuxModule.plugin, c.settings, input);
        std::vector<float> got;
        ASSERT_TRUE(parity::readRaw(scratch / ("out" + std::to_string(n) + ".raw"), got)) << c.name;
        ASSERT_EQ(got.size(), expected.size()) << c.name;

        double largest = 0.0;
        std::size_t where = 0, differing = 0;
        for (std::size_t i = 0; i < got.size(); ++i) {
            const double d = difference(got[i], expected[i]);
            differing += d > 0.0 ? 1 : 0;
            if (d > largest) {
                largest = d;
                where = i;
            }
        }
        std::printf("[parity] win%d, %s: largest difference %.3g (frame %zu), %zu of %zu "
                    "samples differ\n",
                    build.bits, c.name.c_str(), largest, where / 2, differing, got.size());
        EXPECT_LE(largest, kTolerance) << c.name << " at frame " << where / 2;
        // Parity of silence would prove nothing.
        EXPECT_GT(std::fabs(expected[2 * 30000]) + std::fabs(expected[2 * 40000 + 1]), 0.0f)
            << c.name;
    }
    EXPECT_TRUE(entry.messages().empty()) << describe(entry.messages());
}

// The registry names the folder; the DLL finds the bank there, loads all 32 programs and says
// nothing, exactly like the Linux module pointed at the same folder.
TEST_P(WineTest, LoadsTheBankOfTheFolderTheRegistryNames) {
    SKIP_WITHOUT(build.missing());
    SKIP_WITHOUT(session.unavailable());
    SKIP_WITHOUT(fs::exists(SWIRLGATE_DEFAULT_BANK) ? "" : "no default bank built");
    Scratch scratch;
    const std::string folder = bankFolder(scratch, false);
    setRegistry(wine::Session::windowsPath(folder));
    const Report windows = reportOf(driver({"programs", dll(build)}), scratch);

    StandInRegistry entry(scratch, folder);
    LinuxInstance linuxModule;
    ASSERT_TRUE(linuxModule.plugin);
    const std::vector<std::string> linux = hostanswers::programDump(*linuxModule.plugin);

    EXPECT_TRUE(windows.messages.empty()) << describe(windows.messages);
    EXPECT_TRUE(entry.messages().empty()) << describe(entry.messages());
    ASSERT_EQ(linux.size(), 33u);
    EXPECT_EQ(linux[0], "current 0");
    EXPECT_EQ(linux[1].find("\"Default 1\""), std::string::npos) << "the bank was not loaded";
    EXPECT_EQ(windows.lines, linux);
}

// No key: the first message and then, as no bank lies in the root folder of the current drive,
// the second; error icon, one OK button, no owner; every program fresh.
TEST_P(WineTest, WithoutTheKeyShowsTheRegistryMessageThenTheFileMessage) {
    SKIP_WITHOUT(build.missing());
    SKIP_WITHOUT(session.unavailable());
    Scratch scratch;
    const Report windows = reportOf(driver({"programs", dll(build)}), scratch);
    const std::vector<messagesink::Message> expected{kRegistryMessage, kFileMessage};
    EXPECT_EQ(windows.messages, expected) << describe(windows.messages);

    StandInRegistry noEntry(scratch, std::nullopt);
    LinuxInstance linuxModule;
    ASSERT_TRUE(linuxModule.plugin);
    EXPECT_EQ(noEntry.messages(), expected) << describe(noEntry.messages());
    ASSERT_EQ(windows.lines.size(), 33u);
    EXPECT_NE(windows.lines[1].find("\"Default 1\""), std::string::npos);
    EXPECT_EQ(windows.lines, hostanswers::programDump(*linuxModule.plugin));
}

TEST_P(WineTest, ADamagedBankShowsTheCorruptionMessage) {
    SKIP_WITHOUT(build.missing());
    SKIP_WITHOUT(session.unavailable());
    SKIP_WITHOUT(fs::exists(SWIRLGATE_DEFAULT_BANK) ? "" : "no default bank built");
    Scratch scratch;
    setRegistry(wine::Session::windowsPath(bankFolder(scratch, true)));
    const Report windows = reportOf(driver({"programs", dll(build)}), scratch);
    EXPECT_EQ(windows.messages, std::vector<messagesink::Message>{kCorruptMessage})
        << describe(windows.messages);
    ASSERT_EQ(windows.lines.size(), 33u);
    for (int p = 0; p < 32; ++p)
        EXPECT_NE(windows.lines[1 + p].find("\"Default " + std::to_string(p + 1) + "\""),
                  std::string::npos)
            << windows.lines[1 + p];
}

// As the README tells a Windows user: the installed folder (DLL, bank, .reg file) copied to
// the folder the .reg file names, the .reg file imported as a double-click on 64-bit Windows
// does (64-bit regedit), and a host loading the DLL from there gets the bank without a word.
TEST_P(WineTest, InstalledAsTheReadmeSays) {
    SKIP_WITHOUT(build.missing());
    SKIP_WITHOUT(session.unavailable());
    SKIP_WITHOUT(fs::exists(SWIRLGATE_DEFAULT_BANK) ? "" : "no default bank built");
    const std::string folder =
        session.prefix() +
        (build.bits == 32 ? "/drive_c/Program Files (x86)" : "/drive_c/Program Files") +
        "/VstPlugins/KSW Swirlgate";
    fs::remove_all(folder);
    const Captured install = capture(std::string("'") + SWIRLGATE_CMAKE_COMMAND + "' --install '" +
                                         build.dir + "' --prefix '" + folder + "'",
                                     true);
    ASSERT_EQ(install.status, 0) << install.out;
    std::set<std::string> installed;
    for (const auto& entry : fs::directory_iterator(folder))
        installed.insert(entry.path().filename().string());
    EXPECT_EQ(installed,
              (std::set<std::string>{"ksw-swirlgate-def.fxb", "swirlgate.dll", "swirlgate.reg"}));

    const wine::Result imported = session.run(
        {"reg", "import", wine::Session::windowsPath(folder + "/swirlgate.reg"), "/reg:64"});
    ASSERT_EQ(imported.status, 0) << imported.out << imported.err;
    const std::string windowsFolder = build.bits == 32
                                          ? "C:\\Program Files (x86)\\VstPlugins\\KSW Swirlgate"
                                          : "C:\\Program Files\\VstPlugins\\KSW Swirlgate";
    Scratch scratch;
    const Report windows =
        reportOf(driver({"programs", windowsFolder + "\\swirlgate.dll"}), scratch);
    fs::remove_all(folder);
    EXPECT_TRUE(windows.messages.empty()) << describe(windows.messages);
    ASSERT_EQ(windows.lines.size(), 33u);
    EXPECT_EQ(windows.lines[1].find("\"Default 1\""), std::string::npos) << windows.lines[1];
}

#if defined(SWIRLGATE_WITH_EDITOR)

namespace {

// A capture the Windows test host wrote: three bytes a pixel, rows top to bottom.
PixelSurface readCapture(const std::string& path, int32_t width = panel::kWidth,
                         int32_t height = panel::kHeight) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
    PixelSurface picture(width, height);
    if (bytes.size() != static_cast<std::size_t>(width) * height * 3) return PixelSurface();
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            const std::size_t at = (static_cast<std::size_t>(y) * width + x) * 3;
            picture.setPixel(x, y,
                             CColor{static_cast<uint8_t>(bytes[at]),
                                    static_cast<uint8_t>(bytes[at + 1]),
                                    static_cast<uint8_t>(bytes[at + 2]), 0});
        }
    return picture;
}

float fromBits(const std::string& hex) {
    const auto bits = static_cast<uint32_t>(std::stoul(hex, nullptr, 16));
    float v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

// The line of the report that begins with prefix, without the prefix; empty when none does.
std::string reported(const std::vector<std::string>& lines, const std::string& prefix) {
    for (const std::string& line : lines)
        if (line.rfind(prefix, 0) == 0) return line.substr(prefix.size());
    return {};
}

// The editor as the offscreen renderer draws it with the values a capture was taken at.
PixelSurface offscreenRendering(const std::string& values, float factor = 1.0f) {
    std::istringstream in(values);
    EditorRig reference;
    for (int32_t k = 0; k < kNumParams; ++k) {
        std::string hex;
        in >> hex;
        reference.effect.setParameter(k, hex.empty() ? 0.0f : fromBits(hex));
    }
    return reference.open(factor).screen();
}

int differingPixels(const PixelSurface& a, const PixelSurface& b) {
    int n = 0;
    for (int32_t y = 0; y < panel::kHeight; ++y)
        for (int32_t x = 0; x < panel::kWidth; ++x)
            n += !a.pixel(x, y).sameRgb(b.pixel(x, y));
    return n;
}

// The places the layout fixes: handle edges, the tab's grey around each read-out, and where
// each read-out's text lies.
void expectFixedPixels(const PixelSurface& shown, const PixelSurface& expected, const char* what) {
    for (int32_t k : {kResonance, kLfoFreq, kFilter1, kFilter4, kNumFilter, kMix})
        EXPECT_EQ(handleLeftOnScreen(shown, k), handleLeftOnScreen(expected, k))
            << what << ", row " << k;
    for (int32_t k = 0; k < kNumParams; ++k) {
        const CRect d = panel::displayRect(k);
        EXPECT_TRUE(shown.pixel(d.left - 1, d.top).sameRgb(panel::kLabelTabColor))
            << what << ", row " << k;
        EXPECT_EQ(inkBox(shown, d, kBlackCColor), inkBox(expected, d, kBlackCColor))
            << what << ", row " << k;
    }
}

// The automation and edit lines after the first line that starts with from, up to the next
// that starts with to, each without its value: "begin edit 13", "automate 13", "end edit 13".
std::vector<std::string> editsBetween(const std::vector<std::string>& lines,
                                      const std::string& from, const std::string& to) {
    std::vector<std::string> edits;
    auto line = std::find_if(lines.begin(), lines.end(),
                             [&](const std::string& l) { return l.rfind(from, 0) == 0; });
    for (; line != lines.end() && ++line != lines.end() && line->rfind(to, 0) != 0;) {
        if (line->rfind("automate ", 0) == 0)
            edits.push_back(line->substr(0, line->rfind(' ')));
        else if (line->find(" edit ") != std::string::npos)
            edits.push_back(*line);
    }
    return edits;
}

// "automate 13" n times between the begin and the end of a drag of row.
std::vector<std::string> gesture(int row, std::size_t changes) {
    const std::string r = std::to_string(row);
    std::vector<std::string> edits{"begin edit " + r};
    edits.insert(edits.end(), changes, "automate " + r);
    edits.push_back("end edit " + r);
    return edits;
}

} // namespace

// The editor in a window of a Windows host under Wine and Xvfb: opened at 279 x 588 as a child
// of the host's window in our own window class, dragged with SendInput, captured and compared
// with the offscreen rendering, closed and opened again, and shown beside a second instance's.
TEST_P(WineTest, EditorInAHostWindow) {
    SKIP_WITHOUT(build.missing());
    SKIP_WITHOUT(session.unavailable());
    const float setting[kNumParams] = {0.62f, 0.08f, 0.86f, 0.35f, 0.74f, 0.31f, 0.5f,
                                       0.0f,  0.25f, 0.75f, 1.0f,  0.7f,  0.68f, 1.0f};
    Scratch scratch;
    std::vector<std::string> args{"editor", dll(build), wine::Session::windowsPath(scratch.dir)};
    for (int32_t k = 0; k < kNumParams; ++k)
        args.push_back(parity::encode(value(k, setting[k])));
    const wine::Result r = driver(args);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::vector<std::string> lines = reportOf(r, scratch).lines;

    EXPECT_EQ(reported(lines, "size "), "279 x 588");
    EXPECT_EQ(reported(lines, "child class "),
              "KSWSwirlgateEditor, instance of the plug-in module, at 0 0 279 588");
    StandInRegistry noEntry(scratch, std::nullopt);
    const PixelSurface opened = readCapture(scratch / "open.rgb");
    const PixelSurface openedExpected = offscreenRendering(reported(lines, "values open.rgb "));
    ASSERT_EQ(opened.width(), panel::kWidth);
    expectFixedPixels(opened, openedExpected, "at open");
    EXPECT_EQ(handleLeftOnScreen(opened, kFilter1), 21);
    EXPECT_EQ(handleLeftOnScreen(opened, kMix), 247);
    EXPECT_EQ(differingPixels(opened, openedExpected), 0);

    // The drag: the mouse captured, every step automated, Mix at the middle, the handle there.
    EXPECT_EQ(reported(lines, "capture while dragging "), "ours");
    std::vector<std::string> automated;
    for (const std::string& line : lines) {
        if (line == "closed mid-drag") break;
        if (line.rfind("automate ", 0) == 0) automated.push_back(line.substr(9));
    }
    ASSERT_EQ(automated.size(), 8u); // one for each step: 236, 221, ... 146, 138
    for (const std::string& a : automated)
        EXPECT_EQ(a.substr(0, 3), "13 ") << a;
    EXPECT_EQ(automated.back(), "13 3f000000");
    EXPECT_EQ(reported(lines, "mix "), "3f000000");
    // One gesture around the drag, for the host's touch automation; and when the host closes
    // the window with the button still down, the end comes with the close, and never twice.
    EXPECT_EQ(editsBetween(lines, "capture while dragging ", "mix "), gesture(kMix, 8));
    const std::vector<std::string> closedMidDrag =
        editsBetween(lines, "closed mid-drag", "after the release");
    ASSERT_GE(closedMidDrag.size(), 3u);
    EXPECT_EQ(closedMidDrag, gesture(kResonance, closedMidDrag.size() - 2));
    EXPECT_EQ(editsBetween(lines, "after the release", "two editors: "),
              std::vector<std::string>{});
    EXPECT_EQ(handleLeftOnScreen(readCapture(scratch / "dragged.rgb"), kMix), 134);

    // Held still mid-drag with audio running and no host idle, the sweep slider still moved:
    // the drag itself brought the editor's idle.
    std::istringstream filter(reported(lines, "filter 1 before "));
    std::string before, word, after;
    filter >> before >> word >> after;
    ASSERT_FALSE(after.empty());
    EXPECT_NE(before, after);
    EXPECT_EQ(handleLeftOnScreen(readCapture(scratch / "held.rgb"), kFilter1),
              21 + static_cast<int32_t>(static_cast<double>(fromBits(after)) * 226.0));

    EXPECT_EQ(reported(lines, "after close: "), "child gone, class unregistered");
    EXPECT_EQ(reported(lines, "reopened "), "20 of 20");
    const PixelSurface reopened = readCapture(scratch / "reopened.rgb");
    const PixelSurface reopenedExpected =
        offscreenRendering(reported(lines, "values reopened.rgb "));
    expectFixedPixels(reopened, reopenedExpected, "reopened");
    EXPECT_EQ(handleLeftOnScreen(reopened, kMix), 134);
    EXPECT_EQ(differingPixels(reopened, reopenedExpected), 0);

    EXPECT_EQ(reported(lines, "two editors: "),
              "open; one closed, class registered, other repaints; both closed, class "
              "unregistered");
    EXPECT_EQ(reported(lines, "careless hosts: "),
              "no window answered 1, destroyed first survived, mix 3e99999a");
}

// The screen's DPI as a user sets it in Windows' display settings, for the prefix's user; back
// to Wine's default when the test ends, whichever way it ends, so that the other tests see 96.
class ScreenDpi {
public:
    ScreenDpi(const wine::Session& session, int dpi) : session_(session) {
        const wine::Result r = session.run({"reg", "add", kKey, "/v", "LogPixels", "/t",
                                            "REG_DWORD", "/d", std::to_string(dpi), "/f"});
        ok = r.status == 0;
    }
    ~ScreenDpi() { session_.run({"reg", "delete", kKey, "/v", "LogPixels", "/f"}); }
    ScreenDpi(const ScreenDpi&) = delete;
    ScreenDpi& operator=(const ScreenDpi&) = delete;

    bool ok = false;

private:
    // Where Wine reads it (HKCU\Software\Wine\Fonts, which older Wine read, it ignores).
    static constexpr const char* kKey = "HKCU\\Control Panel\\Desktop";
    const wine::Session& session_;
};

// At 192 DPI a host that follows the DPI gets a 2x editor, at 288 DPI a 3x one: the size before
// open, the window, and the picture, which is the offscreen panel at that factor, composed from
// the DLL's own 2x or 3x art.
TEST_P(WineTest, EditorAtTheScreensDpi) {
    SKIP_WITHOUT(build.missing());
    SKIP_WITHOUT(session.unavailable());
    const float setting[kNumParams] = {0.62f, 0.08f, 0.86f, 0.35f, 0.74f, 0.31f, 0.5f,
                                       0.0f,  0.25f, 0.75f, 1.0f,  0.7f,  0.68f, 0.29f};
    const struct {
        int dpi;
        float factor;
        int32_t width, height;
    } screens[] = {{192, 2.0f, 558, 1176}, {288, 3.0f, 837, 1764}};
    for (const auto& screen : screens) {
        SCOPED_TRACE(screen.dpi);
        Scratch scratch;
        std::vector<std::string> args{"scaled-editor", dll(build),
                                      wine::Session::windowsPath(scratch.dir)};
        for (int32_t k = 0; k < kNumParams; ++k)
            args.push_back(parity::encode(value(k, setting[k])));
        std::vector<std::string> lines;
        {
            ScreenDpi dpi(session, screen.dpi);
            ASSERT_TRUE(dpi.ok);
            const wine::Result r = driver(args);
            ASSERT_EQ(r.status, 0) << r.out << r.err;
            lines = reportOf(r, scratch).lines;
        }
        const std::string size =
            std::to_string(screen.width) + " x " + std::to_string(screen.height);
        EXPECT_EQ(reported(lines, "system dpi "), std::to_string(screen.dpi));
        EXPECT_EQ(reported(lines, "size "), size);
        EXPECT_EQ(reported(lines, "window "), size);
        EXPECT_EQ(reported(lines, "painted "), "yes");
        StandInRegistry noEntry(scratch, std::nullopt);
        const PixelSurface shown = readCapture(scratch / "scaled.rgb", screen.width, screen.height);
        ASSERT_EQ(shown.width(), screen.width);
        const PixelSurface expected =
            offscreenRendering(reported(lines, "values scaled.rgb "), screen.factor);
        ASSERT_EQ(expected.width(), screen.width);
        long differing = 0;
        for (int32_t y = 0; y < shown.height(); ++y)
            for (int32_t x = 0; x < shown.width(); ++x)
                differing += !shown.pixel(x, y).sameRgb(expected.pixel(x, y));
        EXPECT_EQ(differing, 0);
    }
}

#endif

INSTANTIATE_TEST_SUITE_P(Windows, CrossBuildTest, ::testing::Values(32, 64), bitsName);
INSTANTIATE_TEST_SUITE_P(Windows, WineTest, ::testing::Values(32, 64), bitsName);
