#include "BankLoad.h"

#include "RenderError.h"
#include "Text.h"
#include "tools/bank/BankFile.h"

#include <algorithm>

void loadBank(const vsthost::Plugin& plugin, const std::string& path) {
    const std::string what = "--bank " + path + ": ";
    bankfile::ReadResult read = bankfile::readBankFile(path);
    if (!read.ok()) {
        // The reader names the file itself; the message names it once.
        std::string why = read.error;
        if (why.rfind(path + ": ", 0) == 0) why.erase(0, path.size() + 2);
        throw RenderError(what + why);
    }
    const bankfile::Bank& bank = read.bank;
    const AEffect& e = *plugin.effect();
    // A host offers a bank only to the plug-in it was saved from.
    if (bank.fxID != e.uniqueID)
        throw RenderError(what + "a bank for plug-in '" + fourCharText(bank.fxID) + "', not for '" +
                          fourCharText(e.uniqueID) + "'");
    if (bank.programs.empty()) throw RenderError(what + "the bank holds no programs");
    if (static_cast<int32_t>(bank.programs.size()) > e.numPrograms)
        throw RenderError(what + "the bank holds " + std::to_string(bank.programs.size()) +
                          " programs; the plug-in has " + std::to_string(e.numPrograms));
    for (std::size_t i = 0; i < bank.programs.size(); ++i) {
        const bankfile::BankProgram& program = bank.programs[i];
        plugin.dispatch(effSetProgram, 0, static_cast<intptr_t>(i));
        // The reader keeps names the plug-in can hold, so the host's name buffer is enough.
        char name[kVstMaxProgNameLen] = {};
        program.name.copy(name, sizeof name - 1);
        plugin.dispatch(effSetProgramName, 0, 0, name);
        // The values a program has, as many as both sides know of.
        const auto count = std::min<std::size_t>(
            {program.values.size(), static_cast<std::size_t>(std::max(e.numParams, 0)),
             static_cast<std::size_t>(std::max(program.numParams, 0))});
        for (std::size_t k = 0; k < count; ++k)
            plugin.setParameter(static_cast<int32_t>(k), program.values[k]);
    }
    plugin.dispatch(effSetProgram, 0, 0);
}
