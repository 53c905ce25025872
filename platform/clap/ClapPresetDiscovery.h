// The preset-discovery factory: how a host's browser lists a plug-in's presets without making
// an instance. Our own form of the format's published layout (version 1.2).
#pragma once

#include "platform/clap/ClapCore.h"

namespace clap {

// The kind decides how a location string is read, and the same pair of values is later passed to
// PluginPresetLoad::fromLocation to load the preset found.
enum PresetLocationKind : uint32_t {
    kPresetLocationFile = 0,
    kPresetLocationPlugin = 1, // presets built into the plug-in; the location is null
};

// Bits may be combined. Those on a PresetLocation hold for the presets found there, unless
// setFlags gives a preset its own.
enum PresetFlags : uint32_t {
    kPresetIsFactoryContent = 1u << 0,
    kPresetIsUserContent = 1u << 1,
    kPresetIsDemoContent = 1u << 2,
    kPresetIsFavorite = 1u << 3,
};

using Timestamp = uint64_t; // seconds since 1970, 0 when unknown

// The id is written in the manner of the named format, so the two strings identify a plug-in only
// together.
struct UniversalPluginId {
    const char* abi; // "clap", "vst3", ...
    const char* id;
};

// The receiver keeps a current preset: beginPreset opens one, and the calls after it describe that
// one until the next beginPreset. Details sent before the first beginPreset would belong to no
// preset.
struct PresetMetadataReceiver {
    void* receiverData;
    void(CLAPCALL* onError)(const PresetMetadataReceiver* receiver, int32_t osError,
                            const char* message);
    // The load key tells apart presets that share a location and is what the host later passes
    // back to load this one. A false answer asks the provider to stop.
    bool(CLAPCALL* beginPreset)(const PresetMetadataReceiver* receiver, const char* name,
                                const char* loadKey);
    void(CLAPCALL* addPluginId)(const PresetMetadataReceiver* receiver,
                                const UniversalPluginId* pluginId);
    void(CLAPCALL* setSoundpackId)(const PresetMetadataReceiver* receiver, const char* id);
    void(CLAPCALL* setFlags)(const PresetMetadataReceiver* receiver, uint32_t flags);
    void(CLAPCALL* addCreator)(const PresetMetadataReceiver* receiver, const char* creator);
    void(CLAPCALL* setDescription)(const PresetMetadataReceiver* receiver, const char* text);
    void(CLAPCALL* setTimestamps)(const PresetMetadataReceiver* receiver, Timestamp created,
                                  Timestamp modified);
    void(CLAPCALL* addFeature)(const PresetMetadataReceiver* receiver, const char* feature);
    void(CLAPCALL* addExtraInfo)(const PresetMetadataReceiver* receiver, const char* key,
                                 const char* value);
};

// The extension is written without its dot; an empty or null one matches every file.
struct PresetFiletype {
    const char* name;
    const char* description;
    const char* fileExtension;
};

struct PresetLocation {
    uint32_t flags;
    const char* name;
    uint32_t kind;
    const char* location;
};

struct PresetSoundpack {
    uint32_t flags;
    // The key that setSoundpackId refers to, so both must be spelled alike for a preset to be
    // listed under its pack.
    const char* id;
    const char* name;
    const char* description;
    const char* homepageUrl;
    const char* vendor;
    const char* imagePath;
    Timestamp releaseTimestamp;
};

struct PresetProviderDescriptor {
    Version clapVersion;
    const char* id;
    const char* name;
    const char* vendor;
};

// Life runs from create through init to destroy. In init the provider declares its file types,
// locations and soundpacks to the indexer; the host then calls getMetadata for what it finds in
// those locations.
struct PresetProvider {
    const PresetProviderDescriptor* desc;
    void* providerData;
    bool(CLAPCALL* init)(const PresetProvider* provider);
    void(CLAPCALL* destroy)(const PresetProvider* provider);
    bool(CLAPCALL* getMetadata)(const PresetProvider* provider, uint32_t locationKind,
                                const char* location, const PresetMetadataReceiver* receiver);
    const void*(CLAPCALL* getExtension)(const PresetProvider* provider, const char* id);
};

// The host's side of the exchange, handed to create. The provider has to keep the pointer itself,
// because init is not given it again.
struct PresetIndexer {
    Version clapVersion;
    const char* name;
    const char* vendor;
    const char* url;
    const char* version;
    void* indexerData;
    bool(CLAPCALL* declareFiletype)(const PresetIndexer* indexer, const PresetFiletype* filetype);
    bool(CLAPCALL* declareLocation)(const PresetIndexer* indexer, const PresetLocation* location);
    bool(CLAPCALL* declareSoundpack)(const PresetIndexer* indexer,
                                     const PresetSoundpack* soundpack);
    const void*(CLAPCALL* getExtension)(const PresetIndexer* indexer, const char* id);
};

// Descriptors can be read without creating anything; the id in one of them is what create takes as
// providerId.
struct PresetDiscoveryFactory {
    uint32_t(CLAPCALL* count)(const PresetDiscoveryFactory* factory);
    const PresetProviderDescriptor*(CLAPCALL* getDescriptor)(const PresetDiscoveryFactory* factory,
                                                             uint32_t index);
    const PresetProvider*(CLAPCALL* create)(const PresetDiscoveryFactory* factory,
                                            const PresetIndexer* indexer, const char* providerId);
};

} // namespace clap
