// The C++ allocation operators, replaced for the whole process so that a module's own new and
// delete are watched too, and named as such rather than as the malloc beneath them.
#include "RealtimeWatch.h"

#if RTWATCH_HOOKS

#include <cstddef>
#include <new>

namespace {

// Turns the null that rtwatch_allocate gives on failure into bad_alloc, as the throwing operators
// must. The caller's address comes in as a parameter, because taken here it could point into the
// operator instead of the code that used new. Alignment 0 asks for the default one.
void* allocate(const char* function, void* caller, std::size_t n, std::size_t alignment = 0) {
    void* p = rtwatch_allocate(function, caller, n, alignment);
    if (!p) throw std::bad_alloc();
    return p;
}

std::size_t alignmentOf(std::align_val_t a) {
    return static_cast<std::size_t>(a);
}

} // namespace

// Has to stay a macro: expanded inside each operator, it gives the address that operator returns
// to, which is the code that used new or delete.
#define CALLER __builtin_return_address(0)

void* operator new(std::size_t n) {
    return allocate("operator new", CALLER, n);
}
void* operator new[](std::size_t n) {
    return allocate("operator new[]", CALLER, n);
}
void* operator new(std::size_t n, std::align_val_t a) {
    return allocate("operator new", CALLER, n, alignmentOf(a));
}
void* operator new[](std::size_t n, std::align_val_t a) {
    return allocate("operator new[]", CALLER, n, alignmentOf(a));
}
// The nothrow forms hand a null straight back, so they go around allocate and its throw.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    return rtwatch_allocate("operator new", CALLER, n, 0);
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    return rtwatch_allocate("operator new[]", CALLER, n, 0);
}
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    return rtwatch_allocate("operator new", CALLER, n, alignmentOf(a));
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    return rtwatch_allocate("operator new[]", CALLER, n, alignmentOf(a));
}

// Each delete form ends in rtwatch_release, which frees the block and leaves a null pointer
// unrecorded.
void operator delete(void* p) noexcept {
    rtwatch_release("operator delete", CALLER, p);
}
void operator delete[](void* p) noexcept {
    rtwatch_release("operator delete[]", CALLER, p);
}
// The size can be dropped: the C library finds a block's extent from its pointer.
void operator delete(void* p, std::size_t) noexcept {
    rtwatch_release("operator delete", CALLER, p);
}
void operator delete[](void* p, std::size_t) noexcept {
    rtwatch_release("operator delete[]", CALLER, p);
}
// Aligned blocks come from __libc_memalign, and __libc_free takes those like any other, so the
// alignment can be dropped too.
void operator delete(void* p, std::align_val_t) noexcept {
    rtwatch_release("operator delete", CALLER, p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    rtwatch_release("operator delete[]", CALLER, p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    rtwatch_release("operator delete", CALLER, p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    rtwatch_release("operator delete[]", CALLER, p);
}
// Reached when a constructor throws inside a nothrow new expression.
void operator delete(void* p, const std::nothrow_t&) noexcept {
    rtwatch_release("operator delete", CALLER, p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    rtwatch_release("operator delete[]", CALLER, p);
}
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    rtwatch_release("operator delete", CALLER, p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    rtwatch_release("operator delete[]", CALLER, p);
}

#endif
