// What the VST 3 edition tells hosts about itself: its class identifiers, its factory texts and
// the parameter list. The moduleinfo.json of the bundle is written from these at build time.
#pragma once

#include "platform/vst3/Vst.h"
#include "plugin/SweepPlugin.h"
#include "plugin/SweepState.h"

#include <cstddef>
#include <cstdint>

namespace swirlvst3 {

using vst3::int32;
using vst3::ParamID;
using vst3::ParamValue;

inline constexpr vst3::Uid kProcessorCid =
    vst3::makeUid(0x4407F682, 0x657F49AF, 0xA284A913, 0xEA68BE0E);
inline constexpr vst3::Uid kControllerCid =
    vst3::makeUid(0xCCA540B9, 0xE5CD400E, 0x9BC3E4EA, 0x08ED7633);
// The same words as kProcessorCid and kControllerCid, printed as moduleinfo.json wants them.
inline constexpr const char* kProcessorCidText = "4407F682657F49AFA284A913EA68BE0E";
inline constexpr const char* kControllerCidText = "CCA540B9E5CD400E9BC3E4EA08ED7633";

inline constexpr const char* kVendor = "brindlemark";
inline constexpr const char* kUrl = "";
inline constexpr const char* kEmail = "";
inline constexpr const char* kEffectName = "KSW Swirlgate";
inline constexpr const char* kControllerName = "KSW Swirlgate Controller";
inline constexpr const char* kSubCategories = "Fx|Modulation";
inline constexpr const char* kVersion = "1.0.0";
// The interface level we declare, as hosts show it.
inline constexpr const char* kSdkVersion = "VST 3.7.14";
// Processor and controller talk only through the host, so hosts may run them apart.
inline constexpr vst3::uint32 kClassFlags = 1u << 0;

// The 14 effect parameters keep their VST 2 indices as IDs, so automation maps one to one.
inline constexpr ParamID kProgramId = 14;
inline constexpr ParamID kBypassId = 15;
inline constexpr ParamID kFirstSweepId = 16; // four read-only sweep positions follow
inline constexpr int32 kParameterCount = 20;
inline constexpr vst3::ProgramListID kProgramListId = 1;
// How long the filters ring on after the input stops, until 120 dB below their peak: longest
// at the lowest cutoff, and growing as 1 / (1 - resonance); at full resonance they oscillate on
// for ever. In frames, whatever the rate, as the engine counts time.
vst3::uint32 tailFrames(float resonance);

struct ParamDescription {
    ParamID id;
    char title[16];
    int32 stepCount;
    int32 flags;
    ParamValue defaultValue;
};

// Index 0 .. kParameterCount - 1 in the order hosts list them; false outside.
bool describeParameter(int32 index, ParamDescription& out);
// Where a host's ID names one of the parameters above.
bool isKnownParameter(ParamID id);

ParamValue programToNormalized(int32 program);
int32 normalizedToProgram(ParamValue value);

// The component's state: the core's state, then the bypass switch, which hosts expect to be
// restored with it, as 4 bytes "KSWb" and a little-endian 32-bit 0 or 1. A core state alone
// loads with bypass off.
inline constexpr std::size_t kBypassTrailerBytes = 8;
inline constexpr std::size_t kComponentStateBytes = kSweepStateBytes + kBypassTrailerBytes;
std::size_t saveComponentState(const SweepPlugin& plugin, bool bypass, uint8_t* out,
                               std::size_t capacity);
// False, and neither the plug-in nor bypass changes, unless data is a whole, sound state.
bool loadComponentState(SweepPlugin& plugin, bool& bypass, const uint8_t* data, std::size_t size);
// Reads one state from a host's stream and loads it as above; the format's result codes.
vst3::tresult loadComponentState(SweepPlugin& plugin, bool& bypass, vst3::IBStream* stream);

// ASCII into a zero-terminated UTF-16 buffer of capacity units, cut to fit.
void copyToUtf16(const char* text, vst3::char16* out, std::size_t capacity);
// Back, for texts a host types in: false when it does not fit or is not plain ASCII.
bool copyFromUtf16(const vst3::char16* text, char* out, std::size_t capacity);

} // namespace swirlvst3
