// Editor while processing: one thread streams audio without pause, another automates parameters
// at random, and this one does what a host's window thread does: program changes, names and
// display texts, then opening, idling and closing the editor, then dragging its sliders. Run
// under ThreadSanitizer this is where a race between those threads shows.
#include "Background.h"
#include "Categories.h"
#include "Realtime.h"

#include <chrono>
#include <cmath>

namespace battery {

namespace {

// Both the largest block announced to the instance and the size of each block streamed, so the
// audio thread keeps to what was announced.
constexpr int32_t kAudioBlock = 256;
// The failure text in openAndClose spells these numbers out again, so change them together.
constexpr int32_t kEditorWidth = 279, kEditorHeight = 588;

std::vector<int32_t> everyRow() {
    std::vector<int32_t> rows;
    for (int32_t i = 0; i < kParams; ++i)
        rows.push_back(i);
    return rows;
}

// What a host's window thread does around an editor, or without one.
void hostWindowStep(const vsthost::Plugin& plugin, std::mt19937& g, int cycle) {
    std::uniform_int_distribution<int32_t> program(0, kPrograms - 1), param(0, kParams - 1);
    // The program is selected before it is named, because effSetProgramName renames the current
    // one.
    plugin.dispatch(effSetProgram, 0, program(g));
    static_cast<void>(plugin.programName());
    std::string name = "cycle " + std::to_string(cycle);
    plugin.dispatch(effSetProgramName, 0, 0, name.data());
    for (int k = 0; k < 4; ++k)
        static_cast<void>(plugin.parameterDisplay(param(g)));
}

bool editorRectIsPanel(const vsthost::Plugin& plugin) {
    // The plug-in hands back a pointer to a rectangle of its own, so the null start value shows
    // whether it filled one in.
    ERect* r = nullptr;
    return plugin.dispatch(effEditGetRect, 0, 0, &r) == 1 && r && r->top == 0 && r->left == 0 &&
           r->bottom == kEditorHeight && r->right == kEditorWidth;
}

// Opens the editor with no parent window (offscreen), idles it, moves controls from the window
// thread as a host's generic controls would, changes the program and closes, cycle after cycle.
void openAndClose(const vsthost::Plugin& plugin, Background& bg, Tally& t, uint32_t seed,
                  int cycles) {
    const WindowThread window;
    std::mt19937 g(seed);
    std::uniform_int_distribution<std::size_t> row(0, kDraggedRows.size() - 1);
    std::uniform_int_distribution<int32_t> program(0, kPrograms - 1);
    std::uniform_real_distribution<float> value(0.0f, 1.0f);
    for (int cycle = 0; cycle < cycles; ++cycle) {
        // A stall only ends the cycles here. Background remembers it, and finish turns it into a
        // failure.
        if (!bg.letAudioRun(1)) return;
        if (!editorRectIsPanel(plugin)) t.fail("effEditGetRect does not give the 279 x 588 panel");
        if (plugin.dispatch(effEditOpen) != 1)
            t.fail("effEditOpen without a parent did not answer 1");
        plugin.dispatch(effEditIdle);
        plugin.dispatch(effEditIdle);
        for (int k = 0; k < 3; ++k)
            plugin.setParameter(kDraggedRows[row(g)], value(g));
        // Lets a block finish between the slider moves and the next idle, so the editor catches up
        // while audio is running on the new values.
        if (!bg.letAudioRun(1)) return;
        plugin.dispatch(effEditIdle);
        // Changed while the editor is still open, so that the idle after it has a whole new set of
        // values to deal with.
        plugin.dispatch(effSetProgram, 0, program(g));
        plugin.dispatch(effEditIdle);
        plugin.dispatch(effEditClose);
        plugin.dispatch(effEditIdle); // a closed editor ignores it
        t.count("editor opens");
    }
}

} // namespace

// The threads start in the body, once the members they use are initialised. The effect is held by
// a plain pointer and must outlive this object. The automation gets the next seed, so that its
// random sequence is not the one behind the noise.
Background::Background(AEffect* effect, uint32_t seed, std::vector<int32_t> automatedRows)
    : effect_(effect), rows_(std::move(automatedRows)) {
    audio_ = std::thread([this, seed] { streamAudio(seed); });
    automation_ = std::thread([this, seed] { automate(seed + 1); });
}

Background::~Background() {
    // Covers callers that leave without finish, since destroying a thread that is still joinable
    // ends the program.
    stop();
}

// Can be called twice, as finish and then the destructor do: joinable is false after the first
// join. Once it returns, the counters no longer change.
void Background::stop() {
    stop_.store(true);
    if (audio_.joinable()) audio_.join();
    if (automation_.joinable()) automation_.join();
}

void Background::streamAudio(uint32_t seed) {
    const Stereo noise = whiteNoise(1 << 14, seed, 0.8f);
    Stereo out(kAudioBlock);
    float* outputs[2] = {out.l.data(), out.r.data()};
    std::size_t offset = 0;
    for (uint64_t n = 1; !stop_.load(std::memory_order_relaxed); ++n) {
        float* inputs[2] = {const_cast<float*>(noise.l.data() + offset),
                            const_cast<float*>(noise.r.data() + offset)};
        // Steps on 269 frames, wrapping at 16128 so that a whole block still fits into the 16384
        // frames of noise: from 16000 the next offset is 141. As 269 and 16128 share no factor,
        // each offset comes up once before the first one returns.
        offset = (offset + kAudioBlock + 13) % (noise.frames() - kAudioBlock);
        // Every fifth block goes through the accumulating call, which adds to its output. Without
        // the zeros it would build on the block before, and a value that was not finite would be
        // carried over and counted again.
        if (n % 5 == 0) {
            std::fill(out.l.begin(), out.l.end(), 0.0f);
            std::fill(out.r.begin(), out.r.end(), 0.0f);
            AudioCall armed(RTWATCH_PROCESS);
            effect_->process(effect_, inputs, outputs, kAudioBlock);
        } else {
            AudioCall armed(RTWATCH_PROCESS_REPLACING);
            effect_->processReplacing(effect_, inputs, outputs, kAudioBlock);
        }
        if (!allFinite(out)) audioNotFinite_.fetch_add(1, std::memory_order_relaxed);
        // Stored after the block is done and checked, so the number is that of finished blocks.
        // The release pairs with the acquire loads in letAudioRun.
        audioBlocks_.store(n, std::memory_order_release);
    }
}

void Background::automate(uint32_t seed) {
    std::mt19937 g(seed);
    // The range reaches two past the last row, and those two picks become -1 and kParams, the
    // indices just outside the valid ones. With ten rows that is two picks in twelve.
    std::uniform_int_distribution<std::size_t> pick(0, rows_.size() + 1);
    std::uniform_real_distribution<float> value(0.0f, 1.0f);
    while (!stop_.load(std::memory_order_relaxed)) {
        // Now and then an index a careless host sends; the editor hears of those too.
        const std::size_t k = pick(g);
        const int32_t i = k < rows_.size() ? rows_[k] : k == rows_.size() ? -1 : kParams;
        {
            AudioCall armed(RTWATCH_SET_PARAMETER);
            effect_->setParameter(effect_, i, value(g));
        }
        {
            AudioCall armed(RTWATCH_GET_PARAMETER);
            // The value is not compared with the one just set, because a program change on the
            // window thread may come between the two calls.
            static_cast<void>(effect_->getParameter(effect_, i));
        }
        automated_.fetch_add(1, std::memory_order_relaxed);
    }
}

bool Background::letAudioRun(uint64_t blocks) {
    // A block already under way counts towards the target. With 1 the wait may end as soon as that
    // block does; with 2 at least one block also starts after the call.
    const uint64_t target = audioBlocks_.load(std::memory_order_acquire) + blocks;
    // One limit for the whole wait, however many blocks are asked for.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (audioBlocks_.load(std::memory_order_acquire) < target) {
        if (std::chrono::steady_clock::now() > deadline) {
            // A plain bool is enough, as the thread that waits here is also the one that calls
            // finish.
            stalled_ = true;
            return false;
        }
        std::this_thread::yield();
    }
    return true;
}

void Background::finish(Tally& t, const char* phase) {
    // The threads are joined before anything is read, so the counts below are final and belong to
    // this phase alone.
    stop();
    if (stalled_) t.fail(format("%s: the audio thread stopped making progress", phase));
    t.count("audio blocks", audioBlocks_.load());
    t.count("automated values", automated_.load());
    if (audioNotFinite_.load())
        t.fail(format("%s: %llu audio blocks not finite with every value in 0..1", phase,
                      static_cast<unsigned long long>(audioNotFinite_.load())));
}

void runEditor(Context& ctx, Tally& t) {
    const int cycles = ctx.soak ? 600 : 200;
    auto plugin = ctx.open(t);
    if (!plugin) return;
    // Sent before either thread exists, so the rate and block size are settled when the first
    // block arrives.
    announce(*plugin, 48000.0f, kAudioBlock, t);
    const bool hasEditor = (plugin->effect()->flags & effFlagsHasEditor) != 0;

    {
        // The scope ends this pair of threads before the next phase starts its own on the same
        // instance.
        Background bg(plugin->effect(), ctx.seed, everyRow());
        std::mt19937 g(ctx.seed + 2);
        for (int cycle = 0; cycle < cycles && bg.letAudioRun(2); ++cycle) {
            hostWindowStep(*plugin, g, cycle);
            t.count("program changes");
        }
        bg.finish(t, "without the editor");
    }

    if (hasEditor) {
        Background bg(plugin->effect(), ctx.seed + 3, kAutomatedRows);
        openAndClose(*plugin, bg, t, ctx.seed + 4, cycles);
        bg.finish(t, "editor opening and closing");
        // Works on an effect of its own, after the threads on this instance have been joined.
        runDrags(ctx, t, cycles);
    } else {
        t.note("the module has no editor: only the threads without it ran");
    }

    const intptr_t current = plugin->dispatch(effGetProgram);
    t.expect(current >= 0 && current < kPrograms, "the current program is out of range");
    // Automation wrote to whichever program was current at the time, so all of them are looked at.
    // No other thread uses the instance any more, so what is read here is settled.
    for (int32_t p = 0; p < kPrograms; ++p) {
        plugin->dispatch(effSetProgram, 0, p);
        for (int32_t i = 0; i < kParams; ++i) {
            const float v = plugin->getParameter(i);
            // Written as a negated range test so that a NaN, which fails both comparisons, is
            // reported too.
            if (!(v >= 0.0f && v <= 1.0f))
                t.fail(format("program %d holds %g for parameter %d after the threads", p, v, i));
        }
    }
}

} // namespace battery
