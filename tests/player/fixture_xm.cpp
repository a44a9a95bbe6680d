// An XM of several subsongs, written field by field as its format lays them out.
#include "fixture_xm.h"

#include <string>

namespace plytest {

namespace {

struct Writer {
    std::string bytes;
    void put8(uint32_t v) { bytes += char(v & 0xFF); }
    void put16(uint32_t v) {
        put8(v);
        put8(v >> 8);
    }
    void put32(uint32_t v) {
        put16(v & 0xFFFF);
        put16(v >> 16);
    }
    void zeros(size_t n) { bytes.append(n, '\0'); }
    void text(const std::string& t, size_t width, char pad) {
        bytes += t.substr(0, width);
        if (t.size() < width) bytes.append(width - t.size(), pad);
    }
};

} // namespace

std::vector<uint8_t> subsongXm(const std::vector<std::vector<int>>& rows, int channels) {
    constexpr uint32_t SAMPLE_BYTES = 32;
    std::vector<int> patternRows, firstOrder, subsongOf;
    for (size_t s = 0; s < rows.size(); ++s) {
        firstOrder.push_back(int(patternRows.size()));
        for (int r : rows[s]) {
            patternRows.push_back(r);
            subsongOf.push_back(int(s));
        }
    }
    const uint32_t patterns = uint32_t(patternRows.size());
    Writer w;
    w.text("Extended Module: subsongs", 37, '\0');
    w.put8(0x1A);
    w.text("klv tests", 20, ' ');
    w.put16(0x0104);
    w.put32(4 + 16 + 256); // the header's size, its own field included
    // Length, restart, channels, patterns, instruments, flags (linear periods), speed, tempo.
    for (uint32_t v : {patterns, 0u, uint32_t(channels), patterns, 1u, 1u, 6u, 125u})
        w.put16(v);
    for (uint32_t i = 0; i < 256; ++i)
        w.put8(i < patterns ? i : 0);
    for (uint32_t p = 0; p < patterns; ++p) {
        const int s = subsongOf[p];
        const bool firstOfSong = int(p) == firstOrder[size_t(s)];
        const bool lastOfSong = p + 1 == patterns || subsongOf[p + 1] != s;
        Writer cells;
        for (int r = 0; r < patternRows[p]; ++r) {
            for (int ch = 0; ch < channels; ++ch) {
                uint32_t note = 0, instrument = 0, effect = 0, parameter = 0;
                if (r % 4 == 0) {
                    note = 37 + (p * 5 + uint32_t(r) / 4 + uint32_t(ch) * 7) % 24;
                    instrument = 1;
                }
                if (ch == 0 && r == 0 && firstOfSong) {
                    effect = 0x0F; // speed
                    parameter = uint32_t(3 + 2 * s);
                }
                if (ch == 1 && lastOfSong && r + 1 == patternRows[p]) {
                    effect = 0x0B; // to an order
                    parameter = uint32_t(firstOrder[size_t(s)]);
                }
                for (uint32_t v : {note, instrument, 0u, effect, parameter})
                    cells.put8(v);
            }
        }
        w.put32(9); // the pattern's header: its size, packing, rows, data size
        w.put8(0);
        w.put16(uint32_t(patternRows[p]));
        w.put16(uint32_t(cells.bytes.size()));
        w.bytes += cells.bytes;
    }
    // The instrument: its header (263 bytes as the tracker writes it), no envelopes, one sample.
    w.put32(263);
    w.zeros(22 + 1);
    w.put16(1);
    w.put32(40);
    w.zeros(96 + 48 + 48 + 14 + 2 + 2 + 20);
    w.put32(SAMPLE_BYTES);
    w.put32(0);
    w.put32(SAMPLE_BYTES);                         // looped whole
    for (uint32_t v : {48u, 0u, 1u, 128u, 0u, 0u}) // volume, finetune, forward loop, panning, note, -
        w.put8(v);
    w.zeros(22);
    int previous = 0;
    for (uint32_t i = 0; i < SAMPLE_BYTES; ++i) {
        const int level = i < SAMPLE_BYTES / 2 ? 60 : -60;
        w.put8(uint32_t(uint8_t(int8_t(level - previous)))); // stored as differences
        previous = level;
    }
    return std::vector<uint8_t>(w.bytes.begin(), w.bytes.end());
}

std::vector<uint8_t> threeSubsongXm() {
    return subsongXm({{64}, {64, 32}, {32, 32}});
}

} // namespace plytest
