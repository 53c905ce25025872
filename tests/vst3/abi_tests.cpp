// The declarations in platform/vst3 against the identifiers and layouts that VST 3 hosts were
// built with. Identifiers are written here in their registry form, as the format's
// documentation and hosts' caches print them, and turned into bytes the way each platform
// stores them, independently of the constexpr packing the headers use.
#include "platform/vst3/Base.h"
#include "platform/vst3/View.h"
#include "platform/vst3/Vst.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

namespace {

// Compares compile-time facts of the headers with literal tables, without loading a plugin or
// calling an interface. Each identifier takes two routes to a 16-byte string: the registry text is
// parsed digit by digit through hexDigit, the declared Uid is copied raw, and the two bytesOf
// overloads make them comparable. Structure sizes, field offsets and constants are checked
// directly, with separate expectations where pointer width or platform changes the answer. The
// checks use EXPECT, so one run reports every mismatch.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" into the 16 bytes a module holds.
std::string bytesOf(const std::string& registry) {
    // Braces and dashes yield -1 and are dropped, so only the digit count is checked, not where
    // the separators stand.
    std::string hex;
    for (char c : registry)
        if (hexDigit(c) >= 0) hex += c;
    // Nine characters can't equal a 16-byte identifier, so a mistyped table entry fails its
    // comparison instead of being read out of range below.
    if (hex.size() != 32) return "malformed";
    std::string bytes;
    for (std::size_t i = 0; i < 32; i += 2)
        bytes += static_cast<char>(hexDigit(hex[i]) * 16 + hexDigit(hex[i + 1]));
#if defined(_WIN32)
    // A COM GUID keeps its first three fields little-endian.
    std::swap(bytes[0], bytes[3]);
    // With the swaps around it, 22888DDB-156E-45AE becomes DB 8D 88 22, 6E 15, AE 45. The last
    // eight bytes keep their written order.
    std::swap(bytes[1], bytes[2]);
    std::swap(bytes[4], bytes[5]);
    std::swap(bytes[6], bytes[7]);
#endif
    return bytes;
}

// The explicit length matters: identifiers contain zero bytes, and FUnknown's begins with them, so
// reading up to a terminator would cut it short.
std::string bytesOf(const vst3::Uid& uid) {
    return std::string(uid.bytes, 16);
}

struct NamedIid {
    const char* name;
    vst3::Uid declared;
    const char* registry;
};

TEST(Vst3Abi, EveryInterfaceIdentifierIsTheOneHostsUse) {
    using namespace vst3;
    const NamedIid table[] = {
        {"FUnknown", FUnknown::iid, "{00000000-0000-0000-C000-000000000046}"},
        {"IPluginBase", IPluginBase::iid, "{22888DDB-156E-45AE-8358-B34808190625}"},
        {"IPluginFactory", IPluginFactory::iid, "{7A4D811C-5211-4A1F-AED9-D2EE0B43BF9F}"},
        {"IPluginFactory2", IPluginFactory2::iid, "{0007B650-F24B-4C0B-A464-EDB9F00B2ABB}"},
        {"IPluginFactory3", IPluginFactory3::iid, "{4555A2AB-C123-4E57-9B12-291036878931}"},
        {"IBStream", IBStream::iid, "{C3BF6EA2-3099-4752-9B6B-F9901EE33E9B}"},
        {"IComponent", IComponent::iid, "{E831FF31-F2D5-4301-928E-BBEE25697802}"},
        {"IAudioProcessor", IAudioProcessor::iid, "{42043F99-B7DA-453C-A569-E79D9AAEC33D}"},
        {"IProcessContextRequirements", IProcessContextRequirements::iid,
         "{2A654303-EF76-4E3D-95B5-FE83730EF6D0}"},
        {"IParamValueQueue", IParamValueQueue::iid, "{01263A18-ED07-4F6F-98C9-D3564686F9BA}"},
        {"IParameterChanges", IParameterChanges::iid, "{A4779663-0BB6-4A56-B443-84A8466FEB9D}"},
        {"IEventList", IEventList::iid, "{3A2C4214-3463-49FE-B2C4-F397B9695A44}"},
        {"IComponentHandler", IComponentHandler::iid, "{93A0BEA3-0BD0-45DB-8E89-0B0CC1E46AC6}"},
        {"IEditController", IEditController::iid, "{DCD7BBE3-7742-448D-A874-AACC979C759E}"},
        {"IUnitHandler", IUnitHandler::iid, "{4B5147F8-4654-486B-8DAB-30BA163A3C56}"},
        {"IUnitInfo", IUnitInfo::iid, "{3D4BD6B5-913A-4FD2-A886-E768A5EB92C1}"},
        {"IAttributeList", IAttributeList::iid, "{1E5F0AEB-CC7F-4533-A254-401138AD5EE4}"},
        {"IMessage", IMessage::iid, "{936F033B-C6C0-47DB-BB08-82F813C1E613}"},
        {"IConnectionPoint", IConnectionPoint::iid, "{70A4156F-6E6E-4026-9891-48BFAA60D8D1}"},
        {"IHostApplication", IHostApplication::iid, "{58E595CC-DB2D-4969-8B6A-AF8C36A664E5}"},
        {"IPlugView", IPlugView::iid, "{5BC32507-D060-49EA-A615-1B522B755B29}"},
        {"IPlugFrame", IPlugFrame::iid, "{367FAF01-AFA9-4693-8D4D-A2A0ED0882A3}"},
        {"IPlugViewContentScaleSupport", IPlugViewContentScaleSupport::iid,
         "{65ED9690-8AC4-4525-8AAD-EF7A72EA703F}"},
        {"IEventHandler", IEventHandler::iid, "{561E65C9-13A0-496F-813A-2C35654D7983}"},
        {"ITimerHandler", ITimerHandler::iid, "{10BDD94F-4142-4774-821F-AD8FECA72CA9}"},
        {"IRunLoop", IRunLoop::iid, "{18C35366-9776-4F1A-9C5B-83857A871389}"},
    };
    for (const NamedIid& row : table)
        EXPECT_EQ(bytesOf(row.declared), bytesOf(row.registry)) << row.name;
}

// Size and offsets are both needed, since two fields of equal size could change places without
// altering the total.
TEST(Vst3Abi, StructuresHaveTheHostsLayout) {
    using namespace vst3;
    // Only ProcessData's expectations depend on this. AudioBusBuffers must be 24 bytes even with
    // 4-byte pointers, where its last field ends at 20 and padding fills the rest.
    constexpr bool wide = sizeof(void*) == 8;
    struct Row {
        const char* name;
        std::size_t size;
        std::size_t expected;
    };
    const Row sizes[] = {
        {"PFactoryInfo", sizeof(PFactoryInfo), 452},
        {"PClassInfo", sizeof(PClassInfo), 116},
        {"PClassInfo2", sizeof(PClassInfo2), 440},
        {"PClassInfoW", sizeof(PClassInfoW), 696},
        {"BusInfo", sizeof(BusInfo), 276},
        {"RoutingInfo", sizeof(RoutingInfo), 12},
        {"ProcessSetup", sizeof(ProcessSetup), 24},
        {"AudioBusBuffers", sizeof(AudioBusBuffers), 24},
        {"ProcessData", sizeof(ProcessData), wide ? 80u : 48u},
        {"ParameterInfo", sizeof(ParameterInfo), 792},
        {"UnitInfo", sizeof(UnitInfo), 268},
        {"ProgramListInfo", sizeof(ProgramListInfo), 264},
        {"ViewRect", sizeof(ViewRect), 16},
        {"String128", sizeof(String128), 256},
    };
    for (const Row& row : sizes)
        EXPECT_EQ(row.size, row.expected) << row.name;

    // The fields whose place padding decides.
    EXPECT_EQ(offsetof(ProcessSetup, sampleRate), 16u);
    EXPECT_EQ(offsetof(AudioBusBuffers, silenceFlags), 8u);
    EXPECT_EQ(offsetof(AudioBusBuffers, channelBuffers32), 16u);
    // Five 4-byte fields end at 20; an 8-byte pointer needs alignment to 24. Seven pointers
    // follow, the last at 24 + 6 * 8 = 72, or 20 + 6 * 4 = 44 when narrow.
    EXPECT_EQ(offsetof(ProcessData, inputs), wide ? 24u : 20u);
    EXPECT_EQ(offsetof(ProcessData, processContext), wide ? 72u : 44u);
    // A 4-byte id and three 256-byte strings come first: 4 + 768 = 772.
    EXPECT_EQ(offsetof(ParameterInfo, stepCount), 772u);
    EXPECT_EQ(offsetof(ParameterInfo, defaultNormalizedValue), 776u);
    EXPECT_EQ(offsetof(ParameterInfo, flags), 788u);
    EXPECT_EQ(offsetof(PClassInfo2, subCategories), 120u);
    // Here the name takes 128 bytes as 16-bit characters: 16 + 4 + 32 + 128 = 180. PClassInfo2's
    // name takes 64, which puts its own flags at 116 and subCategories at 120.
    EXPECT_EQ(offsetof(PClassInfoW, classFlags), 180u);
}

TEST(Vst3Abi, ConstantsHaveTheirPublishedValues) {
    using namespace vst3;
    // One bit per speaker: left is 1, right is 2.
    EXPECT_EQ(kArrStereo, 3u);
    EXPECT_EQ(ParameterInfo::kIsProgramChange, 0x8000);
    EXPECT_EQ(ParameterInfo::kIsBypass, 0x10000);
    EXPECT_EQ(PFactoryInfo::kUnicode, 16);
    EXPECT_EQ(kResultOk, 0);
    EXPECT_EQ(kResultFalse, 1);
#if defined(_WIN32)
    // These are COM result codes with the top bit set, negative as signed 32-bit values, hence the
    // cast before comparing with unsigned literals.
    EXPECT_EQ(static_cast<uint32>(kNoInterface), 0x80004002u);
    EXPECT_EQ(static_cast<uint32>(kInvalidArgument), 0x80070057u);
#else
    // Here kInvalidArgument is positive, so a caller testing for a negative result would take it
    // for success; comparing with kResultOk works on both platforms.
    EXPECT_EQ(kNoInterface, -1);
    EXPECT_EQ(kInvalidArgument, 2);
    EXPECT_EQ(kNotImplemented, 3);
#endif
}

} // namespace
