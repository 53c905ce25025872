// A user's session in Ardour 7, run headless through its scripting host on the dummy backend:
// the plug-in on a stereo track, one of its programs picked from Ardour's preset list and three
// values changed, the session saved and closed, loaded again in a new Ardour process and
// exported. The export must be what swirlgate-render makes of the same signal with the same
// program and values, to the sample, once the frames Ardour runs the plug-in for before the
// first exported one (its pre-roll, found here) are counted in.
#include "RenderTestSupport.h"
#include "Vst3Host.h"
#include "dsp/ParameterIndex.h"
#include "lv2/Lv2Ports.h"

#include <algorithm>
#include <cstdio>

using namespace rendertest;

namespace {

constexpr int kRate = 48000;
constexpr int kFrames = 2 * kRate;
constexpr int kMaxPreroll = 4 * kRate;
constexpr int kProbe = 600;      // frames of the signal that tell one pre-roll from another
constexpr int kCoarseStep = 512; // the sweeps move little in this many frames
constexpr int kArdourSeconds = 120;
constexpr const char* kProgram = "Jet Plane";
constexpr int kProgramIndex = 5;
constexpr const char* kExportPreset = "5e1f0a7e-5ee1-4a7e-9a1e-000000000024";

// The test signal, a function of the transport's position so that every run plays the same:
// two sawtooths, exact in floating point, silent while the transport stands.
float signalAt(int64_t t, int channel) {
    return static_cast<float>(((t % 128) / 64.0 - 1.0) * 0.25 +
                              ((t % 512) / 256.0 - 1.0) * 0.125 * (channel + 1));
}

const char* const kSignalScript = R"(ardour { ["type"] = "dsp", name = "Swirlgate Test Signal",
  category = "Utility", license = "MIT", author = "swirlgate tests", description = "saws" }
function dsp_ioconfig () return { { audio_in = 2, audio_out = 2 } } end
function dsp_run (ins, outs, n)
  local pos = Session:transport_sample ()
  local rolling = Session:transport_rolling ()
  for c = 1, #outs do
    local o = outs[c]:array ()
    for i = 1, n do
      if rolling then
        local t = pos + i - 1
        o[i] = ((t % 128) / 64 - 1) * 0.25 + ((t % 512) / 256 - 1) * 0.125 * c
      else
        o[i] = 0
      end
    end
  end
end
)";

// Float WAV at the session's rate, nothing added or taken away.
const char* const kExportPresetFile = R"(<?xml version="1.0" encoding="UTF-8"?>
<ExportPreset id="5e1f0a7e-5ee1-4a7e-9a1e-000000000024" name="Swirlgate test float">
  <ExportFormat id="20b4ab09-6452-4cb3-bd66-b921cdbd2942"/>
  <ExportFilename>
    <Folder relative="1" path="export"/>
    <Field name="label" enabled="1"/>
    <Field name="session" enabled="0"/>
    <Field name="snapshot" enabled="0"/>
    <Field name="timespan" enabled="0"/>
    <Field name="revision" enabled="0"/>
    <Field name="time" enabled="0" value="T_None"/>
    <Field name="date" enabled="0" value="D_None"/>
  </ExportFilename>
</ExportPreset>
)";

struct Edit {
    int index;        // Ardour's parameter index, the plug-in's own
    const char* name; // as swirlgate-render's --set takes it
    double value;
};
constexpr Edit kEdits[] = {
    {kResonance, "Resonance", 0.75}, {kLfoFreq, "Lfo-Freq", 0.25}, {kMix, "Mix", 0.5}};

struct Edition {
    const char* name;
    const char* ardourType; // ARDOUR.PluginType
    std::string renderPlugin;
};

void PrintTo(const Edition& e, std::ostream* os) {
    *os << e.name;
}

class ArdourSession : public TempDirTest, public ::testing::WithParamInterface<Edition> {
protected:
    Env env() const {
        return {{"HOME", dir.string()},
                {"XDG_CONFIG_HOME", (dir / "config").string()},
                {"XDG_CACHE_HOME", (dir / "cache").string()},
                {"LV2_PATH", std::string(SWIRLGATE_LV2_PATH) + ":/usr/lib/lv2"}};
    }
    // One Ardour process, time-limited; a hang or a failed script fails in one line.
    void ardour(const std::string& ardourLua, const std::string& what, const std::string& lua) {
        const fs::path script = dir / (what + ".lua");
        std::ofstream(script) << "io.stdout:setvbuf(\"no\")\n" << lua;
        const Outcome run = runProgram(ardourLua, {script.string()}, dir, env(), kArdourSeconds);
        ASSERT_FALSE(run.timedOut) << "Ardour hung in " << what << " (no end within "
                                   << kArdourSeconds << " s); it said: " << run.out << run.err;
        ASSERT_EQ(run.status, 0) << what << ": " << run.out << run.err;
        ASSERT_NE(run.out.find(what + " done"), std::string::npos) << run.out << run.err;
    }
};

Audio inputWithLead(int lead, int frames) {
    Audio a;
    a.rate = kRate;
    a.channels.assign(2, std::vector<float>(static_cast<std::size_t>(lead + frames), 0.0f));
    for (int c = 0; c < 2; ++c)
        for (int t = 0; t < frames; ++t)
            a.channels[c][static_cast<std::size_t>(lead + t)] = signalAt(t, c);
    return a;
}

// How many leading frames of ours equal the export's, channel by channel, value for value (the
// export's writer may turn the sign of a silent frame's zero).
std::size_t sameFrames(const Audio& ours, std::size_t from, const Audio& exported) {
    std::size_t n = 0;
    for (; n < exported.frames() && from + n < ours.frames(); ++n)
        for (int c = 0; c < 2; ++c)
            if (ours.channels[c][from + n] != exported.channels[c][n]) return n;
    return n;
}

TEST_P(ArdourSession, ReloadedAndExportedItSoundsAsTheRenderToolWithTheSameSettings) {
    const std::string ardourLua = [] {
        for (const char* d : {"/usr/bin/", "/usr/local/bin/"})
            if (access((std::string(d) + "ardour7-lua").c_str(), X_OK) == 0)
                return std::string(d) + "ardour7-lua";
        return std::string();
    }();
    if (ardourLua.empty()) GTEST_SKIP() << "ardour7-lua is not installed (ardour)";
    const Edition& edition = GetParam();

    fs::create_directories(dir / "config/ardour7/export");
    fs::create_directories(dir / "config/ardour7/scripts");
    std::ofstream(dir / "config/ardour7/export/swirlgate-test.preset") << kExportPresetFile;
    std::ofstream(dir / "config/ardour7/scripts/swirlgate_test_signal.lua") << kSignalScript;
    if (std::string(edition.ardourType) == "VST3") {
        // Ardour 7 hosts the VST 3 bundles its scanner has indexed; the scanner fills the cache
        // in our folder, as Ardour runs it when it meets a new bundle.
        fs::create_directories(dir / ".vst3");
        fs::create_directory_symlink(SWIRLGATE_VST3_BUNDLE, dir / ".vst3/swirlgate.vst3");
        const Outcome scan = runProgram("/usr/lib/ardour7/ardour-vst3-scanner",
                                        {"-f", (dir / ".vst3/swirlgate.vst3").string()}, dir,
                                        {{"HOME", dir.string()},
                                         {"XDG_CACHE_HOME", (dir / "cache").string()},
                                         {"LD_LIBRARY_PATH", "/usr/lib/ardour7"}},
                                        kArdourSeconds);
        ASSERT_FALSE(scan.timedOut) << "Ardour's VST 3 scanner hung";
        ASSERT_EQ(scan.status, 0) << scan.out << scan.err;
    }

    // Ardour takes a value the moment it is set, but applies what the plug-in tells it of a
    // program on its own time: a user's pace, which the pauses give it.
    std::string create = "local s = create_session(\"" + (dir / "session").string() +
                         "\", \"swirl\", " + std::to_string(kRate) +
                         ")\n"
                         "assert(s, \"no session\")\n"
                         "local tr = s:new_audio_track(2, 2, nil, 1, \"T\", "
                         "ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, "
                         "true):front()\n"
                         "local g = ARDOUR.LuaAPI.new_plugin(s, \"Swirlgate Test Signal\", "
                         "ARDOUR.PluginType.Lua, \"\")\n"
                         "assert(not g:isnil(), \"no test signal\")\n"
                         "assert(tr:add_processor_by_index(g, 0, nil, true) == 0)\n"
                         "local proc = ARDOUR.LuaAPI.new_plugin(s, \"KSW Swirlgate\", "
                         "ARDOUR.PluginType." +
                         std::string(edition.ardourType) +
                         ", \"\")\n"
                         "assert(not proc:isnil(), \"no plug-in\")\n"
                         "assert(tr:add_processor_by_index(proc, 1, nil, true) == 0)\n"
                         "local plug = proc:to_insert():plugin(0)\n"
                         "local pr = plug:preset_by_label(\"" +
                         kProgram +
                         "\")\n"
                         "assert(pr, \"no such preset\")\n"
                         "assert(plug:load_preset(pr), \"the preset did not load\")\n"
                         "os.execute(\"sleep 0.3\")\n";
    for (const Edit& e : kEdits)
        create += "assert(ARDOUR.LuaAPI.set_processor_param(proc, " + std::to_string(e.index) +
                  ", " + std::to_string(e.value) + "))\nos.execute(\"sleep 0.3\")\n";
    create += "s:save_state(\"\", false, false, false, false, false)\n"
              "close_session()\n"
              "print(\"create done\")\n";
    ardour(ardourLua, "create", create);
    if (HasFatalFailure()) return;

    // Ardour runs the plug-in all the while a session is open; off and on again starts it
    // afresh before the export.
    const std::string reload =
        "local s = load_session(\"" + (dir / "session").string() +
        "\", \"swirl\")\n"
        "assert(s, \"no session\")\n"
        "local tr = s:route_by_name(\"T\")\n"
        "assert(not tr:isnil(), \"no track\")\n"
        "local proc = tr:nth_plugin(1)\n"
        "assert(not proc:isnil(), \"no plug-in\")\n"
        "for i = 0, 13 do print(\"value\", i, ARDOUR.LuaAPI.get_processor_param(proc, i, "
        "false)) end\n"
        "local function export(name)\n"
        "  local e = s:simple_export()\n"
        "  e:set_folder(\"" +
        dir.string() +
        "/\" .. name)\n"
        "  e:set_name(name)\n"
        "  e:set_range(0, " +
        std::to_string(kFrames) +
        ")\n"
        "  assert(e:set_preset(\"" +
        kExportPreset +
        "\"), \"no export preset\")\n"
        "  assert(e:check_outputs(), \"nothing to export\")\n"
        "  assert(e:run_export(), \"the export failed\")\n"
        "end\n"
        // First what the plug-in hears, where the export has it.
        "proc:deactivate()\n"
        "export(\"dry\")\n"
        "proc:activate()\n"
        "tr:set_active(false, nil)\n"
        "tr:set_active(true, nil)\n"
        "export(\"export\")\n"
        "close_session()\n"
        "print(\"reload done\")\n";
    fs::create_directories(dir / "dry");
    fs::create_directories(dir / "export");
    ardour(ardourLua, "reload", reload);
    if (HasFatalFailure()) return;

    // Each export is the one file in its folder, named as Ardour names it.
    auto onlyFileIn = [](const fs::path& folder) {
        std::vector<fs::path> files;
        for (const auto& e : fs::directory_iterator(folder))
            files.push_back(e.path());
        EXPECT_EQ(files.size(), 1u) << folder;
        return files.empty() ? fs::path() : files.front();
    };
    const Audio dry = readAudio(onlyFileIn(dir / "dry"));
    const Audio exported = readAudio(onlyFileIn(dir / "export"));
    for (const Audio* a : {&dry, &exported}) {
        ASSERT_EQ(a->rate, kRate);
        ASSERT_EQ(a->channels.size(), 2u);
        ASSERT_EQ(a->frames(), static_cast<std::size_t>(kFrames));
    }
    // Ardour lines the track's output up with the transport: the signal starts this late in
    // the export, and is there exactly.
    std::size_t start = 0;
    while (start < dry.frames() && dry.channels[0][start] == 0.0f)
        ++start;
    ASSERT_LT(start, dry.frames() / 2) << "the test signal never reached the export";
    const int lead = static_cast<int>(start);
    EXPECT_EQ(sameFrames(inputWithLead(lead, kFrames - lead), 0, dry),
              static_cast<std::size_t>(kFrames))
        << "the signal the plug-in hears is not the test signal";

    // The pre-roll: frames of silence the plug-in hears after its reset and before the first
    // exported frame. A candidate is a fresh instance that hears that much silence, then what
    // the export's first frames heard. Where the sweeps stand shows in how near it comes to the
    // export; the nearest coarse candidates are then tried frame by frame, for an exact match
    // that takes in the silent frames too (the filters' answer to their anti-denormal offset
    // tells every frame of the sweeps apart).
    std::string error;
    const auto module = vst3host::Module::open(SWIRLGATE_VST3_BUNDLE, error);
    ASSERT_TRUE(module) << error;
    const Audio probe = inputWithLead(lead, kProbe);
    constexpr int kChunk = 8192;
    const std::vector<float> silence(kChunk, 0.0f);
    std::vector<float> outL(kChunk), outR(kChunk);
    struct Try {
        int preroll;
        double distance;  // over the probe's signal
        std::size_t same; // leading frames equal to the export's
    };
    auto attempt = [&](int preroll) {
        Try t{preroll, 0.0, 0};
        auto p = vst3host::Plugin::create(*module, nullptr, error);
        if (!p || !p->setup(kRate, kChunk, error) || !p->selectProgram(kProgramIndex)) return t;
        for (const Edit& e : kEdits)
            p->queueChange(static_cast<vst3::ParamID>(e.index), e.value);
        const float* in[2] = {silence.data(), silence.data()};
        float* out[2] = {outL.data(), outR.data()};
        for (int done = 0; done < preroll;) {
            const int n = std::min(kChunk, preroll - done);
            p->process(in, out, n);
            done += n;
        }
        Audio ours;
        ours.rate = kRate;
        ours.channels.assign(2, std::vector<float>(probe.frames()));
        const float* pin[2] = {probe.channels[0].data(), probe.channels[1].data()};
        float* pout[2] = {ours.channels[0].data(), ours.channels[1].data()};
        p->process(pin, pout, static_cast<int32_t>(probe.frames()));
        for (int c = 0; c < 2; ++c)
            for (std::size_t k = static_cast<std::size_t>(lead); k < probe.frames(); ++k)
                t.distance += std::fabs(ours.channels[c][k] - exported.channels[c][k]);
        t.same = sameFrames(ours, 0, exported);
        return t;
    };
    std::vector<Try> coarse;
    for (int preroll = 0; preroll <= kMaxPreroll; preroll += kCoarseStep)
        coarse.push_back(attempt(preroll));
    ASSERT_TRUE(error.empty()) << error;
    std::sort(coarse.begin(), coarse.end(),
              [](const Try& a, const Try& b) { return a.distance < b.distance; });
    // The sweeps come round again after a while: of the nearest, the shortest pre-roll first.
    coarse.resize(std::min<std::size_t>(coarse.size(), 4));
    std::sort(coarse.begin(), coarse.end(),
              [](const Try& a, const Try& b) { return a.preroll < b.preroll; });
    int preroll = -1;
    for (std::size_t best = 0; best < coarse.size() && preroll < 0; ++best)
        for (int f = std::max(0, coarse[best].preroll - kCoarseStep);
             f <= coarse[best].preroll + kCoarseStep && preroll < 0; ++f)
            if (attempt(f).same == probe.frames()) preroll = f;
    ASSERT_GE(preroll, 0) << "no pre-roll of up to " << kMaxPreroll
                          << " frames makes the plug-in sound as in the export";
    std::printf("Ardour's pre-roll before the export: %d frames; the signal %d frames in\n",
                preroll, lead);
    std::fflush(stdout); // before the render tool is forked with what is buffered

    // The whole export, against the render tool with the same program and values.
    std::vector<std::string> args = {"--quiet", "--plugin", edition.renderPlugin, "--program",
                                     std::to_string(kProgramIndex)};
    for (const Edit& e : kEdits) {
        args.push_back("--set");
        args.push_back(std::string(e.name) + "=" + std::to_string(e.value));
    }
    args.push_back("in.wav");
    args.push_back("ours.wav");
    ASSERT_TRUE(writeAudio(dir / "in.wav", inputWithLead(preroll + lead, kFrames - lead)));
    const Outcome r = runTool(args, dir, env());
    ASSERT_EQ(r.status, 0) << r.err;
    const Audio ours = readAudio(dir / "ours.wav");
    ASSERT_EQ(ours.frames(), static_cast<std::size_t>(preroll + kFrames));
    EXPECT_EQ(sameFrames(ours, static_cast<std::size_t>(preroll), exported),
              static_cast<std::size_t>(kFrames));
    double energy = 0.0;
    for (float v : exported.channels[0])
        energy += double(v) * v;
    EXPECT_GT(energy, 1.0) << "silence proves nothing";
}

INSTANTIATE_TEST_SUITE_P(Editions, ArdourSession,
                         ::testing::Values(Edition{"vst3", "VST3", SWIRLGATE_VST3_BUNDLE},
                                           Edition{"lv2", "LV2", kLv2PluginUri}),
                         [](const ::testing::TestParamInfo<Edition>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
