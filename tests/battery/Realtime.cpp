// The realtime category: the battery's audio work again, with every call a host makes from its
// audio or automation threads armed, and any allocation, lock, wait, sleep or I/O the module
// makes inside one a failure naming the function and the code that called it.
#include "Realtime.h"

#include "Background.h"
#include "Categories.h"

#include <algorithm>
#include <cstdint>
#include <cxxabi.h>
#include <dlfcn.h>
#include <elf.h>
#include <fstream>
#include <link.h>
#include <map>
#include <memory>

namespace battery {

namespace {

thread_local int windowDepth = 0;

const char* const kEntryNames[RTWATCH_ENTRIES] = {"process", "processReplacing", "setParameter",
                                                  "getParameter", "effSetProgram"};

// The functions of a loaded file, from its full symbol table: a module shows a host only its
// entry point, but the build keeps the names of everything else in the file.
struct FunctionSymbol {
    uint64_t start, size;
    std::string name;
};

std::vector<FunctionSymbol> readFunctions(const std::string& path) {
    std::vector<FunctionSymbol> functions;
    std::ifstream file(path, std::ios::binary);
    const auto readAt = [&file](uint64_t offset, void* into, std::size_t n) {
        file.seekg(static_cast<std::streamoff>(offset));
        return static_cast<bool>(
            file.read(static_cast<char*>(into), static_cast<std::streamsize>(n)));
    };
    ElfW(Ehdr) header{};
    if (!readAt(0, &header, sizeof header) || header.e_shentsize != sizeof(ElfW(Shdr)))
        return functions;
    std::vector<ElfW(Shdr)> sections(header.e_shnum);
    if (!readAt(header.e_shoff, sections.data(), sections.size() * sizeof(ElfW(Shdr))))
        return functions;
    // A symbol table beyond this is no module of ours.
    constexpr uint64_t kLargestTable = uint64_t{1} << 26;
    for (const ElfW(Shdr) & table : sections) {
        if (table.sh_type != SHT_SYMTAB || table.sh_link >= sections.size() ||
            table.sh_size > kLargestTable || sections[table.sh_link].sh_size > kLargestTable)
            continue;
        const ElfW(Shdr)& names = sections[table.sh_link];
        std::vector<ElfW(Sym)> symbols(table.sh_size / sizeof(ElfW(Sym)));
        std::string text(names.sh_size, '\0');
        if (!readAt(table.sh_offset, symbols.data(), symbols.size() * sizeof(ElfW(Sym))) ||
            !readAt(names.sh_offset, text.data(), text.size()))
            return functions;
        for (const ElfW(Sym) & sym : symbols)
            if (ELF64_ST_TYPE(sym.st_info) == STT_FUNC && sym.st_size && sym.st_name < text.size())
                functions.push_back({sym.st_value, sym.st_size, text.c_str() + sym.st_name});
    }
    std::sort(functions.begin(), functions.end(),
              [](const FunctionSymbol& a, const FunctionSymbol& b) { return a.start < b.start; });
    return functions;
}

std::string functionAt(const std::string& path, uint64_t offset) {
    static std::map<std::string, std::vector<FunctionSymbol>> files;
    auto known = files.find(path);
    if (known == files.end()) known = files.emplace(path, readFunctions(path)).first;
    const auto& functions = known->second;
    auto after =
        std::upper_bound(functions.begin(), functions.end(), offset,
                         [](uint64_t at, const FunctionSymbol& f) { return at < f.start; });
    if (after == functions.begin()) return {};
    const FunctionSymbol& f = *--after;
    if (offset >= f.start + f.size) return {};
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> plain(
        abi::__cxa_demangle(f.name.c_str(), nullptr, nullptr, &status), std::free);
    return status == 0 && plain ? plain.get() : f.name;
}

// "function (file+0xoffset)" for a code address.
std::string describe(void* address) {
    Dl_info info{};
    if (!dladdr(address, &info) || !info.dli_fname) return format("%p", address);
    const auto offset =
        static_cast<uint64_t>(static_cast<char*>(address) - static_cast<char*>(info.dli_fbase));
    // A return address points just past its call.
    const std::string function = functionAt(info.dli_fname, offset - 1);
    std::string file = info.dli_fname;
    if (const auto slash = file.rfind('/'); slash != std::string::npos) file.erase(0, slash + 1);
    return (function.empty() ? "" : function + " ") +
           format("(%s+0x%llx)", file.c_str(), static_cast<unsigned long long>(offset));
}

// One line per function and calling stack, counts added up over the slots racing threads took.
void reportSites(Tally& t) {
    std::map<std::string, uint64_t> lines;
    for (int k = 0; k < rtwatch_sites(); ++k) {
        const rtwatch_site* s = rtwatch_site_at(k);
        if (!s) continue;
        // The stack begins inside the hooks; what matters begins where the forbidden call was
        // made.
        int first = 0;
        while (first < s->depth && s->frames[first] != s->caller)
            ++first;
        if (first == s->depth) first = 0;
        std::string chain = describe(s->caller);
        for (int f = first + 1; f < s->depth && f < first + 4; ++f)
            chain += " <- " + describe(s->frames[f]);
        lines[format("%s inside %s, called from ", s->function,
                     s->entry >= 0 && s->entry < RTWATCH_ENTRIES ? kEntryNames[s->entry] : "?") +
              chain] += s->count;
    }
    for (const auto& [line, n] : lines)
        t.fail(format("%llu x ", static_cast<unsigned long long>(n)) + line);
    if (rtwatch_lost())
        t.fail(format("%llu more forbidden calls from sites the table had no room for",
                      static_cast<unsigned long long>(rtwatch_lost())));
}

} // namespace

bool AudioCall::onWindowThread() {
    return windowDepth > 0;
}

WindowThread::WindowThread() {
    ++windowDepth;
}

WindowThread::~WindowThread() {
    --windowDepth;
}

void runRealtime(Context& ctx, Tally& t) {
    if (!rtwatch_available()) {
        t.skip("built with a sanitizer, which owns malloc and the rest; run it in the release "
               "build");
        return;
    }
    // Every category that streams audio or automates: sizes and rates, fuzz, samples that are
    // not numbers, resonance, the editor with audio and automation on their own threads, the
    // program round trip, and the requests careless hosts send.
    const char* const kAudioWork[] = {"matrix", "fuzz",     "nonfinite", "resonance",
                                      "editor", "programs", "requests"};
    rtwatch_start();
    for (const char* name : kAudioWork)
        for (const Category& c : kCategories)
            if (std::string(c.name) == name) {
                Tally watched(c.name);
                c.run(ctx, watched);
                if (watched.failures())
                    t.fail(format("%s failed %llu of its own checks while watched", c.name,
                                  static_cast<unsigned long long>(watched.failures())));
            }
#if defined(SWIRLGATE_BATTERY_X11)
    runWindowedEditor(ctx, t, ctx.soak ? 60 : 20);
#else
    t.note("built without X11: the editor ran offscreen only");
#endif
    rtwatch_stop();
    std::string ran;
    for (const char* name : kAudioWork)
        ran += std::string(ran.empty() ? "" : ", ") + name;
    t.note("watched: " + ran);
    for (int e = 0; e < RTWATCH_ENTRIES; ++e)
        t.count(kEntryNames[e], rtwatch_watched(e));
    reportSites(t);
}

} // namespace battery

// Every call the battery makes through the host library's audio entry points is armed here,
// at link time (-Wl,--wrap), so that no category can forget to.
extern "C" {

using vsthost::Plugin;

void __real__ZNK7vsthost6Plugin16processReplacingEPPfS2_i(const Plugin*, float**, float**, int32_t);
void __real__ZNK7vsthost6Plugin7processEPPfS2_i(const Plugin*, float**, float**, int32_t);
void __real__ZNK7vsthost6Plugin12setParameterEif(const Plugin*, int32_t, float);
float __real__ZNK7vsthost6Plugin12getParameterEi(const Plugin*, int32_t);
intptr_t __real__ZNK7vsthost6Plugin8dispatchEiilPvf(const Plugin*, int32_t, int32_t, intptr_t,
                                                    void*, float);

void __wrap__ZNK7vsthost6Plugin16processReplacingEPPfS2_i(const Plugin* p, float** in, float** out,
                                                          int32_t frames) {
    battery::AudioCall armed(RTWATCH_PROCESS_REPLACING);
    __real__ZNK7vsthost6Plugin16processReplacingEPPfS2_i(p, in, out, frames);
}

void __wrap__ZNK7vsthost6Plugin7processEPPfS2_i(const Plugin* p, float** in, float** out,
                                                int32_t frames) {
    battery::AudioCall armed(RTWATCH_PROCESS);
    __real__ZNK7vsthost6Plugin7processEPPfS2_i(p, in, out, frames);
}

void __wrap__ZNK7vsthost6Plugin12setParameterEif(const Plugin* p, int32_t index, float value) {
    battery::AudioCall armed(RTWATCH_SET_PARAMETER);
    __real__ZNK7vsthost6Plugin12setParameterEif(p, index, value);
}

float __wrap__ZNK7vsthost6Plugin12getParameterEi(const Plugin* p, int32_t index) {
    battery::AudioCall armed(RTWATCH_GET_PARAMETER);
    return __real__ZNK7vsthost6Plugin12getParameterEi(p, index);
}

// Hosts change programs from their automation threads too; every other request is the window
// thread's business.
intptr_t __wrap__ZNK7vsthost6Plugin8dispatchEiilPvf(const Plugin* p, int32_t opcode, int32_t index,
                                                    intptr_t value, void* ptr, float opt) {
    if (opcode != effSetProgram)
        return __real__ZNK7vsthost6Plugin8dispatchEiilPvf(p, opcode, index, value, ptr, opt);
    battery::AudioCall armed(RTWATCH_SET_PROGRAM);
    return __real__ZNK7vsthost6Plugin8dispatchEiilPvf(p, opcode, index, value, ptr, opt);
}

} // extern "C"
