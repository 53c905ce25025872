/*
 * Defines the parameter list, the saved state's format and the text conversions used towards
 * hosts. A parameter's index and ID are the same number, from 0 to 19: the core's own first, then
 * program, bypass and the sweeps. A saved state is the core's bytes followed by a bypass trailer;
 * loading reads the stream into a buffer, checks length and trailer, and only then lets the core
 * take its part. The functions keep no state of their own.
 */
#include "Vst3Parameters.h"

#include "plugin/ParameterTable.h"
#include "plugin/SweepPlugin.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace swirlvst3 {

namespace {

using Flags = vst3::ParameterInfo::Flags;

// Without the padding some names carry for the VST 2 editor's columns.
void trimmedName(const char* name, char* out, std::size_t capacity) {
    // Cut first to leave room for the closing zero, then stripped of trailing spaces. The capacity
    // must be at least 1, or the subtraction wraps round.
    std::size_t n = std::min(std::strlen(name), capacity - 1);
    while (n > 0 && name[n - 1] == ' ')
        --n;
    std::memcpy(out, name, n);
    out[n] = '\0';
}

} // namespace

bool describeParameter(int32 index, ParamDescription& out) {
    if (index < 0 || index >= kParameterCount) return false;
    // Zeroes everything, so branches set only what differs; the sweeps get their step count of 0
    // here.
    out = ParamDescription{};
    // Defaults come from program 0, in agreement with the Program parameter's own default of 0.0.
    const SweepProgram& first = SweepPlugin::shippedProgram(0);
    if (index < kNumParams) {
        out.id = static_cast<ParamID>(index);
        trimmedName(SweepPlugin::parameterName(index), out.title, sizeof out.title);
        // VST 3 counts steps, not values: 3 means four choices, 0 means continuous.
        out.stepCount = index == kNumFilter ? 3 : 0;
        out.flags = Flags::kCanAutomate;
        out.defaultValue = reportedValue(index, first.value(index));
    } else if (static_cast<ParamID>(index) == kProgramId) {
        out.id = kProgramId;
        std::strcpy(out.title, "Program");
        out.stepCount = kNumPrograms - 1;
        out.flags = Flags::kCanAutomate | Flags::kIsList | Flags::kIsProgramChange;
        out.defaultValue = 0.0;
    } else if (static_cast<ParamID>(index) == kBypassId) {
        out.id = kBypassId;
        std::strcpy(out.title, "Bypass");
        out.stepCount = 1;
        out.flags = Flags::kCanAutomate | Flags::kIsBypass;
        out.defaultValue = 0.0;
    } else {
        // Index 18 gives stage 2, which is ID 18 with the title "Sweep 3".
        const int32 stage = index - static_cast<int32>(kFirstSweepId);
        out.id = kFirstSweepId + static_cast<ParamID>(stage);
        std::snprintf(out.title, sizeof out.title, "Sweep %d", static_cast<int>(stage + 1));
        out.flags = Flags::kIsReadOnly;
        out.defaultValue = first.value(kFilter1 + stage);
    }
    return true;
}

bool isKnownParameter(ParamID id) {
    // IDs are unsigned and run without gaps from 0, so one comparison is enough.
    return id < static_cast<ParamID>(kParameterCount);
}

vst3::uint32 tailFrames(float resonance) {
    // Fitted over resonances 0 to 0.999 with the cutoffs at their lowest: 560 to 660 frames
    // times 1 / (1 - resonance), plus the shortest ring-out, about 650 frames.
    constexpr double kPerOpenness = 700.0, kFloor = 1024.0;
    if (!(resonance < 1.0f)) return vst3::kInfiniteTail; // NaN too
    // A resonance of 0.5 gives 1024 + 700 / 0.5 = 2424 frames, 0.9 gives 8024; negative values
    // count as 0 and give 1724.
    const double frames = kFloor + kPerOpenness / (1.0 - std::max(resonance, 0.0f));
    // Converting a double too large for 32 bits is undefined, hence the limit. It can be reached:
    // the float just below 1 gives about 1.17e10 frames.
    return frames >= 4.0e9 ? vst3::kInfiniteTail : static_cast<vst3::uint32>(std::ceil(frames));
}

ParamValue programToNormalized(int32 program) {
    // Converted before dividing, as integer division would give 0 for every program but the last.
    return static_cast<ParamValue>(program) / (kNumPrograms - 1);
}

int32 normalizedToProgram(ParamValue value) {
    if (!(value >= 0.0)) return 0; // NaN too
    // Rounds to the nearest program, so a value from programToNormalized() that lost a little
    // precision still finds its way back. Values above 1 end at the last program.
    return static_cast<int32>(
        std::min(std::lround(value * (kNumPrograms - 1)), static_cast<long>(kNumPrograms - 1)));
}

namespace {

constexpr uint8_t kBypassMagic[4] = {'K', 'S', 'W', 'b'};

// Streams may deliver less than asked in one call.
bool readStream(vst3::IBStream* stream, uint8_t* out, int32 capacity, int32& got) {
    got = 0;
    while (got < capacity) {
        int32 n = 0;
        // An error after some bytes have arrived counts as the end of the stream; the length check
        // in loadComponentState() then decides whether they are enough.
        if (stream->read(out + got, capacity - got, &n) != vst3::kResultOk) return got > 0;
        // A count larger than asked for is not believed, so got never exceeds capacity.
        if (n <= 0 || n > capacity - got) break;
        got += n;
    }
    return true;
}

} // namespace

std::size_t saveComponentState(const SweepPlugin& plugin, bool bypass, uint8_t* out,
                               std::size_t capacity) {
    if (capacity < kComponentStateBytes) return 0;
    if (plugin.saveState(out, capacity) != kSweepStateBytes) return 0;
    uint8_t* trailer = out + kSweepStateBytes;
    std::memcpy(trailer, kBypassMagic, 4);
    // This byte and the three zeros after it form the little-endian 32-bit switch.
    trailer[4] = bypass ? 1 : 0;
    trailer[5] = trailer[6] = trailer[7] = 0;
    return kComponentStateBytes;
}

bool loadComponentState(SweepPlugin& plugin, bool& bypass, const uint8_t* data, std::size_t size) {
    if (!data) return false;
    bool newBypass = false;
    // The length alone tells the two accepted forms apart, so any other length is refused.
    if (size == kComponentStateBytes) {
        const uint8_t* trailer = data + kSweepStateBytes;
        // Checked in full before the core is touched, so a bad trailer changes nothing.
        if (std::memcmp(trailer, kBypassMagic, 4) != 0 || trailer[4] > 1 || trailer[5] ||
            trailer[6] || trailer[7])
            return false;
        newBypass = trailer[4] == 1;
    } else if (size != kSweepStateBytes) {
        return false;
    }
    if (!plugin.loadState(data, kSweepStateBytes)) return false;
    bypass = newBypass;
    return true;
}

vst3::tresult loadComponentState(SweepPlugin& plugin, bool& bypass, vst3::IBStream* stream) {
    if (!stream) return vst3::kInvalidArgument;
    // One byte more than a state holds, so that a long one shows.
    uint8_t bytes[kComponentStateBytes + 1];
    int32 got = 0;
    if (!readStream(stream, bytes, static_cast<int32>(sizeof bytes), got))
        return vst3::kInternalError;
    // An empty stream that reports no error arrives here with got at 0 and is refused for its
    // length.
    if (!loadComponentState(plugin, bypass, bytes, static_cast<std::size_t>(got)))
        return vst3::kInvalidArgument;
    return vst3::kResultOk;
}

void copyToUtf16(const char* text, vst3::char16* out, std::size_t capacity) {
    if (!out || capacity == 0) return;
    std::size_t i = 0;
    // Stops one unit early for the zero: with capacity 4, "Stereo" becomes "Ste". Null text gives
    // an empty string, and the unsigned cast keeps bytes above 0x7F from turning into 0xFFxx.
    for (; text && text[i] && i + 1 < capacity; ++i)
        out[i] = static_cast<vst3::char16>(static_cast<unsigned char>(text[i]));
    out[i] = 0;
}

// Use out only after true: on false it may hold part of the text, without a closing zero when a
// character was refused.
bool copyFromUtf16(const vst3::char16* text, char* out, std::size_t capacity) {
    if (!text || !out || capacity == 0) return false;
    for (std::size_t i = 0; i < capacity; ++i) {
        if (text[i] == 0) {
            out[i] = '\0';
            return true;
        }
        if (text[i] > 0x7F) return false;
        out[i] = static_cast<char>(text[i]);
    }
    out[capacity - 1] = '\0';
    return false;
}

} // namespace swirlvst3
