// swirlgate-gallery: draws what every program of the plug-in does to the built-in test signal,
// one small spectrogram each, for the README's program list.
#include "AudioFiles.h"
#include "Chain.h"
#include "Pending.h"
#include "Spectrogram.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <optional>
#include <thread>

namespace {

// One program's picture in the making. The recorder is optional because its size depends on the
// source and the chain, which renderProgram() creates only after the tiles have been allocated.
struct Tile {
    std::string title;
    std::optional<SpectrumRecorder> spectra;
};

// Each call opens its own source and its own chain, so several threads can run it at once as long
// as each passes a different tile.
void renderProgram(const std::string& plugin, int program, Tile& tile) {
    RenderOptions options;
    options.plugins.push_back({});
    options.plugins[0].path = plugin;
    options.plugins[0].program = program;
    const std::unique_ptr<AudioSource> source = openSource("");
    Chain chain(options, source->sampleRate(), source->channels());
    tile.title = std::to_string(program) + "  " + chain.plugins()[0]->currentProgramName();
    // Built after the chain, because the number of recorded channels is the chain's output count,
    // which may differ from the source's.
    tile.spectra.emplace(source->sampleRate(), source->frames(), chain.outputs());
    const auto block = static_cast<std::size_t>(options.blockSize);
    Channels in(static_cast<std::size_t>(source->channels()), std::vector<float>(block));
    chain.resume();
    for (int64_t pos = 0; pos < source->frames();) {
        // The last block may be short: with 1000 frames left and a block of 512, the passes take
        // 512 and then 488. The buffers keep their full size, so n must go along to read(),
        // process() and feed().
        const auto n = static_cast<std::size_t>(
            std::min<int64_t>(static_cast<int64_t>(block), source->frames() - pos));
        source->read(in, n);
        tile.spectra->feed(chain.process(in, n), n);
        pos += static_cast<int64_t>(n);
    }
    chain.close();
    tile.spectra->finish();
}

} // namespace

int main(int argc, char** argv) {
    // Both accepted forms end with the output name, which is why argv[argc - 1] finds it either
    // way.
    if (argc != 2 && !(argc == 4 && std::string(argv[1]) == "--plugin")) {
        std::fputs("usage: swirlgate-gallery [--plugin PATH] OUTPUT.png\n", stderr);
        return 2;
    }
    const std::string plugin = argc == 4 ? argv[2] : SWIRLGATE_DEFAULT_PLUGIN;
    const std::string output = argv[argc - 1];
    installCrashGuard();
    try {
        int programs = 0;
        {
            RenderOptions options;
            options.plugins.push_back({});
            options.plugins[0].path = plugin;
            // This chain is a temporary that lives only for this statement. It is there to ask for
            // the program count, and the plug-in is loaded afresh for each tile.
            programs = Chain(options, 44100, 2).plugins()[0]->programCount();
        }
        if (programs < 1) throw RenderError(plugin + ": the plug-in has no programs to show");
        // Sized before the threads start and not resized afterwards, so the references the workers
        // hold stay valid.
        std::vector<Tile> tiles(static_cast<std::size_t>(programs));
        // The atomic increment hands each program number to exactly one worker. That worker alone
        // writes the matching tile and error slot, so neither vector needs a lock.
        std::atomic<int> next{0};
        std::vector<std::string> errors(tiles.size());
        std::vector<std::thread> threads;
        // hardware_concurrency() may return 0 when the count is unknown; the clamp turns that into
        // one worker and stops at four on larger machines.
        const int jobs = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
        for (int j = 0; j < jobs; ++j)
            threads.emplace_back([&] {
                const ThreadCrashGuard guard;
                for (int p = next++; p < programs; p = next++) {
                    try {
                        renderProgram(plugin, p, tiles[static_cast<std::size_t>(p)]);
                    } catch (const std::exception& e) {
                        // An exception leaving a thread's function would end the whole process, so
                        // its text is stored for the main thread to report. The worker then goes
                        // on with the next program.
                        errors[static_cast<std::size_t>(p)] = e.what();
                    }
                }
            });
        // The joins must come before the errors and tiles are read; they also make the workers'
        // writes visible here.
        for (std::thread& t : threads)
            t.join();
        // Reports the failure with the lowest program number, not the one that happened first.
        for (const std::string& e : errors)
            if (!e.empty()) throw RenderError(e);
        std::vector<SpectrogramPanel> panels;
        // The panels point into tiles, so tiles must stay alive and unchanged until the picture is
        // written.
        for (const Tile& t : tiles)
            panels.push_back({t.title, &*t.spectra});
        PendingFile picture(output);
        writeGallery(picture, panels,
                     "The built-in 10-second test signal through each program: time across, "
                     "20 Hz to 20 kHz up.");
        // Committed only after writeGallery() has returned; an exception from it skips this step.
        picture.commit();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "swirlgate-gallery: %s\n", e.what());
        return 2;
    }
    return 0;
}
