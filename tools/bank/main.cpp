// swirlgate-bank: looks into .fxb banks, builds them from a preset list, and registers the
// folder of the default bank.
#include "BankFile.h"

#include "platform/win32/RegistryStore.h"
#include "plugin/ParameterTable.h"
#include "plugin/SweepPlugin.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

const char* kUsage =
    "usage: swirlgate-bank dump FILE.fxb|FILE.fxp\n"
    "       swirlgate-bank build LIST FILE\n"
    "       swirlgate-bank register [--store DIR] FOLDER\n"
    "  dump      prints a bank's header and each program's name and values as a host shows\n"
    "            them once the plug-in has loaded it; a damaged bank is reported in one line\n"
    "            (exit status 2) after the programs the plug-in would still load; a single\n"
    "            program (.fxp) shows the values a host sets when it loads it\n"
    "  build     writes a regular big-endian bank from a preset list (see resources/presets.txt)\n"
    "  register  points the plug-in at FOLDER for its default bank: sets the registry value\n"
    "            the plug-in reads, in the store of SWIRLGATE_REGISTRY_DIR, or DIR, or else the\n"
    "            system store for root and your own store for everyone else\n";

// Returns the exit status, so a caller can report and leave in one statement.
int fail(const std::string& message) {
    std::fprintf(stderr, "swirlgate-bank: %s\n", message.c_str());
    return 2;
}

// A value as a host shows it once the plug-in holds it; stored is false for one the plug-in
// never took from the file.
void printValue(int32_t index, float v, bool stored, const char* why) {
    char text[kDisplayChars + 8] = {};
    // The display text may round, so the raw value is printed after it with seven significant
    // digits.
    SweepPlugin::displayText(index, v, text);
    std::printf("  %-10s  %-8s  %.7g%s\n", kParameterTable[static_cast<std::size_t>(index)].name,
                text, static_cast<double>(v), stored ? "" : why);
}

// A preset a host saved: loading it sets every value it holds, Mix included.
int dumpProgram(const std::string& path, const std::vector<uint8_t>& image) {
    const bankfile::ProgramReadResult r = bankfile::parseProgramFile(image);
    // Nothing has been printed yet, so a refused preset gives only the error line, unlike a
    // damaged bank.
    if (!r.ok()) return fail(path + ": " + r.error);
    const bankfile::ProgramFile& f = r.file;
    std::printf("%s: %zu bytes, a single program, format version %d\n", path.c_str(), image.size(),
                f.version);
    std::printf("plug-in ID %s (0x%08X), plug-in version %d\n",
                bankfile::fourChars(static_cast<uint32_t>(f.fxID)).c_str(),
                static_cast<unsigned>(f.fxID), f.fxVersion);
    std::printf("\nprogram: %s  [%zu values stored]\n", f.program.name.c_str(),
                f.program.values.size());
    // Runs over the plug-in's parameters, not the file's values. A preset with 13 values still
    // gets a line for Mix, showing the table's fresh value and the note; one with 20 prints 14
    // lines and has the other 6 counted below.
    for (int32_t index = 0; index < kNumParams; ++index) {
        const bool stored = static_cast<std::size_t>(index) < f.program.values.size();
        printValue(index,
                   stored ? f.program.values[static_cast<std::size_t>(index)]
                          : kParameterTable[static_cast<std::size_t>(index)].freshValue,
                   stored, "  (not in the file: the program keeps its own)");
    }
    if (f.program.values.size() > static_cast<std::size_t>(kNumParams))
        std::printf("\nthe plug-in has %d parameters; the other %zu values are not ours\n",
                    kNumParams, f.program.values.size() - static_cast<std::size_t>(kNumParams));
    return 0;
}

// Prints the header, then the programs, then any error, so a damaged bank still shows what can be
// had from it. Returns 0 for a bank without fault and 2 otherwise.
int dump(const std::string& path) {
    std::vector<uint8_t> image;
    std::string error;
    if (!bankfile::readImage(path, image, error)) return fail(error);
    // The kind word decides which reader gets the file; whatever is not a regular program goes to
    // the bank reader, whose errors say what was found instead.
    if (bankfile::isProgramFile(image)) return dumpProgram(path, image);
    // Reads the file again from disk, because parseBank walks an image of its own.
    const bankfile::ReadResult r = bankfile::readBankFile(path);
    const bankfile::Bank& b = r.bank;
    // Skipped when the file is too short for the header words, or when the second read failed and
    // fileSize is still 0; the fields would then hold no file data.
    if (b.fileSize >= bankformat::kHeaderWordsSize) {
        std::printf("%s: %zu bytes, format version %d, byteSize %u\n", path.c_str(), b.fileSize,
                    b.version, b.byteSize);
        std::printf("plug-in ID %s (0x%08X), plug-in version %d, %d programs declared\n",
                    bankfile::fourChars(static_cast<uint32_t>(b.fxID)).c_str(),
                    static_cast<unsigned>(b.fxID), b.fxVersion, b.numPrograms);
    }
    for (std::size_t i = 0; i < b.programs.size(); ++i) {
        const bankfile::BankProgram& p = b.programs[i];
        std::printf("\nprogram %zu: %s", i, p.name.c_str());
        // The two names differ when the file's name is longer than the 23 characters the plug-in
        // keeps.
        if (p.name != p.storedName) std::printf("  (the file has \"%s\")", p.storedName.c_str());
        std::printf("  [%d values stored]\n", p.numParams);
        for (int32_t index = 0; index < kNumParams; ++index) {
            // True for indexes 0 to 12. Mix, at 13, shows its fresh value even if the file stores
            // one.
            const bool read = index < static_cast<int32_t>(bankformat::kValuesRead);
            printValue(index,
                       read ? p.values[static_cast<std::size_t>(index)]
                            : kParameterTable[static_cast<std::size_t>(index)].freshValue,
                       read, "  (never read from a bank: every program keeps it)");
        }
    }
    // The programs above went to stdout; the reason goes to stderr through fail, which also gives
    // the status 2.
    if (!r.ok()) {
        if (!b.programs.empty())
            std::printf("\nthe plug-in keeps the %zu program(s) above and reports the bank as "
                        "corrupted\n",
                        b.programs.size());
        return fail(r.error);
    }
    // Compares the declared number: a bank declaring 40 programs prints 32 above and then this
    // remark.
    if (b.numPrograms > bankformat::kProgramLimit)
        std::printf("\nthe plug-in loads the first %d programs and ignores the rest\n",
                    bankformat::kProgramLimit);
    return 0;
}

// The list is read in full before the bank is written, so a mistake in the list leaves an existing
// bank file alone.
int build(const std::string& listPath, const std::string& bankPath) {
    bankfile::Bank bank;
    std::string error;
    if (!bankfile::readPresetList(listPath, bank, error)) return fail(error);
    // Reading the list does not set an ID, so the plug-in's own is put in before encoding.
    bank.fxID = kSweepUniqueId;
    if (!bankfile::writeBankFile(bankPath, bank, error)) return fail(error);
    // Runs the finished file through the loader's walk, so status 0 means that it was also read
    // back without a fault. If this check fails, the file stays where it was written.
    const bankfile::ReadResult check = bankfile::readBankFile(bankPath);
    if (!check.ok()) return fail("wrote a bank that does not read back: " + check.error);
    return 0;
}

// Stores the folder as an absolute path, because the process that reads the value later may have
// another working directory. Whether the folder exists is not checked.
int registerFolder(const std::string& storeDir, const std::string& folder) {
    std::error_code ec;
    // Normalising works on the text alone: from /srv, banks/../fxb becomes /srv/fxb without a look
    // at the disk. The result may be used only once ec has been tested.
    const std::string absolute = std::filesystem::absolute(folder, ec).lexically_normal().string();
    if (ec) return fail(folder + ": " + ec.message());
    // The added 1 is the terminator: 199 characters make 200 bytes and pass, 200 make 201 and are
    // refused.
    if (absolute.size() + 1 > bankformat::kRegistryPathBytes)
        return fail(absolute + ": the plug-in reads folders of at most 199 characters");
    // An empty storeDir stands for a call without --store.
    const std::string store =
        storeDir.empty() ? registry::writableStoreFile() : storeDir + "/" + registry::kFileName;
    std::string error;
    if (!registry::setStringValue(store, bankformat::kRegistryKey, bankformat::kRegistryValue,
                                  absolute, error))
        return fail(error);
    std::fprintf(stderr, "swirlgate-bank: the default bank is looked for in %s (%s)\n",
                 absolute.c_str(), store.c_str());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // Without arguments the command is empty, matches nothing below and ends in the usage text.
    const std::string command = argc > 1 ? argv[1] : "";
    // Asked for anywhere, help is help: `register --help` must not register a folder "--help".
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
    // argc counts the program name too, so each command must have exactly its own number of
    // arguments.
    if (command == "dump" && argc == 3) return dump(argv[2]);
    if (command == "build" && argc == 4) return build(argv[2], argv[3]);
    if (command == "register" && argc == 3) return registerFolder("", argv[2]);
    // The option is recognised only directly after the command; with FOLDER first, the call ends
    // in the usage text.
    if (command == "register" && argc == 5 && std::string(argv[2]) == "--store")
        return registerFolder(argv[3], argv[4]);
    // A wrong call prints to stderr and returns 2, while requested help goes to stdout and returns
    // 0.
    std::fputs(kUsage, stderr);
    return 2;
}
