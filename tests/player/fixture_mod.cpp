// A tiny 4-channel M.K. module for the play tests.
#include "fixture_mod.h"

namespace plytest {

namespace {

// Builds a whole module in memory by appending its parts in file order, so the order of the
// statements fixes every offset. Words of 16 bits go high byte first, as the MOD format requires.
// The header takes 1084 bytes, and the pattern and the sample 1024 each, 3132 in all.
void putBigEndian16(std::vector<uint8_t>& out, uint16_t value) {
    out.push_back(uint8_t(value >> 8));
    out.push_back(uint8_t(value));
}

} // namespace

std::vector<uint8_t> tinyMod(const std::string& title, int orders) {
    constexpr uint16_t SAMPLE_WORDS = 512; // whole cycles of 32 bytes, so that the loop is seamless
    std::vector<uint8_t> out;
    for (size_t i = 0; i < 20; ++i)
        out.push_back(i < title.size() ? uint8_t(title[i]) : 0);
    for (int s = 0; s < 31; ++s) {
        for (int i = 0; i < 22; ++i)
            out.push_back(0);
        // Lengths count 16-bit words, so 512 here must match the 1024 bytes of sample data
        // appended at the end.
        putBigEndian16(out, s == 0 ? SAMPLE_WORDS : 0);
        out.push_back(0);
        out.push_back(s == 0 ? 64 : 0);
        putBigEndian16(out, 0);
        putBigEndian16(out, s == 0 ? SAMPLE_WORDS : 1);
    }
    // The count is stored in one byte and the table has 128 entries, so orders should be from 1 to
    // 128.
    out.push_back(uint8_t(orders));
    out.push_back(127);
    for (int i = 0; i < 128; ++i)
        out.push_back(0);
    for (char c : std::string("M.K."))
        out.push_back(uint8_t(c));
    for (int row = 0; row < 64; ++row) {
        for (int ch = 0; ch < 4; ++ch) {
            if (row == 0 && ch == 0) {
                // Sample 1 at C-2 (period 428), speed 1.
                out.insert(out.end(), {0x01, 0xAC, 0x1F, 0x01});
            } else {
                out.insert(out.end(), {0, 0, 0, 0});
            }
        }
    }
    // Sixteen bytes of -64 followed by sixteen of +64 make one 32-byte cycle of a square wave.
    for (int i = 0; i < SAMPLE_WORDS * 2; ++i)
        out.push_back(uint8_t((i / 16) % 2 ? 0x40 : 0xC0));
    return out;
}

} // namespace plytest
