#include "BankLoad.h"

#include "RenderError.h"
#include "Text.h"
#include "tools/bank/BankFile.h"

#include <algorithm>

void loadBank(const vsthost::Plugin& plugin, const std::string& path) {
    const std::string what = "--bank " + path + ": ";
    std::vector<uint8_t> image;
    std::string error;
    if (!bankfile::readImage(path, image, error)) {
        // The reader names the file itself; the message names it once.
        if (error.rfind(path + ": ", 0) == 0) error.erase(0, path.size() + 2);
        throw RenderError(what + error);
    }
    const bankfile::ProgramBankReadResult bank = bankfile::parseProgramBank(image);
    if (!bank.ok()) throw RenderError(what + bank.error);
    const AEffect& e = *plugin.effect();
    // A host offers a bank only to the plug-in it was saved from.
    if (bank.fxID != e.uniqueID)
        throw RenderError(what + "a bank for plug-in '" + fourCharText(bank.fxID) + "', not for '" +
                          fourCharText(e.uniqueID) + "'");
    if (bank.programs.empty()) throw RenderError(what + "the bank holds no programs");
    if (static_cast<int32_t>(bank.programs.size()) > e.numPrograms)
        throw RenderError(what + "the bank holds " + std::to_string(bank.programs.size()) +
                          " programs; the plug-in has " + std::to_string(e.numPrograms));
    for (std::size_t i = 0; i < bank.programs.size(); ++i)
        if (const std::string bad = valueOutsideRange(bank.programs[i].values); !bad.empty())
            throw RenderError(what + "program " + std::to_string(i) + ": " + bad);
    for (std::size_t i = 0; i < bank.programs.size(); ++i) {
        const bankfile::ProgramImage& program = bank.programs[i];
        plugin.dispatch(effSetProgram, 0, static_cast<intptr_t>(i));
        // Hosts give a program name at most 24 bytes with its terminator.
        char name[kVstMaxProgNameLen] = {};
        program.name.copy(name, sizeof name - 1);
        plugin.dispatch(effSetProgramName, 0, 0, name);
        // The values a program has, as many as both sides know of.
        const auto count = std::min<std::size_t>(
            program.values.size(), static_cast<std::size_t>(std::max(e.numParams, 0)));
        for (std::size_t k = 0; k < count; ++k)
            plugin.setParameter(static_cast<int32_t>(k), program.values[k]);
    }
    plugin.dispatch(effSetProgram, 0, 0);
}
