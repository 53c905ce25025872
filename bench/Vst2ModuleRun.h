// The VST 2 module as the benchmarks measure it: loaded from its file and driven only through
// its AEffect record, as a host does, with the benchmarks' program and signal. The reference
// every other edition's figures are read against.
#pragma once

#include "BenchSignal.h"
#include "VstHost.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace bench {

// Args: stages, block size. processReplacing with the program's values set through
// setParameter; items_per_second is stereo frames per second.
inline void runVst2Module(benchmark::State& state) {
    const int block = static_cast<int>(state.range(1));
    std::string error;
    const auto module = vsthost::Module::open(SWIRLGATE_MODULE_PATH, error);
    vsthost::Host host;
    host.blockSize = block;
    host.recordCalls = false;
    const auto plugin = module ? vsthost::Plugin::create(*module, host, error) : nullptr;
    if (!plugin) {
        state.SkipWithError(error.c_str());
        return;
    }
    for (int i = 0; i < kNumParams; ++i)
        plugin->setParameter(i, kProgram[i]);
    plugin->setParameter(kNumFilter, numFilterFor(state.range(0)));
    plugin->dispatch(effMainsChanged, 0, 1);
    std::vector<float> outL(block), outR(block);
    float* out[2] = {outL.data(), outR.data()};
    for (Cursor c{block}; auto _ : state) {
        float* in[2] = {const_cast<float*>(c.left()), const_cast<float*>(c.right())};
        plugin->processReplacing(in, out, block);
        benchmark::DoNotOptimize(outL.data());
        benchmark::ClobberMemory();
        c.next();
    }
    state.SetItemsProcessed(state.iterations() * block);
}

} // namespace bench
