// swirlgate-lv2ttl: writes the LV2 bundle's Turtle (and the plug-in's port defaults) from the
// parameter table and the preset list the default bank is built from, so the LV2 edition
// describes the very parameters and programs the VST 2 module has.
#include "lv2/Lv2Ports.h"
#include "tools/bank/BankFile.h"

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

const char* kUsage = "usage: swirlgate-lv2ttl bundle LIST FOLDER\n"
                     "       swirlgate-lv2ttl defaults LIST HEADER\n"
                     "  bundle    writes manifest.ttl, swirlgate.ttl and presets.ttl into FOLDER\n"
                     "  defaults  writes a C++ header with the first program's values, the\n"
                     "            defaults of the plug-in's control inputs\n";

// Released plug-ins have an even, non-zero minor version.
constexpr int kLv2MinorVersion = 2;
constexpr int kLv2MicroVersion = 0;

// Starts all three Turtle files. A prefix used in any of them has to be declared here, or that
// file doesn't parse; an unused one does no harm.
const char* kPrefixes = "@prefix doap: <http://usefulinc.com/ns/doap#> .\n"
                        "@prefix foaf: <http://xmlns.com/foaf/0.1/> .\n"
                        "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                        "@prefix opts: <http://lv2plug.in/ns/ext/options#> .\n"
                        "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
                        "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
                        "@prefix ui: <http://lv2plug.in/ns/extensions/ui#> .\n"
                        "@prefix urid: <http://lv2plug.in/ns/ext/urid#> .\n\n";

int fail(const std::string& message) {
    std::fprintf(stderr, "swirlgate-lv2ttl: %s\n", message.c_str());
    return 2;
}

// A Turtle decimal that reads back as the same single-precision value.
std::string number(float v) {
    char text[32];
    // Without a precision, to_chars picks the shortest text that gives the same float back, and it
    // ignores the locale, so the decimal mark stays a point.
    const auto r = std::to_chars(text, text + sizeof text, v);
    std::string s(text, r.ptr);
    // Turtle reads a bare 1 as an integer, so 1.0f, which comes out as "1", becomes "1.0". 0.25
    // already has its point, and 1e-05 its exponent, so both stay as they are.
    if (s.find_first_of(".e") == std::string::npos) s += ".0";
    return s;
}

// Quotes and backslashes get a backslash in front. Everything else is copied as it is, so the text
// has to be a single line: a short Turtle string can't span two.
std::string quoted(const std::string& text) {
    std::string q = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') q += '\\';
        q += c;
    }
    return q + '"';
}

std::string uri(const std::string& u) {
    return "<" + u + ">";
}

// Counts from 1 and pads to two digits: program 0 ends in #preset-01, program 9 in #preset-10,
// program 99 in #preset-100. manifest() and presets() both name a preset through this function,
// because a host joins the two files by that URI.
std::string presetUri(std::size_t program) {
    char number[8];
    std::snprintf(number, sizeof number, "%02zu", program + 1);
    return std::string(kLv2PluginUri) + "#preset-" + number;
}

// Holds only what a host needs to discover the bundle: the type of each resource, its binary and,
// through rdfs:seeAlso, the file with the rest. The relative names resolve against the bundle's
// folder.
std::string manifest(const bankfile::Bank& bank) {
    std::ostringstream t;
    t << kPrefixes;
    t << uri(kLv2PluginUri) << "\n    a lv2:Plugin ;\n    lv2:binary <swirlgate_dsp.so> ;\n"
      << "    rdfs:seeAlso <swirlgate.ttl> .\n\n";
    t << uri(kLv2UiUri) << "\n    a ui:X11UI ;\n    ui:binary <swirlgate_ui.so> ;\n"
      << "    rdfs:seeAlso <swirlgate.ttl> .\n";
    for (std::size_t p = 0; p < bank.programs.size(); ++p)
        t << "\n"
          << uri(presetUri(p)) << "\n    a pset:Preset ;\n    lv2:appliesTo " << uri(kLv2PluginUri)
          << " ;\n    rdfs:seeAlso <presets.ttl> .\n";
    return t.str();
}

void audioPort(std::ostringstream& t, uint32_t index, const char* direction, const char* symbol,
               const char* name) {
    t << "    [\n        a lv2:AudioPort , lv2:" << direction << " ;\n        lv2:index " << index
      << " ;\n        lv2:symbol " << quoted(symbol) << " ;\n        lv2:name " << quoted(name)
      << " ;\n    ]";
}

// Writes one bracketed node without a separator, as audioPort() does; the caller puts the comma
// between two ports. The range is fixed at 0 to 1 for inputs and outputs alike, so defaultValue
// has to lie within it.
void controlPort(std::ostringstream& t, uint32_t index, bool input, const std::string& symbol,
                 const std::string& name, float defaultValue) {
    t << "    [\n        a lv2:ControlPort , lv2:" << (input ? "InputPort" : "OutputPort")
      << " ;\n        lv2:index " << index << " ;\n        lv2:symbol " << quoted(symbol)
      << " ;\n        lv2:name " << quoted(name) << " ;\n        lv2:default "
      << number(defaultValue) << " ;\n        lv2:minimum 0.0 ;\n        lv2:maximum 1.0 ;\n"
      << "    ]";
}

std::string plugin(const bankfile::Bank& bank) {
    const bankfile::BankProgram& first = bank.programs.front();
    std::ostringstream t;
    t << kPrefixes;
    t << uri(kLv2PluginUri) << "\n    a lv2:Plugin , lv2:PhaserPlugin , doap:Project ;\n"
      << "    doap:name \"KSW Swirlgate\" ;\n"
      << "    doap:license <http://opensource.org/licenses/MIT> ;\n"
      << "    doap:maintainer [ foaf:name \"brindlemark\" ] ;\n"
      << "    lv2:minorVersion " << kLv2MinorVersion << " ;\n"
      << "    lv2:microVersion " << kLv2MicroVersion << " ;\n"
      << "    lv2:optionalFeature lv2:hardRTCapable ;\n"
      << "    ui:ui " << uri(kLv2UiUri) << " ;\n"
      << "    lv2:port\n";
    audioPort(t, kPortInLeft, "InputPort", "in_left", "In Left");
    t << " ,\n";
    audioPort(t, kPortInRight, "InputPort", "in_right", "In Right");
    t << " ,\n";
    audioPort(t, kPortOutLeft, "OutputPort", "out_left", "Out Left");
    t << " ,\n";
    audioPort(t, kPortOutRight, "OutputPort", "out_right", "Out Right");
    // The comma comes first here and in the next loop, since the audio ports already stand before
    // them. A host that starts from these defaults has the first program's settings.
    for (int32_t i = 0; i < kNumParams; ++i) {
        t << " ,\n";
        controlPort(t, controlPortOf(i), true, lv2ControlSymbol(i),
                    kParameterTable[static_cast<std::size_t>(i)].name, first.loadedValue(i));
    }
    // A position output starts at the setting of its own stage: stage 0 takes kFilter1, stage 1
    // the parameter after it. The stages' parameters therefore have to stay consecutive in the
    // parameter index.
    for (int s = 0; s < kNumStages; ++s) {
        t << " ,\n";
        controlPort(t, positionPortOf(s), false, lv2PositionSymbol(s), lv2PositionName(s),
                    first.loadedValue(kFilter1 + s));
    }
    t << " .\n\n";

    // The UI: the host drives it by idle calls; it lives in the host's window (without one
    // there is nothing to embed), follows the sweeps through the position outputs, and draws at
    // the host's scale factor (an option, read through the host's URID map).
    t << uri(kLv2UiUri) << "\n    a ui:X11UI ;\n"
      << "    lv2:requiredFeature ui:idleInterface , ui:parent ;\n"
      << "    lv2:optionalFeature ui:touch , ui:resize , ui:fixedSize , opts:options , urid:map ;\n"
      << "    opts:supportedOption ui:scaleFactor ;\n"
      << "    lv2:extensionData ui:idleInterface , opts:interface ;\n"
      << "    ui:portNotification";
    for (int s = 0; s < kNumStages; ++s)
        t << (s ? " ," : "") << "\n        [\n            ui:plugin " << uri(kLv2PluginUri)
          << " ;\n            lv2:symbol " << quoted(lv2PositionSymbol(s))
          << " ;\n            ui:protocol ui:floatProtocol ;\n        ]";
    t << " .\n";
    return t.str();
}

std::string presets(const bankfile::Bank& bank) {
    std::ostringstream t;
    t << kPrefixes;
    for (std::size_t p = 0; p < bank.programs.size(); ++p) {
        const bankfile::BankProgram& program = bank.programs[p];
        t << uri(presetUri(p)) << "\n    a pset:Preset ;\n    lv2:appliesTo " << uri(kLv2PluginUri)
          << " ;\n    rdfs:label " << quoted(program.name) << " ;\n    lv2:port";
        // A preset sets every control input by symbol, not by index. The position outputs are left
        // out because the plug-in writes them itself.
        for (int32_t i = 0; i < kNumParams; ++i)
            t << (i ? " ," : "") << "\n        [ lv2:symbol " << quoted(lv2ControlSymbol(i))
              << " ; pset:value " << number(program.loadedValue(i)) << " ]";
        t << " .\n\n";
    }
    return t.str();
}

std::string defaultsHeader(const bankfile::Bank& bank) {
    std::ostringstream t;
    t << "// Written by swirlgate-lv2ttl from the preset list: the first program's values.\n"
      << "#pragma once\n\n#include \"dsp/ParameterIndex.h\"\n\n"
      << "inline constexpr float kLv2PortDefaults[kNumParams] = {\n";
    for (int32_t i = 0; i < kNumParams; ++i) {
        char hex[48];
        // A hexadecimal float is exact, so the compiled default is bit for bit the loaded value:
        // 0.75 prints as 0x1.8p-1 and, with the f added below, becomes a float literal.
        std::snprintf(hex, sizeof hex, "%a",
                      static_cast<double>(bank.programs.front().loadedValue(i)));
        t << "    " << hex << "f, // " << lv2ControlSymbol(i) << "\n";
    }
    t << "};\n";
    return t.str();
}

// Through a temporary file, so an interrupted build leaves no half-written Turtle behind.
bool writeFile(const std::filesystem::path& path, const std::string& text, std::string& error) {
    // Next to the target, so both are on one file system and the rename can replace an older file
    // in one step.
    const std::filesystem::path temporary = path.string() + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        // Closed before the test, because the last buffered bytes may be written only now. A
        // failed open leaves the stream failed too, so one test covers both.
        out.close();
        if (!out) {
            error = temporary.string() + ": cannot write";
            return false;
        }
    }
    std::error_code ec;
    std::filesystem::rename(temporary, path, ec);
    if (ec) {
        error = path.string() + ": " + ec.message();
        return false;
    }
    return true;
}

int run(const std::string& command, const std::string& listPath, const std::string& target) {
    bankfile::Bank bank;
    std::string error;
    if (!bankfile::readPresetList(listPath, bank, error)) return fail(error);
    // Both plugin() and defaultsHeader() take front() of the programs, so an empty list has to
    // stop here.
    if (bank.programs.empty()) return fail(listPath + ": no programs");
    // Here target is a file, and its folder has to exist already; for a bundle it is a folder,
    // made below if needed.
    if (command == "defaults") {
        if (!writeFile(target, defaultsHeader(bank), error)) return fail(error);
        return 0;
    }
    const std::filesystem::path folder(target);
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return fail(target + ": " + ec.message());
    // Stops at the first file that fails, so error describes that one; files written before it
    // stay in place.
    if (!writeFile(folder / "manifest.ttl", manifest(bank), error) ||
        !writeFile(folder / "swirlgate.ttl", plugin(bank), error) ||
        !writeFile(folder / "presets.ttl", presets(bank), error))
        return fail(error);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "--help" || command == "-h") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    // run() treats whatever isn't defaults as bundle, so a command added here has to be handled
    // there too.
    if ((command == "bundle" || command == "defaults") && argc == 4)
        return run(command, argv[2], argv[3]);
    std::fputs(kUsage, stderr);
    return 2;
}
