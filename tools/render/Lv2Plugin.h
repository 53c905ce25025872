// An LV2 plug-in, found and described by lilv as every LV2 host finds it, and driven through
// its ports. --plugin names it by its URI, or by the folder of a bundle that holds one.
#pragma once

#include "HostedPlugin.h"

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/urid/urid.h>

#include <memory>
#include <string>
#include <vector>

class Lv2Plugin final : public HostedPlugin {
public:
    Lv2Plugin(const std::string& path, int blockSize, int sampleRate);
    ~Lv2Plugin() override;

    const char* format() const override { return "LV2"; }
    int inputs() const override { return static_cast<int>(audioIn_.size()); }
    int outputs() const override { return static_cast<int>(audioOut_.size()); }

    int parameterCount() const override { return static_cast<int>(controlIn_.size()); }
    ParameterInfo parameter(int index) const override;
    void setParameter(int index, float value) override;

    const char* programWord() const override { return "presets"; }
    int programCount() const override { return static_cast<int>(presets_.size()); }
    std::string programName(int index) const override;
    std::string currentProgramName() const override;
    void selectProgram(int index) override;
    bool selectPreset(const std::string& name) override; // by label or by URI

    void resume() override;
    void process(float* const* in, float* const* out, int n) override;
    void suspend() override;

    void list(std::FILE* out) const override;
    std::shared_ptr<const void> keepLoaded() const override;

    // Where a preset's values go: the control input of that symbol.
    void setBySymbol(const std::string& symbol, float value);

private:
    struct Port {
        uint32_t index;
        std::string symbol, name;
        enum Kind {
            AudioIn,
            AudioOut,
            SideChain,
            ControlIn,
            ControlOut,
            CvIn,
            CvOut,
            AtomIn,
            AtomOut,
            Unconnected
        } kind;
        float min, max, def;
    };
    struct Preset {
        std::string uri, label;
    };

    const LilvPlugin* find(const std::string& path) const;
    void describePorts(int blockSize);
    void checkFeatures() const;
    void findPresets();
    void makeFeatures(int blockSize, int sampleRate);
    std::string makePath(const char* relative);

    const LilvPlugin* plugin_ = nullptr;
    std::shared_ptr<const void> library_; // held until the destructor has freed the instance
    LilvInstance* instance_ = nullptr;
    std::vector<Port> ports_;
    std::vector<uint32_t> audioIn_, audioOut_, controlIn_; // indices into ports_
    std::vector<float> values_;                            // one per port; controls use theirs
    std::vector<std::vector<float>> scratch_;              // CV and side-chain buffers
    std::vector<std::vector<LV2_Atom_Sequence>> atoms_;    // one buffer per atom port
    std::vector<uint32_t> atomPorts_;
    std::vector<Preset> presets_;
    LV2_URID sequenceType_ = 0, chunkType_ = 0;
    int current_ = -1;
    bool active_ = false;

    // What the plug-in was offered, kept for as long as it lives.
    struct Features;
    std::unique_ptr<Features> features_;
};
