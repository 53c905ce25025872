// What leaves the module: clap_entry, its plug-in factory with our one descriptor, and the
// preset-discovery factory that lists the shipped programs for hosts' preset browsers.
#include "SweepClapPlugin.h"

#include "platform/clap/ClapPresetDiscovery.h"
#include "plugin/SweepPlugin.h"

#include <atomic>
#include <cstdio>
#include <cstring>

namespace {

// ---- Plug-in factory -------------------------------------------------------------------------

uint32_t CLAPCALL pluginCount(const clap::PluginFactory*) {
    return 1;
}

const clap::PluginDescriptor* CLAPCALL pluginDescriptor(const clap::PluginFactory*,
                                                        uint32_t index) {
    return index == 0 ? &clapeffect::kDescriptor : nullptr;
}

const clap::Plugin* CLAPCALL createPlugin(const clap::PluginFactory*, const clap::Host* host,
                                          const char* id) {
    // The id is compared by text, since a host may pass its own copy of the string instead of the
    // descriptor's pointer.
    if (!id || std::strcmp(id, clapeffect::kPluginId) != 0) return nullptr;
    SweepClapPlugin* effect = SweepClapPlugin::create(host);
    // The host holds only the C record; later calls get from it back to the C++ object through
    // SweepClapPlugin::from.
    return effect ? effect->record() : nullptr;
}

const clap::PluginFactory kPluginFactory{&pluginCount, &pluginDescriptor, &createPlugin};

// ---- Preset discovery ------------------------------------------------------------------------

const clap::PresetProviderDescriptor kProviderDescriptor{clap::kVersion,
                                                         "com.brindlemark.ksw-swirlgate.programs",
                                                         "KSW Swirlgate programs", "brindlemark"};

// One heap object per provider the host creates. The host sees only the record, whose providerData
// points back here; the indexer belongs to the host and is never freed here.
struct Provider {
    clap::PresetProvider record;
    const clap::PresetIndexer* indexer;
};

bool CLAPCALL providerInit(const clap::PresetProvider* p) {
    const auto* self = static_cast<const Provider*>(p->providerData);
    if (!self->indexer->declareLocation) return false;
    // A plug-in location has no path, hence the null: the programs are compiled in, and
    // providerMetadata later answers for this same kind of location.
    clap::PresetLocation location{clap::kPresetIsFactoryContent, "KSW Swirlgate",
                                  clap::kPresetLocationPlugin, nullptr};
    return self->indexer->declareLocation(self->indexer, &location);
}

void CLAPCALL providerDestroy(const clap::PresetProvider* p) {
    // The record lies inside the Provider, so p itself dangles once this returns.
    delete static_cast<const Provider*>(p->providerData);
}

bool CLAPCALL providerMetadata(const clap::PresetProvider*, uint32_t kind, const char*,
                               const clap::PresetMetadataReceiver* receiver) {
    // Checked before the loop, so a refused request reports no programs at all. The two other
    // receiver callbacks are optional and tested where they are used.
    if (kind != clap::kPresetLocationPlugin || !receiver || !receiver->beginPreset) return false;
    const clap::UniversalPluginId ours{"clap", clapeffect::kPluginId};
    for (int32_t program = 0; program < kNumPrograms; ++program) {
        const SweepProgram& shipped = SweepPlugin::shippedProgram(program);
        char name[kProgramNameSize + 16];
        // Programs that share the name Default are told apart by their one-based number: program 0
        // is listed as "Default 1" while its key is "0". The 16 extra bytes leave room for the
        // number.
        if (std::strcmp(shipped.name, "Default") == 0)
            std::snprintf(name, sizeof name, "Default %d", static_cast<int>(program + 1));
        else
            std::snprintf(name, sizeof name, "%s", shipped.name);
        // Three digits and the terminator, enough for indices up to 999. The key is the zero-based
        // program index as decimal text, so reordering the programs changes what an already stored
        // key refers to.
        char key[4];
        std::snprintf(key, sizeof key, "%d", static_cast<int>(program));
        // A refusal from the receiver ends the listing. The calls below describe the preset begun
        // here, so they have to follow it.
        if (!receiver->beginPreset(receiver, name, key)) return false;
        if (receiver->addPluginId) receiver->addPluginId(receiver, &ours);
        if (receiver->setFlags) receiver->setFlags(receiver, clap::kPresetIsFactoryContent);
    }
    return true;
}

const void* CLAPCALL providerExtension(const clap::PresetProvider*, const char*) {
    return nullptr;
}

uint32_t CLAPCALL providerCount(const clap::PresetDiscoveryFactory*) {
    return 1;
}

const clap::PresetProviderDescriptor* CLAPCALL
providerDescriptor(const clap::PresetDiscoveryFactory*, uint32_t index) {
    return index == 0 ? &kProviderDescriptor : nullptr;
}

const clap::PresetProvider* CLAPCALL createProvider(const clap::PresetDiscoveryFactory*,
                                                    const clap::PresetIndexer* indexer,
                                                    const char* id) {
    if (!indexer || !id || std::strcmp(id, kProviderDescriptor.id) != 0) return nullptr;
    // A failed allocation becomes a null result, as no exception may cross the C interface into
    // the host.
    auto* provider = new (std::nothrow) Provider{};
    if (!provider) return nullptr;
    provider->indexer = indexer;
    // The second member is providerData, from which providerInit and providerDestroy recover the
    // Provider. It is the object's own address, so a Provider must not be copied or moved after
    // this.
    provider->record = {&kProviderDescriptor, provider,          &providerInit,
                        &providerDestroy,     &providerMetadata, &providerExtension};
    // Ownership passes to the host, which gives it back through providerDestroy.
    return &provider->record;
}

const clap::PresetDiscoveryFactory kPresetFactory{&providerCount, &providerDescriptor,
                                                  &createProvider};

// ---- Entry -----------------------------------------------------------------------------------

// Hosts may init once per scan and once per load; each init has its deinit.
std::atomic<int> initCount{0};

bool CLAPCALL entryInit(const char*) {
    ++initCount;
    return true;
}

void CLAPCALL entryDeinit() {
    if (initCount.load() > 0) --initCount;
}

const void* CLAPCALL entryFactory(const char* id) {
    if (!id) return nullptr;
    if (std::strcmp(id, clap::kPluginFactoryId) == 0) return &kPluginFactory;
    // The final and the draft id lead to the same table, so hosts that know only one of them still
    // find the programs.
    if (std::strcmp(id, clap::kPresetDiscoveryFactoryId) == 0 ||
        std::strcmp(id, clap::kPresetDiscoveryFactoryIdDraft) == 0)
        return &kPresetFactory;
    return nullptr;
}

} // namespace

#if defined(_WIN32)
#define SWIRLGATE_CLAP_EXPORT
#else
#define SWIRLGATE_CLAP_EXPORT __attribute__((visibility("default")))
#endif

// Hosts look this symbol up by name. The extern "C" keeps the name unmangled and also gives the
// constant external linkage, which a namespace-scope const would otherwise lack.
extern "C" SWIRLGATE_CLAP_EXPORT const clap::Entry clap_entry{clap::kVersion, &entryInit,
                                                              &entryDeinit, &entryFactory};
