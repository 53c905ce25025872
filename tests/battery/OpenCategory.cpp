// Cold and warm open: instances made from a freshly loaded module and from one that has made
// hundreds before must be indistinguishable, and instances alive together share nothing.
#include "Categories.h"
#include "Sanitized.h"
#include "tests/ResidentMemory.h"

#include <cstring>
#include <dlfcn.h>
#include <set>

namespace battery {

namespace {

constexpr std::size_t kProbeFrames = 2048;

// A big session's worth of instances, and what each beyond the first should cost with its
// editor closed.
constexpr int kSession = 1000;
constexpr double kTargetKiBPerInstance = 64.0;

// Whether the process still holds the module, asked without loading it.
bool isLoaded(const std::string& path) {
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle) dlclose(handle);
    return handle != nullptr;
}

// What a host reads of an instance before it does anything with it.
struct FirstLook {
    AEffect record{};
    std::vector<std::string> programNames;
    std::vector<float> values;
    Stereo sound;

    bool operator==(const FirstLook& o) const {
        return record.magic == o.record.magic && record.numPrograms == o.record.numPrograms &&
               record.numParams == o.record.numParams && record.numInputs == o.record.numInputs &&
               record.numOutputs == o.record.numOutputs && record.flags == o.record.flags &&
               record.uniqueID == o.record.uniqueID && record.version == o.record.version &&
               programNames == o.programNames &&
               std::memcmp(values.data(), o.values.data(), values.size() * sizeof(float)) == 0 &&
               sound == o.sound;
    }
};

void checkRecord(const AEffect& e, Tally& t) {
    const bool ok = e.magic == kEffectMagic && e.numPrograms == kPrograms &&
                    e.numParams == kParams && e.numInputs == 2 && e.numOutputs == 2 &&
                    e.flags == SWIRLGATE_EXPECTED_FLAGS && e.uniqueID == fourCharCode("KSWG") &&
                    e.version == 1 && e.ioRatio == 1.0f && e.object != nullptr &&
                    e.processReplacing != nullptr && e.process != nullptr &&
                    e.processDoubleReplacing == nullptr && e.initialDelay == 0;
    if (!ok)
        t.fail(format("record: magic %08x programs %d params %d in %d out %d flags %d id %08x",
                      static_cast<unsigned>(e.magic), e.numPrograms, e.numParams, e.numInputs,
                      e.numOutputs, e.flags, static_cast<unsigned>(e.uniqueID)));
}

FirstLook look(const vsthost::Plugin& plugin, const Stereo& probe, Tally& t) {
    FirstLook f;
    f.record = *plugin.effect();
    checkRecord(f.record, t);
    if (plugin.dispatch(effGetProgram) != 0) t.fail("a new instance is not on program 0");
    for (int32_t i = 0; i < kParams; ++i)
        f.values.push_back(plugin.getParameter(i));
    // Reading every name selects every program; program 0 again before the sound.
    for (int32_t p = 0; p < kPrograms; ++p) {
        plugin.dispatch(effSetProgram, 0, p);
        f.programNames.push_back(plugin.programName());
    }
    plugin.dispatch(effSetProgram, 0, 0);
    f.sound = Stereo(probe.frames());
    t.count("blocks", render(plugin, probe, f.sound, {256}, Mode::replacing).blocks);
    if (!allFinite(f.sound)) t.fail("a new instance's output is not finite");
    return f;
}

// Each instance of a crowd gets a history of its own, built from its number.
void personalise(const vsthost::Plugin& plugin, int k) {
    plugin.dispatch(effSetProgram, 0, k % kPrograms);
    const Setting& s = variedSettings()[static_cast<std::size_t>(k) % variedSettings().size()];
    apply(plugin, s);
    plugin.setParameter(k % kParams, 0.01f * static_cast<float>(k + 1));
    std::string name = "crowd " + std::to_string(k);
    plugin.dispatch(effSetProgramName, 0, 0, name.data());
}

// Every value at the top and loud noise through it, then its own settings back.
void disturb(const vsthost::Plugin& plugin, int k, Tally& t) {
    for (int32_t i = 0; i < kParams; ++i)
        plugin.setParameter(i, 1.0f);
    Stereo loud(4096);
    t.count("blocks",
            render(plugin, whiteNoise(4096, 99, 1.0f), loud, {64}, Mode::replacing).blocks);
    personalise(plugin, k);
}

struct Portrait {
    int32_t program;
    std::string name;
    std::vector<float> values;
    Stereo sound;
};

Portrait portrait(const vsthost::Plugin& plugin, const Stereo& probe, Tally& t) {
    Portrait p;
    p.program = static_cast<int32_t>(plugin.dispatch(effGetProgram));
    p.name = plugin.programName();
    p.sound = Stereo(probe.frames());
    t.count("blocks", render(plugin, probe, p.sound, {128}, Mode::replacing).blocks);
    for (int32_t i = 0; i < kParams; ++i)
        p.values.push_back(plugin.getParameter(i));
    return p;
}

bool samePortrait(const Portrait& a, const Portrait& b) {
    return a.program == b.program && a.name == b.name && a.sound == b.sound &&
           std::memcmp(a.values.data(), b.values.data(), a.values.size() * sizeof(float)) == 0;
}

// A session of a thousand instances alive at once, each with a history, all processing 64-frame
// blocks in turn as a host's audio thread does; and what each costs in memory.
void holdSession(Context& ctx, Tally& t) {
    std::vector<std::unique_ptr<vsthost::Plugin>> session;
    session.reserve(kSession);
    const double before = residentKiB();
    double afterFirst = 0.0;
    for (int k = 0; k < kSession; ++k) {
        auto plugin = ctx.open(t);
        if (!plugin) return;
        // Settings a person dials in, within range, so every block must stay finite.
        plugin->dispatch(effSetProgram, 0, k % kPrograms);
        apply(*plugin, variedSettings()[static_cast<std::size_t>(k) % variedSettings().size()]);
        session.push_back(std::move(plugin));
        if (k == 0) afterFirst = residentKiB();
    }
    const double afterAll = residentKiB();
    t.count("in one session", kSession);

    const Stereo music = whiteNoise(64 * 8, ctx.seed + 3, 0.5f);
    Stereo out(64);
    std::size_t notFinite = 0;
    for (std::size_t at = 0; at < music.frames(); at += 64)
        for (const auto& plugin : session) {
            float* in[2] = {const_cast<float*>(music.l.data() + at),
                            const_cast<float*>(music.r.data() + at)};
            float* o[2] = {out.l.data(), out.r.data()};
            plugin->processReplacing(in, o, 64);
            notFinite += allFinite(out) ? 0 : 1;
        }
    t.count("blocks", music.frames() / 64 * session.size());
    if (notFinite) t.fail(format("%zu blocks of the session not finite", notFinite));

    if (before <= 0.0) {
        t.note("no /proc/self/statm: memory per instance not measured");
        return;
    }
    const double each = (afterAll - afterFirst) / (kSession - 1);
    t.largest("KiB resident per instance beyond the first, editors closed", each,
              format("%d alive at once", kSession));
    // Memory is measured here and in bench/, not asserted: the figure depends on the C library's
    // allocator as much as on the plug-in. Sanitizers keep shadow memory and freed blocks aside,
    // so only a plain build's figure says anything about the plug-in.
    if (!SWIRLGATE_SANITIZED && each > kTargetKiBPerInstance)
        t.note(format("each instance beyond the first costs %.1f KiB resident, above the %.0f KiB "
                      "target",
                      each, kTargetKiBPerInstance));
}

} // namespace

void runOpen(Context& ctx, Tally& t) {
    const Stereo probe = whiteNoise(kProbeFrames, ctx.seed, 0.8f);
    const int coldLoads = ctx.soak ? 50 : 10;
    const int warmOpens = 200;
    const int crowd = 32;

    // Cold: the module is loaded for this instance alone and unloaded after it, so the battery
    // lets go of its own handle meanwhile.
    const std::string path = ctx.module->path();
    ctx.module.reset();
    FirstLook coldLook;
    int unloaded = 0;
    for (int i = 0; i < coldLoads; ++i) {
        std::string error;
        auto module = vsthost::Module::open(path, error);
        if (!t.expect(module != nullptr, "the module does not load again")) return;
        t.count("cold module loads");
        vsthost::Host host;
        auto plugin = vsthost::Plugin::create(*module, host, error);
        if (!plugin) {
            t.fail("cold open made no instance: " + error);
            return;
        }
        t.count("instances");
        FirstLook f = look(*plugin, probe, t);
        if (i == 0)
            coldLook = std::move(f);
        else if (!(f == coldLook))
            t.fail(format("cold open %d does not look like the first cold open", i));
        plugin.reset();
        module.reset();
        unloaded += isLoaded(path) ? 0 : 1;
    }
    t.note(format("the module was unloaded after %d of %d cold opens", unloaded, coldLoads));
    std::string error;
    ctx.module = vsthost::Module::open(path, error);
    if (!t.expect(ctx.module != nullptr, "the module does not load again")) return;

    // Warm: one instance after another from the module that stays loaded.
    for (int i = 0; i < warmOpens; ++i) {
        auto plugin = ctx.open(t);
        if (!plugin) return;
        if (i % 10 == 0 || i == warmOpens - 1) {
            if (!(look(*plugin, probe, t) == coldLook))
                t.fail(format("warm open %d does not look like a cold open", i));
        } else {
            checkRecord(*plugin->effect(), t);
        }
        // Give every instance a history before it closes, so that a leftover would show.
        personalise(*plugin, i);
        Stereo out(512);
        t.count("blocks", render(*plugin, whiteNoise(512, ctx.seed + static_cast<uint32_t>(i)), out,
                                 {512}, Mode::replacing)
                              .blocks);
    }

    holdSession(ctx, t);

    // A crowd alive at once: each keeps its own programs and engine state.
    std::vector<std::unique_ptr<vsthost::Plugin>> alive;
    std::set<AEffect*> records;
    for (int k = 0; k < crowd; ++k) {
        auto plugin = ctx.open(t);
        if (!plugin) return;
        records.insert(plugin->effect());
        personalise(*plugin, k);
        alive.push_back(std::move(plugin));
    }
    t.expect(records.size() == static_cast<std::size_t>(crowd),
             "two live instances share one record");
    t.count("alive at once", crowd);

    // Disturb one of them hard; then every one must match a lone instance with its own history.
    const int disturbed = static_cast<int>(ctx.seed % crowd);
    disturb(*alive[static_cast<std::size_t>(disturbed)], disturbed, t);
    const Stereo music = whiteNoise(kProbeFrames, ctx.seed + 7, 0.5f);
    std::vector<Portrait> portraits;
    for (const auto& p : alive)
        portraits.push_back(portrait(*p, music, t));
    for (int k = 0; k < crowd; ++k) {
        auto lone = ctx.open(t);
        if (!lone) return;
        personalise(*lone, k);
        if (k == disturbed) disturb(*lone, k, t);
        if (!samePortrait(portrait(*lone, music, t), portraits[static_cast<std::size_t>(k)]))
            t.fail(format("instance %d of %d alive at once differs from a lone instance with "
                          "the same history",
                          k, crowd));
    }
}

} // namespace battery
