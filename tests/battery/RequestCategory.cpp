// Bad requests: every opcode a careless host might send, with the indices, values and pointers it
// gets wrong. Nothing crashes, the documented answers hold, and the instance still works after.
#include "Categories.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

namespace battery {

namespace {

constexpr int32_t kLastOpcode = 80;
const int32_t kIndices[] = {0, 5, 13, -1, 14, 32, INT32_MAX, INT32_MIN};
const intptr_t kValues[] = {
    0, 1, 31, -1, 32, INT32_MAX,
    // Upper bits set with a valid program number below them.
    static_cast<intptr_t>(sizeof(intptr_t) == 8 ? INTPTR_MIN + 5 : INT32_MIN + 5),
    static_cast<intptr_t>(sizeof(intptr_t) == 8 ? (static_cast<int64_t>(1) << 32) + 3 : 33)};
const float kOpts[] = {0.0f, 44100.0f, std::numeric_limits<float>::quiet_NaN(),
                       -std::numeric_limits<float>::infinity()};

enum class Ptr { null, zeroed, longText };
constexpr Ptr kPtrs[] = {Ptr::null, Ptr::zeroed, Ptr::longText};

// What a careless host points at: nothing, a zeroed block (a record of zeros, an empty text, a
// pointer slot), or a long text with no end in the first thousand bytes but one.
struct Scratch {
    std::vector<char> zeroed = std::vector<char>(1024, 0);
    std::vector<char> text = std::vector<char>(1024, 'x');
    Scratch() { text.back() = 0; }
    void* get(Ptr p) {
        if (p == Ptr::null) return nullptr;
        if (p == Ptr::zeroed) {
            std::fill(zeroed.begin(), zeroed.end(), 0);
            return zeroed.data();
        }
        std::fill(text.begin(), text.end() - 1, 'x');
        return text.data();
    }
};

// The answers a host may rely on; nullopt where none is documented.
std::optional<intptr_t> documented(int32_t opcode, int32_t index, Ptr ptr, bool hasEditor,
                                   intptr_t currentProgram) {
    switch (opcode) {
    case effOpen:
    case effSetProgram:
    case effSetProgramName:
    case effGetProgramName:
    case effGetParamLabel:
    case effGetParamDisplay:
    case effGetParamName:
    case effGetVu:
    case effSetSampleRate:
    case effSetBlockSize:
    case effMainsChanged:
    case effGetChunk:
    case effSetChunk:
    case effGetPlugCategory:
    case effGetEffectName:
    case effGetProductString:
    case effGetVendorVersion:
    case effCanDo:
    case effGetTailSize:
        return 0;
    case effGetProgram:
        return currentProgram;
    case effEditGetRect:
        return hasEditor && ptr != Ptr::null ? 1 : 0;
    case effEditOpen:
    case effEditClose:
    case effEditIdle:
        if (!hasEditor) return 0;
        return std::nullopt;
    case effIdentify:
        return kEffectIdentify;
    case effCanBeAutomated:
        if (index >= 0 && index < kParams) return 1;
        return std::nullopt;
    case effGetNumProgramCategories:
    case effConnectInput:
    case effConnectOutput:
    case effSetBlockSizeAndSampleRate:
        return 1;
    case effGetVendorString:
        return ptr == Ptr::null ? 0 : 1;
    case effKeysRequired:
        return 1;
    case effGetVstVersion:
        return 2;
    default:
        return 0; // nothing else is served, later interface versions included
    }
}

// A host callback that answers only the version request: enough to make instances whose
// record the test itself closes.
intptr_t VSTCALLBACK bareHost(AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
    return opcode == audioMasterVersion ? 2400 : 0;
}
intptr_t VSTCALLBACK notAHost(AEffect*, int32_t, int32_t, intptr_t, void*, float) {
    return 0;
}

bool stillWorks(const vsthost::Plugin& plugin, uint32_t seed) {
    const Stereo in = whiteNoise(256, seed, 0.7f);
    Stereo out(256);
    render(plugin, in, out, {256}, Mode::replacing);
    return allFinite(out);
}

// A text request into a heap buffer of exactly the size hosts give, so that the sanitizer sees
// any byte written past it; the bytes around the text show what was written.
struct TextAnswer {
    intptr_t answer;
    std::string text;
    std::size_t written; // bytes changed from the fill
};
TextAnswer textRequest(const vsthost::Plugin& plugin, int32_t opcode, int32_t index,
                       std::size_t size) {
    std::vector<char> buffer(size, '#');
    TextAnswer a;
    a.answer = plugin.dispatch(opcode, index, 0, buffer.data());
    a.written = 0;
    for (std::size_t i = 0; i < size; ++i)
        if (buffer[i] != '#') a.written = i + 1;
    const char* end = static_cast<const char*>(std::memchr(buffer.data(), 0, size));
    a.text = std::string(buffer.data(), end ? static_cast<std::size_t>(end - buffer.data()) : size);
    return a;
}

void checkTexts(const vsthost::Plugin& plugin, Tally& t) {
    const char* const names[kParams] = {
        "Resonance", "Min-Freq", "Max-Freq", "Lfo-Freq", "Lfo-Add 1",  "Lfo-Add 2",  "Lfo-Add 3",
        "Filter 1",  "Filter 2", "Filter 3", "Filter 4", "Num Filter", "StereoPhaz", "Mix     "};
    std::size_t longestName = 0, longestDisplay = 0;
    std::vector<int32_t> indices(std::begin(kIndices), std::end(kIndices));
    for (int32_t i = 0; i < kParams; ++i)
        indices.push_back(i);
    for (int32_t index : indices) {
        const bool valid = index >= 0 && index < kParams;
        for (int32_t opcode : {effGetParamName, effGetParamLabel, effGetParamDisplay}) {
            const TextAnswer a = textRequest(plugin, opcode, index, 64);
            t.count("text requests");
            if (a.answer != 0) t.fail(format("text request %d answers %zd", opcode, a.answer));
            if (!valid && opcode == effGetParamName && a.text != "Error")
                t.fail(
                    format("name of parameter %d reads \"%s\", not Error", index, a.text.c_str()));
            if (!valid && opcode != effGetParamName && a.written != 0)
                t.fail(format("request %d for parameter %d wrote into the buffer", opcode, index));
            if (valid && opcode != effGetParamDisplay && a.text != names[index])
                t.fail(format("request %d for parameter %d reads \"%s\"", opcode, index,
                              a.text.c_str()));
            if (valid && opcode == effGetParamDisplay)
                longestDisplay = std::max(longestDisplay, a.written);
            if (valid && opcode != effGetParamDisplay)
                longestName = std::max(longestName, a.written);
        }
    }
    if (longestDisplay > 9) t.fail(format("a display text takes %zu bytes", longestDisplay));
    t.note(format("longest texts written: parameter names %zu bytes, displays %zu bytes",
                  longestName, longestDisplay));

    const TextAnswer program = textRequest(plugin, effGetProgramName, 0, kVstMaxProgNameLen);
    t.expect(program.text.size() < kVstMaxProgNameLen, "a program name fills its whole field");
    const TextAnswer vendor = textRequest(plugin, effGetVendorString, 0, kVstMaxVendorStrLen);
    if (vendor.answer != 1 || vendor.text != "brindlemark")
        t.fail(
            format("vendor request answers %zd with \"%s\"", vendor.answer, vendor.text.c_str()));
    for (const auto& [opcode, size] : {std::pair{effGetEffectName, kVstMaxEffectNameLen},
                                       std::pair{effGetProductString, kVstMaxProductStrLen}}) {
        const TextAnswer a = textRequest(plugin, opcode, 0, static_cast<std::size_t>(size));
        if (a.answer != 0 || a.written != 0)
            t.fail(
                format("request %d answers %zd and writes %zu bytes", opcode, a.answer, a.written));
    }
}

void checkEntryPoints(Context& ctx, const vsthost::Plugin& plugin, Tally& t) {
    // Indices outside 0..13 reach no parameter.
    float before[kParams];
    for (int32_t i = 0; i < kParams; ++i)
        before[i] = plugin.getParameter(i);
    for (int32_t index : kIndices) {
        if (index >= 0 && index < kParams) continue;
        plugin.setParameter(index, 0.375f);
        if (plugin.getParameter(index) != 0.0f)
            t.fail(format("getParameter(%d) answers %g", index, plugin.getParameter(index)));
        t.count("requests");
    }
    for (int32_t i = 0; i < kParams; ++i)
        if (!sameValue(plugin.getParameter(i), before[i]))
            t.fail(format("a bad index changed parameter %d", i));

    // Empty and negative blocks read and write nothing, with real buffers or none at all.
    Stereo in = whiteNoise(64, 3), out(64, 9.0f);
    float* inputs[2] = {in.l.data(), in.r.data()};
    float* outputs[2] = {out.l.data(), out.r.data()};
    for (int32_t frames : {0, -1, -512, INT32_MIN}) {
        plugin.processReplacing(nullptr, nullptr, frames);
        plugin.process(nullptr, nullptr, frames);
        plugin.processReplacing(inputs, outputs, frames);
        plugin.process(inputs, outputs, frames);
        t.count("requests", 4);
    }
    t.expect(out == Stereo(64, 9.0f), "a block of no frames wrote into the output");

    // The entry point: no host, or a caller that is not one, gets no instance.
    t.expect(ctx.module->entry()(nullptr) == nullptr,
             "the entry point made an instance for no host");
    t.expect(ctx.module->entry()(notAHost) == nullptr,
             "the entry point made an instance for a caller that answers 0");
    t.count("requests", 2);
}

} // namespace

void runRequests(Context& ctx, Tally& t) {
    auto plugin = ctx.open(t);
    if (!plugin) return;
    const bool hasEditor = (plugin->effect()->flags & effFlagsHasEditor) != 0;
    Scratch scratch;
    uint64_t sent = 0;

    for (int32_t opcode = 0; opcode <= kLastOpcode; ++opcode) {
        if (opcode == effClose) continue;
        for (int32_t index : kIndices)
            for (intptr_t value : kValues)
                for (Ptr ptr : kPtrs)
                    for (float opt : kOpts) {
                        // A window that is not one would go to the window system; a host that
                        // opens an editor gives it a real parent, or none.
                        if (opcode == effEditOpen && hasEditor && ptr != Ptr::null) continue;
                        const intptr_t programBefore = plugin->dispatch(effGetProgram);
                        const intptr_t answer =
                            plugin->dispatch(opcode, index, value, scratch.get(ptr), opt);
                        ++sent;
                        if (opcode == effEditOpen && answer != 0) plugin->dispatch(effEditClose);
                        const auto expected =
                            documented(opcode, index, ptr, hasEditor, programBefore);
                        if (expected && answer != *expected)
                            t.fail(format("opcode %d, index %d, value %zd: answer %zd, not %zd",
                                          opcode, index, value, answer, *expected));
                        const intptr_t programAfter = plugin->dispatch(effGetProgram);
                        const bool selects =
                            opcode == effSetProgram && value >= 0 && value < kPrograms;
                        if (programAfter != (selects ? value : programBefore))
                            t.fail(format("opcode %d, value %zd: program %zd became %zd", opcode,
                                          value, programBefore, programAfter));
                    }
        if (!stillWorks(*plugin, ctx.seed + static_cast<uint32_t>(opcode)))
            t.fail(format("after opcode %d the output is not finite", opcode));
    }
    t.count("requests", sent);

    // effClose with every combination: each on an instance of its own, made and closed as a bare
    // host does.
    for (int32_t index : kIndices)
        for (intptr_t value : kValues)
            for (Ptr ptr : kPtrs) {
                AEffect* e = ctx.module->entry()(bareHost);
                if (!t.expect(e != nullptr, "no instance for a bare host")) return;
                t.count("instances");
                if (e->dispatcher(e, effClose, index, value, scratch.get(ptr), 0.0f) != 1)
                    t.fail("effClose did not answer 1");
                t.count("requests");
            }

    checkTexts(*plugin, t);
    checkEntryPoints(ctx, *plugin, t);
    t.expect(stillWorks(*plugin, ctx.seed), "after the bad requests the output is not finite");
}

} // namespace battery
