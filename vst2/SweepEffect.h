// The effect as a VST 2 plug-in: the host's AudioEffectX calls, translated into the core's.
#pragma once

#include "platform/vst2/audioeffect.h"
#include "plugin/SweepPlugin.h"

#include <atomic>

static_assert(kSweepUniqueId == fourCharCode("KSWG"));

class SweepEffect : public AudioEffectX, private SweepListener {
public:
    explicit SweepEffect(audioMasterCallback audioMaster);
    ~SweepEffect() override;

    void setParameter(int32_t index, float value) override;
    float getParameter(int32_t index) override;
    void process(float** inputs, float** outputs, int32_t sampleFrames) override;
    void processReplacing(float** inputs, float** outputs, int32_t sampleFrames) override;
    int32_t getProgram() override { return plugin.currentProgram(); }
    void setProgram(int32_t program) override;
    void setProgramName(char* name) override;
    void getProgramName(char* name) override;
    void getParameterLabel(int32_t index, char* label) override;
    void getParameterDisplay(int32_t index, char* text) override;
    void getParameterName(int32_t index, char* text) override;
    bool getVendorString(char* text) override;

    SweepPlugin& core() { return plugin; }
    const SweepPlugin& core() const { return plugin; }

    // Cleared by a program change, set once the editor has repainted everything.
    std::atomic<bool> editorRefreshed{false};
    // Set only while a replacing call runs.
    bool replaceFlag = false;

private:
    void parameterChanged(int32_t index, float value) override;
    void programWillChange(int32_t program) override;
    void programChanged(int32_t program) override;

    SweepPlugin plugin;
};
