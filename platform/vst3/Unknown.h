// Reference counting and interface lookup shared by the plug-in's objects and our host's: every
// object starts with one reference, owned by whoever created it.
#pragma once

#include "platform/vst3/Base.h"

#include <atomic>

namespace vst3 {

template <class... Interfaces> class Object : public Interfaces... {
public:
    Object() = default;
    virtual ~Object() = default;
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    uint32 VST3_API addRef() override { return refs_.fetch_add(1) + 1; }
    uint32 VST3_API release() override {
        const uint32 left = refs_.fetch_sub(1) - 1;
        if (left == 0) delete this;
        return left;
    }

protected:
    // Answers an identifier with the interface I, reached through Via where I is a base of
    // several interfaces of the object (FUnknown, IPluginBase).
    template <class I, class Via = I> bool answer(const char* iid, void** obj) {
        if (!sameUid(iid, I::iid)) return false;
        *obj = static_cast<I*>(static_cast<Via*>(this));
        addRef();
        return true;
    }

private:
    std::atomic<uint32> refs_{1};
};

// Holds one reference and drops it when it goes.
template <class I> class Ptr {
public:
    Ptr() = default;
    explicit Ptr(I* owned) : p_(owned) {}
    static Ptr shared(I* p) {
        if (p) p->addRef();
        return Ptr(p);
    }
    Ptr(const Ptr& o) : p_(o.p_) {
        if (p_) p_->addRef();
    }
    Ptr(Ptr&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
    Ptr& operator=(Ptr o) noexcept {
        I* t = p_;
        p_ = o.p_;
        o.p_ = t;
        return *this;
    }
    ~Ptr() { reset(); }
    void reset() {
        if (p_) p_->release();
        p_ = nullptr;
    }
    I* get() const { return p_; }
    I* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

private:
    I* p_ = nullptr;
};

// Asks any object for another of its interfaces; empty when it has none.
template <class I> Ptr<I> query(FUnknown* unknown) {
    void* obj = nullptr;
    if (!unknown || unknown->queryInterface(I::iid.bytes, &obj) != kResultOk || !obj) return {};
    return Ptr<I>(static_cast<I*>(obj));
}

} // namespace vst3
