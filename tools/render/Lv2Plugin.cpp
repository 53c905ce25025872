/*
 * Finds an LV2 plug-in through lilv, by URI or bundle folder, and runs it with plain memory behind
 * its ports. The constructor sorts the ports by kind and allocates their buffers, builds the
 * feature list, gathers the presets, and then instantiates and connects. Settings and presets
 * write into values_, which the control ports are connected to, so the plug-in reads them at its
 * next run. Audio ports are connected anew in process(), between resume() and suspend(). One
 * World, shared by the process, holds the bundle data and the URIDs.
 */
#include "Lv2Plugin.h"

#include "AudioFiles.h"
#include "Text.h"

#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/presets/presets.h>
#include <lv2/resize-port/resize-port.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <sys/stat.h>

namespace {

// Room for the events of one block on an atom port; a port may ask for more, up to the bound.
constexpr std::size_t kAtomBytes = 8192;
// 1048576 bytes. A port that asks for more is refused with an error rather than given less than it
// needs.
constexpr std::size_t kMaxAtomBytes = 1 << 20;
// Checked before anything is allocated per port.
constexpr uint32_t kMaxPorts = 4096;

// An audio input with this property is fed silence and stays out of audioIn_, so the signal's
// channels are not spread onto it.
const char* const kSideChain = LV2_CORE_PREFIX "isSideChain";

// One lilv world and one URID map for the whole process: every instance, preset and batch job
// shares them, so the installed bundles are read once. Only used while the tool's instantiation
// lock is held (creating, setting up, closing) or by one thread (listing). Never freed: an LV2
// library may keep URIDs or nodes of it until the process ends.
struct World {
    // Reads the installed bundles, then makes the nodes that the port and preset queries compare
    // against. They are made once and kept, so the queries need not free them.
    World() {
        world = lilv_world_new();
        lilv_world_load_all(world);
        auto uri = [this](const char* u) { return lilv_new_uri(world, u); };
        audio = uri(LV2_CORE__AudioPort);
        control = uri(LV2_CORE__ControlPort);
        cv = uri(LV2_CORE__CVPort);
        atom = uri(LV2_ATOM__AtomPort);
        input = uri(LV2_CORE__InputPort);
        output = uri(LV2_CORE__OutputPort);
        optional = uri(LV2_CORE__connectionOptional);
        sideChain = uri(kSideChain);
        toggled = uri(LV2_CORE__toggled);
        bufferType = uri(LV2_ATOM__bufferType);
        sequence = uri(LV2_ATOM__Sequence);
        minimumSize = uri(LV2_RESIZE_PORT__minimumSize);
        preset = uri(LV2_PRESETS__Preset);
        label = uri(LILV_NS_RDFS "label");
        // The callbacks are plain C function pointers and find their World through the handle, so
        // a World must stay at one address.
        map.handle = this;
        map.map = [](LV2_URID_Map_Handle h, const char* u) {
            return static_cast<World*>(h)->id(u);
        };
        unmap.handle = this;
        unmap.unmap = [](LV2_URID_Unmap_Handle h, LV2_URID id) {
            return static_cast<World*>(h)->uriOf(id);
        };
    }

    // Plug-ins may map from any thread, the audio thread included, as the map is theirs to use.
    LV2_URID id(const char* u) {
        // 0 is no valid URID, so it can stand for a null URI. Numbers start at 1 in the order of
        // first use, and a URI seen before keeps the number it got.
        if (!u) return 0;
        const std::lock_guard<std::mutex> lock(mutex);
        const auto [at, added] = ids.emplace(u, static_cast<LV2_URID>(uris.size() + 1));
        // Points at the map's own key, which std::map does not move when it grows. URID n is at
        // uris[n - 1], so nothing may be erased from either container.
        if (added) uris.push_back(&at->first);
        return at->second;
    }
    const char* uriOf(LV2_URID id) {
        const std::lock_guard<std::mutex> lock(mutex);
        // 0 and numbers not handed out yet give null. The returned text outlives the lock because
        // entries are never removed.
        return id >= 1 && id <= uris.size() ? uris[id - 1]->c_str() : nullptr;
    }

    LilvWorld* world;
    LilvNode *audio, *control, *cv, *atom, *input, *output, *optional, *sideChain, *toggled,
        *bufferType, *sequence, *minimumSize, *preset, *label;
    LV2_URID_Map map{};
    LV2_URID_Unmap unmap{};
    std::set<std::string> bundles; // loaded by name

private:
    std::mutex mutex;
    std::map<std::string, LV2_URID> ids;
    std::vector<const std::string*> uris;
};

World& world() {
    // Built at the first call, which the language guards against several threads. Held by pointer,
    // so no destructor runs at exit.
    static World* const w = new World;
    return *w;
}

// For nodes the caller owns. A node borrowed from lilv must not be passed, as it would be freed
// here and again by its owner. Null gives an empty string.
std::string text(LilvNode* node) { // takes the node
    std::string s = node ? lilv_node_as_string(node) : "";
    lilv_node_free(node);
    return s;
}

// A control without a declared bound has an infinite one, which shows as "inf" or "-inf".
std::string number(float v) {
    char t[32];
    std::snprintf(t, sizeof t, "%g", static_cast<double>(v));
    return t;
}

// Text for the error message in find(); lilv reads the bundles by its own search. An empty
// LV2_PATH counts as unset.
std::string searchPath() {
    const char* env = std::getenv("LV2_PATH");
    return env && *env ? env : "~/.lv2:/usr/local/lib/lv2:/usr/lib/lv2";
}

// The features the tool offers by name, and the plug-in properties it meets without offering
// anything: its buffers are never shared between an input and an output.
const std::set<std::string>& supported() {
    // checkFeatures() lets a plug-in through on the strength of this set, so a feature with data
    // behind it must also be in the list that makeFeatures() builds.
    static const std::set<std::string> s{LV2_URID__map,           LV2_URID__unmap,
                                         LV2_OPTIONS__options,    LV2_BUF_SIZE__boundedBlockLength,
                                         LV2_STATE__makePath,     LV2_STATE__freePath,
                                         LV2_CORE__hardRTCapable, LV2_CORE__inPlaceBroken};
    return s;
}

} // namespace

// What the plug-in is given pointers to. It must stay in place and alive as long as the instance:
// the options point at the numbers here, the features at the options, and the list at the
// features. None of the vectors may grow once the next one points into it.
struct Lv2Plugin::Features {
    LV2_State_Make_Path makePath{};
    LV2_State_Free_Path freePath{};
    int32_t minBlock = 1, maxBlock = 0, sequenceSize = 0;
    float rate = 0.0f;
    std::vector<LV2_Options_Option> options;
    std::vector<LV2_Feature> features;
    std::vector<const LV2_Feature*> list; // null-terminated, as instantiate takes it
    std::string folder;                   // the plug-in's own files, made when it asks
};

// The order matters: the ports must be described before there are buffers to connect, and the
// features must exist before the instance is made from them. Presets are only gathered here;
// applying one needs the instance.
Lv2Plugin::Lv2Plugin(const std::string& path, int blockSize, int sampleRate) : HostedPlugin(path) {
    plugin_ = find(path);
    if (!lilv_plugin_verify(plugin_))
        throw RenderError(path + ": the plug-in's description is incomplete or broken");
    checkFeatures();
    describePorts(blockSize);
    makeFeatures(blockSize, sampleRate);
    findPresets();
    // Loaded here first so that a binary that will not load is our one line, not lilv's.
    library_ = keepLoaded();
    if (!library_) {
        // Null when no dlopen() failed, that is when there was no file name to try.
        const char* why = dlerror();
        throw RenderError(path +
                          ": cannot load the plug-in's binary: " + (why ? why : "it names none"));
    }
    instance_ = lilv_plugin_instantiate(plugin_, sampleRate, features_->list.data());
    if (!instance_) throw RenderError(path + ": the plug-in could not be instantiated");
    // These count through scratch_ and atoms_ in the order describePorts() filled them, so both
    // switches must treat the same kinds alike. With ports audio, CV, side-chain, port 1 gets
    // scratch_[0] and port 2 gets scratch_[1].
    std::size_t cv = 0, atom = 0;
    for (const Port& p : ports_) {
        void* buffer = nullptr;
        switch (p.kind) {
        case Port::ControlIn:
        case Port::ControlOut:
            // The plug-in keeps this address, so values_ must not be resized from here on.
            buffer = &values_[p.index];
            break;
        case Port::SideChain:
        case Port::CvIn:
        case Port::CvOut:
            buffer = scratch_[cv++].data();
            break;
        case Port::AtomIn:
        case Port::AtomOut:
            buffer = atoms_[atom++].data();
            break;
        default:
            continue; // audio is connected at every run; the rest stays unconnected
        }
        lilv_instance_connect_port(instance_, p.index, buffer);
    }
}

// The instance goes first, while its binary is still held by library_, and its folder after it, as
// the plug-in may use its files until it is freed. Deactivating is for an instance that was left
// active. The error code keeps remove_all() from throwing out of a destructor.
Lv2Plugin::~Lv2Plugin() {
    if (instance_) {
        if (active_) lilv_instance_deactivate(instance_);
        lilv_instance_free(instance_);
    }
    if (features_ && !features_->folder.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(features_->folder, ec);
    }
}

// What does not exist on disk is looked up as a URI; what exists must be a bundle's folder with
// exactly one plug-in in it. The result is owned by the world and is not freed here.
const LilvPlugin* Lv2Plugin::find(const std::string& path) const {
    World& w = world();
    const LilvPlugins* all = lilv_world_get_all_plugins(w.world);
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        LilvNode* uri = lilv_new_uri(w.world, path.c_str());
        const LilvPlugin* found = lilv_plugins_get_by_uri(all, uri);
        lilv_node_free(uri);
        if (!found)
            throw RenderError(path + ": no LV2 plug-in has this URI (looked in " + searchPath() +
                              ")");
        return found;
    }
    std::error_code ec;
    // Links, dots and a trailing slash are resolved, so one folder has one spelling in w.bundles.
    // The slash put back below is needed because the URI of a bundle ends in one, and the
    // comparisons are exact.
    const std::filesystem::path folder = std::filesystem::canonical(path, ec);
    if (ec || !std::filesystem::is_regular_file(folder / "manifest.ttl"))
        throw RenderError(path + ": is a folder but no LV2 bundle (it has no manifest.ttl)");
    const std::string file = folder.string() + "/";
    LilvNode* bundle = lilv_new_file_uri(w.world, nullptr, file.c_str());
    // True the first time this folder is named in the process; later instances, as in a batch, go
    // straight to the search.
    if (w.bundles.insert(file).second) {
        // Bundles on LV2_PATH are loaded already; loading one again would describe it twice.
        bool known = false;
        LILV_FOREACH(plugins, i, all)
        known =
            known || lilv_node_equals(lilv_plugin_get_bundle_uri(lilv_plugins_get(all, i)), bundle);
        if (!known) lilv_world_load_bundle(w.world, bundle);
    }
    std::vector<const LilvPlugin*> inside;
    // Fetched again, so that the plug-ins of a bundle loaded just now are among those searched.
    all = lilv_world_get_all_plugins(w.world);
    LILV_FOREACH(plugins, i, all) {
        const LilvPlugin* p = lilv_plugins_get(all, i);
        if (lilv_node_equals(lilv_plugin_get_bundle_uri(p), bundle)) inside.push_back(p);
    }
    lilv_node_free(bundle);
    if (inside.empty()) throw RenderError(path + ": the bundle holds no LV2 plug-in");
    if (inside.size() > 1) {
        // A few are enough to show what the URIs look like; lv2ls names them all.
        std::string uris;
        for (std::size_t k = 0; k < inside.size() && k < 3; ++k)
            uris += (k ? ", " : "") + printable(lilv_node_as_uri(lilv_plugin_get_uri(inside[k])));
        // With five plug-ins the message names three URIs and ends in ", ...".
        if (inside.size() > 3) uris += ", ...";
        throw RenderError(path + ": the bundle holds " + std::to_string(inside.size()) +
                          " plug-ins (" + uris + "); name one by its URI");
    }
    return inside[0];
}

void Lv2Plugin::checkFeatures() const {
    LilvNodes* required = lilv_plugin_get_required_features(plugin_);
    std::string missing;
    LILV_FOREACH(nodes, i, required) {
        const std::string uri = lilv_node_as_string(lilv_nodes_get(required, i));
        // Keeps the first unsupported feature for the message. The loop does not throw itself, so
        // the collection is freed first.
        if (missing.empty() && !supported().count(uri)) missing = uri;
    }
    lilv_nodes_free(required);
    if (!missing.empty())
        throw RenderError(path() + ": the plug-in needs the LV2 feature " + printable(missing) +
                          ", which the tool does not offer");
}

// Gives every port a kind and the memory that kind needs, so that process() has nothing to
// allocate. A port the tool cannot serve ends in an error, unless the plug-in marks it as optional
// to connect.
void Lv2Plugin::describePorts(int blockSize) {
    World& w = world();
    const uint32_t count = lilv_plugin_get_num_ports(plugin_);
    if (count > kMaxPorts)
        throw RenderError(path() + ": the plug-in declares " + std::to_string(count) +
                          " ports, which no host takes");
    // One value for every port, by port index and not by parameter number, so that a port's index
    // finds its value directly. Entries of other kinds stay 0 and unused.
    values_.assign(count, 0.0f);
    for (uint32_t i = 0; i < count; ++i) {
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin_, i);
        // The symbol's node is borrowed from lilv; the name's is a new one, which text() frees.
        Port p{i,
               printable(lilv_node_as_string(lilv_port_get_symbol(plugin_, port))),
               printable(text(lilv_port_get_name(plugin_, port))),
               Port::Unconnected,
               0.0f,
               0.0f,
               0.0f};
        const bool in = lilv_port_is_a(plugin_, port, w.input);
        const bool out = lilv_port_is_a(plugin_, port, w.output);
        const bool optional = lilv_port_has_property(plugin_, port, w.optional);
        std::string refusal;
        // Equal when the port is neither or both, and either way it has no single direction to
        // connect it by.
        if (in == out) {
            refusal = "is neither an input nor an output";
        } else if (lilv_port_is_a(plugin_, port, w.audio)) {
            p.kind = !in                                                  ? Port::AudioOut
                     : lilv_port_has_property(plugin_, port, w.sideChain) ? Port::SideChain
                                                                          : Port::AudioIn;
        } else if (lilv_port_is_a(plugin_, port, w.control)) {
            p.kind = in ? Port::ControlIn : Port::ControlOut;
            LilvNode *def = nullptr, *min = nullptr, *max = nullptr;
            lilv_port_get_range(plugin_, port, &def, &min, &max);
            const bool toggle = lilv_port_has_property(plugin_, port, w.toggled);
            // A missing bound is 0 or 1 for a toggle and infinite otherwise, so it does not limit
            // what --set accepts. With a minimum of 20 and no default the control starts at 20;
            // with neither, at 0.
            p.min = min ? lilv_node_as_float(min) : toggle ? 0.0f : -HUGE_VALF;
            p.max = max ? lilv_node_as_float(max) : toggle ? 1.0f : HUGE_VALF;
            // Without a default a control starts at its lowest value, as hosts start it.
            p.def = def ? lilv_node_as_float(def) : std::isfinite(p.min) ? p.min : 0.0f;
            lilv_node_free(def);
            lilv_node_free(min);
            lilv_node_free(max);
            // The starting value; presets and --set overwrite it later.
            values_[i] = p.def;
        } else if (lilv_port_is_a(plugin_, port, w.cv)) {
            // A CV input the file cannot feed hears silence, as an unpatched jack would.
            p.kind = in ? Port::CvIn : Port::CvOut;
        } else if (lilv_port_is_a(plugin_, port, w.atom)) {
            LilvNodes* types = lilv_port_get_value(plugin_, port, w.bufferType);
            const bool sequence = lilv_nodes_contains(types, w.sequence);
            lilv_nodes_free(types);
            // An input has nothing to say during a render: an empty sequence at every block.
            if (sequence)
                p.kind = in ? Port::AtomIn : Port::AtomOut;
            else
                refusal = "is an atom port that takes no event sequence";
        } else {
            refusal = "is of a kind the tool cannot feed";
        }
        // A refused port that is optional keeps the kind Unconnected and falls through the switch
        // below without a buffer.
        if (!refusal.empty() && !optional)
            throw RenderError(path() + ": port " + std::to_string(i) + " (" + p.symbol + ") " +
                              refusal);
        switch (p.kind) {
        case Port::AudioIn:
            audioIn_.push_back(i);
            break;
        case Port::AudioOut:
            audioOut_.push_back(i);
            break;
        case Port::ControlIn:
            controlIn_.push_back(i);
            break;
        case Port::SideChain:
        case Port::CvIn:
        case Port::CvOut:
            // One block of zeros for the port alone. Inputs hear it as silence; what a CV output
            // writes there is not read.
            scratch_.emplace_back(static_cast<std::size_t>(blockSize), 0.0f);
            break;
        case Port::AtomIn:
        case Port::AtomOut: {
            std::size_t bytes = kAtomBytes;
            if (LilvNodes* size = lilv_port_get_value(plugin_, port, w.minimumSize)) {
                if (lilv_nodes_size(size) > 0) {
                    const int asked = lilv_node_as_int(lilv_nodes_get_first(size));
                    // The port's wish can raise the size but not lower it: asking for 4096 still
                    // gives 8192.
                    if (asked > 0) bytes = std::max(bytes, static_cast<std::size_t>(asked));
                }
                lilv_nodes_free(size);
            }
            if (bytes > kMaxAtomBytes)
                throw RenderError(path() + ": port " + std::to_string(i) + " (" + p.symbol +
                                  ") asks for a buffer of " + std::to_string(bytes) +
                                  " bytes; the tool gives at most " +
                                  std::to_string(kMaxAtomBytes));
            // Counted in whole LV2_Atom_Sequence headers of 16 bytes, rounded up, which also gives
            // the alignment an atom needs. 8192 bytes make 512 elements; 8200 make 513, or 8208
            // bytes.
            atoms_.emplace_back((bytes + sizeof(LV2_Atom_Sequence) - 1) /
                                sizeof(LV2_Atom_Sequence));
            atomPorts_.push_back(i);
            break;
        }
        default:
            break;
        }
        ports_.push_back(std::move(p));
    }
    if (inputs() > kMaxChannels || outputs() > kMaxChannels)
        throw RenderError(path() + ": the plug-in has " + std::to_string(inputs()) +
                          " audio inputs and " + std::to_string(outputs()) +
                          " outputs; the tool hosts 0 to " + std::to_string(kMaxChannels));
}

// Fills features_ from the inside out: first the numbers, then the options that point at them,
// then the features and the null-terminated list. The instance is created from that list, so all
// of it has to be ready before.
void Lv2Plugin::makeFeatures(int blockSize, int sampleRate) {
    World& w = world();
    features_ = std::make_unique<Features>();
    Features& f = *features_;
    f.maxBlock = blockSize;
    f.rate = static_cast<float>(sampleRate);
    f.sequenceSize = static_cast<int32_t>(kAtomBytes);
    // The options below carry addresses, not values. The nominal length is the maximum one, and
    // the all-zero entry marks the end of the array.
    const LV2_URID intType = w.id(LV2_ATOM__Int), floatType = w.id(LV2_ATOM__Float);
    // The last block of a render is shorter than the rest: any length from 1 up to the block.
    f.options = {{LV2_OPTIONS_INSTANCE, 0, w.id(LV2_BUF_SIZE__minBlockLength), sizeof(int32_t),
                  intType, &f.minBlock},
                 {LV2_OPTIONS_INSTANCE, 0, w.id(LV2_BUF_SIZE__maxBlockLength), sizeof(int32_t),
                  intType, &f.maxBlock},
                 {LV2_OPTIONS_INSTANCE, 0, w.id(LV2_BUF_SIZE__nominalBlockLength), sizeof(int32_t),
                  intType, &f.maxBlock},
                 {LV2_OPTIONS_INSTANCE, 0, w.id(LV2_BUF_SIZE__sequenceSize), sizeof(int32_t),
                  intType, &f.sequenceSize},
                 {LV2_OPTIONS_INSTANCE, 0, w.id(LV2_PARAMETERS__sampleRate), sizeof(float),
                  floatType, &f.rate},
                 {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr}};
    // The callback gets back to this object through the handle, so the object must not move while
    // the instance lives.
    f.makePath.handle = this;
    f.makePath.path = [](LV2_State_Make_Path_Handle h, const char* relative) -> char* {
        const std::string full = static_cast<Lv2Plugin*>(h)->makePath(relative);
        // A malloc'd copy, as the plug-in owns the result and gives it back through freePath,
        // which calls free(). Null tells it that no path could be made.
        return full.empty() ? nullptr : strdup(full.c_str());
    };
    f.freePath.handle = this;
    f.freePath.free_path = [](LV2_State_Free_Path_Handle, char* p) { std::free(p); };
    f.features = {{LV2_URID__map, &w.map},
                  {LV2_URID__unmap, &w.unmap},
                  {LV2_OPTIONS__options, f.options.data()},
                  {LV2_BUF_SIZE__boundedBlockLength, nullptr},
                  {LV2_STATE__makePath, &f.makePath},
                  {LV2_STATE__freePath, &f.freePath}};
    // Addresses are taken once the vector is complete; adding a feature after this would leave the
    // list dangling.
    for (const LV2_Feature& feature : f.features)
        f.list.push_back(&feature);
    f.list.push_back(nullptr);
    // Mapped here so that process() need not call id(), which takes a lock and may allocate.
    sequenceType_ = w.id(LV2_ATOM__Sequence);
    chunkType_ = w.id(LV2_ATOM__Chunk);
}

// A file the plug-in wants to keep, inside a folder of this instance's own that goes with it. A
// name that would lead out of that folder gets none.
std::string Lv2Plugin::makePath(const char* relative) {
    Features& f = *features_;
    const std::filesystem::path rel = relative ? relative : "";
    // An absolute path must be refused before the join below, where it would replace the folder
    // instead of being added to it.
    if (rel.empty() || rel.is_absolute()) return {};
    // Any ".." is refused, even in "a/../b", which would stay inside.
    for (const auto& part : rel)
        if (part == "..") return {};
    if (f.folder.empty()) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "swirlgate-render-lv2-XXXXXX").string();
        // Makes the folder at the first request and writes its real name over the X's. The name is
        // stored on success only, so a later request tries again and the destructor removes
        // nothing that was not made.
        if (!mkdtemp(pattern.data())) return {};
        f.folder = pattern;
    }
    const std::filesystem::path full = std::filesystem::path(f.folder) / rel;
    std::error_code ec;
    // Makes the folders above the file but not the file itself: for "ir/a.wav" that is "ir".
    // Folders that exist already are no error.
    std::filesystem::create_directories(full.parent_path(), ec);
    return ec ? std::string() : full.string();
}

void Lv2Plugin::findPresets() {
    World& w = world();
    LilvNodes* related = lilv_plugin_get_related(plugin_, w.preset);
    LILV_FOREACH(nodes, i, related) {
        const LilvNode* node = lilv_nodes_get(related, i);
        // A preset's label may be in a file of its own that the bundle's manifest only refers to,
        // so that file is read before the label is asked for. A preset without one gets an empty
        // label, and programName() shows its URI.
        lilv_world_load_resource(w.world, node);
        presets_.push_back(
            {lilv_node_as_uri(node), text(lilv_world_get(w.world, node, w.label, nullptr))});
    }
    lilv_nodes_free(related);
    // Numbered as their URIs sort, which is how a plug-in that numbers its presets orders them.
    std::sort(presets_.begin(), presets_.end(),
              [](const Preset& a, const Preset& b) { return a.uri < b.uri; });
}

ParameterInfo Lv2Plugin::parameter(int index) const {
    const Port& p = ports_[controlIn_[static_cast<std::size_t>(index)]];
    return {p.name, p.symbol, p.min, p.max};
}

// A plain store into the memory the port is connected to, so it works before and after activation
// alike. index counts the control inputs and must be in range.
void Lv2Plugin::setParameter(int index, float value) {
    values_[controlIn_[static_cast<std::size_t>(index)]] = value;
}

// For the values of a preset. A symbol that is no control input changes nothing, and the value is
// stored as it comes, without a check against the port's range.
void Lv2Plugin::setBySymbol(const std::string& symbol, float value) {
    for (uint32_t i : controlIn_)
        if (ports_[i].symbol == symbol) values_[i] = value;
}

std::string Lv2Plugin::programName(int index) const {
    const Preset& p = presets_[static_cast<std::size_t>(index)];
    return p.label.empty() ? p.uri : p.label;
}

std::string Lv2Plugin::currentProgramName() const {
    return current_ < 0 ? std::string() : programName(current_);
}

// Reads the preset as a lilv state and restores it: its port values come back through set, and any
// further state goes to the instance itself. Controls the preset does not mention keep their
// values.
void Lv2Plugin::selectProgram(int index) {
    World& w = world();
    const Preset& preset = presets_[static_cast<std::size_t>(index)];
    LilvNode* node = lilv_new_uri(w.world, preset.uri.c_str());
    LilvState* state = lilv_state_new_from_world(w.world, &w.map, node);
    lilv_node_free(node);
    if (!state) throw RenderError(path() + ": preset " + printable(preset.uri) + " cannot be read");
    // Captures nothing, as lilv takes a C function pointer; the plug-in object arrives as self.
    // Type and size must both match before the value is read, and it becomes a float, so an Int of
    // 3 is stored as 3.0.
    auto set = [](const char* symbol, void* self, const void* value, uint32_t size, uint32_t type) {
        World& w = world();
        float v = 0.0f;
        if (type == w.id(LV2_ATOM__Float) && size == sizeof(float))
            std::memcpy(&v, value, sizeof v);
        else if (type == w.id(LV2_ATOM__Double) && size == sizeof(double))
            v = static_cast<float>(*static_cast<const double*>(value));
        else if ((type == w.id(LV2_ATOM__Int) || type == w.id(LV2_ATOM__Bool)) &&
                 size == sizeof(int32_t))
            v = static_cast<float>(*static_cast<const int32_t*>(value));
        else if (type == w.id(LV2_ATOM__Long) && size == sizeof(int64_t))
            v = static_cast<float>(*static_cast<const int64_t*>(value));
        else
            return; // not a control's value
        static_cast<Lv2Plugin*>(self)->setBySymbol(symbol, v);
    };
    // The features go along because a plug-in may need the URID map or the path functions to
    // restore its state.
    lilv_state_restore(state, instance_, set, this, 0, features_->list.data());
    lilv_state_free(state);
    current_ = index;
}

// The exact URI is tried first, since programName() hides it behind a label where there is one and
// the search by name would miss it. Labels follow, in any case.
bool Lv2Plugin::selectPreset(const std::string& name) {
    for (std::size_t i = 0; i < presets_.size(); ++i)
        if (presets_[i].uri == name) {
            selectProgram(static_cast<int>(i));
            return true;
        }
    return HostedPlugin::selectPreset(name);
}

void Lv2Plugin::resume() {
    lilv_instance_activate(instance_);
    // Tells the destructor that the instance still has to be deactivated before it is freed.
    active_ = true;
}

// Channel c goes to the c-th audio port of its direction, whatever port indices lie between.
// Connecting every time lets the caller pass other buffers from one block to the next. A plug-in
// without audio inputs leaves in unread.
void Lv2Plugin::process(float* const* in, float* const* out, int n) {
    for (std::size_t c = 0; c < audioIn_.size(); ++c)
        lilv_instance_connect_port(instance_, audioIn_[c], in[c]);
    for (std::size_t c = 0; c < audioOut_.size(); ++c)
        lilv_instance_connect_port(instance_, audioOut_[c], out[c]);
    // Headers are written anew before every run, because the plug-in replaces that of an output
    // with the size and type of what it wrote.
    for (std::size_t k = 0; k < atoms_.size(); ++k) {
        LV2_Atom_Sequence& seq = atoms_[k][0];
        if (ports_[atomPorts_[k]].kind == Port::AtomIn) {
            // The size leaves out the atom's own header, so a sequence without events has 8 bytes:
            // the body's unit and pad.
            seq.atom.size = sizeof(LV2_Atom_Sequence_Body);
            seq.atom.type = sequenceType_;
            seq.body.unit = 0;
            seq.body.pad = 0;
        } else {
            // The room the plug-in may write its events into.
            seq.atom.size = static_cast<uint32_t>(atoms_[k].size() * sizeof(LV2_Atom_Sequence) -
                                                  sizeof(LV2_Atom));
            // A chunk says how much room there is, without the atom header: 512 elements of 16
            // bytes leave 8184.
            seq.atom.type = chunkType_;
        }
    }
    lilv_instance_run(instance_, static_cast<uint32_t>(n));
}

void Lv2Plugin::suspend() {
    lilv_instance_deactivate(instance_);
    active_ = false;
}

// Every call opens the binary once more and the result closes it once. The system counts these, so
// the code stays loaded until the last holder lets go, be it an instance or a batch between two of
// them.
std::shared_ptr<const void> Lv2Plugin::keepLoaded() const {
    char* file =
        lilv_file_uri_parse(lilv_node_as_uri(lilv_plugin_get_library_uri(plugin_)), nullptr);
    void* handle = file ? dlopen(file, RTLD_NOW | RTLD_LOCAL) : nullptr;
    lilv_free(file);
    // The constructor turns this null into its error message, with dlerror() for the reason.
    if (!handle) return nullptr;
    return std::shared_ptr<const void>(handle,
                                       [](const void* h) { dlclose(const_cast<void*>(h)); });
}

void Lv2Plugin::list(std::FILE* out) const {
    auto row = [out](const char* key, const std::string& value) {
        std::fprintf(out, "  %-12s %s\n", key, value.c_str());
    };
    auto orNone = [](const std::string& s) { return s.empty() ? "(none)" : printable(s); };
    std::fprintf(out, "%s\n", printable(path()).c_str());
    row("name", orNone(text(lilv_plugin_get_name(plugin_))));
    row("uri", orNone(lilv_node_as_uri(lilv_plugin_get_uri(plugin_))));
    const LilvPluginClass* cls = lilv_plugin_get_class(plugin_);
    // Class and label are borrowed from lilv, so unlike the name and the author they do not go
    // through text().
    row("class", orNone(cls ? lilv_node_as_string(lilv_plugin_class_get_label(cls)) : ""));
    row("author", orNone(text(lilv_plugin_get_author_name(plugin_))));
    char* bundle =
        lilv_file_uri_parse(lilv_node_as_uri(lilv_plugin_get_bundle_uri(plugin_)), nullptr);
    row("bundle", orNone(bundle ? bundle : ""));
    lilv_free(bundle);
    row("format", "LV2");
    row("channels", std::to_string(inputs()) + " in, " + std::to_string(outputs()) + " out");
    // Both collections are new ones made for this call, so each is freed at the end of its turn.
    for (const auto& [key, nodes] :
         {std::pair{"requires", lilv_plugin_get_required_features(plugin_)},
          {"can use", lilv_plugin_get_optional_features(plugin_)}}) {
        std::string names;
        LILV_FOREACH(nodes, i, nodes)
        names +=
            (names.empty() ? "" : ", ") + printable(lilv_node_as_string(lilv_nodes_get(nodes, i)));
        lilv_nodes_free(nodes);
        row(key, orNone(names));
    }

    // Indexed by p.kind, so the order must follow that of the kinds; a new kind needs its word at
    // the same place.
    static const char* const kinds[] = {"audio in",    "audio out", "side-chain", "control in",
                                        "control out", "CV in",     "CV out",     "atom in",
                                        "atom out",    "unused"};
    row("ports", std::to_string(ports_.size()));
    std::vector<std::vector<std::string>> rows;
    for (const Port& p : ports_) {
        std::vector<std::string> r{std::to_string(p.index), p.symbol, p.name, kinds[p.kind]};
        if (p.kind == Port::ControlIn || p.kind == Port::ControlOut) {
            r.insert(r.end(), {number(p.min), number(p.max), number(p.def)});
            r.push_back(p.kind == Port::ControlIn ? number(values_[p.index]) : "");
        }
        // Fills the row up to the eight columns of the table. An audio port has four cells so far
        // and gets four empty ones.
        r.resize(8);
        rows.push_back(std::move(r));
    }
    printTable(out, {"#", "symbol", "name", "kind", "min", "max", "default", "value"}, rows);

    row("presets", std::to_string(presets_.size()) +
                       (current_ >= 0 ? " (current " + std::to_string(current_) + ")" : ""));
    std::vector<std::vector<std::string>> presetRows;
    for (std::size_t i = 0; i < presets_.size(); ++i)
        presetRows.push_back({std::to_string(i), printable(programName(static_cast<int>(i))),
                              printable(presets_[i].uri)});
    // A plug-in without presets gets the count of 0 above and no table.
    if (!presetRows.empty()) printTable(out, {"#", "label", "uri"}, presetRows);
    std::fflush(out);
}
