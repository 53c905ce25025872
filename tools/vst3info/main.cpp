// swirlgate-vst3info OUTPUT: writes the description hosts read from a VST 3 bundle without
// loading its module, from the same constants the module's factory answers with.
#include "vst3/Vst3Parameters.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

using namespace swirlvst3;

// Our texts are plain ASCII without quotes or backslashes; refuse anything else rather than
// write a broken file.
bool plain(const char* text) {
    // Both comparisons are needed because char may be signed: a byte above 0x7F is then negative
    // and fails the first test, and where char is unsigned it fails the second. An empty text
    // passes.
    for (const char* p = text; *p; ++p)
        if (*p < 0x20 || *p > 0x7E || *p == '"' || *p == '\\') return false;
    return true;
}

// Adds the quotes but escapes nothing, so it relies on texts like those main() has put through
// plain() first.
std::string quoted(const char* text) {
    return std::string("\"") + text + "\"";
}

// Writes one object of the "Classes" array. The caller says whether it is the last, because JSON
// allows no comma after the final element.
void writeClass(std::ostringstream& out, const char* cid, const char* category, const char* name,
                const char* subCategories, bool last) {
    out << "    {\n"
        << "      \"CID\": " << quoted(cid) << ",\n"
        << "      \"Category\": " << quoted(category) << ",\n"
        << "      \"Name\": " << quoted(name) << ",\n"
        << "      \"Vendor\": " << quoted(kVendor) << ",\n"
        << "      \"Version\": " << quoted(kVersion) << ",\n"
        << "      \"SDKVersion\": " << quoted(kSdkVersion) << ",\n"
        << "      \"Sub Categories\": [";
    std::string subs = subCategories;
    bool first = true;
    // Splits at each bar: "A|B" is written as "A", "B". An empty text skips the loop and leaves an
    // empty array. Since start may equal the size, a text ending in a bar gives one more, empty
    // entry.
    for (std::size_t start = 0; !subs.empty() && start <= subs.size();) {
        const std::size_t bar = subs.find('|', start);
        // Without a further bar the count is npos, which makes substr() take the rest of the text.
        const std::string part = subs.substr(start, bar == std::string::npos ? bar : bar - start);
        out << (first ? "" : ", ") << quoted(part.c_str());
        first = false;
        if (bar == std::string::npos) break;
        start = bar + 1;
    }
    out << "],\n"
        << "      \"Class Flags\": " << kClassFlags << ",\n"
        << "      \"Cardinality\": 2147483647,\n"
        << "      \"Snapshots\": []\n"
        << "    }" << (last ? "\n" : ",\n");
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: swirlgate-vst3info OUTPUT\n");
        return 2;
    }
    // Checked before any file is opened, so a refused text leaves an existing output untouched.
    for (const char* text : {kVendor, kUrl, kEmail, kEffectName, kControllerName, kSubCategories,
                             kVersion, kSdkVersion})
        if (!plain(text)) {
            std::fprintf(stderr, "swirlgate-vst3info: a text would need escaping: %s\n", text);
            return 2;
        }
    // The whole description is built in memory first, which leaves a single write whose success
    // can be checked at one place.
    std::ostringstream out;
    out << "{\n"
        << "  \"Name\": \"swirlgate\",\n"
        << "  \"Version\": " << quoted(kVersion) << ",\n"
        << "  \"Factory Info\": {\n"
        << "    \"Vendor\": " << quoted(kVendor) << ",\n"
        << "    \"URL\": " << quoted(kUrl) << ",\n"
        << "    \"E-Mail\": " << quoted(kEmail) << ",\n"
        << "    \"Flags\": {\n"
        << "      \"Unicode\": true,\n"
        << "      \"Classes Discardable\": false,\n"
        << "      \"Component Non Discardable\": false\n"
        << "    }\n"
        << "  },\n"
        << "  \"Compatibility\": [],\n"
        << "  \"Classes\": [\n";
    // The processor comes first and is followed by a comma; the controller closes the array and
    // has no sub categories.
    writeClass(out, kProcessorCidText, vst3::kVstAudioEffectClass, kEffectName, kSubCategories,
               false);
    writeClass(out, kControllerCidText, vst3::kVstComponentControllerClass, kControllerName, "",
               true);
    out << "  ]\n}\n";

    // Written whole under another name first, so that a failed run leaves no half file.
    const std::string path = argv[1];
    // The temporary name lies in the same folder as the target, because rename() cannot move a
    // file between file systems.
    const std::string temporary = path + ".part";
    {
        // The inner scope closes the file before it is renamed.
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        file << out.str();
        // Small outputs may sit in the stream's buffer until now, so a full disk may show only at
        // the flush. A failed open is caught here too, as the stream is then already in a failed
        // state.
        if (!file.flush()) {
            std::fprintf(stderr, "swirlgate-vst3info: cannot write %s\n", temporary.c_str());
            return 2;
        }
    }
    // On POSIX systems this replaces an existing output in one step, so a reader finds either the
    // old file or the complete new one.
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::fprintf(stderr, "swirlgate-vst3info: cannot write %s\n", path.c_str());
        return 2;
    }
    return 0;
}
