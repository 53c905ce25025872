// The audio plug-in interfaces of VST 3 that our plug-in and our host speak: the component and
// its processor, the edit controller, parameter queues, units and program lists, messages
// between the two halves, and the host's side of them.
#pragma once

#include "platform/vst3/Base.h"

namespace vst3 {

using TChar = char16;
using String128 = TChar[128];
using CString = const char8*;
using MediaType = int32;
using BusDirection = int32;
using BusType = int32;
using IoMode = int32;
using UnitID = int32;
using ParamValue = double;
using ParamID = uint32;
using ProgramListID = int32;
using Sample32 = float;
using Sample64 = double;
using SampleRate = double;
using SpeakerArrangement = uint64;

// Each speaker is one bit, so the number of channels in an arrangement is the number of bits set.
inline constexpr SpeakerArrangement kSpeakerL = 1 << 0;
inline constexpr SpeakerArrangement kSpeakerR = 1 << 1;
inline constexpr SpeakerArrangement kSpeakerC = 1 << 2;
inline constexpr SpeakerArrangement kArrEmpty = 0;
// Mono is the centre speaker, not the left one: its value is 4, while stereo is 1 | 2 = 3.
// Comparing arrangements by channel count alone would miss such differences.
inline constexpr SpeakerArrangement kArrMono = kSpeakerC;
inline constexpr SpeakerArrangement kArrStereo = kSpeakerL | kSpeakerR;

// The enumerators are passed as the plain int32 aliases above, so the compiler does not catch a
// media type and a direction given in the wrong order.
enum MediaTypes : int32 { kAudio = 0, kEvent };
enum BusDirections : int32 { kInput = 0, kOutput };
enum BusTypes : int32 { kMain = 0, kAux };
enum IoModes : int32 { kSimple = 0, kAdvanced, kOfflineProcessing };
enum ProcessModes : int32 { kRealtime = 0, kPrefetch, kOffline };
enum SymbolicSampleSizes : int32 { kSample32 = 0, kSample64 };

// Zero is a real unit, the root of the tree; the absence of a parent or a program list is -1, so
// test against the named constants and not against zero.
inline constexpr UnitID kRootUnitId = 0;
inline constexpr UnitID kNoParentUnitId = -1;
inline constexpr ProgramListID kNoProgramListId = -1;
inline constexpr int32 kAllProgramInvalid = -1;
inline constexpr uint32 kNoTail = 0;
// Test for this value before doing sums with a tail: adding even 1 to it in 32 bits wraps to 0,
// which means no tail.
inline constexpr uint32 kInfiniteTail = 0xFFFFFFFFu;

// Class categories as factories name them.
inline constexpr const char* kVstAudioEffectClass = "Audio Module Class";
inline constexpr const char* kVstComponentControllerClass = "Component Controller Class";
// The name to pass to IEditController::createView for the plug-in's editor.
inline constexpr const char* kEditorViewName = "editor";

struct BusInfo {
    enum Flags : uint32 { kDefaultActive = 1 << 0, kIsControlVoltage = 1 << 1 };
    MediaType mediaType;
    BusDirection direction;
    int32 channelCount;
    String128 name;
    BusType busType;
    uint32 flags;
};

struct RoutingInfo {
    MediaType mediaType;
    int32 busIndex;
    int32 channel;
};

// The layout is part of the binary contract. Where doubles align to 8 bytes, sampleRate lies at
// offset 16, after 12 bytes of integers and 4 of padding.
struct ProcessSetup {
    int32 processMode;
    int32 symbolicSampleSize;
    int32 maxSamplesPerBlock;
    SampleRate sampleRate;
};

struct AudioBusBuffers {
    int32 numChannels;
    // One bit per channel, the lowest for channel 0: 3 marks both channels of a stereo bus as
    // silent.
    uint64 silenceFlags;
    // Nothing in this structure tells which member is valid; symbolicSampleSize in ProcessData
    // decides, and reading the other one would treat floats as doubles or the reverse.
    union {
        Sample32** channelBuffers32;
        Sample64** channelBuffers64;
    };
};

// Names are enough here, as ProcessData holds only pointers to these.
class IParameterChanges;
class IEventList;
struct ProcessContext; // read by nobody here; only passed along

// Describes one block. The buffers and lists belong to the host and are lent for the length of the
// process call, so no pointer from here may be kept.
struct ProcessData {
    int32 processMode;
    int32 symbolicSampleSize;
    // Can be 0 when a host only wants to deliver parameter changes; no sample may then be read or
    // written.
    int32 numSamples;
    // Counts buses, not channels: one stereo input is numInputs 1 with numChannels 2 in its entry.
    int32 numInputs;
    int32 numOutputs;
    AudioBusBuffers* inputs;
    AudioBusBuffers* outputs;
    // The change lists can be null, so check them before asking for a count.
    IParameterChanges* inputParameterChanges;
    IParameterChanges* outputParameterChanges;
    IEventList* inputEvents;
    IEventList* outputEvents;
    ProcessContext* processContext;
};

struct ParameterInfo {
    enum Flags : int32 {
        kNoFlags = 0,
        kCanAutomate = 1 << 0,
        kIsReadOnly = 1 << 1,
        kIsWrapAround = 1 << 2,
        kIsList = 1 << 3,
        kIsHidden = 1 << 4,
        kIsProgramChange = 1 << 15,
        kIsBypass = 1 << 16
    };
    // The lasting name of the parameter. Only getParameterInfo takes a position in the list;
    // edits, queues and conversions use this id, and saved automation depends on it staying the
    // same.
    ParamID id;
    String128 title;
    String128 shortTitle;
    String128 units;
    // Counts the steps between values, not the values: 0 is continuous, 1 is a switch, and 3 gives
    // four values at 0, 1/3, 2/3 and 1.
    int32 stepCount;
    // In the normalized range from 0 to 1, not in the parameter's own units.
    ParamValue defaultNormalizedValue;
    UnitID unitId;
    int32 flags;
};

struct UnitInfo {
    UnitID id;
    // Links the units into a tree; the root carries kNoParentUnitId here.
    UnitID parentUnitId;
    String128 name;
    ProgramListID programListId;
};

struct ProgramListInfo {
    ProgramListID id;
    String128 name;
    // Valid program indices run from 0 to programCount - 1.
    int32 programCount;
};

// Bits that can be combined in one restartComponent call: new values and new latency together are
// 4 | 8 = 12.
enum RestartFlags : int32 {
    kReloadComponent = 1 << 0,
    kIoChanged = 1 << 1,
    kParamValuesChanged = 1 << 2,
    kLatencyChanged = 1 << 3,
    kParamTitlesChanged = 1 << 4
};

class IComponent : public IPluginBase {
protected:
    ~IComponent() = default;

public:
    static constexpr Uid iid = makeUid(0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802);
    // An array parameter is really a pointer, so the callee writes 16 bytes into the caller's
    // storage and the compiler checks no length.
    virtual tresult VST3_API getControllerClassId(TUID classId) = 0;
    virtual tresult VST3_API setIoMode(IoMode mode) = 0;
    virtual int32 VST3_API getBusCount(MediaType type, BusDirection dir) = 0;
    // The index counts within one media type and direction, below what getBusCount gives for the
    // same pair.
    virtual tresult VST3_API getBusInfo(MediaType type, BusDirection dir, int32 index,
                                        BusInfo& bus) = 0;
    virtual tresult VST3_API getRoutingInfo(RoutingInfo& inInfo, RoutingInfo& outInfo) = 0;
    virtual tresult VST3_API activateBus(MediaType type, BusDirection dir, int32 index,
                                         TBool state) = 0;
    // Called after setupProcessing when switching on; the setup must not change while the
    // component is active.
    virtual tresult VST3_API setActive(TBool state) = 0;
    virtual tresult VST3_API setState(IBStream* state) = 0;
    // What is written here is read back by setState and is also given to the controller's
    // setComponentState, so a change of format concerns both readers.
    virtual tresult VST3_API getState(IBStream* state) = 0;
};

// Derives straight from FUnknown, so an object that is also an IComponent has two FUnknown bases.
// A cast to FUnknown must then name its path, which is what Via in Object::answer is for.
class IAudioProcessor : public FUnknown {
protected:
    ~IAudioProcessor() = default;

public:
    static constexpr Uid iid = makeUid(0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D);
    // The arrays hold one arrangement per bus: a mono input and a stereo output are passed as one
    // entry of 4 and one entry of 3.
    virtual tresult VST3_API setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                                SpeakerArrangement* outputs, int32 numOuts) = 0;
    virtual tresult VST3_API getBusArrangement(BusDirection dir, int32 index,
                                               SpeakerArrangement& arr) = 0;
    // Success is 0 here too, so compare with kResultTrue instead of testing the result as a bool.
    virtual tresult VST3_API canProcessSampleSize(int32 symbolicSampleSize) = 0;
    virtual uint32 VST3_API getLatencySamples() = 0;
    virtual tresult VST3_API setupProcessing(ProcessSetup& setup) = 0;
    virtual tresult VST3_API setProcessing(TBool state) = 0;
    // Runs on the host's audio thread in real-time use, so an implementation must not wait on
    // locks, files or the user interface.
    virtual tresult VST3_API process(ProcessData& data) = 0;
    virtual uint32 VST3_API getTailSamples() = 0;
};

class IProcessContextRequirements : public FUnknown {
protected:
    ~IProcessContextRequirements() = default;

public:
    static constexpr Uid iid = makeUid(0x2A654303, 0xEF764E3D, 0x95B5FE83, 0x730EF6D0);
    // A mask of the context fields wanted; 0 tells the host that none are needed.
    virtual uint32 VST3_API getProcessContextRequirements() = 0;
};

// The changes of one parameter within one block, in order of time. Offsets count samples from the
// start of the block, so a block of 64 has offsets 0 to 63.
class IParamValueQueue : public FUnknown {
protected:
    ~IParamValueQueue() = default;

public:
    static constexpr Uid iid = makeUid(0x01263A18, 0xED074F6F, 0x98C9D356, 0x4686F9BA);
    virtual ParamID VST3_API getParameterId() = 0;
    virtual int32 VST3_API getPointCount() = 0;
    virtual tresult VST3_API getPoint(int32 index, int32& sampleOffset, ParamValue& value) = 0;
    // The index is an output: it receives the place the new point took in the queue.
    virtual tresult VST3_API addPoint(int32 sampleOffset, ParamValue value, int32& index) = 0;
};

class IParameterChanges : public FUnknown {
protected:
    ~IParameterChanges() = default;

public:
    static constexpr Uid iid = makeUid(0xA4779663, 0x0BB64A56, 0xB44384A8, 0x466FEB9D);
    virtual int32 VST3_API getParameterCount() = 0;
    // The queue is lent, without a reference added for the caller, so it must not be released or
    // kept past the block.
    virtual IParamValueQueue* VST3_API getParameterData(int32 index) = 0;
    virtual IParamValueQueue* VST3_API addParameterData(const ParamID& id, int32& index) = 0;
};

// Only its identifier: an effect without event buses is handed none.
class IEventList : public FUnknown {
protected:
    ~IEventList() = default;

public:
    static constexpr Uid iid = makeUid(0x3A2C4214, 0x346349FE, 0xB2C4F397, 0xB9695A44);
};

// The controller's way to report edits to the host. Each performEdit belongs between beginEdit and
// endEdit for the same id, so that the host can treat a drag as one gesture.
class IComponentHandler : public FUnknown {
protected:
    ~IComponentHandler() = default;

public:
    static constexpr Uid iid = makeUid(0x93A0BEA3, 0x0BD045DB, 0x8E890B0C, 0xC1E46AC6);
    virtual tresult VST3_API beginEdit(ParamID id) = 0;
    virtual tresult VST3_API performEdit(ParamID id, ParamValue valueNormalized) = 0;
    virtual tresult VST3_API endEdit(ParamID id) = 0;
    virtual tresult VST3_API restartComponent(int32 flags) = 0;
};

// Only a pointer to the view is returned below, so View.h is not needed here.
class IPlugView;

class IEditController : public IPluginBase {
protected:
    ~IEditController() = default;

public:
    static constexpr Uid iid = makeUid(0xDCD7BBE3, 0x7742448D, 0xA874AACC, 0x979C759E);
    // Takes the component's saved state so that the controller can show the same values; setState
    // below restores only what the controller itself saved.
    virtual tresult VST3_API setComponentState(IBStream* state) = 0;
    virtual tresult VST3_API setState(IBStream* state) = 0;
    virtual tresult VST3_API getState(IBStream* state) = 0;
    virtual int32 VST3_API getParameterCount() = 0;
    virtual tresult VST3_API getParameterInfo(int32 paramIndex, ParameterInfo& info) = 0;
    // The caller provides room for 128 characters, terminator included; the parameter is a bare
    // pointer, so writing more overruns it.
    virtual tresult VST3_API getParamStringByValue(ParamID id, ParamValue valueNormalized,
                                                   String128 string) = 0;
    virtual tresult VST3_API getParamValueByString(ParamID id, TChar* string,
                                                   ParamValue& valueNormalized) = 0;
    // For a linear parameter from 0 to 200, a normalized 0.25 gives a plain 50, and
    // plainParamToNormalized must turn 50 back into 0.25.
    virtual ParamValue VST3_API normalizedParamToPlain(ParamID id, ParamValue valueNormalized) = 0;
    virtual ParamValue VST3_API plainParamToNormalized(ParamID id, ParamValue plainValue) = 0;
    virtual ParamValue VST3_API getParamNormalized(ParamID id) = 0;
    // The host is the caller here, so the new value must not be sent back to it through
    // performEdit.
    virtual tresult VST3_API setParamNormalized(ParamID id, ParamValue value) = 0;
    virtual tresult VST3_API setComponentHandler(IComponentHandler* handler) = 0;
    // The view comes with one reference that the caller must release; null means there is no view
    // of that name.
    virtual IPlugView* VST3_API createView(FIDString name) = 0;
};

class IUnitHandler : public FUnknown {
protected:
    ~IUnitHandler() = default;

public:
    static constexpr Uid iid = makeUid(0x4B5147F8, 0x4654486B, 0x8DAB30BA, 0x163A3C56);
    virtual tresult VST3_API notifyUnitSelection(UnitID unitId) = 0;
    // A programIndex of kAllProgramInvalid says that the whole list has changed, not a single
    // program.
    virtual tresult VST3_API notifyProgramListChange(ProgramListID listId, int32 programIndex) = 0;
};

class IUnitInfo : public FUnknown {
protected:
    ~IUnitInfo() = default;

public:
    static constexpr Uid iid = makeUid(0x3D4BD6B5, 0x913A4FD2, 0xA886E768, 0xA5EB92C1);
    virtual int32 VST3_API getUnitCount() = 0;
    // Takes a position in the list, while selectUnit and the ids inside UnitInfo name units by id;
    // the two need not agree.
    virtual tresult VST3_API getUnitInfo(int32 unitIndex, UnitInfo& info) = 0;
    virtual int32 VST3_API getProgramListCount() = 0;
    virtual tresult VST3_API getProgramListInfo(int32 listIndex, ProgramListInfo& info) = 0;
    virtual tresult VST3_API getProgramName(ProgramListID listId, int32 programIndex,
                                            String128 name) = 0;
    virtual tresult VST3_API getProgramInfo(ProgramListID listId, int32 programIndex,
                                            CString attributeId, String128 attributeValue) = 0;
    virtual tresult VST3_API hasProgramPitchNames(ProgramListID listId, int32 programIndex) = 0;
    virtual tresult VST3_API getProgramPitchName(ProgramListID listId, int32 programIndex,
                                                 int16 midiPitch, String128 name) = 0;
    virtual UnitID VST3_API getSelectedUnit() = 0;
    virtual tresult VST3_API selectUnit(UnitID unitId) = 0;
    virtual tresult VST3_API getUnitByBus(MediaType type, BusDirection dir, int32 busIndex,
                                          int32 channel, UnitID& unitId) = 0;
    virtual tresult VST3_API setUnitProgramData(int32 listOrUnitId, int32 programIndex,
                                                IBStream* data) = 0;
};

class IAttributeList : public FUnknown {
protected:
    ~IAttributeList() = default;

public:
    static constexpr Uid iid = makeUid(0x1E5F0AEB, 0xCC7F4533, 0xA2544011, 0x38AD5EE4);
    using AttrID = const char*;
    virtual tresult VST3_API setInt(AttrID id, int64 value) = 0;
    virtual tresult VST3_API getInt(AttrID id, int64& value) = 0;
    virtual tresult VST3_API setFloat(AttrID id, double value) = 0;
    virtual tresult VST3_API getFloat(AttrID id, double& value) = 0;
    virtual tresult VST3_API setString(AttrID id, const TChar* string) = 0;
    // The size is in bytes, not characters: a full String128 is 256. Passing 128 would offer only
    // half the buffer.
    virtual tresult VST3_API getString(AttrID id, TChar* string, uint32 sizeInBytes) = 0;
    virtual tresult VST3_API setBinary(AttrID id, const void* data, uint32 sizeInBytes) = 0;
    // Hands out a pointer to the list's own storage instead of a copy, so do not free it or use it
    // after the list has changed or gone.
    virtual tresult VST3_API getBinary(AttrID id, const void*& data, uint32& sizeInBytes) = 0;
};

class IMessage : public FUnknown {
protected:
    ~IMessage() = default;

public:
    static constexpr Uid iid = makeUid(0x936F033B, 0xC6C047DB, 0xBB0882F8, 0x13C1E613);
    virtual FIDString VST3_API getMessageID() = 0;
    virtual void VST3_API setMessageID(FIDString id) = 0;
    // The list belongs to the message and carries no reference for the caller.
    virtual IAttributeList* VST3_API getAttributes() = 0;
};

class IConnectionPoint : public FUnknown {
protected:
    ~IConnectionPoint() = default;

public:
    static constexpr Uid iid = makeUid(0x70A4156F, 0x6E6E4026, 0x989148BF, 0xAA60D8D1);
    // The other side may be a host object standing between the two halves, so use it only through
    // this interface and do not cast it to a class of our own.
    virtual tresult VST3_API connect(IConnectionPoint* other) = 0;
    virtual tresult VST3_API disconnect(IConnectionPoint* other) = 0;
    virtual tresult VST3_API notify(IMessage* message) = 0;
};

class IHostApplication : public FUnknown {
protected:
    ~IHostApplication() = default;

public:
    static constexpr Uid iid = makeUid(0x58E595CC, 0xDB2D4969, 0x8B6AAF8C, 0x36A664E5);
    virtual tresult VST3_API getName(String128 name) = 0;
    // Both identifiers are writable arrays by type, so a constant Uid cannot be passed directly;
    // copy its bytes first. A message is made by giving IMessage::iid for both.
    virtual tresult VST3_API createInstance(TUID cid, TUID iid, void** obj) = 0;
};

} // namespace vst3
