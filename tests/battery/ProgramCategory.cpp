// Program round trip: a host keeps a project's programs as parameter values and names (the
// plug-in has no chunks), and a fresh instance given them back sounds exactly the same.
#include "Categories.h"

namespace battery {

namespace {

struct SavedProgram {
    std::string name;
    float values[kParams];
};

// Names a person types, and the awkward ones: exactly 23 characters, too long, empty, the bare
// word that reads numbered, and another program's numbered name.
const char* const kNames[] = {
    "Glass Choir",
    "Twenty-three characters",
    "A name far longer than any host's field",
    "",
    "Default",
    "Default 7",
    "Tape Flutter (slow)",
    "x",
};

} // namespace

void runPrograms(Context& ctx, Tally& t) {
    const bool bank = hasShippedBank(ctx, t);
    auto original = ctx.open(t);
    if (!original) return;
    if (!bank) {
        t.note("no shipped bank installed: the fresh programs given varied settings and names");
        for (int32_t p = 0; p < kPrograms; ++p) {
            original->dispatch(effSetProgram, 0, p);
            apply(*original,
                  variedSettings()[static_cast<std::size_t>(p) % variedSettings().size()]);
            if (p % 3 != 2) {
                std::string name = kNames[static_cast<std::size_t>(p) % std::size(kNames)];
                original->dispatch(effSetProgramName, 0, 0, name.data());
            }
        }
    }
    original->dispatch(effSetProgram, 0, 0);

    std::vector<SavedProgram> saved(kPrograms);
    for (int32_t p = 0; p < kPrograms; ++p) {
        original->dispatch(effSetProgram, 0, p);
        SavedProgram& s = saved[static_cast<std::size_t>(p)];
        s.name = original->programName();
        for (int32_t i = 0; i < kParams; ++i)
            s.values[i] = original->getParameter(i);
        t.count("programs saved");
    }

    auto restored = ctx.open(t);
    if (!restored) return;
    for (int32_t p = 0; p < kPrograms; ++p) {
        const SavedProgram& s = saved[static_cast<std::size_t>(p)];
        restored->dispatch(effSetProgram, 0, p);
        for (int32_t i = 0; i < kParams; ++i)
            restored->setParameter(i, s.values[i]);
        std::string name = s.name;
        restored->dispatch(effSetProgramName, 0, 0, name.data());
    }

    // Both instances go through every program in the same order with the same audio.
    for (int32_t p = 0; p < kPrograms; ++p) {
        const SavedProgram& s = saved[static_cast<std::size_t>(p)];
        original->dispatch(effSetProgram, 0, p);
        restored->dispatch(effSetProgram, 0, p);
        if (restored->programName() != s.name)
            t.fail(format("program %d comes back named \"%s\", not \"%s\"", p,
                          restored->programName().c_str(), s.name.c_str()));
        for (int32_t i = 0; i < kParams; ++i)
            if (!sameValue(restored->getParameter(i), s.values[i]))
                t.fail(format("program %d parameter %d comes back as %g, not %g", p, i,
                              restored->getParameter(i), s.values[i]));
        const Stereo music = whiteNoise(4096, ctx.seed + static_cast<uint32_t>(p), 0.7f);
        Stereo a(music.frames()), b(music.frames());
        t.count("blocks", render(*original, music, a, {256}, Mode::replacing).blocks);
        t.count("blocks", render(*restored, music, b, {256}, Mode::replacing).blocks);
        if (!(a == b)) t.fail(format("program %d sounds different after the round trip", p));
        t.count("programs compared");
    }
}

} // namespace battery
