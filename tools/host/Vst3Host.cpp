/*
 * Loads a VST 3 module from a file or bundle, builds one plug-in from its factory, and renders
 * audio through it offline. Control runs from Module::open to Plugin::create, then setup, then
 * queueChange and process per block; the Module must outlive the Plugin, because its destructor
 * unloads the plug-in's code. The plug-in calls back into HostContext, which logs edits and
 * records faults, and may use HostFrame as its run loop. Parameter changes travel in preallocated
 * queues to the processor, and what the processor reports is passed to the controller. Calls into
 * the controller are mostly wrapped in ControllerCall, whose optional lock exposes callbacks made
 * from inside such a call.
 */
#include "Vst3Host.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <sys/stat.h>

#include <chrono>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <poll.h>
#endif

namespace vst3host {

using namespace vst3;

namespace {

// Factory text fields are fixed-size arrays, so the length scan stops at capacity and a field
// filled to the last byte without a terminator is not read past its end.
std::string fixed(const char* text, std::size_t capacity) {
    return std::string(text, strnlen(text, capacity));
}

// Widens byte by byte without decoding UTF-8, so the text is expected to be plain ASCII. The
// capacity counts units including the terminator and must be at least 1, since the terminator is
// written in any case.
void toUtf16(const std::string& text, char16* out, std::size_t capacity) {
    std::size_t i = 0;
    for (; i < text.size() && i + 1 < capacity; ++i)
        out[i] = static_cast<char16>(static_cast<unsigned char>(text[i]));
    out[i] = 0;
}

// A path that cannot be examined counts as no directory, so Module::open hands it to the system
// loader, which then supplies the error.
bool isDirectory(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The module inside a bundle for the machine we run on.
std::string moduleInBundle(const std::string& bundle) {
    std::string name = bundle;
    // With a trailing slash left on, the part after the last slash would be empty and the module
    // name with it.
    while (!name.empty() && (name.back() == '/' || name.back() == '\\'))
        name.pop_back();
    const std::size_t slash = name.find_last_of("/\\");
    std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
    // Just the last extension is cut: "/p/My.Synth.vst3/" gives the base "My.Synth", and on 64-bit
    // Windows the result is "/p/My.Synth.vst3/Contents/x86_64-win/My.Synth.vst3".
    const std::size_t dot = base.rfind('.');
    if (dot != std::string::npos) base = base.substr(0, dot);
#if defined(_WIN32)
    // The pointer size of the running host decides, because a process can load only libraries of
    // its own bitness.
    const char* arch = sizeof(void*) == 8 ? "x86_64-win" : "x86-win";
    return name + "/Contents/" + arch + "/" + base + ".vst3";
#else
    return name + "/Contents/" SWIRLGATE_VST3_ARCH "/" + base + ".so";
#endif
}

// Keeps one map per value type, so the same id can hold an integer and a string side by side, and
// reading an id as a type it was not set as gives kResultFalse.
class AttributeList final : public Object<IAttributeList> {
public:
    tresult VST3_API queryInterface(const TUID iid, void** obj) override {
        // Once the out pointer is known to be usable it is cleared, so a caller that ignores
        // kNoInterface finds null and no stale pointer.
        if (!obj) return kInvalidArgument;
        *obj = nullptr;
        return answer<FUnknown, IAttributeList>(iid, obj) || answer<IAttributeList>(iid, obj)
                   ? kResultOk
                   : kNoInterface;
    }
    tresult VST3_API setInt(AttrID id, int64 value) override {
        if (!id) return kInvalidArgument;
        ints_[id] = value;
        return kResultOk;
    }
    tresult VST3_API getInt(AttrID id, int64& value) override {
        // A null id is turned into "not found" before the lookup, because building the std::string
        // key from null is undefined. On a miss the caller's value stays as it was; the other
        // getters work the same way.
        auto it = id ? ints_.find(id) : ints_.end();
        if (it == ints_.end()) return kResultFalse;
        value = it->second;
        return kResultOk;
    }
    tresult VST3_API setFloat(AttrID id, double value) override {
        if (!id) return kInvalidArgument;
        floats_[id] = value;
        return kResultOk;
    }
    tresult VST3_API getFloat(AttrID id, double& value) override {
        auto it = id ? floats_.find(id) : floats_.end();
        if (it == floats_.end()) return kResultFalse;
        value = it->second;
        return kResultOk;
    }
    // Copies the text up to its terminator, so the caller's buffer may go away after the call.
    tresult VST3_API setString(AttrID id, const TChar* string) override {
        if (!id || !string) return kInvalidArgument;
        std::u16string s;
        for (const TChar* p = string; *p; ++p)
            s += *p;
        strings_[id] = s;
        return kResultOk;
    }
    tresult VST3_API getString(AttrID id, TChar* string, uint32 sizeInBytes) override {
        auto it = id ? strings_.find(id) : strings_.end();
        if (it == strings_.end() || !string || sizeInBytes < sizeof(TChar)) return kResultFalse;
        // The size comes in bytes, not characters: 8 bytes make 4 units, which hold at most 3
        // characters and the terminator. Longer text is cut short and still reported as kResultOk.
        const std::size_t units = sizeInBytes / sizeof(TChar);
        const std::size_t n = std::min(it->second.size(), units - 1);
        std::copy_n(it->second.begin(), n, string);
        string[n] = 0;
        return kResultOk;
    }
    tresult VST3_API setBinary(AttrID id, const void* data, uint32 sizeInBytes) override {
        // Null data is accepted with a size of zero and stores an empty entry, which getBinary
        // then finds and reports with size 0.
        if (!id || (!data && sizeInBytes)) return kInvalidArgument;
        const auto* p = static_cast<const uint8_t*>(data);
        binaries_[id].assign(p, p + sizeInBytes);
        return kResultOk;
    }
    tresult VST3_API getBinary(AttrID id, const void*& data, uint32& sizeInBytes) override {
        auto it = id ? binaries_.find(id) : binaries_.end();
        if (it == binaries_.end()) return kResultFalse;
        // Hands out a pointer into the stored vector, not a copy. It holds until the same id is
        // set again or the list is destroyed; setting other ids does not move it.
        data = it->second.data();
        sizeInBytes = static_cast<uint32>(it->second.size());
        return kResultOk;
    }

private:
    std::map<std::string, int64> ints_;
    std::map<std::string, double> floats_;
    std::map<std::string, std::u16string> strings_;
    std::map<std::string, std::vector<uint8_t>> binaries_;
};

// A message an instance of the plug-in can ask for through HostContext::createInstance. Its
// attribute list is made together with it and lives as long as the message holds it, so
// getAttributes returns the same list on each call.
class Message final : public Object<IMessage> {
public:
    Message() : attributes_(new AttributeList) {}
    tresult VST3_API queryInterface(const TUID iid, void** obj) override {
        if (!obj) return kInvalidArgument;
        *obj = nullptr;
        return answer<FUnknown, IMessage>(iid, obj) || answer<IMessage>(iid, obj) ? kResultOk
                                                                                  : kNoInterface;
    }
    // The pointer belongs to id_ and is good until the next setMessageID or the end of the
    // message.
    FIDString VST3_API getMessageID() override { return id_.c_str(); }
    void VST3_API setMessageID(FIDString id) override { id_ = id ? id : ""; }
    IAttributeList* VST3_API getAttributes() override { return attributes_.get(); }

private:
    std::string id_;
    Ptr<AttributeList> attributes_;
};

} // namespace

// Reads up to a zero unit or the capacity, whichever comes first, so a full array without a
// terminator is fine; null text gives an empty string. Units take one to three bytes: 0x20AC
// becomes E2 82 AC, from its top 4, middle 6 and low 6 bits.
std::string toUtf8(const char16* text, std::size_t capacity) {
    std::string out;
    for (std::size_t i = 0; text && i < capacity && text[i]; ++i) {
        const char32_t c = text[i];
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// ---- Module

std::unique_ptr<Module> Module::open(const std::string& path, std::string& error) {
    // A directory is taken as a bundle and the binary inside it is looked up; anything else goes
    // to the loader unchanged.
    const std::string file = isDirectory(path) ? moduleInBundle(path) : path;
    // Made before the library is loaded, so that each early return below runs ~Module, which
    // unloads whatever has been loaded by then.
    std::unique_ptr<Module> m(new Module);
    m->path_ = file;
#if defined(_WIN32)
    HMODULE h = LoadLibraryA(file.c_str());
    if (!h) {
        error = "cannot load " + file;
        return nullptr;
    }
    m->handle_ = h;
    auto sym = [h](const char* name) { return reinterpret_cast<void*>(GetProcAddress(h, name)); };
#else
    // RTLD_NOW makes an unresolved symbol fail here with a message instead of at its first call in
    // the middle of a render. RTLD_LOCAL keeps the module's symbols from being used to resolve
    // those of libraries loaded later.
    void* h = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        // dlerror clears its text when read, so it is called once and kept; it can also return
        // null.
        const char* why = dlerror();
        error = why ? why : ("cannot load " + file);
        return nullptr;
    }
    m->handle_ = h;
    auto sym = [h](const char* name) { return dlsym(h, name); };
#endif
    // Looked up before the module's entry function is called, so a library that is no VST 3 module
    // is turned away without running that function.
    auto* getFactory = reinterpret_cast<GetFactoryProc>(sym("GetPluginFactory"));
    if (!getFactory) {
        error = file + " is no VST 3 module: it exports no GetPluginFactory";
        return nullptr;
    }
#if defined(_WIN32)
    using Entry = bool(VST3_API*)();
    // InitDll is optional on Windows: a module without it goes on, and just one that returns false
    // is refused.
    if (auto* init = reinterpret_cast<Entry>(sym("InitDll")); init && !init()) {
        error = file + ": InitDll failed";
        return nullptr;
    }
#else
    using Entry = bool (*)(void*);
    // Here the entry function is required, and it receives the library handle from dlopen.
    auto* entry = reinterpret_cast<Entry>(sym("ModuleEntry"));
    if (!entry) {
        error = file + " exports no ModuleEntry, which Linux hosts need";
        return nullptr;
    }
    if (!entry(h)) {
        error = file + ": ModuleEntry failed";
        return nullptr;
    }
#endif
    // Asked for after the entry function has succeeded, as the module may set up there what its
    // factory needs.
    m->factory_ = getFactory();
    if (!m->factory_) {
        error = file + ": GetPluginFactory gave no factory";
        return nullptr;
    }
    return m;
}

// The order matters: the factory's code lies in the library, so it is released first, then the
// exit function runs, and the library is unloaded last. factory_ keeps its value after the release
// because the Linux branch still tests it as a flag; it must not be dereferenced there.
Module::~Module() {
    if (factory_) factory_->release();
    if (!handle_) return;
#if defined(_WIN32)
    using Exit = bool(VST3_API*)();
    HMODULE h = static_cast<HMODULE>(handle_);
    if (auto* exit = reinterpret_cast<Exit>(reinterpret_cast<void*>(GetProcAddress(h, "ExitDll"))))
        exit();
    FreeLibrary(h);
#else
    using Exit = bool (*)();
    // Only a module whose entry ran gets its exit called.
    if (factory_)
        if (auto* exit = reinterpret_cast<Exit>(dlsym(handle_, "ModuleExit"))) exit();
    dlclose(handle_);
#endif
}

// Relies on a non-null factory_, which Module::open ensures for each module it returns. A factory
// that gives no information yields an empty string.
std::string Module::vendor() const {
    PFactoryInfo info{};
    if (factory_->getFactoryInfo(&info) != kResultOk) return {};
    return fixed(info.vendor, sizeof info.vendor);
}

// Asks for the richer IPluginFactory2 record first and falls back per class to the basic one,
// which leaves subcategories, vendor, version and flags at their defaults. A class that neither
// call describes is left out, so a position in the result need not equal the factory's own index.
std::vector<ClassInfo> Module::classes() const {
    std::vector<ClassInfo> out;
    Ptr<IPluginFactory2> f2 = query<IPluginFactory2>(factory_);
    const int32 n = factory_->countClasses();
    for (int32 i = 0; i < n; ++i) {
        ClassInfo c;
        PClassInfo2 info2{};
        PClassInfo info{};
        if (f2 && f2->getClassInfo2(i, &info2) == kResultOk) {
            std::memcpy(c.cid.bytes, info2.cid, 16);
            c.category = fixed(info2.category, sizeof info2.category);
            c.name = fixed(info2.name, sizeof info2.name);
            c.subCategories = fixed(info2.subCategories, sizeof info2.subCategories);
            c.vendor = fixed(info2.vendor, sizeof info2.vendor);
            c.version = fixed(info2.version, sizeof info2.version);
            c.flags = info2.classFlags;
        } else if (factory_->getClassInfo(i, &info) == kResultOk) {
            std::memcpy(c.cid.bytes, info.cid, 16);
            c.category = fixed(info.category, sizeof info.category);
            c.name = fixed(info.name, sizeof info.name);
        } else {
            continue;
        }
        out.push_back(c);
    }
    return out;
}

// Keeps the factory's order, which matters because Plugin::create takes the first entry when no
// class id is given. Controller classes have another category and drop out.
std::vector<ClassInfo> Module::effects() const {
    std::vector<ClassInfo> out;
    for (const ClassInfo& c : classes())
        if (c.category == kVstAudioEffectClass) out.push_back(c);
    return out;
}

// ---- MemoryStream

tresult MemoryStream::queryInterface(const TUID iid, void** obj) {
    if (!obj) return kInvalidArgument;
    *obj = nullptr;
    return answer<FUnknown, IBStream>(iid, obj) || answer<IBStream>(iid, obj) ? kResultOk
                                                                              : kNoInterface;
}

// A short read is still kResultOk, so callers must go by numBytesRead and loop. readLimit caps a
// single call to exercise such loops: with 10 bytes stored and a limit of 4, repeated reads of 10
// return 4, 4, 2 and then 0.
tresult MemoryStream::read(void* buffer, int32 numBytes, int32* numBytesRead) {
    if (numBytesRead) *numBytesRead = 0;
    if (numBytes < 0 || (!buffer && numBytes)) return kInvalidArgument;
    // seek may put the position beyond the end, and the unsigned subtraction would then wrap to a
    // huge count.
    const std::size_t left = pos_ < bytes_.size() ? bytes_.size() - pos_ : 0;
    // A limit below 1 counts as 1, so a caller that loops until it has all its bytes still makes
    // progress.
    const std::size_t n = std::min({left, static_cast<std::size_t>(numBytes),
                                    static_cast<std::size_t>(std::max(readLimit, 1))});
    if (n) std::memcpy(buffer, bytes_.data() + pos_, n);
    pos_ += n;
    if (numBytesRead) *numBytesRead = static_cast<int32>(n);
    return kResultOk;
}

// Overwrites in place and grows the buffer when the write runs past its end. After a seek beyond
// the end the gap is filled with zeros: with 4 bytes stored and the position at 6, writing 2 gives
// 8 bytes, of which bytes 4 and 5 are zero. readLimit has no effect here.
tresult MemoryStream::write(void* buffer, int32 numBytes, int32* numBytesWritten) {
    if (numBytesWritten) *numBytesWritten = 0;
    if (numBytes < 0 || (!buffer && numBytes)) return kInvalidArgument;
    const auto* p = static_cast<const uint8_t*>(buffer);
    if (pos_ + static_cast<std::size_t>(numBytes) > bytes_.size())
        bytes_.resize(pos_ + static_cast<std::size_t>(numBytes));
    std::copy_n(p, numBytes, bytes_.begin() + static_cast<std::ptrdiff_t>(pos_));
    pos_ += static_cast<std::size_t>(numBytes);
    if (numBytesWritten) *numBytesWritten = numBytes;
    return kResultOk;
}

// Measures pos from the start, the current position or the end: with 10 bytes stored, -3 from the
// end lands on 7. An unknown mode or a target before the start is refused and the position stays
// put; a target past the end is allowed.
tresult MemoryStream::seek(int64 pos, int32 mode, int64* result) {
    int64 base = 0;
    if (mode == IBStream::kIBSeekCur)
        base = static_cast<int64>(pos_);
    else if (mode == IBStream::kIBSeekEnd)
        base = static_cast<int64>(bytes_.size());
    else if (mode != IBStream::kIBSeekSet)
        return kInvalidArgument;
    if (base + pos < 0) return kInvalidArgument;
    pos_ = static_cast<std::size_t>(base + pos);
    if (result) *result = static_cast<int64>(pos_);
    return kResultOk;
}

tresult MemoryStream::tell(int64* pos) {
    if (!pos) return kInvalidArgument;
    *pos = static_cast<int64>(pos_);
    return kResultOk;
}

// ---- Parameter queues

ParamValueQueue::ParamValueQueue(ParamID id, std::size_t capacity) : id_(id), points_(capacity) {}

tresult ParamValueQueue::queryInterface(const TUID iid, void** obj) {
    if (!obj) return kInvalidArgument;
    *obj = nullptr;
    return answer<FUnknown, IParamValueQueue>(iid, obj) || answer<IParamValueQueue>(iid, obj)
               ? kResultOk
               : kNoInterface;
}

tresult ParamValueQueue::getPoint(int32 index, int32& sampleOffset, ParamValue& value) {
    // Checked against count_, not the vector's size, because points_ has its full capacity from
    // construction and the entries past count_ hold no valid point.
    if (index < 0 || static_cast<std::size_t>(index) >= count_) return kInvalidArgument;
    sampleOffset = points_[static_cast<std::size_t>(index)].offset;
    value = points_[static_cast<std::size_t>(index)].value;
    return kResultOk;
}

// Kept in offset order; a point at an offset already there replaces it.
tresult ParamValueQueue::addPoint(int32 sampleOffset, ParamValue value, int32& index) {
    // Searches from the back, so a point that arrives in order is placed after one comparison.
    // With offsets 0, 10 and 20 stored, 15 stops at slot 2 and pushes 20 to slot 3, while 10 also
    // stops at slot 2 but finds its equal in slot 1 and replaces that value.
    std::size_t at = count_;
    while (at > 0 && points_[at - 1].offset > sampleOffset)
        --at;
    if (at > 0 && points_[at - 1].offset == sampleOffset) {
        points_[at - 1].value = value;
        index = static_cast<int32>(at - 1);
        return kResultOk;
    }
    // The storage does not grow, so a full queue refuses a new offset. Replacing the value at a
    // known offset still works, as that case has returned above.
    if (count_ == points_.size()) return kOutOfMemory;
    // Opens a gap at the insertion slot. Source and target overlap by all but one place, so the
    // copy has to run from the back or it would overwrite points not yet moved.
    std::copy_backward(points_.begin() + static_cast<std::ptrdiff_t>(at),
                       points_.begin() + static_cast<std::ptrdiff_t>(count_),
                       points_.begin() + static_cast<std::ptrdiff_t>(count_ + 1));
    points_[at] = Point{sampleOffset, value};
    ++count_;
    index = static_cast<int32>(at);
    return kResultOk;
}

// Creates the whole pool of queues up front, so handing one out later needs no new queue during
// processing. used_ tells how many of them, from the front, are in use; the id 0 is a filler until
// a queue is assigned.
ParameterChanges::ParameterChanges(std::size_t queues, std::size_t pointsPerQueue) {
    queues_.reserve(queues);
    for (std::size_t i = 0; i < queues; ++i)
        queues_.push_back(new ParamValueQueue(0, pointsPerQueue));
}

// The list holds the creation reference of each queue, in use or not, and gives it back here.
ParameterChanges::~ParameterChanges() {
    for (ParamValueQueue* q : queues_)
        q->release();
}

tresult ParameterChanges::queryInterface(const TUID iid, void** obj) {
    if (!obj) return kInvalidArgument;
    *obj = nullptr;
    return answer<FUnknown, IParameterChanges>(iid, obj) || answer<IParameterChanges>(iid, obj)
               ? kResultOk
               : kNoInterface;
}

IParamValueQueue* ParameterChanges::getParameterData(int32 index) {
    // Indexes from used_ upward give null even though queue objects exist there, since those
    // belong to no parameter in this block.
    if (index < 0 || static_cast<std::size_t>(index) >= used_) return nullptr;
    return queues_[static_cast<std::size_t>(index)];
}

// Keeps at most one queue per parameter: an id already in use gets its existing queue back. When
// the pool is used up the result is null and index is left alone.
IParamValueQueue* ParameterChanges::addParameterData(const ParamID& id, int32& index) {
    for (std::size_t i = 0; i < used_; ++i)
        if (queues_[i]->getParameterId() == id) {
            index = static_cast<int32>(i);
            return queues_[i];
        }
    if (used_ == queues_.size()) return nullptr;
    // The queue takes its new id before used_ counts it, so the search above sees it under the
    // right id.
    queues_[used_]->reset(id);
    index = static_cast<int32>(used_);
    return queues_[used_++];
}

// index first receives the queue's place and then the point's, and both are dropped. The result is
// false when no queue is free or the queue has no room for the point.
bool ParameterChanges::add(ParamID id, int32 offset, ParamValue value) {
    int32 index = 0;
    IParamValueQueue* q = addParameterData(id, index);
    return q && q->addPoint(offset, value, index) == kResultOk;
}

// Points are kept in offset order, so the last one is the value in force at the end of the block.
// value stays untouched when the parameter has no point.
bool ParameterChanges::lastValue(ParamID id, ParamValue& value) {
    for (std::size_t i = 0; i < used_; ++i) {
        ParamValueQueue* q = queues_[i];
        int32 offset = 0;
        if (q->getParameterId() == id && q->getPointCount() > 0)
            return q->getPoint(q->getPointCount() - 1, offset, value) == kResultOk;
    }
    return false;
}

// ---- HostContext

HostContext::HostContext() = default;

// Offering null gives back the reference held on the run loop, if there is one.
HostContext::~HostContext() {
    offerRunLoop(nullptr);
}

tresult HostContext::queryInterface(const TUID iid, void** obj) {
    if (!obj) return kInvalidArgument;
    *obj = nullptr;
    if (answer<FUnknown, IHostApplication>(iid, obj) || answer<IHostApplication>(iid, obj) ||
        answer<IComponentHandler>(iid, obj) || answer<IUnitHandler>(iid, obj))
        return kResultOk;
    // Linux hosts may offer their run loop here as well as beside a view.
    if (runLoop_ && sameUid(iid, IRunLoop::iid)) {
        // The reference is counted on the frame and not on this context, because the caller will
        // release it through the pointer it gets here.
        runLoop_->addRef();
        *obj = static_cast<IRunLoop*>(runLoop_);
        return kResultOk;
    }
    return kNoInterface;
}

// The new reference is taken before the old one is dropped, so offering the loop that is already
// held cannot destroy it in between.
void HostContext::offerRunLoop(HostFrame* loop) {
    if (loop) loop->addRef();
    if (runLoop_) runLoop_->release();
    runLoop_ = loop;
}

// Scope guard around calls into the controller. With lockController on it takes the lock and notes
// the owning thread, which lets calledBackWhileLocked recognise a callback made within the call.
// With it off, locked_ stays null and the destructor does nothing.
HostContext::ControllerCall::ControllerCall(HostContext& host) {
    if (!host.lockController) return;
    // A nested guard on the same thread is recorded and goes on without the lock. Its locked_
    // stays null, so its destructor leaves the outer guard's lock alone.
    if (host.lockOwner_.load() == std::this_thread::get_id()) {
        // Our own mistake, not the plug-in's: a second lock would never be had.
        std::lock_guard<std::mutex> lock(host.mutex_);
        host.faults_.push_back("the host called into the controller from inside such a call");
        return;
    }
    host.controllerLock_.lock();
    host.lockOwner_.store(std::this_thread::get_id());
    locked_ = &host;
}

HostContext::ControllerCall::~ControllerCall() {
    if (!locked_) return;
    // The owner is cleared while the lock is still held; done after the unlock, it could wipe out
    // the id that the next owner had just stored.
    locked_->lockOwner_.store(std::thread::id{});
    locked_->controllerLock_.unlock();
}

// Gives true when the current thread is inside a ControllerCall, and records which callback came
// in. A callback from another thread is no fault here. The owner can be compared without mutex_,
// because only this thread ever stores its own id there.
bool HostContext::calledBackWhileLocked(const char* what) {
    if (!lockController || lockOwner_.load() != std::this_thread::get_id()) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    faults_.push_back(std::string(what) + " came from inside a call into the controller");
    return true;
}

// Returns a copy made under the mutex, so the caller can go through it while other threads add
// faults.
std::vector<std::string> HostContext::faults() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return faults_;
}

// Accepted but not logged in calls_; the lock check is the one thing that can make it fail, as in
// notifyProgramListChange.
tresult HostContext::notifyUnitSelection(UnitID) {
    return calledBackWhileLocked("notifyUnitSelection") ? kResultFalse : kResultOk;
}

tresult HostContext::notifyProgramListChange(ProgramListID, int32) {
    return calledBackWhileLocked("notifyProgramListChange") ? kResultFalse : kResultOk;
}

tresult HostContext::getName(String128 name) {
    if (!name) return kInvalidArgument;
    toUtf16("swirlgate-render", name, 128);
    return kResultOk;
}

// The host makes two kinds of object, and the class id asked for is the interface id of the
// message or of the attribute list.
tresult HostContext::createInstance(TUID cid, TUID iid, void** obj) {
    if (!obj) return kInvalidArgument;
    *obj = nullptr;
    if (!cid || !iid) return kInvalidArgument;
    FUnknown* made = nullptr;
    if (sameUid(cid, IMessage::iid))
        made = static_cast<IMessage*>(new Message);
    else if (sameUid(cid, IAttributeList::iid))
        made = static_cast<IAttributeList*>(new AttributeList);
    else
        return kNoInterface;
    // queryInterface adds the caller's reference, so dropping the creation reference leaves the
    // caller as sole owner. If the interface was refused, the same release destroys the object.
    const tresult r = made->queryInterface(iid, obj);
    made->release();
    return r;
}

// The three edit callbacks append to one log in order of arrival, so begin, perform and end can
// later be checked as a sequence. One that comes from inside a controller call ends up in faults_
// and is not logged as an edit.
tresult HostContext::beginEdit(ParamID id) {
    if (calledBackWhileLocked("beginEdit")) return kResultFalse;
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back({EditCall::begin, id, 0.0, 0});
    return kResultOk;
}

tresult HostContext::performEdit(ParamID id, ParamValue value) {
    if (calledBackWhileLocked("performEdit")) return kResultFalse;
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back({EditCall::perform, id, value, 0});
    return kResultOk;
}

tresult HostContext::endEdit(ParamID id) {
    if (calledBackWhileLocked("endEdit")) return kResultFalse;
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back({EditCall::end, id, 0.0, 0});
    return kResultOk;
}

// Refuses a call made under the controller lock or within an earlier restart, logs the rest, and
// re-reads the parameters if that was asked for through rereadFrom.
tresult HostContext::restartComponent(int32 flags) {
    if (calledBackWhileLocked("restartComponent")) return kResultFalse;
    // With lockController off the check above notices nothing, so this flag is what catches a
    // controller that answers the re-read below with another restartComponent.
    if (inRestart_) {
        std::lock_guard<std::mutex> lock(mutex_);
        faults_.push_back("restartComponent came from inside the host's restartComponent");
        return kResultFalse;
    }
    {
        // Held just for the log entry. The re-read calls into the controller, whose callbacks take
        // mutex_ again, and a std::mutex locked twice by one thread would hang.
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back({EditCall::restart, 0, 0.0, flags});
    }
    // The values read are thrown away: the point is to call the controller from within its own
    // restartComponent, as a host does that refreshes its display at once.
    if (reread_ && (flags & kParamValuesChanged)) {
        inRestart_ = true;
        ControllerCall call(*this);
        for (int32 i = 0, n = reread_->getParameterCount(); i < n; ++i) {
            ParameterInfo info{};
            if (reread_->getParameterInfo(i, info) == kResultOk)
                reread_->getParamNormalized(info.id);
        }
        inRestart_ = false;
    }
    return kResultOk;
}

std::vector<EditCall> HostContext::calls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
}

// Empties the edit log and leaves the recorded faults in place.
void HostContext::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.clear();
}

// ---- HostFrame

namespace {

// Uses the steady clock, so a change of the system time cannot hold up or hurry the timers. The
// values make sense only relative to each other.
int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

tresult HostFrame::queryInterface(const TUID iid, void** obj) {
    if (!obj) return kInvalidArgument;
    *obj = nullptr;
    if (answer<FUnknown, IPlugFrame>(iid, obj) || answer<IPlugFrame>(iid, obj) ||
        (offerRunLoop && answer<IRunLoop>(iid, obj)))
        return kResultOk;
    return kNoInterface;
}

// Counts the request and declines it, so the view has to keep its size.
tresult HostFrame::resizeView(IPlugView*, ViewRect*) {
    ++resizeRequests;
    return kResultFalse;
}

// The same handler may be registered for several descriptors, and it is not checked for
// duplicates; unregisterEventHandler removes all its entries at once.
tresult HostFrame::registerEventHandler(IEventHandler* handler, FileDescriptor fd) {
    if (!handler || fd < 0) return kInvalidArgument;
    handlers_.push_back({handler, fd});
    return kResultOk;
}

tresult HostFrame::unregisterEventHandler(IEventHandler* handler) {
    // Comparing the sizes shows whether anything was removed, so a handler that was not registered
    // gives kInvalidArgument.
    const auto before = handlers_.size();
    std::erase_if(handlers_, [handler](const Handler& h) { return h.handler == handler; });
    return handlers_.size() < before ? kResultOk : kInvalidArgument;
}

// A zero interval is refused because such a timer would be due again on each pass of runFor. The
// first tick comes one full interval after registration.
tresult HostFrame::registerTimer(ITimerHandler* handler, TimerInterval milliseconds) {
    if (!handler || milliseconds == 0) return kInvalidArgument;
    timers_.push_back({handler, milliseconds, nowMs() + static_cast<int64_t>(milliseconds)});
    return kResultOk;
}

tresult HostFrame::unregisterTimer(ITimerHandler* handler) {
    const auto before = timers_.size();
    std::erase_if(timers_, [handler](const Timer& t) { return t.handler == handler; });
    return timers_.size() < before ? kResultOk : kInvalidArgument;
}

// Serves descriptors and timers on the calling thread until the time is up. Each pass waits for
// the earliest timer or the end: at 100 with a timer due at 120 and the end at 150, the wait is at
// most 20 ms, and a ready descriptor cuts it short.
void HostFrame::runFor(int milliseconds) {
    const int64_t end = nowMs() + milliseconds;
    for (int64_t now = nowMs(); now < end; now = nowMs()) {
        int64_t wake = end;
        for (const Timer& t : timers_)
            wake = std::min(wake, t.due);
#if !defined(_WIN32)
        // Built anew on each pass, since the callbacks of the last one may have changed the
        // registrations.
        std::vector<pollfd> fds;
        for (const Handler& h : handlers_)
            fds.push_back({h.fd, POLLIN, 0});
        // A timer may already be overdue, and poll takes a negative timeout as "wait forever",
        // hence the floor of 0. With no descriptors the call is a plain sleep; if it fails, n is
        // negative and no handler is served in this pass.
        const int n = poll(fds.data(), static_cast<nfds_t>(fds.size()),
                           static_cast<int>(std::max<int64_t>(wake - now, 0)));
        // A handler may unregister itself or another; serve what is still registered.
        for (std::size_t i = 0; n > 0 && i < fds.size(); ++i)
            if (fds[i].revents & (POLLIN | POLLHUP | POLLERR))
                for (const Handler& h : std::vector<Handler>(handlers_))
                    if (h.fd == fds[i].fd) h.handler->onFDIsSet(h.fd);
#endif
        // Read again because the wait and the handlers have taken time since the pass began.
        now = nowMs();
        // Walks a copy, as onTimer may add or remove timers, and looks each one up in the live
        // list so that a timer removed meanwhile is not called.
        for (const Timer& t : std::vector<Timer>(timers_))
            if (t.due <= now)
                for (Timer& live : timers_)
                    if (live.handler == t.handler) {
                        // Set before the callback, which may change timers_ and leave live
                        // dangling; the break afterwards keeps the loop from going on over the
                        // changed vector. Missed ticks are not made up: a 20 ms timer due at 100
                        // but served at 130 is next due at 150.
                        live.due = now + static_cast<int64_t>(live.interval);
                        live.handler->onTimer();
                        break;
                    }
    }
}

// ---- Plugin

std::unique_ptr<Plugin> Plugin::create(const Module& module, const Uid* cid, std::string& error,
                                       const HostRules& rules) {
    Uid chosen{};
    if (cid) {
        chosen = *cid;
    } else {
        const std::vector<ClassInfo> effects = module.effects();
        if (effects.empty()) {
            error = module.path() + " has no audio effect class";
            return nullptr;
        }
        chosen = effects.front().cid;
    }
    // From here on each failure returns through ~Plugin, which copes with members that are still
    // empty, so the error paths need to undo only what it must not see.
    std::unique_ptr<Plugin> p(new Plugin);
    p->host_ = Ptr<HostContext>(new HostContext);
    // Set before the plug-in receives the context, so the rule holds from the first controller
    // call.
    p->host_->lockController = rules.lockController;
    if (rules.offerRunLoop) {
        // offerRunLoop takes a reference of its own, so the frame outlives this local pointer.
        Ptr<HostFrame> loop(new HostFrame);
        p->host_->offerRunLoop(loop.get());
    }
    p->inputs_ = Ptr<ParameterChanges>(new ParameterChanges);
    p->outputs_ = Ptr<ParameterChanges>(new ParameterChanges);
    // HostContext implements several interfaces, each with its own FUnknown base, so the cast has
    // to name one. It is the same one queryInterface uses to answer for FUnknown.
    FUnknown* context = static_cast<IHostApplication*>(p->host_.get());

    void* obj = nullptr;
    if (module.factory()->createInstance(chosen.bytes, IComponent::iid.bytes, &obj) != kResultOk ||
        !obj) {
        error = module.path() + ": the factory made no component";
        return nullptr;
    }
    p->component_ = Ptr<IComponent>(static_cast<IComponent*>(obj));
    if (p->component_->initialize(context) != kResultOk) {
        error = module.path() + ": the component did not initialise";
        // Dropped here so that the destructor does not call terminate on a component that failed
        // to initialise.
        p->component_.reset();
        return nullptr;
    }
    p->processor_ = query<IAudioProcessor>(p->component_.get());
    if (!p->processor_) {
        error = module.path() + ": the component has no audio processor";
        return nullptr;
    }

    // A single-object plug-in is its own controller; otherwise the factory makes it.
    p->controller_ = query<IEditController>(p->component_.get());
    // A controller found on the component itself has already been initialised with it, so it is
    // not initialised again and controllerSeparate_ stays false.
    if (!p->controller_) {
        TUID controllerCid{};
        obj = nullptr;
        if (p->component_->getControllerClassId(controllerCid) == kResultOk &&
            module.factory()->createInstance(controllerCid, IEditController::iid.bytes, &obj) ==
                kResultOk &&
            obj) {
            p->controller_ = Ptr<IEditController>(static_cast<IEditController*>(obj));
            HostContext::ControllerCall call(*p->host_.get());
            if (p->controller_->initialize(context) != kResultOk) {
                error = module.path() + ": the controller did not initialise";
                p->controller_.reset();
                return nullptr;
            }
            // Set after a successful initialize, so that the destructor's terminate matches it one
            // to one.
            p->controllerSeparate_ = true;
        } else {
            error = module.path() + ": the factory made no edit controller";
            return nullptr;
        }
    }
    // Comes before the handler is installed, since the handler is the controller's way to call
    // restartComponent.
    if (rules.rereadOnRestart) p->host_->rereadFrom(p->controller_.get());
    {
        // The braces end the lock right after the call. A guard still alive at the next
        // ControllerCall on this thread would be recorded as a fault of the host.
        HostContext::ControllerCall call(*p->host_.get());
        p->controller_->setComponentHandler(p->host_.get());
    }

    // A single object needs no connection to itself, so both connection points stay empty for it.
    if (p->controllerSeparate_) {
        p->componentPoint_ = query<IConnectionPoint>(p->component_.get());
        p->controllerPoint_ = query<IConnectionPoint>(p->controller_.get());
        bool connected = false;
        if (p->componentPoint_ && p->controllerPoint_) {
            connected = p->componentPoint_->connect(p->controllerPoint_.get()) == kResultOk;
            HostContext::ControllerCall call(*p->host_.get());
            // The call stands before "&& connected", so the controller's side is connected even
            // when the component's side has refused; connected ends up true only if both agreed.
            connected =
                p->controllerPoint_->connect(p->componentPoint_.get()) == kResultOk && connected;
        }
        // Without this rule a pair that cannot be connected is still accepted.
        if (rules.requireConnection && !connected) {
            error = module.path() + ": its processor and controller cannot be connected";
            return nullptr;
        }
    }
    // The controller starts from what the component holds.
    Ptr<MemoryStream> stream(new MemoryStream);
    // The stream that was written stands at its end, so the controller gets a new one over the
    // same bytes. A component that gives no state is no error; the controller then keeps its own
    // starting values.
    if (p->component_->getState(stream.get()) == kResultOk) {
        Ptr<MemoryStream> in(new MemoryStream(stream->bytes()));
        HostContext::ControllerCall call(*p->host_.get());
        p->controller_->setComponentState(in.get());
    }
    return p;
}

// Takes things down in the reverse order of create: processing, connection, controller, component.
// It also runs for a plug-in that create gave up on halfway, hence the test of each member.
Plugin::~Plugin() {
    stop();
    if (componentPoint_ && controllerPoint_) {
        componentPoint_->disconnect(controllerPoint_.get());
        HostContext::ControllerCall call(*host_.get());
        controllerPoint_->disconnect(componentPoint_.get());
    }
    componentPoint_.reset();
    controllerPoint_.reset();
    // Cleared before the controller goes away, so a restartComponent during the teardown cannot
    // read from it.
    if (host_) host_->rereadFrom(nullptr);
    if (controller_) {
        HostContext::ControllerCall call(*host_.get());
        controller_->setComponentHandler(nullptr);
        // A single-object plug-in is terminated once, through component_ below.
        if (controllerSeparate_) controller_->terminate();
    }
    controller_.reset();
    processor_.reset();
    if (component_) component_->terminate();
    component_.reset();
}

// Fixes the bus layout, the buffers and the block size, then activates the plug-in; process
// depends on it. It may be called again with other values, since it stops the plug-in first. On
// failure the plug-in is left inactive.
bool Plugin::setup(double sampleRate, int32 maxBlock, std::string& error) {
    stop();
    inBuses_ = component_->getBusCount(kAudio, kInput);
    outBuses_ = component_->getBusCount(kAudio, kOutput);
    std::vector<SpeakerArrangement> ins(static_cast<std::size_t>(std::max(inBuses_, 0)),
                                        kArrStereo);
    std::vector<SpeakerArrangement> outs(static_cast<std::size_t>(std::max(outBuses_, 0)),
                                         kArrStereo);
    // A plug-in that refuses stereo keeps its own arrangement, which the buses then report.
    processor_->setBusArrangements(ins.data(), inBuses_, outs.data(), outBuses_);

    // Records each bus's channel count as the plug-in reports it, activates the bus, and returns
    // the sum over all buses. A bus that gives no information keeps its slot with zero channels,
    // so the indexes still match the plug-in's.
    auto channelsOf = [this](BusDirection dir, int32 buses, std::vector<AudioBusBuffers>& bufs) {
        bufs.assign(static_cast<std::size_t>(std::max(buses, 0)), AudioBusBuffers{});
        int32 total = 0;
        for (int32 b = 0; b < buses; ++b) {
            BusInfo info{};
            if (component_->getBusInfo(kAudio, dir, b, info) == kResultOk) {
                bufs[static_cast<std::size_t>(b)].numChannels = info.channelCount;
                total += info.channelCount;
            }
            component_->activateBus(kAudio, dir, b, 1);
        }
        return total;
    };
    const int32 inTotal = channelsOf(kInput, inBuses_, inBufs_);
    const int32 outTotal = channelsOf(kOutput, outBuses_, outBufs_);
    inChannels_ = inBufs_.empty() ? 0 : inBufs_[0].numChannels;
    outChannels_ = outBufs_.empty() ? 0 : outBufs_[0].numChannels;

    maxBlock_ = maxBlock;
    // One buffer for each channel of each bus, even those of bus 0, for which the caller may pass
    // null. Stereo main and side-chain inputs with one stereo output make 4 + 2 = 6 buffers of
    // maxBlock samples.
    scratch_.assign(static_cast<std::size_t>(inTotal + outTotal),
                    std::vector<float>(static_cast<std::size_t>(maxBlock)));
    // Sized before the buses take pointers into them, because a later resize could move the arrays
    // and leave channelBuffers32 dangling. The entries themselves are filled in by process for
    // each block.
    inPtrs_.assign(static_cast<std::size_t>(inTotal), nullptr);
    outPtrs_.assign(static_cast<std::size_t>(outTotal), nullptr);
    std::size_t next = 0;
    for (auto& b : inBufs_) {
        // Each bus gets its own stretch of the shared array: with two stereo inputs, bus 0 starts
        // at entry 0 and bus 1 at entry 2.
        b.channelBuffers32 = inPtrs_.data() + next;
        next += static_cast<std::size_t>(b.numChannels);
    }
    next = 0;
    for (auto& b : outBufs_) {
        b.channelBuffers32 = outPtrs_.data() + next;
        next += static_cast<std::size_t>(b.numChannels);
    }

    if (processor_->canProcessSampleSize(kSample32) != kResultOk) {
        error = "the plug-in cannot process 32-bit samples";
        return false;
    }
    // The mode, sample size and largest block announced here are those process works with, and VST
    // 3 wants them before setActive.
    ProcessSetup setup{kOffline, kSample32, maxBlock, sampleRate};
    if (processor_->setupProcessing(setup) != kResultOk) {
        error = "the plug-in refused the processing setup";
        return false;
    }
    if (component_->setActive(1) != kResultOk) {
        error = "the plug-in did not activate";
        return false;
    }
    // Set as soon as activation has succeeded, so that stop will undo both this step and
    // setProcessing.
    active_ = true;
    processor_->setProcessing(1);
    return true;
}

// Undoes the end of setup in reverse order. It does nothing on an inactive plug-in, so setup and
// the destructor can call it at any time.
void Plugin::stop() {
    if (!active_) return;
    processor_->setProcessing(0);
    component_->setActive(0);
    active_ = false;
}

// Tells both halves: the processor gets the change at the given offset within the next block, the
// controller gets the value at once. Without the second call the controller would go on showing
// the old value.
void Plugin::queueChange(ParamID id, ParamValue value, int32 offset) {
    inputs_->add(id, offset, value);
    HostContext::ControllerCall call(*host_.get());
    controller_->setParamNormalized(id, value);
}

tresult Plugin::process(const float* const* in, float* const* out, int32 frames) {
    // The scratch buffers hold maxBlock_ samples, so a longer block would run past them.
    if (frames > maxBlock_) return kInvalidArgument;
    // Bus 0 gets the caller's channels; every other channel a scratch buffer, silent for inputs.
    std::size_t scratch = 0;
    std::size_t ch = 0;
    for (std::size_t b = 0; b < inBufs_.size(); ++b)
        for (int32 c = 0; c < inBufs_[b].numChannels; ++c, ++ch) {
            // Advances for each channel, whether or not its buffer gets used, so no two channels
            // of a block share a scratch buffer.
            float* s = scratch_[scratch++].data();
            if (b == 0 && in && in[c]) {
                // The VST 3 bus structure has one non-const pointer type for inputs and outputs,
                // so the const must be cast away to pass the caller's data without a copy.
                inPtrs_[ch] = const_cast<float*>(in[c]);
            } else {
                std::fill(s, s + frames, 0.0f);
                inPtrs_[ch] = s;
            }
            // Zero claims silence for no channel, so the plug-in has to look at the samples, even
            // for inputs that were filled with zeros.
            inBufs_[b].silenceFlags = 0;
        }
    ch = 0;
    for (std::size_t b = 0; b < outBufs_.size(); ++b)
        for (int32 c = 0; c < outBufs_[b].numChannels; ++c, ++ch) {
            float* s = scratch_[scratch++].data();
            // Output channels without a caller's buffer still need somewhere to be written; what
            // lands in scratch is not handed on.
            outPtrs_[ch] = b == 0 && out && out[c] ? out[c] : s;
        }
    // Emptied before the call, so the loop below passes on just what this block has reported.
    outputs_->clear();
    ProcessData data{};
    data.processMode = kOffline;
    data.symbolicSampleSize = kSample32;
    data.numSamples = frames;
    data.numInputs = static_cast<int32>(inBufs_.size());
    data.numOutputs = static_cast<int32>(outBufs_.size());
    data.inputs = inBufs_.empty() ? nullptr : inBufs_.data();
    data.outputs = outBufs_.empty() ? nullptr : outBufs_.data();
    data.inputParameterChanges = inputs_.get();
    data.outputParameterChanges = outputs_.get();
    const tresult r = processor_->process(data);
    // Cleared whatever the result was, so a queued change is delivered to one block and not
    // repeated in the next.
    inputs_->clear();
    // What the processor reports goes on to the controller, as hosts pass it on.
    HostContext::ControllerCall call(*host_.get());
    // The controller holds a single value per parameter, so just the last point of each queue is
    // sent on. The lock is taken after the processor has returned, so process itself runs without
    // it.
    for (int32 q = 0; q < outputs_->getParameterCount(); ++q) {
        IParamValueQueue* queue = outputs_->getParameterData(q);
        int32 offset = 0;
        ParamValue value = 0.0;
        if (queue && queue->getPointCount() > 0 &&
            queue->getPoint(queue->getPointCount() - 1, offset, value) == kResultOk)
            controller_->setParamNormalized(queue->getParameterId(), value);
    }
    return r;
}

// Asks the controller, so the answer is its view of the parameter and not necessarily what the
// processor is using.
ParamValue Plugin::normalized(ParamID id) const {
    HostContext::ControllerCall call(*host_.get());
    return controller_->getParamNormalized(id);
}

// Blocks for the given time and gives false at once when the plug-in was created without the
// offerRunLoop rule. The handlers run on the calling thread, outside the controller lock.
bool Plugin::serveRunLoop(int milliseconds) {
    HostFrame* loop = host_->runLoop();
    if (!loop) return false;
    loop->runFor(milliseconds);
    return true;
}

// Copies everything out under one lock, which is free again on return, so callers may call the
// controller afterwards. A parameter whose information is refused is skipped.
std::vector<ParameterInfoText> Plugin::parameters() const {
    std::vector<ParameterInfoText> out;
    HostContext::ControllerCall call(*host_.get());
    const int32 n = controller_->getParameterCount();
    for (int32 i = 0; i < n; ++i) {
        ParameterInfo info{};
        if (controller_->getParameterInfo(i, info) != kResultOk) continue;
        out.push_back({info.id, toUtf8(info.title, 128), toUtf8(info.units, 128), info.stepCount,
                       info.defaultNormalizedValue, info.flags, info.unitId});
    }
    return out;
}

// The position refers to the list from parameters(), which can be lower than the controller's own
// index if an entry was skipped there. An unknown id gives -1.
int32 Plugin::parameterIndex(ParamID id) const {
    const std::vector<ParameterInfoText> list = parameters();
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].id == id) return static_cast<int32>(i);
    return -1;
}

// Gives an empty string when the controller refuses the value.
std::string Plugin::text(ParamID id, ParamValue value) const {
    String128 s{};
    HostContext::ControllerCall call(*host_.get());
    if (controller_->getParamStringByValue(id, value, s) != kResultOk) return {};
    return toUtf8(s, 128);
}

// Finds the program list that belongs to the root unit, then reads the names of that list. A
// controller without unit information gives an empty result.
std::vector<std::string> Plugin::programNames() const {
    std::vector<std::string> out;
    Ptr<IUnitInfo> units = query<IUnitInfo>(controller_.get());
    if (!units) return out;
    HostContext::ControllerCall call(*host_.get());
    ProgramListID list = kNoProgramListId;
    for (int32 u = 0; u < units->getUnitCount(); ++u) {
        UnitInfo info{};
        if (units->getUnitInfo(u, info) == kResultOk && info.id == kRootUnitId)
            list = info.programListId;
    }
    for (int32 l = 0; l < units->getProgramListCount(); ++l) {
        ProgramListInfo info{};
        if (units->getProgramListInfo(l, info) != kResultOk || info.id != list) continue;
        for (int32 p = 0; p < info.programCount; ++p) {
            String128 name{};
            // A name that cannot be read still takes its place as an empty string, so a position
            // in the result remains the program's number.
            out.push_back(units->getProgramName(list, p, name) == kResultOk ? toUtf8(name, 128)
                                                                            : std::string());
        }
    }
    return out;
}

// Takes the first parameter flagged as a program change; id is left alone when there is none.
bool Plugin::programParameter(ParamID& id) const {
    for (const ParameterInfoText& p : parameters())
        if (p.flags & ParameterInfo::kIsProgramChange) {
            id = p.id;
            return true;
        }
    return false;
}

// Turns a program number into the normalised value of the program-change parameter and queues it
// like any other change, so the processor switches with the next block.
bool Plugin::selectProgram(int32 index) {
    ParamID id = 0;
    if (!programParameter(id)) return false;
    for (const ParameterInfoText& p : parameters())
        if (p.id == id) {
            // stepCount is the highest valid index, one less than the number of programs: with
            // stepCount 4, index 1 becomes 0.25, index 4 becomes 1.0 and index 5 is refused. With
            // stepCount 0 only index 0 passes, and it avoids the division by zero.
            if (index < 0 || index > p.stepCount) return false;
            queueChange(id, p.stepCount > 0 ? static_cast<double>(index) / p.stepCount : 0.0);
            return true;
        }
    return false;
}

// Holds the component's state alone. A refusal gives an empty vector, which looks the same as a
// state without any bytes.
std::vector<uint8_t> Plugin::state() const {
    Ptr<MemoryStream> stream(new MemoryStream);
    if (component_->getState(stream.get()) != kResultOk) return {};
    return stream->bytes();
}

// Restores the component first and then shows the controller the same bytes, so both halves agree.
// If the component refuses, the controller is not touched; otherwise the result is the
// controller's.
tresult Plugin::setState(const std::vector<uint8_t>& bytes, int32 readLimit) {
    Ptr<MemoryStream> stream(new MemoryStream(bytes));
    stream->readLimit = readLimit;
    const tresult r = component_->setState(stream.get());
    if (r != kResultOk) return r;
    // A second stream, because the component has already read from the first and moved its
    // position. readLimit applies to both, so each side has to cope with short reads.
    Ptr<MemoryStream> again(new MemoryStream(bytes));
    again->readLimit = readLimit;
    HostContext::ControllerCall call(*host_.get());
    return controller_->setComponentState(again.get());
}

} // namespace vst3host
