// swirlgate-battery: what host validators check, run against the built module.
//
//   swirlgate-battery [--only NAME[,NAME...]] [--seed N] [--soak SECONDS] [--plugin PATH]
//                     [--expect-bank]
//
// Prints one line per category with its counts, and exits non-zero when any check failed. With
// --soak the categories run round after round, each with a new seed, until the time is up.
#include "Categories.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// What CTest takes for a test that could not run here.
constexpr int kSkipped = 77;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The names of a comma-separated list.
std::vector<std::string> splitList(const std::string& list) {
    // The loop runs while pos <= size, so an empty last piece still counts: "a," gives "a" and "".
    // With "ab,c", the first turn takes "ab" and sets pos to 3. Then find returns npos, min turns
    // that into the size 4, "c" is taken, and pos 5 ends the loop.
    std::vector<std::string> names;
    std::size_t pos = 0;
    while (pos <= list.size()) {
        const std::size_t comma = std::min(list.find(',', pos), list.size());
        names.push_back(list.substr(pos, comma - pos));
        pos = comma + 1;
    }
    return names;
}

int usage() {
    std::fprintf(stderr, "usage: swirlgate-battery [--only NAME[,NAME...]] [--seed N] "
                         "[--soak SECONDS] [--plugin PATH] [--expect-bank]\ncategories:");
    for (const auto& c : battery::kCategories)
        std::fprintf(stderr, " %s", c.name);
    std::fprintf(stderr, "\n");
    // Exit code 2 means the run never began, as for a module that does not load, and keeps it
    // apart from 1 for failed checks.
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    std::string only;
    std::string path = SWIRLGATE_MODULE_PATH;
    uint32_t seed = 1;
    double soakSeconds = 0.0;
    bool expectBank = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Makes sure a value follows before the branches below read argv[++i]; --expect-bank alone
        // stands without one.
        if (arg != "--expect-bank" && i + 1 >= argc) return usage();
        if (arg == "--only")
            only = argv[++i];
        else if (arg == "--seed")
            seed = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
        else if (arg == "--soak")
            soakSeconds = std::strtod(argv[++i], nullptr);
        else if (arg == "--plugin")
            path = argv[++i];
        else if (arg == "--expect-bank")
            expectBank = true;
        else
            return usage();
    }
    // Written as a negation so that NaN, which strtod accepts and which compares false with
    // everything, is refused along with negative times.
    if (!(soakSeconds >= 0.0)) return usage();
    // Without --only every category starts chosen; with it none does, and the names below switch
    // them on. A repeated name just sets the same flag again.
    std::vector<bool> chosen(std::size(battery::kCategories), only.empty());
    if (!only.empty())
        for (const std::string& name : splitList(only)) {
            std::size_t k = 0;
            while (k < chosen.size() && name != battery::kCategories[k].name)
                ++k;
            // A name that matches no category ends the run before the module is loaded, so a
            // typing error cannot pass as a run with nothing to do.
            if (k == chosen.size()) return usage();
            chosen[k] = true;
        }

    battery::Context ctx;
    std::string error;
    ctx.module = vsthost::Module::open(path, error);
    if (!ctx.module) {
        std::fprintf(stderr, "swirlgate-battery: %s\n", error.c_str());
        return 2;
    }
    ctx.soak = soakSeconds > 0.0;
    ctx.expectBank = expectBank;
    std::printf("battery: %s, seed %u", path.c_str(), seed);
    if (ctx.soak) std::printf(", soak of %.0f s", soakSeconds);
    std::printf("\n");

    // Both vectors run parallel to kCategories, chosen or not, so one index k serves all of them.
    // They live outside the rounds, so a soak adds up its counts and times.
    std::vector<battery::Tally> tallies;
    std::vector<double> seconds;
    for (const auto& c : battery::kCategories) {
        tallies.emplace_back(c.name);
        seconds.push_back(0.0);
    }

    const auto start = Clock::now();
    int rounds = 0;
    // The time is checked only between rounds: at least one round runs, and the last may end after
    // the limit.
    do {
        for (std::size_t k = 0; k < std::size(battery::kCategories); ++k) {
            const battery::Category& c = battery::kCategories[k];
            if (!chosen[k]) continue;
            // Categories of one round share a seed. Starting from 1, the rounds use 1, 7920,
            // 15839, so passing a later round's seed to --seed repeats its seed in round 0.
            ctx.seed = seed + static_cast<uint32_t>(rounds) * 7919u;
            const auto began = Clock::now();
            try {
                c.run(ctx, tallies[k]);
            } catch (const std::exception& e) {
                // An exception counts as a failure of this category alone, and the remaining ones
                // still run.
                tallies[k].fail(std::string("threw: ") + e.what());
            }
            seconds[k] += secondsSince(began);
            if (!ctx.soak) tallies[k].print(seconds[k]);
        }
        ++rounds;
        if (ctx.soak)
            std::printf("battery: round %d done after %.0f s\n", rounds, secondsSince(start));
        std::fflush(stdout);
    } while (ctx.soak && secondsSince(start) < soakSeconds);

    int ran = 0, failed = 0, skipped = 0;
    for (std::size_t k = 0; k < tallies.size(); ++k) {
        if (!chosen[k]) continue;
        if (ctx.soak) tallies[k].print(seconds[k]);
        ++ran;
        // Adds one per failed category, however many checks failed in it.
        failed += tallies[k].failures() ? 1 : 0;
        skipped += tallies[k].skipped() ? 1 : 0;
    }
    std::printf("battery: %d of %d categories failed, %d round%s, %.1f s\n", failed, ran, rounds,
                rounds == 1 ? "" : "s", secondsSince(start));
    if (failed) return 1;
    // Reports a skip only when every category that ran was skipped; a single one that was not
    // makes it 0.
    return skipped == ran ? kSkipped : 0;
}
