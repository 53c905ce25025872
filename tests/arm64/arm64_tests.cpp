// The ARM build, run by user-mode qemu on an emulated Raspberry Pi 4 core: every edition through
// the ARM render tool, and Debian's own ARM lv2apply through the ARM bundle, must give this
// x86-64 build's samples bit for bit, and the ARM listings must be this build's.
#include "RenderTestSupport.h"

#include <elf.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>

using namespace rendertest;

namespace {

const std::string kArm = SWIRLGATE_ARM64_BUILD;
const std::string kQemu = SWIRLGATE_QEMU_AARCH64;
constexpr const char* kLv2Uri = "urn:brindlemark:ksw-swirlgate";
// An emulated render of a second of audio takes about a second; this is far beyond any.
constexpr const char* kTimeLimitSeconds = "240";

bool inCi() {
    const char* ci = std::getenv("CI");
    return ci && std::string(ci) == "true";
}

// Skips with the reason, or fails in CI, where scripts/test builds and installs everything.
#define REQUIRE_ARM(condition, reason)                                                             \
    if (!(condition)) {                                                                            \
        if (inCi()) FAIL() << reason;                                                              \
        GTEST_SKIP() << reason;                                                                    \
    }

#define REQUIRE_ARM_BUILD()                                                                        \
    REQUIRE_ARM(!kQemu.empty(), "no qemu-aarch64-static (scripts/bootstrap installs it)");         \
    REQUIRE_ARM(fs::exists(kArm + "/tools/render/swirlgate-render"),                               \
                "no ARM build in " + kArm +                                                        \
                    " (cmake --preset arm64 && cmake --build --preset arm64)")

enum class Edition { vst2, vst3, clap, lv2 };
const char* nameOf(Edition e) {
    switch (e) {
    case Edition::vst2:
        return "VST 2";
    case Edition::vst3:
        return "VST 3";
    case Edition::clap:
        return "CLAP";
    default:
        return "LV2";
    }
}

// One side of a comparison: a build's render tool, its editions, and the environment that shows
// that build's bank and bundles only.
struct Side {
    bool arm;
    std::string tool, vst2, vst3, clap, lv2Path, registry;

    std::string plugin(Edition e) const {
        switch (e) {
        case Edition::vst2:
            return vst2;
        case Edition::vst3:
            return vst3;
        case Edition::clap:
            return clap;
        default:
            return lv2Path + "/swirlgate.lv2";
        }
    }
    Env env() const { return {{"SWIRLGATE_REGISTRY_DIR", registry}, {"LV2_PATH", lv2Path}}; }
};

const Side kX86{false,
                SWIRLGATE_RENDER_TOOL,
                SWIRLGATE_X86_VST2,
                SWIRLGATE_X86_VST3,
                SWIRLGATE_X86_CLAP,
                SWIRLGATE_X86_LV2_PATH,
                SWIRLGATE_BUILD_REGISTRY};
const Side kArm64{true,
                  kArm + "/tools/render/swirlgate-render",
                  kArm + "/vst2/swirlgate.so",
                  kArm + "/vst3/swirlgate.vst3",
                  kArm + "/clap/swirlgate.clap",
                  kArm + "/lv2",
                  kArm + "/registry"};

// Runs an ARM program under qemu, within the time limit; a run that hangs fails in one line. It
// runs on Debian's arm64 libraries, installed beside this machine's (see the toolchain file).
Outcome runArm(const std::string& program, const std::vector<std::string>& args,
               const fs::path& cwd, const Env& env) {
    std::vector<std::string> all{"-k",         "10",   kTimeLimitSeconds, kQemu, "-cpu",
                                 "cortex-a72", program};
    all.insert(all.end(), args.begin(), args.end());
    Outcome run = runProgram("/usr/bin/timeout", all, cwd, env);
    if (run.status == 124 || run.status == 128 + 9)
        ADD_FAILURE() << program << " did not finish within " << kTimeLimitSeconds
                      << " s under qemu";
    return run;
}

Outcome runOn(const Side& side, const std::vector<std::string>& args, const fs::path& cwd) {
    return side.arm ? runArm(side.tool, args, cwd, side.env())
                    : runProgram(side.tool, args, cwd, side.env());
}

struct Setting {
    Edition edition;
    int program;
    int block;
    int rate;
    std::vector<std::string> sets; // NAME=VALUE
};

std::string describe(const Setting& s) {
    std::string d = std::string(nameOf(s.edition)) + ", program " + std::to_string(s.program) +
                    ", block " + std::to_string(s.block) + ", " + std::to_string(s.rate) + " Hz";
    for (const std::string& set : s.sets)
        d += ", " + set;
    return d;
}

// Renders the case on both sides and holds the ARM samples against the x86 ones.
void expectSameOnBothSides(const Setting& s, const fs::path& dir) {
    SCOPED_TRACE(describe(s));
    const fs::path input = dir / ("in-" + std::to_string(s.rate) + ".wav");
    if (!fs::exists(input)) {
        ASSERT_TRUE(writeAudio(input, testTone(s.rate, 0.4, 2)));
    }
    Audio out[2];
    for (const Side* side : {&kX86, &kArm64}) {
        std::vector<std::string> args{"--quiet",
                                      "--plugin",
                                      side->plugin(s.edition),
                                      "--program",
                                      std::to_string(s.program),
                                      "--block",
                                      std::to_string(s.block)};
        for (const std::string& set : s.sets)
            args.insert(args.end(), {"--set", set});
        const std::string name = side->arm ? "arm.wav" : "x86.wav";
        args.insert(args.end(), {input.string(), name});
        const Outcome run = runOn(*side, args, dir);
        ASSERT_EQ(run.status, 0) << (side->arm ? "ARM: " : "x86: ") << run.err;
        out[side->arm] = readAudio(dir / name);
    }
    expectSameAudio(out[1], out[0]);
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

using Arm64 = TempDirTest;

// The ELF header and program headers of a file, or why they could not be read.
struct Elf {
    std::string error;
    Elf64_Ehdr header{};
    std::vector<Elf64_Phdr> segments;
};
Elf readElf(const fs::path& path) {
    Elf elf;
    std::ifstream in(path, std::ios::binary);
    if (!in.read(reinterpret_cast<char*>(&elf.header), sizeof elf.header)) {
        elf.error = "cannot read an ELF header";
        return elf;
    }
    const auto& id = elf.header.e_ident;
    if (std::memcmp(id, ELFMAG, SELFMAG) != 0 || id[EI_CLASS] != ELFCLASS64 ||
        id[EI_DATA] != ELFDATA2LSB || elf.header.e_phentsize != sizeof(Elf64_Phdr) ||
        elf.header.e_phnum == 0 || elf.header.e_phnum > 64) {
        elf.error = "not a little-endian 64-bit ELF file with program headers";
        return elf;
    }
    elf.segments.resize(elf.header.e_phnum);
    in.seekg(static_cast<std::streamoff>(elf.header.e_phoff));
    if (!in.read(reinterpret_cast<char*>(elf.segments.data()),
                 static_cast<std::streamsize>(elf.segments.size() * sizeof(Elf64_Phdr))))
        elf.error = "the program headers are cut short";
    return elf;
}

} // namespace

// Every binary a user installs on an ARM machine, and the bank the ARM bank tool wrote.
TEST_F(Arm64, BinariesAreAArch64WithLoadSegmentsForSixteenKibPages) {
    REQUIRE_ARM(fs::exists(kArm + "/vst2/swirlgate.so"), "no ARM build in " + kArm);
    for (const char* file :
         {"vst2/swirlgate.so", "vst3/swirlgate.vst3/Contents/aarch64-linux/swirlgate.so",
          "clap/swirlgate.clap", "lv2/swirlgate.lv2/swirlgate_dsp.so",
          "lv2/swirlgate.lv2/swirlgate_ui.so", "tools/render/swirlgate-render",
          "tools/bank/swirlgate-bank", "standalone/swirlgate"}) {
        SCOPED_TRACE(file);
        const Elf elf = readElf(kArm + "/" + file);
        ASSERT_EQ(elf.error, "");
        EXPECT_EQ(elf.header.e_machine, EM_AARCH64);
        int loads = 0;
        for (const Elf64_Phdr& p : elf.segments) {
            if (p.p_type != PT_LOAD) continue;
            ++loads;
            EXPECT_GE(p.p_align, 16384u) << "segment at " << p.p_vaddr;
            // What mmap needs of a segment on a kernel with pages of that size.
            if (p.p_align) {
                EXPECT_EQ((p.p_vaddr - p.p_offset) % p.p_align, 0u);
            }
        }
        EXPECT_GE(loads, 2);
    }
    EXPECT_EQ(slurp(kArm + "/vst2/ksw-swirlgate-def.fxb"), slurp(shippedBank()))
        << "the ARM bank tool wrote another default bank";
}

// Every shipped program through the VST 2 module at the default block size.
TEST_F(Arm64, EveryProgramSoundsAsOnX86) {
    REQUIRE_ARM_BUILD();
    for (int program = 0; program < 32; ++program)
        expectSameOnBothSides({Edition::vst2, program, 512, 44100, {}}, dir);
}

// Each edition with the blocks a host may use (one frame, odd sizes, larger than the kernel's
// chunk), at other rates and with settings that reach the kernel's other paths (one stage, the
// widest stereo spread, strong resonance).
TEST_F(Arm64, EachEditionSoundsAsOnX86) {
    REQUIRE_ARM_BUILD();
    const std::vector<Setting> cases{
        {Edition::vst2, 9, 1, 48000, {}},
        {Edition::vst2, 26, 4096, 96000, {"Resonance=0.97", "Num Filter=0"}},
        {Edition::vst3, 0, 512, 44100, {}},
        {Edition::vst3, 17, 37, 48000, {"StereoPhaz=0.05"}},
        {Edition::vst3, 30, 1, 44100, {"Mix=0.5"}},
        {Edition::clap, 3, 512, 44100, {}},
        {Edition::clap, 12, 129, 96000, {"Resonance=0.9"}},
        {Edition::clap, 21, 1, 44100, {"Num Filter=4"}},
        {Edition::lv2, 5, 512, 44100, {}},
        {Edition::lv2, 14, 1, 48000, {"StereoPhaz=1"}},
        {Edition::lv2, 31, 1000, 44100, {"Num Filter=0.7"}},
    };
    for (const Setting& c : cases)
        expectSameOnBothSides(c, dir);
}

// What a host's scanner sees: the same but for where the build lies and the bundle's folder for
// the machine's modules.
TEST_F(Arm64, ListingOfEachEditionIsTheX86One) {
    REQUIRE_ARM_BUILD();
    for (Edition e : {Edition::vst2, Edition::vst3, Edition::clap, Edition::lv2}) {
        SCOPED_TRACE(nameOf(e));
        std::string listing[2];
        for (const Side* side : {&kX86, &kArm64}) {
            const Outcome run = runOn(*side, {"--plugin", side->plugin(e), "--list"}, dir);
            ASSERT_EQ(run.status, 0) << run.err;
            listing[side->arm] = run.out;
        }
        const std::string x86Build = fs::path(SWIRLGATE_X86_VST2).parent_path().parent_path();
        const std::string expected = replaceAll(replaceAll(listing[0], x86Build, kArm),
                                                "/" SWIRLGATE_X86_VST3_ARCH "/", "/aarch64-linux/");
        // The effect itself, its parameters or ports and its 32 programs.
        EXPECT_GT(std::count(listing[1].begin(), listing[1].end(), '\n'), 50) << listing[1];
        EXPECT_EQ(listing[1], expected);
    }
}

// A real ARM host: Debian's arm64 lv2apply runs our ARM bundle a frame at a time with the
// control values it is given; our x86 tool, hosting the x86 bundle in blocks of one frame with
// the same values, must agree exactly.
TEST_F(Arm64, DebiansArmLv2applyRendersAsOurX86Render) {
    REQUIRE_ARM_BUILD();
    REQUIRE_ARM(fs::exists(SWIRLGATE_ARM64_LV2APPLY),
                std::string("no ") + SWIRLGATE_ARM64_LV2APPLY + " (scripts/bootstrap unpacks it)");
    ASSERT_TRUE(writeAudio(dir / "in.wav", testTone(44100, 0.4, 2)));
    const std::vector<std::vector<std::pair<std::string, std::string>>> cases{
        {},
        {{"resonance", "0.8"}, {"num_filter", "1"}, {"stereo_phaz", "0.05"}},
        {{"lfo_freq", "0.3"}, {"mix", "0.6"}, {"min_freq", "0.2"}},
    };
    for (const auto& controls : cases) {
        std::vector<std::string> apply{"-i", "in.wav", "-o", "apply.wav"};
        std::vector<std::string> ours{"--quiet", "--plugin", kX86.plugin(Edition::lv2), "--block",
                                      "1"};
        std::string what = "defaults";
        for (const auto& [symbol, value] : controls) {
            apply.insert(apply.end(), {"-c", symbol, value});
            ours.insert(ours.end(), {"--set", symbol + "=" + value});
            what += ", " + symbol + "=" + value;
        }
        SCOPED_TRACE(what);
        apply.push_back(kLv2Uri);
        ours.insert(ours.end(), {"in.wav", "ours.wav"});
        const Outcome a =
            runArm(SWIRLGATE_ARM64_LV2APPLY, apply, dir, {{"LV2_PATH", kArm64.lv2Path}});
        ASSERT_EQ(a.status, 0) << a.err;
        const Outcome b = runOn(kX86, ours, dir);
        ASSERT_EQ(b.status, 0) << b.err;
        expectSameAudio(readAudio(dir / "apply.wav"), readAudio(dir / "ours.wav"));
    }
}
