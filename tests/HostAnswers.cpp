/*
 * Puts a fixed set of host requests to a plug-in instance and records each answer as text beside
 * the expected one. Tables hold the requests, names and display texts; the check functions walk
 * them, turn what they see into strings and hand both strings to the Transcript, which keeps every
 * line and repeats mismatches as failures. The checks share the instance they are given and change
 * its current program and values, so their order matters to whatever reads it afterwards.
 */
#include "HostAnswers.h"

#include "dsp/ParameterIndex.h"

#include <cstdio>
#include <cstring>
#include <utility>

namespace hostanswers {

namespace {

// Picks the offset column by the pointer width of the build that runs the checks, which must match
// that of the module.
constexpr bool k64 = sizeof(void*) == 8;

std::string quoted(const std::string& s) {
    return "\"" + s + "\"";
}

std::string number(double v) {
    char text[32];
    // Nine significant digits tell any two floats apart: 0.7f reads 0.699999988.
    std::snprintf(text, sizeof text, "%.9g", v);
    return text;
}

std::string number(intptr_t v) {
    // The width of intptr_t differs between builds; widening it first gives the same text in each.
    return std::to_string(static_cast<long long>(v));
}

// The record's fields with both offset columns of the interface's layout table. Read by offset
// rather than through our own struct, so a build whose struct drifted from the layout that
// hosts were compiled against is caught here and not only by the struct's own checks.
enum class Kind { Int32, Float, Pointer, Zeros };
// One row of the record's table: where the field lies for each pointer width, how to read it, and
// the text readField must return.
struct Field {
    const char* name;
    std::size_t off32, off64;
    Kind kind;
    std::string expected; // Pointer: "set" or "null"; Zeros: the byte count
};

// Copies the bytes out with memcpy, so neither the alignment nor the declared type of the record
// matters, and returns the value as text for comparison.
std::string readField(const unsigned char* bytes, const Field& f) {
    const std::size_t at = k64 ? f.off64 : f.off32;
    switch (f.kind) {
    case Kind::Int32: {
        int32_t v;
        std::memcpy(&v, bytes + at, sizeof v);
        // The explicit intptr_t chooses the overload; on a 64-bit build a plain int32_t would fit
        // both versions of number equally well and not compile.
        return number(intptr_t{v});
    }
    case Kind::Float: {
        float v;
        std::memcpy(&v, bytes + at, sizeof v);
        return number(double{v});
    }
    case Kind::Pointer: {
        uintptr_t v;
        std::memcpy(&v, bytes + at, sizeof v);
        // Only set or null is reported, because the address itself changes from run to run.
        return v ? "set" : "null";
    }
    case Kind::Zeros: {
        // Counts the zero bytes instead of stopping at the first other one, so a failure shows how
        // many were wrong.
        std::size_t zeros = 0;
        for (std::size_t i = 0; i < 56; ++i)
            zeros += bytes[at + i] == 0 ? 1 : 0;
        return std::to_string(zeros);
    }
    }
    return "?";
}

// One dispatcher call and its expected answer. The pointer argument is missing here because
// checkDefaultAnswers passes null for each of these.
struct Request {
    const char* name;
    int32_t opcode;
    int32_t index;
    intptr_t value;
    float opt;
    intptr_t answer;
};

// Requests that no part of the plug-in serves itself; the answers are the interface layer's.
const Request kDefaultRequests[] = {
    {"effOpen", effOpen, 0, 0, 0, 0},
    {"effGetProgram", effGetProgram, 0, 0, 0, 0},
    {"effGetVu", effGetVu, 0, 0, 0, 0},
    {"effSetSampleRate", effSetSampleRate, 0, 0, 96000.0f, 0},
    {"effSetBlockSize", effSetBlockSize, 0, 4096, 0, 0},
    {"effSetBlockSizeAndSampleRate", effSetBlockSizeAndSampleRate, 0, 256, 48000.0f, 1},
    {"effMainsChanged off", effMainsChanged, 0, 0, 0, 0},
    {"effMainsChanged on", effMainsChanged, 0, 1, 0, 0},
    {"effIdentify", effIdentify, 0, 0, 0, fourCharCode("NvEf")},
    {"effGetChunk", effGetChunk, 0, 0, 0, 0},
    {"effSetChunk", effSetChunk, 0, 0, 0, 0},
    {"effProcessEvents", effProcessEvents, 0, 0, 0, 0},
    {"effCanBeAutomated 0", effCanBeAutomated, 0, 0, 0, 1},
    {"effCanBeAutomated 13", effCanBeAutomated, 13, 0, 0, 1},
    {"effString2Parameter", effString2Parameter, 0, 0, 0, 0},
    {"effGetNumProgramCategories", effGetNumProgramCategories, 0, 0, 0, 1},
    {"effGetProgramNameIndexed", effGetProgramNameIndexed, 0, 0, 0, 0},
    {"effCopyProgram", effCopyProgram, 0, 0, 0, 0},
    {"effConnectInput", effConnectInput, 0, 1, 0, 1},
    {"effConnectOutput", effConnectOutput, 1, 1, 0, 1},
    {"effGetInputProperties", effGetInputProperties, 0, 0, 0, 0},
    {"effGetOutputProperties", effGetOutputProperties, 0, 0, 0, 0},
    {"effGetPlugCategory", effGetPlugCategory, 0, 0, 0, kPlugCategUnknown},
    {"effSetBypass", effSetBypass, 0, 1, 0, 0},
    {"effGetVendorVersion", effGetVendorVersion, 0, 0, 0, 0},
    {"effGetTailSize", effGetTailSize, 0, 0, 0, 0},
    {"effIdle", effIdle, 0, 0, 0, 0},
    {"effKeysRequired", effKeysRequired, 0, 0, 0, 1},
    {"effGetVstVersion", effGetVstVersion, 0, 0, 0, 2},
    {"effEditIdle", effEditIdle, 0, 0, 0, 0},
    {"effEditClose", effEditClose, 0, 0, 0, 0},
    {"opcode 59", 59, 0, 0, 0, 0},
    {"opcode 77", 77, 3, 9, 1.0f, 0},
};

// Each of these is asked through effCanDo and must be answered with 0.
const char* const kCapabilities[] = {"sendVstEvents", "receiveVstMidiEvent", "bypass", "offline",
                                     ""};

// Listed in parameter index order and used for both names and labels. The comparison is exact, so
// the trailing spaces of the last entry count.
const char* const kParameterNames[kNumParams] = {
    "Resonance", "Min-Freq", "Max-Freq", "Lfo-Freq", "Lfo-Add 1",  "Lfo-Add 2",  "Lfo-Add 3",
    "Filter 1",  "Filter 2", "Filter 3", "Filter 4", "Num Filter", "StereoPhaz", "Mix     "};

// A value to set and the text its read-out must then show.
struct Display {
    int32_t index;
    float value;
    const char* text;
};

// The rows cover the scale of each kind of parameter: the Lfo-Add and StereoPhaz values read 2v -
// 1, Lfo-Freq reads 2v, and Num Filter reads a whole count from 1 to 4. Lfo-Add 1 at 0.505 reads
// zero rather than 0.01 because it counts in hundredths, here 0.50. The Resonance rows at -0.5 and
// 123.456 expect values outside 0 to 1 to be shown as they are.
const Display kDisplays[] = {
    {kLfoAdd1, 0.0f, "-1.00000"},    {kLfoAdd2, 0.25f, "-0.50000"},
    {kLfoAdd3, 0.5f, "0.000000"},    {kLfoAdd1, 0.505f, "0.000000"},
    {kLfoAdd2, 0.75f, "0.500000"},   {kLfoAdd3, 1.0f, "1.000000"},
    {kStereoPhaz, 0.0f, "-1.00000"}, {kStereoPhaz, 0.5f, "0.000000"},
    {kStereoPhaz, 1.0f, "1.000000"}, {kLfoFreq, 1.0f, "2.000000"},
    {kLfoFreq, 0.25f, "0.500000"},   {kNumFilter, 1.0f, "4.000000"},
    {kNumFilter, 0.5f, "2.000000"},  {kNumFilter, 0.0f, "1.000000"},
    {kResonance, 0.5f, "0.500000"},  {kMix, 0.7f, "0.699999"}, // decimals cut, not rounded
    {kMinFreq, 0.29f, "0.289999"},   {kMaxFreq, 1.0f, "1.000000"},
    {kResonance, -0.5f, "-0.50000"}, {kResonance, 123.456f, "123.4560"},
    {kFilter1, 0.0f, "0.000000"},
};

// A text request into a buffer filled with x, so that a request that writes nothing shows.
struct Filled {
    char text[64];
    Filled() { std::memset(text, 'x', sizeof text); }
    // Looks at the whole buffer, so a single changed byte anywhere counts as a write.
    bool untouched() const {
        for (char c : text)
            if (c != 'x') return false;
        return true;
    }
    // Cuts the text at the first terminator, or shows all 64 characters when there is none. An
    // empty text that was written reads as a pair of quotes, which keeps it apart from untouched.
    std::string shown() const {
        return untouched() ? "untouched"
                           : quoted(std::string(text, sizeof text)
                                        .substr(0, std::string(text, sizeof text).find('\0')));
    }
};

} // namespace

void Transcript::check(const std::string& what, const std::string& seen,
                       const std::string& expected) {
    // The line is kept whether or not the answer is right, so the transcript has the same number
    // of lines for a build that fails.
    lines_.push_back(what + ": " + seen);
    if (seen != expected) failures_.push_back(what + ": " + seen + ", expected " + expected);
}

// Empty when no check has failed.
std::string Transcript::failureText() const {
    std::string all;
    for (const std::string& f : failures_)
        all += f + "\n";
    return all;
}

// Compares the record row by row with the layout table. The two columns differ by more than the
// pointer sizes: with 8-byte pointers the dispatcher starts at 8 rather than 4, since four bytes
// of padding follow the magic, and the same happens between flags and resvd1.
void checkRecord(const AEffect* effect, int32_t expectedFlags, Transcript& out) {
    const Field fields[] = {
        {"magic", 0, 0, Kind::Int32, number(intptr_t{fourCharCode("VstP")})},
        {"dispatcher", 4, 8, Kind::Pointer, "set"},
        {"process", 8, 16, Kind::Pointer, "set"},
        {"setParameter", 12, 24, Kind::Pointer, "set"},
        {"getParameter", 16, 32, Kind::Pointer, "set"},
        {"numPrograms", 20, 40, Kind::Int32, "32"},
        {"numParams", 24, 44, Kind::Int32, "14"},
        {"numInputs", 28, 48, Kind::Int32, "2"},
        {"numOutputs", 32, 52, Kind::Int32, "2"},
        {"flags", 36, 56, Kind::Int32, number(intptr_t{expectedFlags})},
        {"resvd1", 40, 64, Kind::Pointer, "null"},
        {"resvd2", 44, 72, Kind::Pointer, "null"},
        {"initialDelay", 48, 80, Kind::Int32, "0"},
        {"realQualities", 52, 84, Kind::Int32, "0"},
        {"offQualities", 56, 88, Kind::Int32, "0"},
        {"ioRatio", 60, 92, Kind::Float, "1"},
        {"object", 64, 96, Kind::Pointer, "set"},
        {"uniqueID", 72, 112, Kind::Int32, number(intptr_t{fourCharCode("KSWG")})},
        {"version", 76, 116, Kind::Int32, "1"},
        {"processReplacing", 80, 120, Kind::Pointer, "set"},
        {"processDoubleReplacing", 84, 128, Kind::Pointer, "null"},
        {"future (zero bytes of 56)", 88, 136, Kind::Zeros, "56"},
    };
    const auto* bytes = reinterpret_cast<const unsigned char*>(effect);
    for (const Field& f : fields)
        out.check(std::string("record ") + f.name, readField(bytes, f), f.expected);
}

// Sends the table of plain requests, then the capability questions, then the editor requests. The
// flags decide which editor answers are expected, so they must be the ones the build really
// announces.
void checkDefaultAnswers(const vsthost::Plugin& plugin, int32_t expectedFlags, Transcript& out) {
    for (const Request& r : kDefaultRequests)
        out.check(r.name, number(plugin.dispatch(r.opcode, r.index, r.value, nullptr, r.opt)),
                  number(r.answer));
    for (const char* capability : kCapabilities) {
        char text[64];
        // The request takes a writable pointer, so the constant text is copied first; names must
        // stay under 64 characters.
        std::strcpy(text, capability);
        out.check(std::string("effCanDo ") + quoted(capability),
                  number(plugin.dispatch(effCanDo, 0, 0, text)), "0");
    }
    // The plug-in answers by storing a pointer here; it starts as null so that a missing answer
    // can be told from a rectangle.
    ERect* rect = nullptr;
    const intptr_t rectAnswer = plugin.dispatch(effEditGetRect, 0, 0, &rect);
    if (expectedFlags & effFlagsHasEditor) {
        out.check("effEditGetRect", number(rectAnswer), "1");
        // A null rectangle becomes a failed comparison instead of a crash.
        const std::string seen =
            rect ? std::to_string(rect->top) + " " + std::to_string(rect->left) + " " +
                       std::to_string(rect->bottom) + " " + std::to_string(rect->right)
                 : "null";
        out.check("editor rectangle (top left bottom right)", seen, "0 0 588 279");
    } else {
        out.check("effEditGetRect without editor", number(rectAnswer), "0");
        // Opening is tried only where there is no editor, since no parent window is passed.
        out.check("effEditOpen without editor", number(plugin.dispatch(effEditOpen)), "0");
    }
}

// Checks the fixed texts first, then names and labels for valid and invalid indexes, and finally
// the read-outs. The last part leaves its values set in the current program.
void checkTexts(const vsthost::Plugin& plugin, Transcript& out) {
    Filled vendor;
    out.check("effGetVendorString", number(plugin.dispatch(effGetVendorString, 0, 0, vendor.text)),
              "1");
    out.check("vendor text", quoted(vendor.text), quoted("brindlemark"));
    // These two must answer 0 and leave the buffer alone, so both the answer and the buffer are
    // checked.
    for (const auto& [name, opcode] : {std::pair{"effGetProductString", effGetProductString},
                                       std::pair{"effGetEffectName", effGetEffectName}}) {
        Filled text;
        out.check(name, number(plugin.dispatch(opcode, 0, 0, text.text)), "0");
        out.check(std::string(name) + " buffer", text.shown(), "untouched");
    }

    for (int32_t i = 0; i < kNumParams; ++i) {
        const std::string p = "parameter " + std::to_string(i);
        out.check(p + " name", quoted(plugin.parameterName(i)), quoted(kParameterNames[i]));
        out.check(p + " label", quoted(plugin.parameterLabel(i)), quoted(kParameterNames[i]));
    }
    // The first index past the end, one below the start and one far outside: the name must read
    // Error, the value 0.
    for (int32_t bad : {int32_t{kNumParams}, int32_t{-1}, int32_t{1000}}) {
        const std::string p = "parameter " + std::to_string(bad);
        out.check(p + " name", quoted(plugin.parameterName(bad)), quoted("Error"));
        out.check(p + " value", number(double{plugin.getParameter(bad)}), "0");
        for (const auto& [what, opcode] :
             {std::pair{" label", effGetParamLabel}, std::pair{" display", effGetParamDisplay}}) {
            // A fresh marked buffer for each request, so a write by the label request cannot be
            // mistaken for one by the display request.
            Filled text;
            plugin.dispatch(opcode, bad, 0, text.text);
            out.check(p + what + " buffer", text.shown(), "untouched");
        }
    }
    for (const Display& d : kDisplays) {
        // The value is set first because the read-out shows the live value and takes none as an
        // argument.
        plugin.setParameter(d.index, d.value);
        out.check("display of parameter " + std::to_string(d.index) + " at " +
                      number(double{d.value}),
                  quoted(plugin.parameterDisplay(d.index)), quoted(d.text));
    }
}

// Selects each program in turn, confirms that the selection took effect, and reads its name. Names
// count from 1 while programs count from 0, so program 0 is Default 1 and program 31 is Default
// 32.
void checkFreshProgramNames(const vsthost::Plugin& plugin, Transcript& out) {
    for (int32_t p = 0; p < 32; ++p) {
        // The program number travels in the value argument; the index stays 0.
        plugin.dispatch(effSetProgram, 0, p);
        const std::string what = "program " + std::to_string(p);
        out.check(what + " selected", number(plugin.dispatch(effGetProgram)), std::to_string(p));
        out.check(what + " name", quoted(plugin.programName()),
                  quoted("Default " + std::to_string(p + 1)));
    }
    // Leaves program 0 current for whatever runs next on this instance.
    plugin.dispatch(effSetProgram, 0, 0);
}

// Builds one line for the current program and one for each of the 32 programs, 33 in all.
std::vector<std::string> programDump(const vsthost::Plugin& plugin) {
    // Has to be read before the loop, which changes the current program.
    std::vector<std::string> lines{"current " + number(plugin.dispatch(effGetProgram))};
    for (int32_t p = 0; p < 32; ++p) {
        plugin.dispatch(effSetProgram, 0, p);
        std::string line = "program " + std::to_string(p) + " " + quoted(plugin.programName());
        for (int32_t i = 0; i < kNumParams; ++i) {
            // This reads the live value, which the selection above has just loaded from the
            // program.
            const float v = plugin.getParameter(i);
            uint32_t bits;
            // Bit patterns make the comparison exact, with no rounding in the text: 1.0 appears as
            // 3f800000.
            std::memcpy(&bits, &v, sizeof bits);
            char hex[12];
            std::snprintf(hex, sizeof hex, " %08lx", static_cast<unsigned long>(bits));
            line += hex;
        }
        lines.push_back(line);
    }
    // Program 0 is selected even if another one was current at the start.
    plugin.dispatch(effSetProgram, 0, 0);
    return lines;
}

// The names can come last because the values set by checkTexts do not touch them. A programDump
// taken afterwards would show those values in program 0.
void checkAll(const vsthost::Plugin& plugin, int32_t expectedFlags, Transcript& out) {
    checkRecord(plugin.effect(), expectedFlags, out);
    checkDefaultAnswers(plugin, expectedFlags, out);
    checkTexts(plugin, out);
    checkFreshProgramNames(plugin, out);
}

} // namespace hostanswers
