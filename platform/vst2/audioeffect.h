// The effect-side base classes of the VST 2 interface: the C record forwarders, the request
// dispatcher with its default answers, and the editor hook.
#pragma once

#include "aeffect.h"

#include <atomic>

class AudioEffect;

// What the effect needs of an editor; the toolkit's editor base builds on it.
class AEffEditor {
public:
    explicit AEffEditor(AudioEffect* owner) : effect(owner) {}
    virtual ~AEffEditor() = default;
    AEffEditor(const AEffEditor&) = delete;
    AEffEditor& operator=(const AEffEditor&) = delete;

    virtual int32_t getRect(ERect** rect) {
        *rect = nullptr;
        return 0;
    }
    virtual int32_t open(void* ptr) {
        systemWindow = ptr;
        return 0;
    }
    virtual void close() { systemWindow = nullptr; }
    virtual void idle() {}
    // The effect tells its editor of every parameter change through this.
    virtual void setParameter(int32_t /*index*/, float /*value*/) {}

    AudioEffect* getEffect() const { return effect; }

protected:
    AudioEffect* effect = nullptr;
    void* systemWindow = nullptr;
};

class AudioEffect {
public:
    AudioEffect(audioMasterCallback host, int32_t programCount, int32_t paramCount);
    virtual ~AudioEffect();
    AudioEffect(const AudioEffect&) = delete;
    AudioEffect& operator=(const AudioEffect&) = delete;

    AEffect* getAeffect() { return &cEffect; }
    void setEditor(AEffEditor* newEditor);
    AEffEditor* getEditor() const { return editor; }

    virtual intptr_t dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                float opt);

    virtual void open() {}
    virtual void close() {}
    virtual void suspend() {}
    virtual void resume() {}
    virtual void setSampleRate(float newRate) { sampleRate = newRate; }
    virtual void setBlockSize(int32_t newSize) { blockSize = newSize; }

    virtual void process(float** /*inputs*/, float** /*outputs*/, int32_t /*sampleFrames*/) {}
    virtual void processReplacing(float** /*inputs*/, float** /*outputs*/,
                                  int32_t /*sampleFrames*/) {}

    virtual void setParameter(int32_t /*index*/, float /*value*/) {}
    virtual float getParameter(int32_t /*index*/) { return 0.0f; }
    // Sets the parameter, then reports it to the host so that it can be recorded.
    virtual void setParameterAutomated(int32_t index, float value);
    // Around a gesture on a parameter (the editor's drag): hosts record touch automation and
    // group the gesture's changes into one undo step. The host's answer, true if it took note;
    // a host that knows neither answers 0, and nothing depends on it.
    virtual bool beginEdit(int32_t index);
    virtual bool endEdit(int32_t index);

    virtual int32_t getProgram() { return curProgram.load(std::memory_order_relaxed); }
    virtual void setProgram(int32_t program) {
        curProgram.store(program, std::memory_order_relaxed);
    }
    virtual void setProgramName(char* /*name*/) {}
    virtual void getProgramName(char* name) { name[0] = 0; }
    virtual void getParameterLabel(int32_t /*index*/, char* /*label*/) {}
    virtual void getParameterDisplay(int32_t /*index*/, char* /*text*/) {}
    virtual void getParameterName(int32_t /*index*/, char* /*text*/) {}

    void setUniqueID(int32_t id) { cEffect.uniqueID = id; }
    void setNumInputs(int32_t inputs) { cEffect.numInputs = inputs; }
    void setNumOutputs(int32_t outputs) { cEffect.numOutputs = outputs; }
    void canProcessReplacing(bool state = true) { setFlag(effFlagsCanReplacing, state); }

    float getSampleRate() const { return sampleRate; }
    int32_t getBlockSize() const { return blockSize; }
    audioMasterCallback getAudioMaster() const { return audioMaster; }

protected:
    void setFlag(int32_t flag, bool state) {
        cEffect.flags = state ? (cEffect.flags | flag) : (cEffect.flags & ~flag);
    }

    audioMasterCallback audioMaster = nullptr;
    float sampleRate = 44100.0f;
    int32_t blockSize = 1024;
    int32_t numPrograms = 0;
    int32_t numParams = 0;
    // Hosts select programs on one thread and set parameters on another, which write into the
    // current program: read and written whole, never torn.
    std::atomic<int32_t> curProgram{0};
    AEffEditor* editor = nullptr;
    AEffect cEffect{};
};

class AudioEffectX : public AudioEffect {
public:
    AudioEffectX(audioMasterCallback host, int32_t programCount, int32_t paramCount)
        : AudioEffect(host, programCount, paramCount) {}

    intptr_t dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr,
                        float opt) override;

    virtual bool getEffectName(char* /*name*/) { return false; }
    virtual bool getVendorString(char* /*text*/) { return false; }
    virtual bool getProductString(char* /*text*/) { return false; }
    virtual int32_t getVendorVersion() { return 0; }
    virtual int32_t canDo(char* /*text*/) { return 0; }
    virtual int32_t getGetTailSize() { return 0; }
    virtual int32_t getVstVersion() { return 2; }
    virtual bool canParameterBeAutomated(int32_t /*index*/) { return true; }
    virtual int32_t getPlugCategory() { return kPlugCategUnknown; }

    void canMono(bool state = true) { setFlag(effFlagsCanMono, state); }
    // Asks the host to give the open editor a window of the new size (audioMasterSizeWindow:
    // index the width, value the height). The host's answer, true if it resized.
    virtual bool sizeWindow(int32_t width, int32_t height);
};
