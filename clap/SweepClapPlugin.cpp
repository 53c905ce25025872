#include "SweepClapPlugin.h"

#include "ClapParameters.h"
#include "platform/clap/ClapPresetDiscovery.h"
#include "plugin/ParameterTable.h"
#include "plugin/SweepState.h"

#if SWIRLGATE_WITH_EDITOR
#include "ui/SweepClapEditor.h"
#endif

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace {

// Enough for values that stand alone. Where a store publishes other data, as the queue's head does
// its entries, the code names acquire or release instead.
constexpr auto relaxed = std::memory_order_relaxed;

uint32_t bitsOf(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

// Num Filter's value for each whole stage count, 1 to 4, as the general conversion gives it.
const std::array<float, kNumStages> kStageValues = [] {
    std::array<float, kNumStages> values{};
    for (int32_t k = 0; k < kNumStages; ++k)
        values[static_cast<std::size_t>(k)] =
            clapparams::toNormalized(static_cast<clap::Id>(kNumFilter), k + 1.0);
    return values;
}();

// Nearly every event a host sends is a parameter's value in its own 0..1, or Num Filter's as a
// whole stage count, and needs nothing more of the general conversion (takeEvent's). A negative
// zero, not-a-number, values beyond the range and stage counts between steps go the general
// way, which clamps, rounds or refuses them; the bits of a double from +0 to 1 are ordered as
// the numbers are.
bool plainValue(const clap::EventHeader& event, int32_t& index, float& value) {
    if (event.spaceId != clap::kCoreEventSpace || event.type != clap::kEventParamValue ||
        event.size < sizeof(clap::EventParamValue))
        return false;
    const auto& v = reinterpret_cast<const clap::EventParamValue&>(event);
    static_assert(kNumParams < 32);
    constexpr uint32_t kPlainRows = ((1u << kNumParams) - 1) & ~(1u << kNumFilter);
    if (v.paramId < 32 && (kPlainRows >> v.paramId & 1u) != 0) {
        uint64_t bits;
        std::memcpy(&bits, &v.value, sizeof bits);
        if (bits > 0x3FF0000000000000u) return false;
        index = static_cast<int32_t>(v.paramId);
        value = static_cast<float>(v.value);
        return true;
    }
    if (v.paramId != static_cast<clap::Id>(kNumFilter)) return false;
    // Only after the range check: a double beyond an int's range does not convert.
    if (!(v.value >= 1.0 && v.value <= kNumStages)) return false;
    const auto stages = static_cast<int32_t>(v.value);
    if (stages != v.value) return false;
    index = kNumFilter;
    value = kStageValues[static_cast<std::size_t>(stages - 1)];
    return true;
}

// The first port's two channels, a mono port's one twice; false without both.
bool channelPair(const clap::AudioBuffer* buffers, uint32_t count, float** pair) {
    if (!buffers || count == 0) return false;
    float* const* data = buffers[0].data32;
    const uint32_t channels = buffers[0].channelCount;
    if (!data || channels == 0) return false;
    pair[0] = data[0];
    pair[1] = data[channels > 1 ? 1 : 0];
    return pair[0] && pair[1];
}

// Input for a host that hands no input buffers: the effect then runs on silence.
constexpr uint32_t kSilenceFrames = 256;
const float kSilence[kSilenceFrames] = {};

// The host returns an untyped pointer, so T must be the very table that id names; nothing here can
// check it.
template <typename T> const T* hostExtension(const clap::Host* host, const char* id) {
    if (!host->getExtension) return nullptr;
    return static_cast<const T*>(host->getExtension(host, id));
}

// An extension is usable only if the host filled in every function of it.
template <typename T> bool complete(const T* table) {
    if (!table) return false;
    // Reads the table as an array of pointers, which holds only while T consists of function
    // pointers and nothing else. A count or flag in T would be taken for a slot, and a zero in it
    // for a missing function.
    void* const* slots = reinterpret_cast<void* const*>(table);
    for (std::size_t i = 0; i < sizeof(T) / sizeof(void*); ++i)
        if (!slots[i]) return false;
    return true;
}

template <typename T> const T* usable(const clap::Host* host, const char* id) {
    const T* table = hostExtension<T>(host, id);
    return complete(table) ? table : nullptr;
}

// The -1 fields are CLAP's wildcards: the value is for the parameter as a whole, not for one note,
// port, channel or key. False means the host's list did not take the event, and callers keep the
// value for another try.
bool pushValue(const clap::OutputEvents* out, uint32_t time, clap::Id id, double value) {
    clap::EventParamValue e{};
    e.header = {sizeof e, time, clap::kCoreEventSpace, clap::kEventParamValue, 0};
    e.paramId = id;
    e.noteId = -1;
    e.portIndex = e.channel = e.key = -1;
    e.value = value;
    return out->tryPush(out, &e.header);
}

bool pushGesture(const clap::OutputEvents* out, uint32_t time, clap::Id id, bool begin) {
    clap::EventParamGesture e{};
    e.header = {sizeof e, time, clap::kCoreEventSpace,
                begin ? clap::kEventParamGestureBegin : clap::kEventParamGestureEnd, 0};
    e.paramId = id;
    return out->tryPush(out, &e.header);
}

// Preset load keys are the program numbers, "0" to "31", and nothing else.
bool parseProgramKey(const char* key, int32_t& program) {
    // At most two characters get through, so n cannot pass 99 and the sum below cannot overflow.
    if (!key || !*key || std::strlen(key) > 2) return false;
    int32_t n = 0;
    for (const char* c = key; *c; ++c) {
        if (*c < '0' || *c > '9') return false;
        n = n * 10 + (*c - '0');
    }
    // Each program has one spelling: "0" and "31" pass, while "07" is refused for its leading zero
    // and "32" for its range. program is written only on success.
    if (n >= kNumPrograms || (key[0] == '0' && key[1] != '\0')) return false;
    program = n;
    return true;
}

} // namespace

#ifndef SWIRLGATE_VERSION
#error "the build names the project's version"
#endif

namespace {
// CLAP reads this list up to the null entry, so that must stay last.
const char* const kFeatures[] = {clap::kFeatureAudioEffect, clap::kFeaturePhaser,
                                 clap::kFeatureStereo, nullptr};

} // namespace

const clap::PluginDescriptor clapeffect::kDescriptor{
    clap::kVersion,
    clapeffect::kPluginId,
    "KSW Swirlgate",
    "brindlemark",
    "",
    "",
    "",
    SWIRLGATE_VERSION,
    "A stereo swept multi-filter phaser: one to four resonant stages per channel, each sweeping "
    "at its own speed, offset between the channels",
    kFeatures,
};

// The record's and the extensions' entry points: each finds its instance and hands on.
struct ClapCalls {
    // Static functions can fill the C tables, and the class names this struct a friend so that
    // they reach its private methods.
    static SweepClapPlugin& of(const clap::Plugin* p) { return *SweepClapPlugin::from(p); }

    static bool CLAPCALL init(const clap::Plugin* p) { return of(p).init(); }
    // The record is a member of the instance, so p itself is gone once this returns.
    static void CLAPCALL destroy(const clap::Plugin* p) { delete SweepClapPlugin::from(p); }
    static bool CLAPCALL activate(const clap::Plugin* p, double rate, uint32_t minFrames,
                                  uint32_t maxFrames) {
        return of(p).activate(rate, minFrames, maxFrames);
    }
    static void CLAPCALL deactivate(const clap::Plugin* p) { of(p).deactivate(); }
    static bool CLAPCALL startProcessing(const clap::Plugin* p) { return of(p).active_.load(); }
    static void CLAPCALL stopProcessing(const clap::Plugin*) {}
    // Only the engine's memory goes; modulation amounts and edits waiting for the host stay as
    // they are.
    static void CLAPCALL reset(const clap::Plugin* p) { of(p).core_.engine().clearMemory(); }
    static int32_t CLAPCALL process(const clap::Plugin* p, const clap::Process* process) {
        if (!process) return clap::kProcessError;
        return of(p).process(*process);
    }
    static const void* CLAPCALL extension(const clap::Plugin* p, const char* id) {
        // A null id stops here because the method compares it with strcmp straight away.
        return id ? of(p).extension(id) : nullptr;
    }
    static void CLAPCALL onMainThread(const clap::Plugin* p) { of(p).onMainThread(); }

    // One port in each direction, so the input flag makes no difference to the count.
    static uint32_t CLAPCALL audioPortCount(const clap::Plugin*, bool) { return 1; }
    static bool CLAPCALL audioPortGet(const clap::Plugin*, uint32_t index, bool isInput,
                                      clap::AudioPortInfo* info) {
        if (index != 0 || !info) return false;
        *info = clap::AudioPortInfo{};
        info->id = 0;
        std::strcpy(info->name, isInput ? "Stereo In" : "Stereo Out");
        info->flags = clap::kAudioPortIsMain;
        info->channelCount = 2;
        info->portType = clap::kPortStereo;
        info->inPlacePair = 0; // the output may share the input's buffers
        return true;
    }

    static uint32_t CLAPCALL paramCount(const clap::Plugin* p) { return of(p).paramCount(); }
    static bool CLAPCALL paramInfo(const clap::Plugin* p, uint32_t index, clap::ParamInfo* info) {
        return info && of(p).paramInfo(index, *info);
    }
    static bool CLAPCALL paramValue(const clap::Plugin* p, clap::Id id, double* value) {
        return value && of(p).paramValue(id, *value);
    }
    static bool CLAPCALL valueToText(const clap::Plugin*, clap::Id id, double value, char* text,
                                     uint32_t capacity) {
        // Texts depend on the id and value alone, so no instance is looked up.
        return clapparams::valueText(id, value, text, capacity);
    }
    static bool CLAPCALL textToValue(const clap::Plugin*, clap::Id id, const char* text,
                                     double* value) {
        return value && clapparams::textValue(id, text, *value);
    }
    static void CLAPCALL flush(const clap::Plugin* p, const clap::InputEvents* in,
                               const clap::OutputEvents* out) {
        of(p).flushEvents(in, out);
    }

    static bool CLAPCALL stateSave(const clap::Plugin* p, const clap::OutputStream* stream) {
        // The write function is checked once here, and saveState calls it without looking again;
        // stateLoad does the same for read.
        return stream && stream->write && of(p).saveState(stream);
    }
    static bool CLAPCALL stateLoad(const clap::Plugin* p, const clap::InputStream* stream) {
        return stream && stream->read && of(p).loadState(stream);
    }

    static uint32_t CLAPCALL latency(const clap::Plugin*) { return 0; }
    static uint32_t CLAPCALL tail(const clap::Plugin* p) { return of(p).tailFrames(); }

    static bool CLAPCALL presetLoad(const clap::Plugin* p, uint32_t kind, const char* location,
                                    const char* key) {
        return of(p).loadPreset(kind, location, key);
    }
};

namespace {
// These tables hold no instance data, so all instances share them and they outlive each one; the
// record passed to every call tells which instance is meant.
const clap::PluginAudioPorts kAudioPorts{&ClapCalls::audioPortCount, &ClapCalls::audioPortGet};
const clap::PluginParams kParams{&ClapCalls::paramCount,  &ClapCalls::paramInfo,
                                 &ClapCalls::paramValue,  &ClapCalls::valueToText,
                                 &ClapCalls::textToValue, &ClapCalls::flush};
const clap::PluginState kState{&ClapCalls::stateSave, &ClapCalls::stateLoad};
const clap::PluginLatency kLatency{&ClapCalls::latency};
const clap::PluginTail kTail{&ClapCalls::tail};
const clap::PluginPresetLoad kPresetLoad{&ClapCalls::presetLoad};
} // namespace

// The nothrow form turns a failed allocation into null, as an exception must not cross into the
// host's C code. The instance is then freed through the record's destroy.
SweepClapPlugin* SweepClapPlugin::create(const clap::Host* host) {
    if (!host || !clap::versionCompatible(host->clapVersion)) return nullptr;
    return new (std::nothrow) SweepClapPlugin(host);
}

// Makes no calls to the host: CLAP forbids asking for its extensions before init, so those
// pointers stay null until then.
SweepClapPlugin::SweepClapPlugin(const clap::Host* host) : host_(host) {
    record_.desc = &clapeffect::kDescriptor;
    record_.pluginData = this;
    record_.init = &ClapCalls::init;
    record_.destroy = &ClapCalls::destroy;
    record_.activate = &ClapCalls::activate;
    record_.deactivate = &ClapCalls::deactivate;
    record_.startProcessing = &ClapCalls::startProcessing;
    record_.stopProcessing = &ClapCalls::stopProcessing;
    record_.reset = &ClapCalls::reset;
    record_.process = &ClapCalls::process;
    record_.getExtension = &ClapCalls::extension;
    record_.onMainThread = &ClapCalls::onMainThread;
    // The programs come first, so that the sweep positions noted next are those of the loaded
    // program and the first report sends only what has moved since. The listener goes in last, so
    // the loading cannot call back into a half-built object.
    core_.loadShippedPrograms();
    for (int32_t s = 0; s < kNumStages; ++s)
        reportedSweep_[s] = core_.parameter(kFilter1 + s);
    core_.setListener(this);
}

SweepClapPlugin::~SweepClapPlugin() {
    // A host may destroy an instance with its window open or while it is still active.
#if SWIRLGATE_WITH_EDITOR
    delete editor_;
    // Cleared so that a listener call arriving before the detach below finds no editor instead of
    // a deleted one.
    editor_ = nullptr;
#endif
    core_.setListener(nullptr);
}

bool SweepClapPlugin::init() {
    hostParams_ = usable<clap::HostParams>(host_, clap::kExtParams);
    hostTimer_ = usable<clap::HostTimerSupport>(host_, clap::kExtTimerSupport);
    hostPosixFd_ = usable<clap::HostPosixFdSupport>(host_, clap::kExtPosixFdSupport);
    hostGui_ = usable<clap::HostGui>(host_, clap::kExtGui);
    hostPresetLoad_ = usable<clap::HostPresetLoad>(host_, clap::kExtPresetLoad);
    hostTail_ = usable<clap::HostTail>(host_, clap::kExtTail);
    reportedTail_ = tailFrames();
    tailResonanceBits_ = bitsOf(core_.values()[kResonance].load(relaxed));
#if SWIRLGATE_WITH_EDITOR
    if (!editor_) editor_ = new (std::nothrow) SweepClapEditor(*this, editorRefreshed_);
#endif
    return true;
}

bool SweepClapPlugin::activate(double rate, uint32_t, uint32_t) {
    // A rate that is zero, negative or not finite leaves the last good one in place, 44100 to
    // begin with.
    if (std::isfinite(rate) && rate > 0.0) sampleRate_ = rate;
    // About thirty reports a second: 44100 gives 1470 frames and 48000 gives 1600. The clamp keeps
    // the interval at least one frame and the conversion to an integer within range.
    reportInterval_ = static_cast<uint32_t>(std::clamp(sampleRate_ / 30.0, 1.0, 1e6));
    framesSinceReport_ = reportInterval_; // the first block reports where the sweeps are
    // Activating again while already active keeps the sound's memory and the modulation; only the
    // rate and the report interval change.
    if (!active_.load()) {
        core_.engine().clearMemory();
        // A host sends its modulations again to a plug-in it activates.
        for (auto& amount : modulation_)
            amount.store(0.0f, relaxed);
        anyModulation_.store(false, relaxed);
    }
    active_.store(true);
    return true;
}

void SweepClapPlugin::deactivate() {
    active_.store(false);
}

void SweepClapPlugin::applyEvent(const clap::EventHeader& event) {
    float live = 0.0f;
    const int32_t index = takeEvent(event, false, live);
    if (index >= 0) core_.values()[index].store(live, relaxed);
}

int32_t SweepClapPlugin::takeEvent(const clap::EventHeader& event, bool inBlock, float& live) {
    constexpr int32_t none = -1;
    live = 0.0f;
    if (event.spaceId != clap::kCoreEventSpace) return none;
    if (event.type == clap::kEventParamValue && event.size >= sizeof(clap::EventParamValue)) {
        const auto& e = reinterpret_cast<const clap::EventParamValue&>(event);
        if (e.paramId >= static_cast<clap::Id>(kNumParams) || !std::isfinite(e.value)) return none;
        const int32_t index = static_cast<int32_t>(e.paramId);
        // Num Filter counts stages; the rest are already 0..1, which is all the general
        // conversion would do for them, out of line at every event.
        const float value = e.paramId == static_cast<clap::Id>(kNumFilter)
                                ? clapparams::toNormalized(e.paramId, e.value)
                                : static_cast<float>(std::clamp(e.value, 0.0, 1.0));
        if (!inBlock) {
            core_.setParameter(index, value);
            return none;
        }
        core_.recordParameter(index, value);
        // A modulation goes on on top of the new value.
        const float amount = modulation_[index].load(relaxed);
        live = amount != 0.0f ? std::clamp(value + amount, 0.0f, 1.0f) : value;
        return index;
    }
    if (event.type == clap::kEventParamMod && event.size >= sizeof(clap::EventParamMod)) {
        const auto& e = reinterpret_cast<const clap::EventParamMod&>(event);
        if (!clapparams::isModulatable(e.paramId) || !std::isfinite(e.amount)) return none;
        // Num Filter's amount counts stages; the others are in the value's own 0..1 units.
        const double amount =
            e.paramId == static_cast<clap::Id>(kNumFilter) ? e.amount / 3.0 : e.amount;
        const float was = modulation_[e.paramId].exchange(static_cast<float>(amount), relaxed);
        anyModulation_.store(true, relaxed);
        const int32_t index = static_cast<int32_t>(e.paramId);
        // An amount back at 0 leaves the value alone from here; a piece only writes live ones.
        if (amount == 0.0 && was != 0.0f) {
            live = core_.storedValue(index);
            return index;
        }
        if (amount != 0.0 && inBlock) {
            live = std::clamp(core_.storedValue(index) + static_cast<float>(amount), 0.0f, 1.0f);
            return index;
        }
    }
    return none;
}

void SweepClapPlugin::modulateValues() {
    if (!anyModulation_.load(relaxed)) return;
    for (int32_t i = 0; i < kNumParams; ++i) {
        const float amount = modulation_[i].load(relaxed);
        if (amount != 0.0f)
            core_.values()[i].store(std::clamp(core_.storedValue(i) + amount, 0.0f, 1.0f), relaxed);
    }
}

void SweepClapPlugin::runPiece(const float* const* in, float* const* out, uint32_t from,
                               uint32_t to, bool haveInput, int changeCount) {
    if (to <= from) {
        // No frame to run them over: the values as a block split there would leave them.
        for (int k = 0; k < changeCount; ++k)
            if (isParameterIndex(changes_[k].index))
                core_.values()[changes_[k].index].store(changes_[k].value, relaxed);
        return;
    }
    if (haveInput) {
        runInput(in, out, from, to, changeCount);
        return;
    }
    // Each slice of silence takes the changes that fall within it, counted from its start.
    int k = 0;
    for (uint32_t at = from; at < to; at += kSilenceFrames) {
        const uint32_t n = std::min(kSilenceFrames, to - at);
        const float* pieceIn[2] = {kSilence, kSilence};
        float* pieceOut[2] = {out[0] + at, out[1] + at};
        const int first = k;
        const auto sliceEnd = static_cast<int32_t>(at + n - from);
        for (; k < changeCount && (changes_[k].frame < sliceEnd || at + n == to); ++k)
            changes_[k].frame -= static_cast<int32_t>(at - from);
        core_.process(pieceIn, pieceOut, static_cast<int32_t>(n), true, changes_.data() + first,
                      k - first);
    }
}

// Touches only rows with a live amount. The sweep rows never have one, because isModulatable turns
// them down, so the positions the engine has moved them to are not overwritten.
void SweepClapPlugin::restoreModulatedValues() {
    if (!anyModulation_.load(relaxed)) return;
    // The modulation lasts while the host keeps it; the value the host set stays the value.
    for (int32_t i = 0; i < kNumParams; ++i)
        if (modulation_[i].load(relaxed) != 0.0f)
            core_.values()[i].store(core_.storedValue(i), relaxed);
}

// Inline where a block ends: with input, the last piece is only the engine's call.
inline void SweepClapPlugin::runInput(const float* const* in, float* const* out, uint32_t from,
                                      uint32_t to, int changeCount) {
    const float* pieceIn[2] = {in[0] + from, in[1] + from};
    float* pieceOut[2] = {out[0] + from, out[1] + from};
    core_.process(pieceIn, pieceOut, static_cast<int32_t>(to - from), true, changes_.data(),
                  changeCount);
}

// Inline: after most blocks, a few looks that find nothing to do.
inline void SweepClapPlugin::endBlock(const clap::Process& p) {
    if (anyModulation_.load(relaxed)) restoreModulatedValues();
    // The resonance decides how long the stages ring; a host that asked hears when it moves.
    // It follows the live value alone, which most blocks leave as it was.
    const uint32_t resonanceBits = bitsOf(core_.values()[kResonance].load(relaxed));
    if (resonanceBits != tailResonanceBits_) {
        tailResonanceBits_ = resonanceBits;
        const uint32_t tail = tailFrames();
        if (tail != reportedTail_) {
            reportedTail_ = tail;
            if (hostTail_) hostTail_->changed(host_);
        }
    }
    if (p.outEvents && p.outEvents->tryPush) {
        const uint32_t frames = p.framesCount;
        framesSinceReport_ += frames;
        const bool sweeps = framesSinceReport_ >= reportInterval_;
        if (sweeps) framesSinceReport_ = 0;
        if (sweeps || editorNews()) reportOut(p.outEvents, frames > 0 ? frames - 1 : 0, sweeps);
    }
}

int32_t SweepClapPlugin::process(const clap::Process& p) {
    if (!active_.load(relaxed)) return clap::kProcessError;
    const clap::InputEvents* events = p.inEvents;
    // A list that cannot hand out its events has none to give.
    const uint32_t count = events && events->size && events->get ? events->size(events) : 0;
    float* in[2];
    float* out[2];
    // Most blocks: samples in and out, no event, nothing modulated.
    if (count == 0 && p.framesCount > 0 && !anyModulation_.load(relaxed) &&
        channelPair(p.audioOutputs, p.audioOutputsCount, out) &&
        channelPair(p.audioInputs, p.audioInputsCount, in)) {
        core_.process(in, out, static_cast<int32_t>(p.framesCount), true, changes_.data(), 0);
        endBlock(p);
        return clap::kProcessContinue;
    }
    return processEvents(p, count);
}

int32_t SweepClapPlugin::processEvents(const clap::Process& p, uint32_t count) {
    const clap::InputEvents* events = p.inEvents;
    const uint32_t frames = p.framesCount;
    float* in[2];
    float* out[2];
    int32_t status = clap::kProcessContinue;
    if (!channelPair(p.audioOutputs, p.audioOutputsCount, out)) {
        // Nowhere to play: the events still count, as between blocks.
        for (uint32_t e = 0; e < count; ++e)
            if (const clap::EventHeader* event = events->get(events, e)) applyEvent(*event);
        if (frames != 0) status = clap::kProcessError;
    } else {
        takeBlock(in, out, frames, channelPair(p.audioInputs, p.audioInputsCount, in), events,
                  count);
    }
    endBlock(p);
    return status;
}

void SweepClapPlugin::takeBlock(const float* const* in, float* const* out, uint32_t frames,
                                bool haveInput, const clap::InputEvents* events, uint32_t count) {
    bool modulated = anyModulation_.load(relaxed);
    if (modulated) modulateValues();
    // The host's values go into the program that is current as the block starts: a program
    // changed on another thread meanwhile meets the block before or after it, either way.
    const SweepPlugin::Recorder program = core_.recorder();
    uint32_t moved = 0; // rows the editor hears of once the block is done
    // What one event changes: the parameter (-1 for none) and its live value.
    struct Taken {
        int32_t index;
        float live;
    };
    auto take = [&](const clap::EventHeader& event) -> Taken {
        int32_t index;
        float value;
        if (!plainValue(event, index, value)) {
            float live;
            index = takeEvent(event, true, live);
            modulated = anyModulation_.load(relaxed);
            return {index, live};
        }
        program.record(index, value);
        moved |= 1u << index;
        if (!modulated) return {index, value};
        const float amount = modulation_[static_cast<std::size_t>(index)].load(relaxed);
        return {index, amount != 0.0f ? std::clamp(value + amount, 0.0f, 1.0f) : value};
    };

    // Events at the block's first frame, before any is listed, are what the engine's call
    // starts from: stored, not listed.
    uint32_t e = 0;
    for (; e < count && frames > 0; ++e) {
        const clap::EventHeader* event = events->get(events, e);
        if (!event) continue;
        if (event->time != 0) break;
        const Taken t = take(*event);
        if (t.index >= 0) core_.values()[static_cast<std::size_t>(t.index)].store(t.live, relaxed);
    }
    // The rest end a piece each, as a split there would, and the engine takes the pieces'
    // changes in one pass. Out of order: applied where the block has got to, never earlier.
    uint32_t done = 0, at = 0;
    SweepChange* const first = changes_.data();
    SweepChange* const last = first + kMaxChanges;
    SweepChange* next = first;
    for (; e < count; ++e) {
        const clap::EventHeader* event = events->get(events, e);
        if (!event) continue;
        at = std::max(event->time, at);
        if (at >= frames) break;
        if (next == last) {
            runPiece(in, out, done, at, haveInput, kMaxChanges);
            next = first;
            done = at;
        }
        // Filled in place: a record put together elsewhere and copied in would be read back
        // whole just after its parts were written, which stalls at every event.
        const Taken t = take(*event);
        next->frame = static_cast<int32_t>(at - done);
        next->index = t.index;
        next->value = t.live;
        ++next;
    }
    const auto listed = static_cast<int>(next - first);
    if (haveInput && frames > done)
        runInput(in, out, done, frames, listed);
    else
        runPiece(in, out, done, frames, haveInput, listed);
    // At or beyond the block's end: after all of it, as between blocks.
    for (; e < count; ++e)
        if (const clap::EventHeader* event = events->get(events, e)) applyEvent(*event);
#if SWIRLGATE_WITH_EDITOR
    if (moved != 0 && editor_) editor_->rowsChanged(moved);
#endif
}

void SweepClapPlugin::reportOut(const clap::OutputEvents* out, uint32_t lastFrame, bool sweeps) {
    // Most blocks have nothing of the editor's to send: a look, no read-modify-write.
    if (editorNews() && !draining_.test_and_set(std::memory_order_acquire)) {
        uint32_t tail = queueTail_.load(relaxed);
        const uint32_t head = queueHead_.load(std::memory_order_acquire);
        for (; tail != head; ++tail) {
            const EditorEvent& e = queue_[tail % kQueueSize];
            const clap::Id id = static_cast<clap::Id>(e.index);
            const bool sent =
                e.type == clap::kEventParamValue
                    ? pushValue(out, 0, id, clapparams::toPlain(id, e.value))
                    : pushGesture(out, 0, id, e.type == clap::kEventParamGestureBegin);
            if (!sent) break; // the host's queue is full; the rest goes next time
        }
        queueTail_.store(tail, std::memory_order_release);
        if (anyResend_.exchange(false, std::memory_order_acquire))
            for (int32_t i = 0; i < kNumParams; ++i)
                if (resend_[i].exchange(false, relaxed)) {
                    const clap::Id id = static_cast<clap::Id>(i);
                    if (!pushValue(out, 0, id, clapparams::toPlain(id, core_.storedValue(i)))) {
                        resend_[i].store(true, relaxed);
                        anyResend_.store(true, std::memory_order_release);
                    }
                }
        draining_.clear(std::memory_order_release);
    }
    // The sweep positions, where they have moved since the host last heard.
    for (int32_t s = 0; sweeps && s < kNumStages; ++s) {
        const float now = core_.parameter(kFilter1 + s);
        if (now != reportedSweep_[s] &&
            pushValue(out, lastFrame, clapparams::kFirstSweepId + static_cast<clap::Id>(s), now))
            reportedSweep_[s] = now;
    }
}

// Brings events in and edits out without running audio. Event times are ignored as there is no
// block to place them in, and no sweep positions go out.
void SweepClapPlugin::flushEvents(const clap::InputEvents* in, const clap::OutputEvents* out) {
    const uint32_t count = in && in->size ? in->size(in) : 0;
    for (uint32_t e = 0; e < count; ++e)
        if (const clap::EventHeader* event = in->get ? in->get(in, e) : nullptr) applyEvent(*event);
    if (out && out->tryPush) reportOut(out, 0, false);
}

bool SweepClapPlugin::enqueue(uint16_t type, int32_t index, float value, uint32_t room) {
    const uint32_t head = queueHead_.load(relaxed);
    // Unsigned subtraction gives the number waiting even after the head has wrapped: head 3 and
    // tail 4294967290 make 9. room must not exceed kQueueSize, or unread entries would be
    // overwritten.
    if (head - queueTail_.load(std::memory_order_acquire) >= room) return false;
    queue_[head % kQueueSize] = {type, static_cast<int16_t>(index), value};
    // The release makes the entry visible before the new head; moved earlier, it would let the
    // drainer read a half-written one.
    queueHead_.store(head + 1, std::memory_order_release);
    return true;
}

void SweepClapPlugin::editorChanged(int32_t index, float value) {
    if (!isParameterIndex(index)) return;
    // Set before anything is queued or marked, so that a resend, which reads the stored value,
    // finds this one.
    core_.setParameter(index, value);
    // Values leave room for the end of the drag under way; one that finds no room goes out as
    // the row's value at the next drain instead.
    if (!enqueue(clap::kEventParamValue, index, value, kQueueSize - 8)) {
        // The row before the flag: the drainer takes the flag down and then looks at the rows, so
        // the other order could leave a marked row behind a lowered flag.
        resend_[index].store(true, relaxed);
        anyResend_.store(true, std::memory_order_release);
    }
    // While no audio runs there is no process call to drain the queue, so the host is asked to
    // come and flush.
    if (hostParams_) hostParams_->requestFlush(host_);
}

// The limits are staggered: values stop at 1016 waiting entries, begins at 1020, and ends may use
// all 1024. A begin that was refused is remembered, and its end is then left out too.
void SweepClapPlugin::editorGesture(int32_t index, bool begin) {
    if (!isParameterIndex(index)) return;
    // A host that stops flushing loses whole gestures, never half of one.
    if (begin)
        gestureDropped_[index] =
            !enqueue(clap::kEventParamGestureBegin, index, 0.0f, kQueueSize - 4);
    else if (!gestureDropped_[index])
        enqueue(clap::kEventParamGestureEnd, index, 0.0f, kQueueSize);
    if (hostParams_) hostParams_->requestFlush(host_);
}

const void* SweepClapPlugin::extension(const char* id) const {
    if (std::strcmp(id, clap::kExtAudioPorts) == 0) return &kAudioPorts;
    if (std::strcmp(id, clap::kExtParams) == 0) return &kParams;
    if (std::strcmp(id, clap::kExtState) == 0) return &kState;
    if (std::strcmp(id, clap::kExtLatency) == 0) return &kLatency;
    if (std::strcmp(id, clap::kExtTail) == 0) return &kTail;
    if (std::strcmp(id, clap::kExtPresetLoad) == 0 ||
        std::strcmp(id, clap::kExtPresetLoadDraft) == 0)
        return &kPresetLoad;
#if SWIRLGATE_WITH_EDITOR
    // Any other id is put to the editor, so a host finds what the editor offers only when there is
    // one.
    if (editor_) return editor_->extension(id);
#endif
    return nullptr;
}

void SweepClapPlugin::onMainThread() {
    if (rescanPending_.exchange(false) && hostParams_)
        hostParams_->rescan(host_, clap::kParamRescanValues);
}

uint32_t SweepClapPlugin::tailFrames() const {
    // The stages' memory falls below -100 dB within about 1000 / (1 - resonance) frames, at
    // the lowest cutoffs, where it rings longest; the engine's speeds are per sample, so the
    // rate does not enter. Rounded up to a power of two, so that automation of the resonance
    // changes it seldom; at full resonance the stages ring on for good.
    const float resonance = std::clamp(core_.parameter(kResonance), 0.0f, 1.0f);
    // Written as a negation so that a NaN, which clamp lets through, also counts as endless. The
    // limit also bounds the loop below: just under 0.9995 needs about 2,000,000 frames, well
    // within 32 bits.
    if (!(resonance < 0.9995f)) return 0xFFFFFFFFu;
    const double frames = 1000.0 / (1.0 - static_cast<double>(resonance));
    // Resonance 0 needs 1000 frames and gives 1024, 0.5 needs 2000 and gives 2048, and 0.9 needs
    // about 10000 and gives 16384.
    uint32_t tail = 1024;
    while (tail < frames)
        tail *= 2;
    return tail;
}

uint32_t SweepClapPlugin::paramCount() const {
    return clapparams::kCount;
}

bool SweepClapPlugin::paramInfo(uint32_t index, clap::ParamInfo& info) const {
    return clapparams::describe(index, info);
}

bool SweepClapPlugin::paramValue(clap::Id id, double& value) const {
    if (!clapparams::isKnownId(id)) return false;
    if (clapparams::isSweepId(id)) {
        // Read live, and passed on without conversion because a position is already in 0..1.
        value = core_.parameter(clapparams::sweepIndex(id));
        return true;
    }
    // Filter 1..4 are where the user put the sweeps, not where they have moved since.
    const int32_t index = static_cast<int32_t>(id);
    const float v =
        index >= kFilter1 && index <= kFilter4 ? core_.storedValue(index) : core_.parameter(index);
    value = clapparams::toPlain(id, v);
    return true;
}

bool SweepClapPlugin::saveState(const clap::OutputStream* stream) const {
    uint8_t bytes[kSweepStateBytes];
    const std::size_t size = core_.saveState(bytes, sizeof bytes);
    // A size of 0 means the core wrote no state, so the stream is left untouched.
    if (size == 0) return false;
    for (std::size_t done = 0; done < size;) {
        const int64_t n = stream->write(stream, bytes + done, size - done);
        // A stream may take fewer bytes than offered, and the loop then goes on with the rest.
        // Taking none counts as failure, or the loop might never end, and a count above what was
        // offered would carry done past size.
        if (n <= 0 || static_cast<uint64_t>(n) > size - done) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool SweepClapPlugin::loadState(const clap::InputStream* stream) {
    // One byte more than a state has: a longer stream is no state of ours.
    uint8_t bytes[kSweepStateBytes + 1];
    std::size_t size = 0;
    while (size < sizeof bytes) {
        const int64_t n = stream->read(stream, bytes + size, sizeof bytes - size);
        // Zero is the end of the stream and a negative count is an error. Short reads are normal,
        // so the loop goes on until one of these comes or the buffer is full.
        if (n == 0) break;
        if (n < 0 || static_cast<uint64_t>(n) > sizeof bytes - size) return false;
        size += static_cast<std::size_t>(n);
    }
    // The core judges the bytes and their number; if it refuses, the host is not told to re-read
    // anything.
    if (!core_.loadState(bytes, size)) return false;
    valuesChangedOnMain();
    return true;
}

bool SweepClapPlugin::loadPreset(uint32_t kind, const char* location, const char* key) {
    int32_t program = 0;
    // Only programs built into the plug-in can be loaded, so location is not looked at here,
    // merely handed back to the host with its answer.
    if (kind != clap::kPresetLocationPlugin || !parseProgramKey(key, program)) {
        if (hostPresetLoad_)
            hostPresetLoad_->onError(host_, kind, location, key, 0,
                                     "KSW Swirlgate has no such preset");
        return false;
    }
    // The shipped program as it came, in its own slot: edits made to that slot since go.
    const SweepProgram& shipped = SweepPlugin::shippedProgram(program);
    // Selecting comes first because the name and values that follow go to the current program.
    core_.selectProgram(program);
    core_.setProgramName(shipped.name);
    for (int32_t index : kProgramApplyOrder)
        core_.setParameter(index, shipped.value(index));
    // The host is told to re-read the values before it hears that the preset is loaded.
    valuesChangedOnMain();
    if (hostPresetLoad_) hostPresetLoad_->loaded(host_, kind, location, key);
    return true;
}

void SweepClapPlugin::valuesChangedOnMain() {
    // What the editor had not yet sent is out of date: the host re-reads every value.
    anyResend_.store(false);
    std::fill(std::begin(resend_), std::end(resend_), false);
    // Not from inside the host's call (a state or a preset it loads): it may hold a lock there
    // that its rescan needs. It asks again on the main thread once that call has returned.
    if (hostParams_ && !rescanPending_.exchange(true)) host_->requestCallback(host_);
}

// Host events set parameters from within process, so this must be fit to run on the audio thread
// as well as the main one.
void SweepClapPlugin::parameterChanged(int32_t index, float) {
#if SWIRLGATE_WITH_EDITOR
    if (editor_) editor_->parameterChanged(index);
#else
    (void)index;
#endif
}

// A new program can change many rows at once, so the editor is told of each row in
// kProgramApplyOrder.
void SweepClapPlugin::programChanged(int32_t) {
    editorRefreshed_.store(false);
#if SWIRLGATE_WITH_EDITOR
    if (editor_)
        for (int32_t index : kProgramApplyOrder)
            editor_->parameterChanged(index);
#endif
}
