#pragma once

#include "SweepProgram.h"
#include "dsp/SweepEngine.h"
#include "platform/vst2/audioeffect.h"

#include <atomic>
#include <memory>

constexpr int32_t kSweepUniqueId = fourCharCode("KSWG");

class SweepEffect : public AudioEffectX {
public:
    explicit SweepEffect(audioMasterCallback audioMaster);
    ~SweepEffect() override;

    void setParameter(int32_t index, float value) override;
    float getParameter(int32_t index) override;
    void process(float** inputs, float** outputs, int32_t sampleFrames) override;
    void processReplacing(float** inputs, float** outputs, int32_t sampleFrames) override;
    void setProgram(int32_t program) override;
    void setProgramName(char* name) override;
    void getProgramName(char* name) override;
    void getParameterLabel(int32_t index, char* label) override;
    void getParameterDisplay(int32_t index, char* text) override;
    void getParameterName(int32_t index, char* text) override;
    bool getVendorString(char* text) override;

    virtual void detectByteOrder();

    // Fills the programs from a bank image, converting it in place when swapBytes is set, as
    // loading the default bank does; false when the image is damaged.
    bool loadBankImage(uint8_t* image, std::size_t size, bool swapBytes);
    // The text getParameterDisplay shows for a value of a parameter 0..13.
    static void displayText(int32_t index, float value, char* text);

    const SweepProgram& program(int32_t index) const { return programs[index]; }

    bool needsByteSwap = false;
    // Cleared by a program change, set once the editor has repainted everything.
    std::atomic<bool> editorRefreshed{false};
    std::unique_ptr<SweepProgram[]> programs;
    // 1.0 only while a replacing call runs.
    float replaceFlag = 0.0f;
    LiveValues values{};
    SweepEngine engine;

private:
    void loadDefaultBank();
};
