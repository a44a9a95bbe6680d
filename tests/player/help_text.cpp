// What the player prints, as the tests expect it.
#include "help_text.h"

#include <utility>

namespace plytest {

// Scans the text from left to right, turning each listed box-drawing character, several bytes long
// in UTF-8, into its single code page byte. Other bytes are copied unchanged, so ASCII passes
// through but other non-ASCII characters are not converted.
std::string toCp437(const std::string& utf8) {
    const std::pair<std::string, char> boxes[] = {
        {"─", char(0xC4)}, {"┬", char(0xC2)}, {"┼", char(0xC5)}, {"┴", char(0xC1)}, {"│", char(0xB3)}};
    std::string out;
    for (size_t i = 0; i < utf8.size();) {
        bool replaced = false;
        for (const auto& [from, to] : boxes) {
            if (utf8.compare(i, from.size(), from) == 0) {
                out += to;
                i += from.size();
                replaced = true;
                break;
            }
        }
        if (!replaced) out += utf8[i++];
    }
    return out;
}

} // namespace plytest
