// libFuzzer target for the CLAP edition's state loading: any bytes, through the host's stream in
// pieces of any size, into one instance that outlives every input. A refused state must leave
// the instance exactly as it was; a taken one must save and load again to the same state.
#include "clap/SweepClapPlugin.h"
#include "platform/clap/ClapExtensions.h"
#include "plugin/SweepState.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

const clap::Host kHost{{1, 2, 0},
                       nullptr,
                       "fuzz",
                       "",
                       "",
                       "",
                       [](const clap::Host*, const char*) -> const void* { return nullptr; },
                       [](const clap::Host*) {},
                       [](const clap::Host*) {},
                       [](const clap::Host*) {}};

struct Source {
    const uint8_t* data;
    std::size_t size, at, chunk;
};

int64_t CLAPCALL readSome(const clap::InputStream* s, void* out, uint64_t want) {
    auto* src = static_cast<Source*>(s->ctx);
    const std::size_t n =
        std::min<std::size_t>({static_cast<std::size_t>(want), src->chunk, src->size - src->at});
    std::memcpy(out, src->data + src->at, n);
    src->at += n;
    return static_cast<int64_t>(n);
}

int64_t CLAPCALL writeAll(const clap::OutputStream* s, const void* data, uint64_t size) {
    auto* out = static_cast<std::vector<uint8_t>*>(s->ctx);
    const auto* p = static_cast<const uint8_t*>(data);
    out->insert(out->end(), p, p + size);
    return static_cast<int64_t>(size);
}

std::vector<uint8_t> save(const clap::Plugin* p, const clap::PluginState* state) {
    std::vector<uint8_t> bytes;
    clap::OutputStream stream{&bytes, &writeAll};
    if (!state->save(p, &stream)) std::abort();
    return bytes;
}

bool load(const clap::Plugin* p, const clap::PluginState* state, const uint8_t* data,
          std::size_t size, std::size_t chunk) {
    Source src{data, size, 0, chunk};
    clap::InputStream stream{&src, &readSome};
    return state->load(p, &stream);
}

const clap::Plugin* plugin = nullptr;
const clap::PluginState* state = nullptr;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (!plugin) {
        plugin = SweepClapPlugin::create(&kHost)->record();
        plugin->init(plugin);
        state =
            static_cast<const clap::PluginState*>(plugin->getExtension(plugin, clap::kExtState));
    }
    // The first byte picks how much the host's stream hands over a call.
    const std::size_t chunk = size ? std::size_t{1} + data[0] % 64 : 1;
    const std::vector<uint8_t> before = save(plugin, state);
    if (!load(plugin, state, data, size, chunk)) {
        if (save(plugin, state) != before) std::abort();
        return 0;
    }
    const std::vector<uint8_t> taken = save(plugin, state);
    if (taken.size() != kSweepStateBytes) std::abort();
    if (!load(plugin, state, taken.data(), taken.size(), chunk)) std::abort();
    if (save(plugin, state) != taken) std::abort();
    return 0;
}
