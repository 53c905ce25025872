// Resident memory per instance of the built module, as a host holding a big session sees it:
// instances created through the entry point one after another, editors closed, the resident
// set read from /proc/self/statm around them.
//
//   swirlgate_instance_memory [COUNT] [--editors] [--scale FACTOR] [--module PATH]
//
// Prints what the first instance cost and what each further one cost on average (KiB). With
// --editors every instance also opens its editor offscreen once and closes it again, so that
// whatever an editor keeps after closing shows too; --scale opens them at that factor (through
// SWIRLGATE_SCALE, as a user would), so that whatever a scaled window leaves behind shows. --module
// measures another build of the plug-in (an older one, say) in place of this build's.
#include "VstHost.h"
#include "tests/ResidentMemory.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    int count = 200;
    bool editors = false;
    std::string modulePath = SWIRLGATE_MODULE_PATH;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--editors") == 0) {
            editors = true;
        } else if (std::strcmp(argv[i], "--scale") == 0 && i + 1 < argc) {
            setenv("SWIRLGATE_SCALE", argv[++i], 1);
        } else if (std::strcmp(argv[i], "--module") == 0 && i + 1 < argc) {
            modulePath = argv[++i];
        } else if ((count = std::atoi(argv[i])) < 2) {
            std::fprintf(stderr, "usage: swirlgate_instance_memory [COUNT >= 2] [--editors] "
                                 "[--scale FACTOR] [--module PATH]\n");
            return 2;
        }
    }
#if defined(SWIRLGATE_BUILD_REGISTRY)
    setenv("SWIRLGATE_REGISTRY_DIR", SWIRLGATE_BUILD_REGISTRY, 0); // finds the default bank
#endif
    std::string error;
    const auto module = vsthost::Module::open(modulePath, error);
    if (!module) {
        std::fprintf(stderr, "swirlgate_instance_memory: %s\n", error.c_str());
        return 2;
    }
    vsthost::Host host;
    host.recordCalls = false;
    std::vector<std::unique_ptr<vsthost::Plugin>> alive;
    alive.reserve(static_cast<std::size_t>(count));

    const auto add = [&] {
        auto plugin = vsthost::Plugin::create(*module, host, error);
        if (!plugin) return false;
        if (editors) {
            plugin->dispatch(effEditOpen);
            plugin->dispatch(effEditIdle);
            plugin->dispatch(effEditClose);
        }
        alive.push_back(std::move(plugin));
        return true;
    };
    const double before = residentKiB();
    if (!add()) {
        std::fprintf(stderr, "swirlgate_instance_memory: no instance: %s\n", error.c_str());
        return 2;
    }
    const double afterFirst = residentKiB();
    while (static_cast<int>(alive.size()) < count)
        if (!add()) {
            std::fprintf(stderr, "swirlgate_instance_memory: instance %zu: %s\n", alive.size(),
                         error.c_str());
            return 2;
        }
    const double afterAll = residentKiB();
    const char* scale = std::getenv("SWIRLGATE_SCALE");
    const std::string opened = !editors ? ""
                               : scale
                                   ? std::string(" (editors opened at ") + scale + " and closed)"
                                   : " (editors opened and closed)";
    std::printf("%d instances%s: first %.0f KiB, each further %.1f KiB, all %.0f KiB\n", count,
                opened.c_str(), afterFirst - before, (afterAll - afterFirst) / (count - 1),
                afterAll - before);
    return 0;
}
