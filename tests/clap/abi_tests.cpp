// Our declarations against the format's binary facts: each record's size and a few telling
// offsets, as the format's own headers lay them out on 64-bit Linux/Windows and 32-bit Windows,
// and every identifier a host or plug-in looks up by string.
#include "platform/clap/ClapCore.h"
#include "platform/clap/ClapExtensions.h"
#include "platform/clap/ClapPresetDiscovery.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// One measured number beside the two it may equal. For a size row these are bytes of the whole
// record, for an offset row the position of one member.
struct Layout {
    const char* what;
    std::size_t actual;
    std::size_t bytes64;
    std::size_t bytes32;
};

// Takes the bare type name, adds the clap namespace and keeps the name as text, so a failure says
// which record is wrong.
#define SIZE_OF(T, b64, b32)                                                                       \
    Layout {                                                                                       \
#T, sizeof(clap::T), b64, b32                                                              \
    }
// Builds its label from adjacent literals, so a failure reads like "Process.inEvents".
#define OFFSET_OF(T, m, b64, b32)                                                                  \
    Layout {                                                                                       \
#T "." #m, offsetof(clap::T, m), b64, b32                                                  \
    }

// The columns differ through pointer size and the padding it causes. In EventParamValue, paramId
// ends at byte 20; a 64-bit cookie has to move up to 24, while a 32-bit one stays at 20. Sizes
// alone can hide a shift: ParamInfo is 1320 bytes in both, although name starts at 16 or 12. On 32
// bits module ends at 268 + 1024 = 1292, and minValue still lands on 1296 because Windows aligns a
// double to 8. Offset rows also fix the order of function pointers, which a size cannot show:
// process at 72 or 36 has nine pointers' worth of space before it.
const Layout kLayouts[] = {
    SIZE_OF(Version, 12, 12),
    SIZE_OF(Entry, 40, 24),
    SIZE_OF(PluginFactory, 24, 12),
    SIZE_OF(PluginDescriptor, 88, 48),
    SIZE_OF(Plugin, 96, 48),
    SIZE_OF(Host, 88, 48),
    SIZE_OF(EventHeader, 16, 16),
    SIZE_OF(EventParamValue, 56, 48),
    SIZE_OF(EventParamMod, 56, 48),
    SIZE_OF(EventParamGesture, 20, 20),
    SIZE_OF(EventTransport, 104, 104),
    SIZE_OF(EventNote, 40, 40),
    SIZE_OF(EventMidi, 24, 24),
    SIZE_OF(InputEvents, 24, 12),
    SIZE_OF(OutputEvents, 16, 8),
    SIZE_OF(AudioBuffer, 32, 24),
    SIZE_OF(Process, 64, 40),
    SIZE_OF(InputStream, 16, 8),
    SIZE_OF(OutputStream, 16, 8),
    SIZE_OF(AudioPortInfo, 288, 276),
    SIZE_OF(PluginAudioPorts, 16, 8),
    SIZE_OF(HostAudioPorts, 16, 8),
    SIZE_OF(ParamInfo, 1320, 1320),
    SIZE_OF(PluginParams, 48, 24),
    SIZE_OF(HostParams, 24, 12),
    SIZE_OF(PluginState, 16, 8),
    SIZE_OF(HostState, 8, 4),
    SIZE_OF(Window, 16, 8),
    SIZE_OF(GuiResizeHints, 12, 12),
    SIZE_OF(PluginGui, 120, 60),
    SIZE_OF(HostGui, 40, 20),
    SIZE_OF(PluginTimerSupport, 8, 4),
    SIZE_OF(HostTimerSupport, 16, 8),
    SIZE_OF(PluginPosixFdSupport, 8, 4),
    SIZE_OF(HostPosixFdSupport, 24, 12),
    SIZE_OF(PluginLatency, 8, 4),
    SIZE_OF(HostLatency, 8, 4),
    SIZE_OF(PluginTail, 8, 4),
    SIZE_OF(HostTail, 8, 4),
    SIZE_OF(PluginPresetLoad, 8, 4),
    SIZE_OF(HostPresetLoad, 16, 8),
    SIZE_OF(HostThreadCheck, 16, 8),
    SIZE_OF(HostLog, 8, 4),
    SIZE_OF(UniversalPluginId, 16, 8),
    SIZE_OF(PresetMetadataReceiver, 88, 44),
    SIZE_OF(PresetFiletype, 24, 12),
    SIZE_OF(PresetLocation, 32, 16),
    SIZE_OF(PresetSoundpack, 64, 40),
    SIZE_OF(PresetProviderDescriptor, 40, 24),
    SIZE_OF(PresetProvider, 48, 24),
    SIZE_OF(PresetIndexer, 88, 48),
    SIZE_OF(PresetDiscoveryFactory, 24, 12),
    OFFSET_OF(EventParamValue, paramId, 16, 16),
    OFFSET_OF(EventParamValue, cookie, 24, 20),
    OFFSET_OF(EventParamValue, value, 48, 40),
    OFFSET_OF(ParamInfo, name, 16, 12),
    OFFSET_OF(ParamInfo, module, 272, 268),
    OFFSET_OF(ParamInfo, minValue, 1296, 1296),
    OFFSET_OF(Process, framesCount, 8, 8),
    OFFSET_OF(Process, audioInputs, 24, 16),
    OFFSET_OF(Process, inEvents, 48, 32),
    OFFSET_OF(Process, outEvents, 56, 36),
    OFFSET_OF(AudioBuffer, constantMask, 24, 16),
    OFFSET_OF(AudioPortInfo, portType, 272, 268),
    OFFSET_OF(AudioPortInfo, inPlacePair, 280, 272),
    OFFSET_OF(Plugin, process, 72, 36),
    OFFSET_OF(Plugin, onMainThread, 88, 44),
    OFFSET_OF(Host, getExtension, 56, 32),
    OFFSET_OF(EventTransport, tempo, 40, 40),
    OFFSET_OF(PresetLocation, location, 24, 12),
    OFFSET_OF(PresetSoundpack, releaseTimestamp, 56, 32),
};

// Walks the whole table with EXPECT rather than ASSERT, so one run names every record that is off.
TEST(ClapAbi, RecordsAreLaidOutAsTheFormatHasThem) {
    for (const Layout& l : kLayouts) {
        // The pointer size of this build picks the column, so the same table serves 64-bit and
        // 32-bit builds and each checks only its own numbers.
        const std::size_t expected = sizeof(void*) == 8 ? l.bytes64 : l.bytes32;
        EXPECT_EQ(l.actual, expected) << l.what;
    }
}

// A wrong letter in an identifier still compiles; the lookup by string would merely find nothing,
// and the feature would seem absent. The expected strings are therefore spelled out here instead
// of being taken from our own constants. The draft identifiers are separate strings from the final
// ones, so each has its own row.
TEST(ClapAbi, IdentifiersAreTheFormatsStrings) {
    const struct {
        const char* ours;
        const char* format;
    } ids[] = {
        {clap::kPluginFactoryId, "clap.plugin-factory"},
        {clap::kPresetDiscoveryFactoryId, "clap.preset-discovery-factory/2"},
        {clap::kPresetDiscoveryFactoryIdDraft, "clap.preset-discovery-factory/draft-2"},
        {clap::kExtAudioPorts, "clap.audio-ports"},
        {clap::kExtParams, "clap.params"},
        {clap::kExtState, "clap.state"},
        {clap::kExtGui, "clap.gui"},
        {clap::kExtTimerSupport, "clap.timer-support"},
        {clap::kExtPosixFdSupport, "clap.posix-fd-support"},
        {clap::kExtLatency, "clap.latency"},
        {clap::kExtTail, "clap.tail"},
        {clap::kExtPresetLoad, "clap.preset-load/2"},
        {clap::kExtPresetLoadDraft, "clap.preset-load.draft/2"},
        {clap::kExtThreadCheck, "clap.thread-check"},
        {clap::kExtLog, "clap.log"},
        {clap::kPortStereo, "stereo"},
        {clap::kPortMono, "mono"},
        {clap::kWindowApiX11, "x11"},
        {clap::kWindowApiWin32, "win32"},
        {clap::kFeatureAudioEffect, "audio-effect"},
        {clap::kFeaturePhaser, "phaser"},
        {clap::kFeatureStereo, "stereo"},
    };
    // Compares the characters and not the pointers, since the two literals may sit at different
    // addresses.
    for (const auto& id : ids)
        EXPECT_STREQ(id.ours, id.format);
}

// These numbers cross the binary boundary as plain integers, so a changed one would compile on our
// side and be read as something else on the other.
TEST(ClapAbi, ConstantsHaveTheFormatsValues) {
    EXPECT_EQ(clap::kInvalidId, 0xFFFFFFFFu);
    // The two sizes are array lengths inside ParamInfo, and agree with its 64-bit offsets above:
    // name from 16 to 272 is 256 bytes, module from 272 to 1296 is 1024.
    EXPECT_EQ(clap::kNameSize, 256u);
    EXPECT_EQ(clap::kPathSize, 1024u);
    // Event types are plain numbers in sequence, not bits, so they are compared whole and cannot
    // be combined.
    EXPECT_EQ(clap::kEventParamValue, 5);
    EXPECT_EQ(clap::kEventParamMod, 6);
    EXPECT_EQ(clap::kEventParamGestureBegin, 7);
    EXPECT_EQ(clap::kEventParamGestureEnd, 8);
    EXPECT_EQ(clap::kEventTransport, 9);
    EXPECT_EQ(clap::kProcessContinue, 1);
    EXPECT_EQ(clap::kProcessSleep, 4);
    // The parameter flags are single bits that are joined with OR: a stepped, automatable
    // parameter carries 1 + 32 = 33.
    EXPECT_EQ(clap::kParamIsStepped, 1u);
    EXPECT_EQ(clap::kParamIsReadonly, 8u);
    EXPECT_EQ(clap::kParamIsAutomatable, 32u);
    EXPECT_EQ(clap::kParamIsEnum, 1u << 16);
    EXPECT_EQ(clap::kAudioPortIsMain, 1u);
    EXPECT_EQ(clap::kPresetLocationPlugin, 1u);
    EXPECT_EQ(clap::kPresetIsFactoryContent, 1u);
    EXPECT_EQ(clap::kPosixFdRead, 1u);
    EXPECT_EQ(clap::kPosixFdError, 4u);
    // The cast comes before the shift because 1 << 31 does not fit a 32-bit int. The factor is
    // 2147483648, so a fixed-point time of 1.5 is stored as 3221225472, which needs the 64-bit
    // type.
    EXPECT_EQ(clap::kFixedPointFactor, int64_t{1} << 31);
}

} // namespace
