// The binary record and constants that VST 2 hosts were compiled against.
// Written from the interface's published facts; every offset is checked below.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(_WIN32) && !defined(_WIN64)
// 32-bit Windows has several calling conventions, and caller and callee must agree on who clears
// the stack; naming one keeps a compiler switch from changing it.
#define VSTCALLBACK __cdecl
#else
#define VSTCALLBACK
#endif

struct AEffect;

using audioMasterCallback = intptr_t(VSTCALLBACK*)(AEffect* effect, int32_t opcode, int32_t index,
                                                   intptr_t value, void* ptr, float opt);
using AEffectDispatcherProc = intptr_t(VSTCALLBACK*)(AEffect* effect, int32_t opcode, int32_t index,
                                                     intptr_t value, void* ptr, float opt);
using AEffectProcessProc = void(VSTCALLBACK*)(AEffect* effect, float** inputs, float** outputs,
                                              int32_t sampleFrames);
using AEffectProcessDoubleProc = void(VSTCALLBACK*)(AEffect* effect, double** inputs,
                                                    double** outputs, int32_t sampleFrames);
using AEffectSetParameterProc = void(VSTCALLBACK*)(AEffect* effect, int32_t index, float value);
using AEffectGetParameterProc = float(VSTCALLBACK*)(AEffect* effect, int32_t index);

// First character in the most significant byte, as hosts expect.
constexpr int32_t fourCharCode(const char (&s)[5]) {
    // Going through unsigned char stops a character above 0x7F from sign-extending over the higher
    // bytes. "VstP" becomes 0x56737450.
    return static_cast<int32_t>((static_cast<uint32_t>(static_cast<unsigned char>(s[0])) << 24) |
                                (static_cast<uint32_t>(static_cast<unsigned char>(s[1])) << 16) |
                                (static_cast<uint32_t>(static_cast<unsigned char>(s[2])) << 8) |
                                static_cast<uint32_t>(static_cast<unsigned char>(s[3])));
}

constexpr int32_t kEffectMagic = fourCharCode("VstP");
constexpr int32_t kEffectIdentify = fourCharCode("NvEf");

// The plug-in fills this in and the host reads it by offset and calls through its pointers, so the
// order and width of the fields are a contract between separately built binaries. Nothing may be
// inserted, dropped or resized.
struct AEffect {
    int32_t magic;
    AEffectDispatcherProc dispatcher;
    // Adds its result to what is in outputs, whereas processReplacing overwrites it.
    AEffectProcessProc process;
    AEffectSetParameterProc setParameter;
    AEffectGetParameterProc getParameter;
    int32_t numPrograms;
    int32_t numParams;
    int32_t numInputs;
    int32_t numOutputs;
    int32_t flags;
    intptr_t resvd1;
    intptr_t resvd2;
    int32_t initialDelay;
    int32_t realQualities;
    int32_t offQualities;
    float ioRatio;
    // The plug-in's own pointer: the callbacks receive just the AEffect, and this leads them back
    // to the instance behind it.
    void* object;
    void* user;
    int32_t uniqueID;
    int32_t version;
    AEffectProcessProc processReplacing;
    AEffectProcessDoubleProc processDoubleReplacing;
    // Fills the record to the size hosts expect: 88 + 56 = 144 bytes on 32-bit, 136 + 56 = 192 on
    // 64-bit.
    char future[56];
};

// Top comes before left here, while CRect takes left first, so copy by name and not by position.
// The host gets a pointer to this from effEditGetRect, so it must outlive that call.
struct ERect {
    int16_t top;
    int16_t left;
    int16_t bottom;
    int16_t right;
};

namespace vst2_layout {
constexpr bool is64 = sizeof(void*) == 8;
constexpr std::size_t at(std::size_t off32, std::size_t off64) {
    return is64 ? off64 : off32;
}
} // namespace vst2_layout

// at() treats whatever is not 8 bytes as 32-bit, so other pointer sizes are ruled out first.
static_assert(sizeof(void*) == 4 || sizeof(void*) == 8, "only 32-bit and 64-bit targets exist");
static_assert(offsetof(AEffect, magic) == 0);
// On 64-bit the pointer needs 8-byte alignment, which leaves 4 bytes of padding after magic.
static_assert(offsetof(AEffect, dispatcher) == vst2_layout::at(4, 8));
static_assert(offsetof(AEffect, process) == vst2_layout::at(8, 16));
static_assert(offsetof(AEffect, setParameter) == vst2_layout::at(12, 24));
static_assert(offsetof(AEffect, getParameter) == vst2_layout::at(16, 32));
static_assert(offsetof(AEffect, numPrograms) == vst2_layout::at(20, 40));
static_assert(offsetof(AEffect, numParams) == vst2_layout::at(24, 44));
static_assert(offsetof(AEffect, numInputs) == vst2_layout::at(28, 48));
static_assert(offsetof(AEffect, numOutputs) == vst2_layout::at(32, 52));
static_assert(offsetof(AEffect, flags) == vst2_layout::at(36, 56));
// The second 64-bit gap: flags ends at 60 and resvd1 starts at 64. On 32-bit it follows directly,
// 36 + 4 = 40.
static_assert(offsetof(AEffect, resvd1) == vst2_layout::at(40, 64));
static_assert(offsetof(AEffect, resvd2) == vst2_layout::at(44, 72));
static_assert(offsetof(AEffect, initialDelay) == vst2_layout::at(48, 80));
static_assert(offsetof(AEffect, realQualities) == vst2_layout::at(52, 84));
static_assert(offsetof(AEffect, offQualities) == vst2_layout::at(56, 88));
static_assert(offsetof(AEffect, ioRatio) == vst2_layout::at(60, 92));
static_assert(offsetof(AEffect, object) == vst2_layout::at(64, 96));
static_assert(offsetof(AEffect, user) == vst2_layout::at(68, 104));
static_assert(offsetof(AEffect, uniqueID) == vst2_layout::at(72, 112));
static_assert(offsetof(AEffect, version) == vst2_layout::at(76, 116));
static_assert(offsetof(AEffect, processReplacing) == vst2_layout::at(80, 120));
static_assert(offsetof(AEffect, processDoubleReplacing) == vst2_layout::at(84, 128));
static_assert(offsetof(AEffect, future) == vst2_layout::at(88, 136));
static_assert(sizeof(AEffect) == vst2_layout::at(144, 192));
static_assert(sizeof(ERect) == 8 && offsetof(ERect, left) == 2 && offsetof(ERect, right) == 6);

enum VstAEffectFlags : int32_t {
    effFlagsHasEditor = 1,
    effFlagsHasClip = 2,
    effFlagsHasVu = 4,
    effFlagsCanMono = 8,
    effFlagsCanReplacing = 16,
    // Tells the host to save and restore state through effGetChunk and effSetChunk instead of
    // parameter by parameter.
    effFlagsProgramChunks = 32,
    effFlagsIsSynth = 256,
    effFlagsNoSoundInStop = 512,
    effFlagsCanDoubleReplacing = 4096,
};

// Only effOpen has a written number; the others count up from it, so a name the plug-in has no use
// for still has to keep its place.
enum AEffectOpcodes : int32_t {
    effOpen = 0,
    effClose,
    effSetProgram,
    effGetProgram,
    effSetProgramName,
    effGetProgramName,
    effGetParamLabel,
    effGetParamDisplay,
    effGetParamName,
    effGetVu,
    effSetSampleRate,
    effSetBlockSize,
    // value is 1 when processing is switched on and 0 when it is switched off.
    effMainsChanged,
    effEditGetRect,
    effEditOpen,
    effEditClose,
    effEditDraw,
    effEditMouse,
    effEditKey,
    effEditIdle,
    effEditTop,
    effEditSleep,
    effIdentify,
    effGetChunk,
    effSetChunk,
    effProcessEvents,
    effCanBeAutomated,
    effString2Parameter,
    effGetNumProgramCategories,
    effGetProgramNameIndexed,
    effCopyProgram,
    effConnectInput,
    effConnectOutput,
    effGetInputProperties,
    effGetOutputProperties,
    effGetPlugCategory,
    effGetCurrentPosition,
    effGetDestinationBuffer,
    effOfflineNotify,
    effOfflinePrepare,
    effOfflineRun,
    effProcessVarIo,
    effSetSpeakerArrangement,
    effSetBlockSizeAndSampleRate,
    effSetBypass,
    effGetEffectName,
    effGetErrorText,
    effGetVendorString,
    effGetProductString,
    effGetVendorVersion,
    effVendorSpecific,
    effCanDo,
    effGetTailSize,
    effIdle,
    effGetIcon,
    effSetViewPosition,
    effGetParameterProperties,
    effKeysRequired,
    effGetVstVersion,
};
// Checkpoints along the counted list: a name added or lost before one of them shifts its number
// and stops the build. Two names swapped between checkpoints would keep these numbers, so the
// order needs care.
static_assert(effGetPlugCategory == 35 && effSetBlockSizeAndSampleRate == 43 &&
              effGetEffectName == 45 && effCanDo == 51 && effKeysRequired == 57 &&
              effGetVstVersion == 58);

enum AudioMasterOpcodes : int32_t {
    audioMasterAutomate = 0,
    audioMasterVersion = 1,
    audioMasterCurrentId = 2,
    audioMasterIdle = 3,
    // The answer is the address of a VstTimeInfo carried in the intptr_t, or 0 when the host has
    // none to give.
    audioMasterGetTime = 7,
    audioMasterSizeWindow = 15,
    audioMasterGetSampleRate = 16,
    audioMasterGetBlockSize = 17,
    audioMasterGetVendorString = 32,
    audioMasterGetProductString = 33,
    audioMasterGetVendorVersion = 34,
    audioMasterCanDo = 37,
    audioMasterUpdateDisplay = 42,
    // Begin and end bracket the audioMasterAutomate calls of one gesture, as controlBeginEdit and
    // controlEndEdit do for valueChanged.
    audioMasterBeginEdit = 43,
    audioMasterEndEdit = 44,
};

enum VstPlugCategory : int32_t {
    kPlugCategUnknown = 0,
    kPlugCategEffect = 1,
    kPlugCategSynth = 2,
};

// Text limits hosts size their buffers by.
constexpr int kVstMaxProgNameLen = 24;
constexpr int kVstMaxParamStrLen = 8;
constexpr int kVstMaxVendorStrLen = 64;
constexpr int kVstMaxProductStrLen = 64;
constexpr int kVstMaxEffectNameLen = 32;

// What audioMasterGetTime points to. Eight doubles then six int32: no padding on any target,
// so the record is 88 bytes wherever a host was compiled.
struct VstTimeInfo {
    double samplePos;
    double sampleRate;
    double nanoSeconds;
    // Position in quarter notes: at a steady tempo of 120, two seconds from the start is 4.0.
    double ppqPos;
    double tempo;
    double barStartPos;
    double cycleStartPos;
    double cycleEndPos;
    int32_t timeSigNumerator;
    int32_t timeSigDenominator;
    int32_t smpteOffset;
    int32_t smpteFrameRate;
    int32_t samplesToNextClock;
    // Tells which of the optional fields above the host has filled in, so test it before reading
    // them.
    int32_t flags;
};
// 8 * 8 = 64 bytes of doubles, then 6 * 4 = 24 of integers; flags comes last, at 64 + 20.
static_assert(sizeof(VstTimeInfo) == 88 && offsetof(VstTimeInfo, timeSigNumerator) == 64 &&
              offsetof(VstTimeInfo, flags) == 84);
