// The VST 3 edition's memory per instance, processor and controller made through the factory:
//
//   swirlgate_vst3_bench memory [COUNT]
//
// Its speed against the other editions is swirlgate_editions_bench's.
#include "Vst3Host.h"
#include "tests/ResidentMemory.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Measures resident memory around the creation of count instances, which all stay alive until the
// last reading. Returns the process exit status: 0 on success, 2 on failure.
int memory(int count) {
    std::string error;
    const auto module = vst3host::Module::open(SWIRLGATE_VST3_BUNDLE, error);
    if (!module) {
        std::fprintf(stderr, "swirlgate_vst3_bench: %s\n", error.c_str());
        return 2;
    }
    const auto classes = module->classes();
    // The code below takes entry 0 as the processor and entry 1 as the controller, so both must
    // exist.
    if (classes.size() < 2) return 2;
    struct Pair {
        vst3::IComponent* component;
        vst3::IEditController* controller;
    };
    std::vector<Pair> alive;
    // Reserved ahead of the first reading, so that the vector does not reallocate between
    // readings.
    alive.reserve(static_cast<std::size_t>(count));
    const auto add = [&] {
        void* c = nullptr;
        void* e = nullptr;
        module->factory()->createInstance(classes[0].cid.bytes, vst3::IComponent::iid.bytes, &c);
        module->factory()->createInstance(classes[1].cid.bytes, vst3::IEditController::iid.bytes,
                                          &e);
        if (!c || !e) return false;
        auto* component = static_cast<vst3::IComponent*>(c);
        auto* controller = static_cast<vst3::IEditController*>(e);
        component->initialize(nullptr);
        controller->initialize(nullptr);
        alive.push_back({component, controller});
        return true;
    };
    // Read with the module already open, so its loading is not charged to the first instance.
    const double before = residentKiB();
    if (!add()) return 2;
    const double afterFirst = residentKiB();
    while (static_cast<int>(alive.size()) < count)
        if (!add()) return 2;
    const double afterAll = residentKiB();
    // With 200 instances and readings of 5000, 5400 and 15350 KiB, this prints 400 for the first
    // and 9950 / 199 = 50.0 for each further one.
    std::printf("%d instances (processor and controller): first %.0f KiB, each further %.1f KiB "
                "(goal <= 64)\n",
                count, afterFirst - before, (afterAll - afterFirst) / (count - 1));
    // Pair holds plain pointers, so each object is terminated and released by hand, while the
    // module is still open.
    for (Pair& p : alive) {
        p.controller->terminate();
        p.controller->release();
        p.component->terminate();
        p.component->release();
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // Text that is no number gives 0 from atoi, which the check for at least 2 refuses; that
    // minimum also keeps count - 1 from being zero.
    const int count = argc >= 3 ? std::atoi(argv[2]) : 200;
    if (argc < 2 || std::strcmp(argv[1], "memory") != 0 || argc > 3 || count < 2) {
        std::fprintf(stderr, "usage: swirlgate_vst3_bench memory [COUNT >= 2]\n");
        return 2;
    }
    return memory(count);
}
