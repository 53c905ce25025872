// A small VST 2 host: loads a module from a path, creates instances through its entry point and
// drives them only through the AEffect record, recording what each instance asks of the host.
#pragma once

#include "platform/vst2/aeffect.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vsthost {

using EntryProc = AEffect*(VSTCALLBACK*)(audioMasterCallback);

class Module {
public:
    // Null with a reason in error when the file is not a loadable VST 2 module.
    static std::unique_ptr<Module> open(const std::string& path, std::string& error);
    ~Module();
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    EntryProc entry() const { return entry_; }
    const std::string& path() const { return path_; }

private:
    Module(void* handle, EntryProc entry, std::string path)
        : handle_(handle), entry_(entry), path_(std::move(path)) {}
    void* handle_;
    EntryProc entry_;
    std::string path_;
};

// One request from a plug-in to the host, as recorded.
struct HostCall {
    int32_t opcode;
    int32_t index;
    intptr_t value;
    float opt;
    bool hadEffect; // false for requests made before the instance existed
};

class Host {
public:
    Host() = default;
    virtual ~Host() = default;
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // What audioMasterVersion is answered with; 0 tells the plug-in it has no VST host.
    intptr_t versionAnswer = 2400;
    float sampleRate = 44100.0f;
    int32_t blockSize = 512;
    std::string vendor = "KSW";
    std::string product = "swirlgate-render";
    // A long render asks for the time at every block; nobody needs that list.
    bool recordCalls = true;

    std::vector<HostCall> calls() const;
    std::vector<HostCall> automation() const; // audioMasterAutomate only
    void clearCalls();

    virtual intptr_t answer(AEffect* effect, int32_t opcode, int32_t index, intptr_t value,
                            void* ptr, float opt);

    static intptr_t VSTCALLBACK callback(AEffect* effect, int32_t opcode, int32_t index,
                                         intptr_t value, void* ptr, float opt);

    // The answer to audioMasterGetTime: an offline render has a stopped transport at the start.
    const VstTimeInfo& timeInfo();

private:
    friend class Plugin;
    mutable std::mutex mutex_;
    std::vector<HostCall> calls_;
    VstTimeInfo timeInfo_{};
};

class Plugin {
public:
    // Calls the module's entry point with the host's callback. Null if it made no instance.
    static std::unique_ptr<Plugin> create(const Module& module, Host& host, std::string& error);
    ~Plugin(); // effClose
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    AEffect* effect() const { return effect_; }
    intptr_t dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                      float opt = 0.0f) const;
    void processReplacing(float** in, float** out, int32_t frames) const;
    void process(float** in, float** out, int32_t frames) const;
    void setParameter(int32_t index, float value) const;
    float getParameter(int32_t index) const;

    // Text requests with a roomy, zero-filled buffer; the text always ends within it.
    std::string text(int32_t opcode, int32_t index = 0) const;
    std::string parameterName(int32_t index) const { return text(effGetParamName, index); }
    std::string parameterLabel(int32_t index) const { return text(effGetParamLabel, index); }
    std::string parameterDisplay(int32_t index) const { return text(effGetParamDisplay, index); }
    std::string programName() const { return text(effGetProgramName); }
    // The name of program index without selecting it, where the plug-in answers that request;
    // otherwise selects it, reads the name and selects the program that was current again.
    std::string programName(int32_t index) const;

    // Closes without deleting through the record again (for tests of effClose itself).
    intptr_t close();

private:
    explicit Plugin(AEffect* effect) : effect_(effect) {}
    AEffect* effect_;
};

} // namespace vsthost
