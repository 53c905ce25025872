// The effect itself, whatever format a host speaks: the live values and the engine, the 32
// programs with their edits and names, the current program, the parameters' texts, banks and
// states. Each format's adapter translates its host's calls into these and is told of every
// change through a SweepListener, so that it can tell its host and its editor.
#pragma once

#include "SweepProgram.h"
#include "dsp/SweepEngine.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

constexpr int32_t kSweepUniqueId = 0x4B535747; // 'KSWG'
// Read-outs are at most this many characters; the buffer needs one more for the terminator.
constexpr std::size_t kDisplayChars = 8;

// Called on the thread that made the change, so an adapter whose audio thread changes values
// must answer without allocating, locking or waiting.
class SweepListener {
public:
    virtual ~SweepListener() = default;
    // After the value is stored; index may lie outside 0..13 when a host set such a one.
    virtual void parameterChanged(int32_t index, float value) = 0;
    // Before a program change applies the first value of the program, and after it has applied
    // the last: an editor waits for the second rather than painting value by value.
    virtual void programWillChange(int32_t /*program*/) {}
    virtual void programChanged(int32_t program) = 0;
};

class SweepPlugin {
public:
    // Fresh programs and values, program 0; no bank is loaded.
    SweepPlugin();
    SweepPlugin(const SweepPlugin&) = delete;
    SweepPlugin& operator=(const SweepPlugin&) = delete;

    void setListener(SweepListener* newListener) { listener = newListener; }

    // Into the current program and the live value; an index outside 0..13 stores nothing, yet
    // the listener still hears of it, as an editor expects to.
    void setParameter(int32_t index, float value);
    // What setParameter does but for the live value, which a change passed to the next process
    // call carries to its frame.
    void recordParameter(int32_t index, float value);
    // Where a block's values from the host go without a word to the listener: the program
    // current when it was made. An adapter makes one for a block, and again after anything of
    // its own that selects a program, and tells its listener of the block's changes itself.
    class Recorder {
    public:
        // index 0..13.
        void record(int32_t index, float value) const {
            std::atomic_ref<float>(program_->value(index)).store(value, std::memory_order_relaxed);
        }

    private:
        friend class SweepPlugin;
        explicit Recorder(SweepProgram& program) : program_(&program) {}
        SweepProgram* program_;
    };
    Recorder recorder() { return Recorder(programs[curProgram.load(std::memory_order_relaxed)]); }
    // The live value as a host reads it: Num Filter on its four steps, Filter 1..4 the moving
    // sweep positions. 0 outside 0..13.
    float parameter(int32_t index) const;
    // The current program's value, which for Filter 1..4 is the last one given, not the sweep's.
    float storedValue(int32_t index) const;
    // The read-out of the live value; text is left alone outside 0..13.
    void parameterDisplay(int32_t index, char* text) const;
    static void displayText(int32_t index, float value, char* text);
    // Null outside 0..13. The names double as the labels: the parameters have no units.
    static const char* parameterName(int32_t index);

    int32_t currentProgram() const { return curProgram.load(std::memory_order_relaxed); }
    // Applies the program's values in their fixed order; a number outside 0..31 is ignored.
    void selectProgram(int32_t program);
    void setProgramName(const char* name);
    // The name as hosts show it, into kProgramNameSize bytes: a bare "Default" gets its number.
    void programName(int32_t program, char* text) const;
    const SweepProgram& program(int32_t index) const { return programs[index]; }

    // Fills the programs from a regular bank image, converting it in place when swapBytes is
    // set; false when the image is damaged, with the programs before the damage kept.
    bool loadBankImage(uint8_t* image, std::size_t size, bool swapBytes);
    // The bank the registry names, with a message for each problem; then program 0.
    void loadDefaultBank();
    // The 32 programs the plug-in ships with, built in; then program 0. For formats that carry
    // their presets themselves rather than reading the default bank.
    void loadShippedPrograms();
    static const SweepProgram& shippedProgram(int32_t index);

    // The whole instance as a format saves it in a host's project; see SweepState.h.
    std::size_t saveState(uint8_t* out, std::size_t capacity) const;
    // False, and nothing changes, unless data is a whole, sound state of a version we read.
    bool loadState(const uint8_t* data, std::size_t size);

    // One block; replace false adds the output to what the buffers hold.
    void process(const float* const* inputs, float* const* outputs, int32_t frames, bool replace) {
        engine_.process(values_, inputs, outputs, frames, replace);
    }
    // One block with the host's changes within it, as SweepEngine::process takes them.
    void process(const float* const* inputs, float* const* outputs, int32_t frames, bool replace,
                 const SweepChange* changes, int32_t count) {
        engine_.process(values_, inputs, outputs, frames, replace, changes, count);
    }

    SweepEngine& engine() { return engine_; }
    const SweepEngine& engine() const { return engine_; }
    LiveValues& values() { return values_; }

    // True where this machine stores words with the lowest byte first, which the big-endian
    // bank must then be converted from.
    static bool needsByteSwap();

private:
    void storeField(int32_t index, float value);
    float storedValueOf(int32_t program, int32_t index) const;

    std::array<SweepProgram, kNumPrograms> programs{};
    // Hosts select programs on one thread and set parameters on another, which write into the
    // current program: read and written whole, never torn.
    std::atomic<int32_t> curProgram{0};
    LiveValues values_{};
    SweepEngine engine_;
    SweepListener* listener = nullptr;
};

// Inline: the VST 3 and CLAP editions record every point a host automates, dozens a block.
inline void SweepPlugin::storeField(int32_t index, float value) {
    recorder().record(index, value);
}

inline void SweepPlugin::recordParameter(int32_t index, float value) {
    if (isParameterIndex(index)) storeField(index, value);
    if (listener) listener->parameterChanged(index, value);
}
