// The shipped bank as a user gets it: the module that `cmake --install` put into a fresh prefix,
// with the registry entry it wrote into a store of its own, loaded as a host loads it, and
// renders of every program through swirlgate-render.
#include "TestSupport.h"

#include "VstHost.h"
#include "dsp/ParameterIndex.h"
#include "platform/win32/MessageSink.h"
#include "platform/win32/RegistryStore.h"
#include "tools/bank/BankFile.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <filesystem>
#include <random>

namespace {

constexpr int kRate = 44100;

struct Audio {
    std::vector<float> left, right;
};

// A bright sawtooth chord over noise, different in the two channels: enough of every band for
// a sweeping notch to be heard.
Audio testSignal(double seconds) {
    Audio a;
    // The fixed seed gives the same noise at each call, left drawn before right.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> white(-1.0f, 1.0f);
    float lowL = 0, lowR = 0;
    const auto frames = static_cast<std::size_t>(seconds * kRate);
    for (std::size_t n = 0; n < frames; ++n) {
        const double t = static_cast<double>(n) / kRate;
        float saw = 0;
        // Each sawtooth is the distance from t * f to the nearest whole number, doubled, so it
        // runs from -1 to 1: a phase of 0.75 gives -0.25 and then -0.5.
        for (double f : {110.0, 138.59, 164.81, 220.0})
            saw += static_cast<float>(2.0 * (t * f - std::floor(t * f + 0.5)));
        // Each step goes 0.3 of the way to a new random value, a simple low-pass that softens the
        // noise. The chord is shared by both channels; only the noise sets them apart.
        lowL += 0.3f * (white(random) - lowL);
        lowR += 0.3f * (white(random) - lowR);
        // At most 4 * 0.08 + 0.25 = 0.57, so the input stays below full scale.
        a.left.push_back(0.08f * saw + 0.25f * lowL);
        a.right.push_back(0.08f * saw + 0.25f * lowR);
    }
    return a;
}

// Returns nothing because ASSERT_NE can only be used in a void function. Samples are interleaved,
// and the float format stores them without rounding.
void writeWav(const std::string& path, const Audio& a) {
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr);
    std::vector<float> frames;
    for (std::size_t n = 0; n < a.left.size(); ++n) {
        frames.push_back(a.left[n]);
        frames.push_back(a.right[n]);
    }
    sf_writef_float(f, frames.data(), static_cast<sf_count_t>(a.left.size()));
    sf_close(f);
}

// A file that cannot be opened or is not stereo gives an empty result, which the caller notices by
// the length.
Audio readWav(const std::string& path) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    Audio a;
    if (!f || info.channels != 2) return a;
    std::vector<float> frames(static_cast<std::size_t>(info.frames) * 2);
    sf_readf_float(f, frames.data(), info.frames);
    sf_close(f);
    for (std::size_t n = 0; n < frames.size(); n += 2) {
        a.left.push_back(frames[n]);
        a.right.push_back(frames[n + 1]);
    }
    return a;
}

// Level over both channels, or the level of the difference when minus is given. minus must be at
// least as long as a, and a must not be empty, as the sum is divided by its length. A constant
// difference of 0.1 gives 0.1.
double rms(const Audio& a, const Audio* minus = nullptr) {
    double sum = 0;
    for (std::size_t n = 0; n < a.left.size(); ++n) {
        const double l = a.left[n] - (minus ? minus->left[n] : 0.0f);
        const double r = a.right[n] - (minus ? minus->right[n] : 0.0f);
        sum += l * l + r * r;
    }
    return std::sqrt(sum / static_cast<double>(2 * a.left.size()));
}

// The install itself is done once, by the test that sets up this one's fixture.
class InstalledBank : public ::testing::Test {
protected:
    // Each path is built from the ones above it, so their order matters.
    const std::string dir = SWIRLGATE_INSTALL_DIR;
    const std::string vstDir = dir + "/prefix/lib/vst";
    const std::string module = vstDir + "/swirlgate.so";
    const std::string store = dir + "/registry";
    support::TempDir scratch;

    void SetUp() override {
        ASSERT_TRUE(std::filesystem::exists(module)) << "run the bank_install test first";
    }
};

TEST_F(InstalledBank, TheModuleLoadsTheShippedBankWithNoMessage) {
    EXPECT_TRUE(std::filesystem::exists(vstDir + "/ksw-swirlgate-def.fxb"));
    // The value line has to follow the key line directly, with the folder exactly as installed.
    EXPECT_NE(support::readText(store + "/registry.reg")
                  .find("[HKEY_LOCAL_MACHINE\\SOFTWARE\\brindlemark\\Swirlgate1]\n\"path\"=\"" +
                        vstDir + "\"\n"),
              std::string::npos);

    bankfile::Bank list;
    std::string error;
    ASSERT_TRUE(bankfile::readPresetList(SWIRLGATE_PRESET_LIST, list, error)) << error;
    ASSERT_EQ(list.programs.size(), 32u);

    const std::string log = scratch / "messages";
    // Both variables are set before the module is opened, so that the plug-in finds the installed
    // store and its messages land in the log. They outlive the plug-in, which is destroyed first.
    support::ScopedEnv registryEnv(registry::kDirVariable, store.c_str());
    support::ScopedEnv logEnv(messagesink::kFileVariable, log.c_str());
    auto m = vsthost::Module::open(module, error);
    ASSERT_TRUE(m) << error;
    vsthost::Host host;
    auto plugin = vsthost::Plugin::create(*m, host, error);
    ASSERT_TRUE(plugin) << error;
    EXPECT_EQ(messagesink::read(log), std::vector<messagesink::Message>{});
    EXPECT_EQ(plugin->dispatch(effGetProgram), 0);
    EXPECT_EQ(plugin->programName(), list.programs[0].name);

    for (int32_t p = 0; p < 32; ++p) {
        const bankfile::BankProgram& want = list.programs[static_cast<std::size_t>(p)];
        SCOPED_TRACE(want.name);
        plugin->dispatch(effSetProgram, 0, p);
        EXPECT_EQ(plugin->programName(), want.name);
        for (int32_t k = 0; k < kMix; ++k) {
            const float v = want.values[static_cast<std::size_t>(k)];
            // kNumFilter reads back in thirds: 0.5 gives floor(1.5) = 1 and so 0.33333334. The
            // other parameters come back unchanged.
            EXPECT_EQ(plugin->getParameter(k),
                      k == kNumFilter ? std::floor(3.0f * v) * 0.33333334f : v)
                << k;
        }
        EXPECT_EQ(plugin->getParameter(kMix), 1.0f);
    }
}

// Each program, rendered with swirlgate-render through the installed module, differs from every
// other by more than a tenth of the input's level (-20 dB), and keeps within 6 dB of it.
TEST_F(InstalledBank, EveryProgramRendersDifferentlyFromEveryOther) {
    const std::string input = scratch / "input.wav";
    const Audio dry = testSignal(4.0);
    writeWav(input, dry);
    const double dryLevel = rms(dry);

    std::vector<Audio> outputs;
    for (int p = 0; p < 32; ++p) {
        const std::string output = scratch / ("program" + std::to_string(p) + ".wav");
        // Each program is rendered by a process of its own, so nothing carries over in memory from
        // the program before.
        const support::Run r = support::run(
            {SWIRLGATE_RENDER_TOOL, "--plugin", module, "--program", std::to_string(p), input,
             output},
            {std::string(registry::kDirVariable) + "=" + store,
             std::string(messagesink::kFileVariable) + "=" + (scratch / "render-messages")});
        ASSERT_EQ(r.status, 0) << r.err;
        outputs.push_back(readWav(output));
        // Equal lengths are needed before the outputs are subtracted from each other below.
        ASSERT_EQ(outputs.back().left.size(), dry.left.size());
        const double level = rms(outputs.back()) / dryLevel;
        EXPECT_GT(level, 0.5) << "program " << p;
        EXPECT_LT(level, 2.0) << "program " << p;
    }
    EXPECT_EQ(messagesink::read(scratch / "render-messages"), std::vector<messagesink::Message>{});

    double closest = 1e9;
    // Starting j after i takes each of the 32 * 31 / 2 = 496 pairs once.
    for (std::size_t i = 0; i < outputs.size(); ++i)
        for (std::size_t j = i + 1; j < outputs.size(); ++j) {
            const double d = rms(outputs[i], &outputs[j]) / dryLevel;
            closest = std::min(closest, d);
            EXPECT_GT(d, 0.1) << "programs " << i << " and " << j << " sound alike";
        }
    // The closest distance goes into the test report, showing how near the limit the bank is.
    RecordProperty("closest_pair_difference", std::to_string(closest));
    std::printf("closest pair of programs differs by %.3f of the input level\n", closest);
}

} // namespace
