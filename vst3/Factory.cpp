// The module's one factory and its entry points: the processor and the controller, as two
// classes that hosts create apart.
#include "SweepController.h"
#include "SweepProcessor.h"
#include "Vst3Parameters.h"

#include <cstring>
#include <new>
#include <type_traits>

namespace swirlvst3 {

using namespace vst3;

namespace {

void copyText(char* out, const char* text, std::size_t capacity) {
    std::strncpy(out, text, capacity - 1);
    out[capacity - 1] = '\0';
}

struct ClassEntry {
    const Uid* cid;
    const char* category;
    const char* name;
};

const ClassEntry kClasses[] = {
    {&kProcessorCid, kVstAudioEffectClass, kEffectName},
    {&kControllerCid, kVstComponentControllerClass, kControllerName},
};
constexpr int32 kClassCount = 2;

// Lives as long as the module; hosts' references only count.
class Factory final : public IPluginFactory3 {
public:
    tresult VST3_API queryInterface(const TUID iid, void** obj) override {
        if (!obj) return kInvalidArgument;
        *obj = nullptr;
        if (sameUid(iid, FUnknown::iid) || sameUid(iid, IPluginFactory::iid) ||
            sameUid(iid, IPluginFactory2::iid) || sameUid(iid, IPluginFactory3::iid)) {
            *obj = this;
            addRef();
            return kResultOk;
        }
        return kNoInterface;
    }
    uint32 VST3_API addRef() override { return 1; }
    uint32 VST3_API release() override { return 1; }

    tresult VST3_API getFactoryInfo(PFactoryInfo* info) override {
        if (!info) return kInvalidArgument;
        std::memset(info, 0, sizeof *info);
        copyText(info->vendor, kVendor, sizeof info->vendor);
        copyText(info->url, kUrl, sizeof info->url);
        copyText(info->email, kEmail, sizeof info->email);
        info->flags = PFactoryInfo::kUnicode;
        return kResultOk;
    }
    int32 VST3_API countClasses() override { return kClassCount; }

    tresult VST3_API getClassInfo(int32 index, PClassInfo* info) override {
        const ClassEntry* c = head(index, info);
        if (!c) return kInvalidArgument;
        copyText(info->name, c->name, sizeof info->name);
        return kResultOk;
    }

    tresult VST3_API getClassInfo2(int32 index, PClassInfo2* info) override {
        const ClassEntry* c = head(index, info);
        if (!c) return kInvalidArgument;
        copyText(info->name, c->name, sizeof info->name);
        copyText(info->vendor, kVendor, sizeof info->vendor);
        copyText(info->version, kVersion, sizeof info->version);
        copyText(info->sdkVersion, kSdkVersion, sizeof info->sdkVersion);
        return kResultOk;
    }

    tresult VST3_API getClassInfoUnicode(int32 index, PClassInfoW* info) override {
        const ClassEntry* c = head(index, info);
        if (!c) return kInvalidArgument;
        copyToUtf16(c->name, info->name, PClassInfo::kNameSize);
        copyToUtf16(kVendor, info->vendor, PClassInfoW::kVendorSize);
        copyToUtf16(kVersion, info->version, PClassInfoW::kVersionSize);
        copyToUtf16(kSdkVersion, info->sdkVersion, PClassInfoW::kVersionSize);
        return kResultOk;
    }

    tresult VST3_API setHostContext(FUnknown*) override { return kResultOk; }

    tresult VST3_API createInstance(FIDString cid, FIDString iid, void** obj) override {
        if (!obj) return kInvalidArgument;
        *obj = nullptr;
        if (!cid || !iid) return kInvalidArgument;
        FUnknown* made = nullptr;
        try {
            if (sameUid(cid, kProcessorCid))
                made = static_cast<IComponent*>(new SweepProcessor);
            else if (sameUid(cid, kControllerCid))
                made = static_cast<IEditController*>(new SweepController);
            else
                return kNoInterface;
        } catch (...) {
            return kOutOfMemory;
        }
        const tresult result = made->queryInterface(iid, obj);
        made->release(); // the caller's reference, if any, is the one queryInterface gave
        return result;
    }

private:
    // What every form of the class information starts with, the rest zeroed; null when there is
    // no such class or nowhere to write.
    template <class Info> static const ClassEntry* head(int32 index, Info* info) {
        if (!info || index < 0 || index >= kClassCount) return nullptr;
        const ClassEntry& c = kClasses[index];
        std::memset(info, 0, sizeof *info);
        std::memcpy(info->cid, c.cid->bytes, sizeof info->cid);
        info->cardinality = PClassInfo::kManyInstances;
        copyText(info->category, c.category, sizeof info->category);
        if constexpr (!std::is_same_v<Info, PClassInfo>) {
            info->classFlags = kClassFlags;
            copyText(info->subCategories, index == 0 ? kSubCategories : "",
                     sizeof info->subCategories);
        }
        return &c;
    }
};

Factory theFactory;

} // namespace

} // namespace swirlvst3

#if defined(_WIN32)
#define SWIRLGATE_EXPORT extern "C"
#else
#define SWIRLGATE_EXPORT extern "C" __attribute__((visibility("default")))
#endif

// Plain C calls: hosts call them through their own convention, which for functions without
// arguments comes to the same, and the names stay undecorated on 32-bit Windows.
SWIRLGATE_EXPORT vst3::IPluginFactory* GetPluginFactory() {
    return &swirlvst3::theFactory;
}

// The module needs nothing set up or torn down; hosts still look for these.
#if defined(_WIN32)
SWIRLGATE_EXPORT bool InitDll() {
    return true;
}
SWIRLGATE_EXPORT bool ExitDll() {
    return true;
}
#else
SWIRLGATE_EXPORT bool ModuleEntry(void*) {
    return true;
}
SWIRLGATE_EXPORT bool ModuleExit() {
    return true;
}
#endif
