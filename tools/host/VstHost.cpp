/*
 * Loads a plug-in library, finds its entry point and drives the instance it returns through the
 * function pointers in its AEffect record. Control runs both ways: Plugin's methods call into the
 * record, and the plug-in calls back through Host::callback, which finds the right Host and passes
 * the request to answer. The record keeps a bare pointer to its Host, and its code lives in the
 * loaded library, so both Host and Module must outlive each Plugin made from them. The call list
 * is behind a mutex, since requests may come from more than one thread.
 */
#include "VstHost.h"

#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace vsthost {

namespace {
// Requests a plug-in makes from inside its entry point arrive before the host knows the record.
thread_local Host* hostBeingCreated = nullptr;

// Room counts the terminator, so it must be at least 1: with room 8, a text of 10 characters is
// cut to 7 and the zero goes to index 7.
void copyText(void* ptr, const std::string& s, std::size_t room) {
    std::size_t n = s.size() < room - 1 ? s.size() : room - 1;
    std::memcpy(ptr, s.data(), n);
    static_cast<char*>(ptr)[n] = 0;
}
} // namespace

std::unique_ptr<Module> Module::open(const std::string& path, std::string& error) {
#if defined(_WIN32)
    HMODULE handle = LoadLibraryA(path.c_str());
    if (!handle) {
        error = "cannot load " + path;
        return nullptr;
    }
    FARPROC proc = GetProcAddress(handle, "VSTPluginMain");
    if (!proc) proc = GetProcAddress(handle, "main");
    // GetProcAddress's type says nothing of the real signature; copy the address over.
    EntryProc entry = nullptr;
    static_assert(sizeof entry == sizeof proc);
    std::memcpy(&entry, &proc, sizeof entry);
    // When neither name is exported, proc is null and so is its copy, so this one check covers
    // both lookups.
    if (!entry) {
        FreeLibrary(handle);
        error = path + " is not a VST 2 plug-in (no entry point)";
        return nullptr;
    }
    return std::unique_ptr<Module>(new Module(handle, entry, path));
#else
    // A name without a folder means the file here, as it does to the user; the loader would
    // otherwise search the system's library folders for it and load whatever it found there.
    const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
    // RTLD_NOW makes unresolved symbols fail here, where there is an error to report, instead of
    // at a later call. RTLD_LOCAL keeps one module's symbols from satisfying another's.
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        // dlerror clears its message as it returns it, so the result is kept instead of asking
        // twice.
        const char* why = dlerror();
        error = "cannot load " + path + ": " + (why ? why : "unknown error");
        return nullptr;
    }
    // Linux hosts look for the newer name first.
    void* sym = dlsym(handle, "VSTPluginMain");
    if (!sym) sym = dlsym(handle, "main");
    if (!sym) {
        dlclose(handle);
        error = path + " is not a VST 2 plug-in (no VSTPluginMain or main)";
        return nullptr;
    }
    EntryProc entry = nullptr;
    static_assert(sizeof entry == sizeof sym);
    std::memcpy(&entry, &sym, sizeof entry);
    return std::unique_ptr<Module>(new Module(handle, entry, path));
#endif
}

Module::~Module() {
#if defined(_WIN32)
    FreeLibrary(static_cast<HMODULE>(handle_));
#else
    dlclose(handle_);
#endif
}

// Returns a copy made under the lock, so the caller can walk it while the plug-in goes on adding
// requests.
std::vector<HostCall> Host::calls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
}

std::vector<HostCall> Host::automation() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<HostCall> out;
    for (const HostCall& c : calls_)
        if (c.opcode == audioMasterAutomate) out.push_back(c);
    return out;
}

void Host::clearCalls() {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.clear();
}

// Records the request first, then answers it; the lock is released before the switch. Opcodes
// without a case, audioMasterAutomate among them, get 0 but are still recorded. With recordCalls
// off, automation() gains nothing new.
intptr_t Host::answer(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                      float opt) {
    if (recordCalls) {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back({opcode, index, value, opt, effect != nullptr});
    }
    switch (opcode) {
    case audioMasterVersion:
        return versionAnswer;
    case audioMasterGetTime:
        // The plug-in gets a pointer into this Host, and the next time request overwrites what it
        // points to.
        return reinterpret_cast<intptr_t>(&timeInfo());
    case audioMasterCurrentId:
        return effect ? effect->uniqueID : 0;
    case audioMasterGetSampleRate:
        return static_cast<intptr_t>(sampleRate);
    case audioMasterGetBlockSize:
        return blockSize;
    case audioMasterGetVendorString:
        if (ptr) copyText(ptr, vendor, kVstMaxVendorStrLen);
        return ptr ? 1 : 0;
    case audioMasterGetProductString:
        if (ptr) copyText(ptr, product, kVstMaxProductStrLen);
        return ptr ? 1 : 0;
    case audioMasterGetVendorVersion:
        return 1;
    default:
        return 0;
    }
}

const VstTimeInfo& Host::timeInfo() {
    // Stopped at the start of bar one; tempo and metre are plain defaults that no flag claims,
    // for plug-ins that read them without looking at the flags.
    timeInfo_ = VstTimeInfo{};
    timeInfo_.sampleRate = sampleRate;
    timeInfo_.tempo = 120.0;
    timeInfo_.timeSigNumerator = 4;
    timeInfo_.timeSigDenominator = 4;
    return timeInfo_;
}

intptr_t VSTCALLBACK Host::callback(AEffect* effect, int32_t opcode, int32_t index, intptr_t value,
                                    void* ptr, float opt) {
    // The record's user field names the host once create has filled it in. Before that, or when
    // the plug-in passes no record, the thread's hostBeingCreated stands in; outside create that
    // is null and the answer is 0.
    Host* host = effect && effect->user ? static_cast<Host*>(effect->user) : hostBeingCreated;
    if (!host) return 0;
    return host->answer(effect, opcode, index, value, ptr, opt);
}

std::unique_ptr<Plugin> Plugin::create(const Module& module, Host& host, std::string& error) {
    hostBeingCreated = &host;
    AEffect* effect = module.entry()(&Host::callback);
    hostBeingCreated = nullptr;
    if (!effect) {
        error = module.path() + ": the plug-in made no instance";
        return nullptr;
    }
    if (effect->magic != kEffectMagic) {
        error = module.path() + " is not a VST 2 plug-in (bad magic)";
        return nullptr;
    }
    if (!effect->dispatcher || !effect->setParameter || !effect->getParameter) {
        error = module.path() + ": the plug-in's record lacks an entry point a host needs";
        return nullptr;
    }
    // Must come before effOpen: hostBeingCreated is already null again, so requests made while
    // opening reach the host only through this field.
    effect->user = &host;
    auto plugin = std::unique_ptr<Plugin>(new Plugin(effect));
    plugin->dispatch(effOpen);
    return plugin;
}

Plugin::~Plugin() {
    if (effect_) close();
}

// Clearing effect_ keeps the destructor from sending effClose twice. The other calls go through
// effect_ unchecked, so none may follow this one.
intptr_t Plugin::close() {
    intptr_t r = effect_->dispatcher(effect_, effClose, 0, 0, nullptr, 0.0f);
    effect_ = nullptr;
    return r;
}

intptr_t Plugin::dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr,
                          float opt) const {
    return effect_->dispatcher(effect_, opcode, index, value, ptr, opt);
}

void Plugin::processReplacing(float** in, float** out, int32_t frames) const {
    effect_->processReplacing(effect_, in, out, frames);
}

// By VST 2 convention this adds to what out already holds, where processReplacing overwrites it,
// so out needs defined contents beforehand.
void Plugin::process(float** in, float** out, int32_t frames) const {
    effect_->process(effect_, in, out, frames);
}

void Plugin::setParameter(int32_t index, float value) const {
    effect_->setParameter(effect_, index, value);
}

float Plugin::getParameter(int32_t index) const {
    return effect_->getParameter(effect_, index);
}

std::string Plugin::text(int32_t opcode, int32_t index) const {
    // Far more than any limit hosts promise, so a plug-in that overruns its limit still lands
    // inside the buffer.
    char buffer[1024] = {};
    dispatch(opcode, index, 0, buffer);
    // Limits the result to 1023 characters even if the plug-in filled the buffer without a
    // terminator. If it wrote nothing, the zero fill gives an empty string.
    buffer[sizeof buffer - 1] = 0;
    return buffer;
}

std::string Plugin::programName(int32_t index) const {
    char buffer[1024] = {};
    // A nonzero answer means the plug-in supplied the name, and its current program stays
    // untouched.
    if (dispatch(effGetProgramNameIndexed, index, 0, buffer) != 0) {
        buffer[sizeof buffer - 1] = 0;
        return buffer;
    }
    // The fallback really switches programs, despite the const. With program 2 current and index
    // 5, it selects 5, reads the name, then selects 2 again; the number travels in the value
    // argument, with index left at 0.
    const intptr_t current = dispatch(effGetProgram);
    dispatch(effSetProgram, 0, index);
    std::string name = programName();
    dispatch(effSetProgram, 0, current);
    return name;
}

} // namespace vsthost
