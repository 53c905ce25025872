// The four editions side by side, each loaded from its file and driven through its own binary
// interface as a host drives it: the VST 2 module through main and its AEffect record, the VST 3
// bundle through its factory with IParameterChanges, the CLAP file through its entry with event
// lists, the LV2 bundle through lilv.
//
//   swirlgate_editions_bench [--seconds S] [--repetitions N] [--copies N] [--differ EDITION]
//                            [--stages 4|1] [--block 512|64] [--pattern none|every|one]
//
// Every edition runs the same blocks of the same signal with the same automation, and must give
// the same samples bit for bit; where one does not, no figure is printed, since the figures would
// not be for the same work. The automation patterns: none; a point every 64 frames on each of the
// 14 parameters (Num Filter held, so that the same stages run); a value every 16 frames on one
// parameter. The VST 2 module and the LV2 plug-in have no sample-accurate automation: their host
// cuts the block at every point and sets the values in between, and that is what they are timed
// doing.
//
// Each file is copied N times and every edition's instances rotate over the copies, so that
// neither one instance nor where one copy landed in memory decides a ratio. The editions take
// turns within each repetition, timed in this thread's processor time, and each ratio is one
// repetition's total against another's; the medians are printed with their least and greatest.
// --differ gives one edition another Mix, to see the parity check refuse. --stages, --block and
// --pattern keep to one case and one pattern, which a profiler can then count alone; a pattern
// left out runs nowhere, and its ratios are not printed.
#include "BenchSignal.h"
#include "ClapHost.h"
#include "Vst3Host.h"
#include "VstHost.h"
#include "dsp/ParameterIndex.h"
#include "lv2/Lv2Ports.h"

#include <lilv/lilv.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using bench::kProgram;

constexpr const char kClapId[] = "com.brindlemark.ksw-swirlgate";
constexpr int kMaxBlock = 512;
// Frames one edition runs between two readings of the clock: long enough that reading it costs
// nothing measurable, short enough that a repetition of every edition and copy stays short.
constexpr int kBatchFrames = 8192;
// The automation curves repeat after this many frames.
constexpr int kPeriod = 4096;
static_assert(kBatchFrames % kPeriod == 0 && kPeriod % kMaxBlock == 0);

enum Edition : int { kVst2, kVst3, kClap, kLv2 };
constexpr int kEditions = 4;
constexpr const char* kEditionName[kEditions] = {"VST 2", "VST 3", "CLAP", "LV2"};
constexpr const char* kEditionOption[kEditions] = {"vst2", "vst3", "clap", "lv2"};

enum Pattern : int { kNoEvents, kEveryParameter, kOneParameter };
constexpr int kPatterns = 3;
constexpr const char* kPatternOption[kPatterns] = {"none", "every", "one"};
constexpr const char* kPatternName[kPatterns] = {
    "no events", "a point every 64 frames on every parameter (Num Filter held)",
    "a value every 16 frames on Min-Freq"};

struct Change {
    int32_t offset;
    int32_t param;
    float value;
};

// A slow triangle for each parameter, each at its own phase, within a fifth of the range around
// the program's value: neighbouring points always differ, as on a curve a host plays.
float curve(int32_t param, int frame) {
    const float base = kProgram[param];
    const float low = std::clamp(base - 0.1f, 0.0f, 0.8f);
    const int at = (frame + 256 * param) % kPeriod;
    const float rise = static_cast<float>(at) / static_cast<float>(kPeriod / 2);
    return low + 0.2f * (rise <= 1.0f ? rise : 2.0f - rise);
}

// The host's value of Num Filter: 0 for one stage, 1 for four (the two ends every edition
// agrees on exactly).
float numFilterValue(int stages) {
    return stages >= 4 ? 1.0f : 0.0f;
}

// One pattern at one block size, in each edition's form, made before anything is timed.
struct Automation {
    int block = 0;
    // One list per block of the period, each in the order of its offsets.
    std::vector<std::vector<Change>> slots;
    std::vector<vst3::Ptr<vst3host::ParameterChanges>> vst3;
    std::vector<std::unique_ptr<claphost::InputEventList>> clap;

    Automation(Pattern pattern, int stages, int frames) : block(frames) {
        const int count = pattern == kNoEvents ? 1 : kPeriod / block;
        slots.resize(static_cast<std::size_t>(count));
        for (int s = 0; s < count && pattern != kNoEvents; ++s) {
            const int spacing = pattern == kEveryParameter ? 64 : 16;
            for (int at = 0; at < block; at += spacing) {
                if (pattern == kOneParameter) {
                    slots[s].push_back({at, kMinFreq, curve(kMinFreq, s * block + at)});
                    continue;
                }
                for (int32_t p = 0; p < kNumParams; ++p)
                    slots[s].push_back(
                        {at, p,
                         p == kNumFilter ? numFilterValue(stages) : curve(p, s * block + at)});
            }
        }
        for (const std::vector<Change>& slot : slots) {
            vst3.emplace_back(new vst3host::ParameterChanges(kNumParams, kMaxBlock / 16));
            clap.push_back(std::make_unique<claphost::InputEventList>());
            for (const Change& c : slot) {
                vst3.back()->add(static_cast<vst3::ParamID>(c.param), c.offset, c.value);
                clap.back()->addValue(static_cast<uint32_t>(c.offset),
                                      static_cast<clap::Id>(c.param), clapValue(c.param, c.value));
            }
        }
    }
    std::size_t slotOf(int blockIndex) const {
        return static_cast<std::size_t>(blockIndex) % slots.size();
    }
    // CLAP counts Num Filter in stages; the other parameters run 0..1 as everywhere.
    static double clapValue(int32_t param, float value) {
        return param == kNumFilter ? 1.0 + 3.0 * value : value;
    }
};

// A host without sample-accurate automation: each block cut at every change, the value set in
// between. piece gets its frames counted from the first block's start.
template <class Piece, class Set>
void splitBlocks(const Automation& a, int blocks, Piece piece, Set set) {
    for (int b = 0; b < blocks; ++b) {
        const int start = b * a.block;
        int done = 0;
        for (const Change& c : a.slots[a.slotOf(b)]) {
            if (c.offset > done) piece(start + done, start + c.offset);
            done = std::max(done, c.offset);
            set(c.param, c.value);
        }
        if (a.block > done) piece(start + done, start + a.block);
    }
}

// One instance of one edition, running blocks laid end to end in in and out.
class Runner {
public:
    virtual ~Runner() = default;
    virtual void run(const float* const* in, float* const* out, int blocks) = 0;
};

// The program's values, and which edition gets another Mix (--differ).
struct Settings {
    int stages = 4;
    int differ = -1;
    float value(Edition e, int32_t param) const {
        if (param == kNumFilter) return numFilterValue(stages);
        if (param == kMix && e == differ) return 0.5f;
        return kProgram[param];
    }
};

class Vst2Runner final : public Runner {
public:
    Vst2Runner(const vsthost::Module& module, vsthost::Host& host, const Automation& a,
               const Settings& s, std::string& error)
        : automation_(a), plugin_(vsthost::Plugin::create(module, host, error)) {
        if (!plugin_) return;
        effect_ = plugin_->effect();
        for (int32_t p = 0; p < kNumParams; ++p)
            effect_->setParameter(effect_, p, s.value(kVst2, p));
        plugin_->dispatch(effMainsChanged, 0, 1);
    }
    bool ok() const { return effect_ != nullptr; }
    void run(const float* const* in, float* const* out, int blocks) override {
        splitBlocks(
            automation_, blocks,
            [&](int from, int to) {
                float* i[2] = {const_cast<float*>(in[0]) + from, const_cast<float*>(in[1]) + from};
                float* o[2] = {out[0] + from, out[1] + from};
                effect_->processReplacing(effect_, i, o, to - from);
            },
            [&](int32_t p, float v) { effect_->setParameter(effect_, p, v); });
    }

private:
    const Automation& automation_;
    std::unique_ptr<vsthost::Plugin> plugin_;
    AEffect* effect_ = nullptr;
};

class Vst3Runner final : public Runner {
public:
    Vst3Runner(const vst3host::Module& module, const Automation& a, const Settings& s,
               std::string& error)
        : automation_(a), plugin_(vst3host::Plugin::create(module, nullptr, error)) {
        if (!plugin_ || !plugin_->setup(44100.0, kMaxBlock, error)) return;
        if (plugin_->mainInputChannels() != 2 || plugin_->mainOutputChannels() != 2) {
            error = "the VST 3 edition has no stereo buses";
            return;
        }
        // The program's values in a block of no frames, as hosts hand over settings.
        for (int32_t p = 0; p < kNumParams; ++p)
            plugin_->queueChange(static_cast<vst3::ParamID>(p), s.value(kVst3, p));
        float silence[2] = {};
        const float* in[2] = {silence, silence + 1};
        float* out[2] = {silence, silence + 1};
        if (plugin_->process(in, out, 0) != vst3::kResultOk) {
            error = "the VST 3 edition refused a block of no frames";
            return;
        }
        inBus_.numChannels = outBus_.numChannels = 2;
        inBus_.channelBuffers32 = inPtrs_;
        outBus_.channelBuffers32 = outPtrs_;
        data_.processMode = vst3::kRealtime;
        data_.symbolicSampleSize = vst3::kSample32;
        data_.numSamples = automation_.block;
        data_.numInputs = data_.numOutputs = 1;
        data_.inputs = &inBus_;
        data_.outputs = &outBus_;
        data_.outputParameterChanges = outputs_.get();
        ready_ = true;
    }
    bool ok() const { return ready_; }
    void run(const float* const* in, float* const* out, int blocks) override {
        vst3::IAudioProcessor* processor = plugin_->processor();
        const int block = automation_.block;
        for (int b = 0; b < blocks; ++b) {
            for (int c = 0; c < 2; ++c) {
                inPtrs_[c] = const_cast<float*>(in[c]) + b * block;
                outPtrs_[c] = out[c] + b * block;
            }
            data_.inputParameterChanges = automation_.vst3[automation_.slotOf(b)].get();
            outputs_->clear();
            processor->process(data_);
        }
    }

private:
    const Automation& automation_;
    std::unique_ptr<vst3host::Plugin> plugin_;
    vst3::Ptr<vst3host::ParameterChanges> outputs_{new vst3host::ParameterChanges(8, 4)};
    float* inPtrs_[2] = {};
    float* outPtrs_[2] = {};
    vst3::AudioBusBuffers inBus_{}, outBus_{};
    vst3::ProcessData data_{};
    bool ready_ = false;
};

class ClapRunner final : public Runner {
public:
    ClapRunner(const claphost::Module& module, claphost::Host& host, const Automation& a,
               const Settings& s, std::string& error)
        : automation_(a), host_(host),
          instance_(claphost::Instance::create(module, host, kClapId, error)) {
        if (!instance_) return;
        if (!instance_->activate(44100.0, 1, kMaxBlock) || !instance_->startProcessing()) {
            error = "the CLAP edition does not start processing";
            return;
        }
        claphost::InputEventList program;
        for (int32_t p = 0; p < kNumParams; ++p)
            program.addValue(0, static_cast<clap::Id>(p),
                             Automation::clapValue(p, s.value(kClap, p)));
        instance_->flush(&program, nullptr);
        inBuffer_.data32 = inPtrs_;
        outBuffer_.data32 = outPtrs_;
        inBuffer_.channelCount = outBuffer_.channelCount = 2;
        process_.steadyTime = -1;
        process_.framesCount = static_cast<uint32_t>(automation_.block);
        process_.audioInputs = &inBuffer_;
        process_.audioOutputs = &outBuffer_;
        process_.audioInputsCount = process_.audioOutputsCount = 1;
        process_.outEvents = outEvents_.list();
        ready_ = true;
    }
    bool ok() const { return ready_; }
    void run(const float* const* in, float* const* out, int blocks) override {
        claphost::Host::AudioThread audio(host_);
        const clap::Plugin* plugin = instance_->plugin();
        const int block = automation_.block;
        for (int b = 0; b < blocks; ++b) {
            for (int c = 0; c < 2; ++c) {
                inPtrs_[c] = const_cast<float*>(in[c]) + b * block;
                outPtrs_[c] = out[c] + b * block;
            }
            process_.inEvents = automation_.clap[automation_.slotOf(b)]->list();
            process_.steadyTime = steadyTime_;
            steadyTime_ += block;
            outEvents_.clear();
            plugin->process(plugin, &process_);
        }
    }

private:
    const Automation& automation_;
    claphost::Host& host_;
    std::unique_ptr<claphost::Instance> instance_;
    claphost::OutputEventList outEvents_{256};
    float* inPtrs_[2] = {};
    float* outPtrs_[2] = {};
    clap::AudioBuffer inBuffer_{}, outBuffer_{};
    clap::Process process_{};
    int64_t steadyTime_ = 0;
    bool ready_ = false;
};

// One copy of the bundle as lilv sees it: a world that knows only that copy.
class Lv2Copy {
public:
    explicit Lv2Copy(const fs::path& folder) : world_(lilv_world_new()) {
        LilvNode* path = lilv_new_string(world_, folder.c_str());
        lilv_world_set_option(world_, LILV_OPTION_LV2_PATH, path);
        lilv_node_free(path);
        lilv_world_load_all(world_);
        LilvNode* uri = lilv_new_uri(world_, kLv2PluginUri);
        plugin_ = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world_), uri);
        lilv_node_free(uri);
    }
    ~Lv2Copy() { lilv_world_free(world_); }
    Lv2Copy(const Lv2Copy&) = delete;
    Lv2Copy& operator=(const Lv2Copy&) = delete;
    const LilvPlugin* plugin() const { return plugin_; }

private:
    LilvWorld* world_;
    const LilvPlugin* plugin_ = nullptr;
};

class Lv2Runner final : public Runner {
public:
    Lv2Runner(const Lv2Copy& copy, const Automation& a, const Settings& s, std::string& error)
        : automation_(a) {
        instance_ =
            copy.plugin() ? lilv_plugin_instantiate(copy.plugin(), 44100.0, nullptr) : nullptr;
        if (!instance_) {
            error = "lilv made no instance of the LV2 plug-in";
            return;
        }
        for (int32_t p = 0; p < kNumParams; ++p) {
            controls_[static_cast<std::size_t>(p)] = s.value(kLv2, p);
            lilv_instance_connect_port(instance_, controlPortOf(p),
                                       &controls_[static_cast<std::size_t>(p)]);
        }
        for (int st = 0; st < kNumStages; ++st)
            lilv_instance_connect_port(instance_, positionPortOf(st),
                                       &positions_[static_cast<std::size_t>(st)]);
        lilv_instance_activate(instance_);
    }
    ~Lv2Runner() override {
        if (!instance_) return;
        lilv_instance_deactivate(instance_);
        lilv_instance_free(instance_);
    }
    bool ok() const { return instance_ != nullptr; }
    void run(const float* const* in, float* const* out, int blocks) override {
        splitBlocks(
            automation_, blocks,
            [&](int from, int to) {
                lilv_instance_connect_port(instance_, kPortInLeft,
                                           const_cast<float*>(in[0]) + from);
                lilv_instance_connect_port(instance_, kPortInRight,
                                           const_cast<float*>(in[1]) + from);
                lilv_instance_connect_port(instance_, kPortOutLeft, out[0] + from);
                lilv_instance_connect_port(instance_, kPortOutRight, out[1] + from);
                lilv_instance_run(instance_, static_cast<uint32_t>(to - from));
            },
            [&](int32_t p, float v) { controls_[static_cast<std::size_t>(p)] = v; });
    }

private:
    const Automation& automation_;
    LilvInstance* instance_ = nullptr;
    std::array<float, kNumParams> controls_{};
    std::array<float, kNumStages> positions_{};
};

// Copies of every edition's file in a folder of their own, removed at the end.
class Copies {
public:
    explicit Copies(int count) {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern =
            std::string(tmp && *tmp ? tmp : "/tmp") + "/swirlgate-editions-XXXXXX";
        if (!mkdtemp(pattern.data())) return;
        root_ = pattern;
        std::error_code ec;
        for (int k = 0; k < count && !ec; ++k) {
            const fs::path at = root_ / std::to_string(k);
            fs::create_directories(at / "lv2", ec);
            if (ec) break;
            const fs::path vst3 = fs::path(SWIRLGATE_VST3_BUNDLE).filename();
            const fs::path lv2 = fs::path(SWIRLGATE_LV2_BUNDLE).filename();
            fs::copy_file(SWIRLGATE_MODULE_PATH, at / "swirlgate.so", ec);
            if (!ec) fs::copy(SWIRLGATE_VST3_BUNDLE, at / vst3, fs::copy_options::recursive, ec);
            if (!ec) fs::copy_file(SWIRLGATE_CLAP_PATH, at / "swirlgate.clap", ec);
            if (!ec)
                fs::copy(SWIRLGATE_LV2_BUNDLE, at / "lv2" / lv2, fs::copy_options::recursive, ec);
            if (ec) break;
            vst2.push_back((at / "swirlgate.so").string());
            vst3Bundles.push_back((at / vst3).string());
            clap.push_back((at / "swirlgate.clap").string());
            lv2Folders.push_back(at / "lv2");
        }
        if (ec) error = ec.message();
    }
    ~Copies() {
        std::error_code ec;
        if (!root_.empty()) fs::remove_all(root_, ec);
    }
    Copies(const Copies&) = delete;
    Copies& operator=(const Copies&) = delete;

    std::vector<std::string> vst2, vst3Bundles, clap;
    std::vector<fs::path> lv2Folders;
    std::string error;

private:
    fs::path root_;
};

// The loaded copies of every edition.
struct Modules {
    vsthost::Host vst2Host;
    claphost::Host clapHost;
    std::vector<std::unique_ptr<vsthost::Module>> vst2;
    std::vector<std::unique_ptr<vst3host::Module>> vst3;
    std::vector<std::unique_ptr<claphost::Module>> clap;
    std::vector<std::unique_ptr<Lv2Copy>> lv2;

    bool load(const Copies& copies, std::string& error) {
        vst2Host.recordCalls = false;
        vst2Host.blockSize = kMaxBlock;
        for (std::size_t k = 0; k < copies.vst2.size(); ++k) {
            vst2.push_back(vsthost::Module::open(copies.vst2[k], error));
            vst3.push_back(vst3host::Module::open(copies.vst3Bundles[k], error));
            clap.push_back(claphost::Module::open(copies.clap[k], error));
            lv2.push_back(std::make_unique<Lv2Copy>(copies.lv2Folders[k]));
            if (!vst2.back() || !vst3.back() || !clap.back()) return false;
            if (!lv2.back()->plugin()) {
                error = copies.lv2Folders[k].string() + ": lilv finds no KSW Swirlgate there";
                return false;
            }
        }
        return true;
    }
};

// What any VST 3 plug-in pays its host for the points of a block before it does anything with
// them: every queue and every point asked for through the same IParameterChanges, nothing else.
// The interface is reached through a volatile pointer, so that no call is resolved at compile
// time; what comes back is folded into one word, so that it is read. Out of line, so that a
// profiler counts it alone.
[[gnu::noinline]] uint64_t hostCallsAlone(const Automation& a, int blocks) {
    uint64_t seen = 0;
    // The blocks take the slots in turn, as slotOf gives them, without its division.
    std::size_t slot = 0;
    for (int b = 0; b < blocks; ++b, slot = slot + 1 == a.vst3.size() ? 0 : slot + 1) {
        vst3::IParameterChanges* volatile opaque = a.vst3[slot].get();
        vst3::IParameterChanges* changes = opaque;
        const int32_t queues = changes->getParameterCount();
        for (int32_t q = 0; q < queues; ++q) {
            vst3::IParamValueQueue* queue = changes->getParameterData(q);
            if (!queue) continue;
            const vst3::ParamID id = queue->getParameterId();
            const int32_t count = queue->getPointCount();
            for (int32_t k = 0; k < count; ++k) {
                int32_t offset = 0;
                vst3::ParamValue value = 0.0;
                if (queue->getPoint(k, offset, value) != vst3::kResultOk) continue;
                uint64_t bits;
                std::memcpy(&bits, &value, sizeof bits);
                seen ^= bits ^ static_cast<uint64_t>(offset) ^ id;
            }
        }
    }
    return seen;
}
// The same for a CLAP plug-in: the size of every block's event list and every event asked for,
// with the fields of a value event read.
[[gnu::noinline]] uint64_t clapHostCallsAlone(const Automation& a, int blocks) {
    uint64_t seen = 0;
    std::size_t slot = 0;
    for (int b = 0; b < blocks; ++b, slot = slot + 1 == a.clap.size() ? 0 : slot + 1) {
        const clap::InputEvents* volatile opaque = a.clap[slot]->list();
        const clap::InputEvents* events = opaque;
        const uint32_t count = events->size(events);
        for (uint32_t e = 0; e < count; ++e) {
            const clap::EventHeader* event = events->get(events, e);
            if (!event || event->type != clap::kEventParamValue) continue;
            const auto& v = *reinterpret_cast<const clap::EventParamValue*>(event);
            uint64_t bits;
            std::memcpy(&bits, &v.value, sizeof bits);
            seen ^= bits ^ event->time ^ v.paramId;
        }
    }
    return seen;
}
volatile uint64_t hostCallsSeen = 0;

double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

uint64_t fingerprint(const std::vector<float>& left, const std::vector<float>& right) {
    uint64_t h = 1469598103934665603ull;
    for (const std::vector<float>* channel : {&left, &right})
        for (float x : *channel) {
            uint32_t bits;
            std::memcpy(&bits, &x, sizeof bits);
            h = (h ^ bits) * 1099511628211ull;
        }
    return h;
}

struct Spread {
    double median = 0, least = 0, most = 0;
};

Spread spread(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    if (v.empty()) return {};
    const std::size_t n = v.size();
    const double median = n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
    return {median, v.front(), v.back()};
}

struct Options {
    double seconds = 4.0;
    int repetitions = 5;
    int copies = 4;
    int differ = -1;
    int stages = 0;   // 0: both counts
    int block = 0;    // 0: both sizes
    int pattern = -1; // -1: every pattern
    bool runs(int p) const { return pattern < 0 || p == pattern; }
};

// One case: all editions and patterns at one stage count and block size. False, with the
// reason printed, when the editions disagree or an instance could not be made.
bool runCase(Modules& modules, const Options& options, int stages, int block) {
    Settings settings{stages, options.differ};
    std::vector<std::unique_ptr<Automation>> automation;
    for (int p = 0; p < kPatterns; ++p)
        automation.push_back(std::make_unique<Automation>(static_cast<Pattern>(p), stages, block));

    // runners[e][p][k]
    const std::size_t copies = modules.vst2.size();
    std::vector<std::unique_ptr<Runner>> runners(kEditions * kPatterns * copies);
    const auto slot = [&](int e, int p, std::size_t k) -> std::unique_ptr<Runner>& {
        return runners[(static_cast<std::size_t>(e) * kPatterns + static_cast<std::size_t>(p)) *
                           copies +
                       k];
    };
    std::string error;
    for (std::size_t k = 0; k < copies; ++k)
        for (int p = 0; p < kPatterns; ++p) {
            const Automation& a = *automation[static_cast<std::size_t>(p)];
            auto vst2 = std::make_unique<Vst2Runner>(*modules.vst2[k], modules.vst2Host, a,
                                                     settings, error);
            auto vst3 = std::make_unique<Vst3Runner>(*modules.vst3[k], a, settings, error);
            auto clap = std::make_unique<ClapRunner>(*modules.clap[k], modules.clapHost, a,
                                                     settings, error);
            auto lv2 = std::make_unique<Lv2Runner>(*modules.lv2[k], a, settings, error);
            if (!vst2->ok() || !vst3->ok() || !clap->ok() || !lv2->ok()) {
                std::fprintf(stderr, "swirlgate_editions_bench: %s\n",
                             error.empty() ? "an edition made no instance" : error.c_str());
                return false;
            }
            slot(kVst2, p, k) = std::move(vst2);
            slot(kVst3, p, k) = std::move(vst3);
            slot(kClap, p, k) = std::move(clap);
            slot(kLv2, p, k) = std::move(lv2);
        }

    const int blocks = kBatchFrames / block;
    std::vector<float> outL(kBatchFrames), outR(kBatchFrames);
    float* out[2] = {outL.data(), outR.data()};
    // Per repetition: each edition's total time per pattern, and the VST 3 and CLAP hosts' own
    // calls'.
    std::vector<std::array<std::array<double, kPatterns>, kEditions>> times;
    std::vector<std::array<std::array<double, kPatterns>, kEditions>> hostTimes;
    const auto started = std::chrono::steady_clock::now();
    const auto elapsed = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    };
    constexpr int kTurns = kEditions * kPatterns;
    // Repetition 0 warms every instance up and is not counted.
    for (int r = 0; r <= options.repetitions || elapsed() < options.seconds; ++r) {
        const std::size_t at = static_cast<std::size_t>(r) * kBatchFrames % bench::kSignalFrames;
        const float* in[2] = {bench::signal().left.data() + at, bench::signal().right.data() + at};
        std::array<std::array<double, kPatterns>, kEditions> t{};
        std::array<std::array<double, kPatterns>, kEditions> host{};
        for (std::size_t k = 0; k < copies; ++k) {
            for (int p = kEveryParameter; p < kPatterns; ++p) {
                if (!options.runs(p)) continue;
                const Automation& a = *automation[static_cast<std::size_t>(p)];
                double t0 = threadSeconds();
                hostCallsSeen = hostCallsSeen ^ hostCallsAlone(a, blocks);
                double t1 = threadSeconds();
                host[kVst3][p] += t1 - t0;
                hostCallsSeen = hostCallsSeen ^ clapHostCallsAlone(a, blocks);
                t0 = threadSeconds();
                host[kClap][p] += t0 - t1;
            }
            std::array<std::array<uint64_t, kPatterns>, kEditions> heard{};
            for (int turn = 0; turn < kTurns; ++turn) {
                // Who goes first moves on with every copy and repetition.
                const int which = (turn + r + static_cast<int>(k)) % kTurns;
                const int e = which % kEditions, p = which / kEditions;
                if (!options.runs(p)) continue;
                Runner& runner = *slot(e, p, k);
                const double t0 = threadSeconds();
                runner.run(in, out, blocks);
                const double t1 = threadSeconds();
                t[e][p] += t1 - t0;
                heard[e][p] = fingerprint(outL, outR);
            }
            for (int p = 0; p < kPatterns; ++p)
                for (int e = kVst3; e < kEditions; ++e)
                    if (heard[e][p] != heard[kVst2][p]) {
                        std::fprintf(stderr,
                                     "swirlgate_editions_bench: the %s edition's samples differ "
                                     "from the VST 2 module's (%d stages, %d-frame blocks, %s, "
                                     "copy %zu, repetition %d): no figures, they would not be "
                                     "for the same work\n",
                                     kEditionName[e], stages, block, kPatternName[p], k, r);
                        return false;
                    }
        }
        if (r > 0) {
            times.push_back(t);
            hostTimes.push_back(host);
        }
    }

    const auto ratios = [&](int e, int p, int overE, int overP) {
        std::vector<double> v;
        for (const auto& t : times)
            v.push_back(t[e][p] / t[overE][overP]);
        return spread(std::move(v));
    };
    std::vector<double> perBlock;
    for (const auto& t : times)
        perBlock.push_back(1e6 * t[kVst2][kNoEvents] / static_cast<double>(blocks * copies));
    std::printf("\n%d stage%s, %d-frame blocks: %zu repetitions", stages, stages == 1 ? "" : "s",
                block, times.size());
    if (options.runs(kNoEvents))
        std::printf(", the VST 2 module %.2f us a block (median)", spread(perBlock).median);
    std::printf("\n");
    const auto row = [](const char* what, Spread s, double goal) {
        std::printf("    %-44s %6.3f  [%.3f, %.3f]", what, s.median, s.least, s.most);
        if (goal > 0)
            std::printf("   goal <= %.2f%s\n", goal, s.median <= goal ? "" : "  (over)");
        else
            std::printf("   no goal\n");
    };
    if (options.runs(kNoEvents)) {
        std::printf("  against the VST 2 module, no events          median  [least, most]\n");
        for (int e = kVst3; e < kEditions; ++e)
            row(kEditionName[e], ratios(e, kNoEvents, kVst2, kNoEvents), 1.03);
    }
    for (int p = kEveryParameter; p < kPatterns; ++p) {
        if (!options.runs(p) || !options.runs(kNoEvents)) continue;
        std::printf("  %s, against none\n", kPatternName[p]);
        const auto hostShare = [&](int e) {
            std::vector<double> v;
            for (std::size_t r = 0; r < times.size(); ++r)
                v.push_back(hostTimes[r][e][p] / times[r][e][kNoEvents]);
            return spread(std::move(v));
        };
        row("VST 3", ratios(kVst3, p, kVst3, kNoEvents), 1.15);
        row("  of it the host's IParameterChanges calls", hostShare(kVst3), 0);
        row("CLAP", ratios(kClap, p, kClap, kNoEvents), 1.15);
        row("  of it the host's event list calls", hostShare(kClap), 0);
        row("VST 2, the host splitting the block", ratios(kVst2, p, kVst2, kNoEvents), 0);
        row("LV2, the host splitting the run", ratios(kLv2, p, kLv2, kNoEvents), 0);
    }
    return true;
}

int usage() {
    std::fprintf(stderr, "usage: swirlgate_editions_bench [--seconds S] [--repetitions N] "
                         "[--copies N] [--differ vst2|vst3|clap|lv2] [--stages 4|1] "
                         "[--block 512|64] [--pattern none|every|one]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) return usage();
        const char* value = argv[++i];
        char* end = nullptr;
        if (arg == "--seconds") {
            options.seconds = std::strtod(value, &end);
            if (*end || !(options.seconds >= 0 && options.seconds <= 3600)) return usage();
        } else if (arg == "--repetitions" || arg == "--copies") {
            const long n = std::strtol(value, &end, 10);
            if (*end || n < 1 || n > 100000 || (arg == "--copies" && n > 64)) return usage();
            (arg == "--copies" ? options.copies : options.repetitions) = static_cast<int>(n);
        } else if (arg == "--stages" || arg == "--block") {
            const long n = std::strtol(value, &end, 10);
            const bool stages = arg == "--stages";
            if (*end || (stages ? n != 4 && n != 1 : n != 512 && n != 64)) return usage();
            (stages ? options.stages : options.block) = static_cast<int>(n);
        } else if (arg == "--pattern") {
            for (int p = 0; p < kPatterns; ++p)
                if (std::strcmp(value, kPatternOption[p]) == 0) options.pattern = p;
            if (options.pattern < 0) return usage();
        } else if (arg == "--differ") {
            for (int e = 0; e < kEditions; ++e)
                if (std::strcmp(value, kEditionOption[e]) == 0) options.differ = e;
            if (options.differ < 0) return usage();
        } else {
            return usage();
        }
    }
#if defined(SWIRLGATE_BUILD_REGISTRY)
    // The shipped bank, through the registry store the build writes, as once installed.
    setenv("SWIRLGATE_REGISTRY_DIR", SWIRLGATE_BUILD_REGISTRY, 0);
#endif

    Copies copies(options.copies);
    if (!copies.error.empty() || copies.vst2.empty()) {
        std::fprintf(stderr, "swirlgate_editions_bench: cannot copy the editions' files: %s\n",
                     copies.error.empty() ? "no temporary folder" : copies.error.c_str());
        return 2;
    }
    // Instances go before the modules they came from; runCase's die with it.
    Modules modules;
    std::string error;
    if (!modules.load(copies, error)) {
        std::fprintf(stderr, "swirlgate_editions_bench: %s\n", error.c_str());
        return 2;
    }
    std::printf("The four editions, each from %d cop%s of its file, in this thread's processor "
                "time; ratios of one repetition's totals, medians with the least and greatest.\n",
                options.copies, options.copies == 1 ? "y" : "ies");
    std::printf("LV2 has no sample-accurate controls: its host sets them between runs, as a "
                "VST 2 host splits its blocks.\n");
    for (int stages : {4, 1})
        for (int block : {512, 64})
            if ((options.stages == 0 || options.stages == stages) &&
                (options.block == 0 || options.block == block) &&
                !runCase(modules, options, stages, block))
                return 1;
    return 0;
}
