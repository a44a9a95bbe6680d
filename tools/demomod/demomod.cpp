// Writes the project's demo module, a 31-instrument "M.K." MOD of our own making.
#include <cstdio>
#include <cstring>

#include "demomod.h"
#include "pc/dos/dos.h"
#include "pc/pc.h"

namespace {

// Assembles a complete MOD file in memory and writes it out through the DOS layer. buildModule
// takes the samples, patterns and order list from the demo functions and appends title, sample
// headers, orders, tag, pattern cells and sample data in the file's fixed order. Nothing is
// patched afterwards, so each field must be appended at its full width or everything behind it
// shifts.
void putText(std::vector<uint8_t>& out, const std::string& text, size_t width) {
    for (size_t i = 0; i < width; ++i)
        out.push_back(i < text.size() ? uint8_t(text[i]) : 0);
}

void putBigEndian16(std::vector<uint8_t>& out, uint16_t value) {
    out.push_back(uint8_t(value >> 8));
    out.push_back(uint8_t(value));
}

std::vector<uint8_t> buildModule() {
    const std::vector<demo::Sample> samples = demo::makeSamples();
    const std::vector<demo::Pattern> patterns = demo::makePatterns();
    const std::vector<uint8_t> orders = demo::makeOrders();

    std::vector<uint8_t> out;
    putText(out, "KLV demo tune", 20);
    for (size_t i = 0; i < 31; ++i) {
        // Unused headers still take their 30 bytes, which keeps the order count at offset 20 + 31
        // * 30 = 950 and the tag at 1080.
        if (i >= samples.size()) {
            putText(out, "", 22);
            putBigEndian16(out, 0);
            out.push_back(0);
            out.push_back(0);
            putBigEndian16(out, 0);
            putBigEndian16(out, 1);
            continue;
        }
        const demo::Sample& s = samples[i];
        // Lengths are counted in 16-bit words: the 2400-byte kick gives 1200. An odd byte would be
        // missing from the header yet still be written below, shifting the samples after it.
        uint16_t words = uint16_t(s.data.size() / 2);
        putText(out, s.name, 22);
        putBigEndian16(out, words);
        out.push_back(0); // finetune
        out.push_back(s.volume);
        putBigEndian16(out, 0);
        putBigEndian16(out, s.looped ? words : 1); // a loop of one word means none
    }
    out.push_back(uint8_t(orders.size()));
    out.push_back(127);
    for (size_t i = 0; i < 128; ++i)
        out.push_back(i < orders.size() ? orders[i] : 0);
    putText(out, "M.K.", 4);
    // The file holds no pattern count; loaders take it from the highest order number, here 3 for
    // four patterns.
    for (const demo::Pattern& p : patterns) {
        for (int row = 0; row < demo::ROWS; ++row) {
            for (int ch = 0; ch < demo::CHANNELS; ++ch) {
                const demo::Cell& c = p.cells[row][ch];
                // The instrument number is split around the 12-bit period: instrument 1 with
                // period 508 (0x1FC) and no effect becomes 01 FC 10 00.
                out.push_back(uint8_t((c.instrument & 0xF0) | (c.period >> 8)));
                out.push_back(uint8_t(c.period));
                out.push_back(uint8_t(((c.instrument & 0x0F) << 4) | (c.effect & 0x0F)));
                out.push_back(c.param);
            }
        }
    }
    for (const demo::Sample& s : samples)
        for (int8_t v : s.data)
            out.push_back(uint8_t(v));
    return out;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: demomod OUTPUT.MOD\n");
        return 2;
    }
    pcBootBase();
    std::vector<uint8_t> bytes = buildModule();
    int file = dosCreate(argv[1]);
    bool ok = file >= 0 && dosWrite(file, bytes.data(), uint32_t(bytes.size())) == int32_t(bytes.size());
    // An opened file is closed even after a short write, and a failing close also counts as
    // failure.
    if (file >= 0 && dosClose(file) != 0) ok = false;
    if (!ok) std::fprintf(stderr, "demomod: cannot write %s\n", argv[1]);
    pcExit(ok ? 0 : 1);
}
