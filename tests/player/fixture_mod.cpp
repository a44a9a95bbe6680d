// A tiny 4-channel M.K. module for the play tests.
#include "fixture_mod.h"

namespace plytest {

namespace {

// Builds MOD files in memory, byte by byte in the order the format lays them out: title, 31 sample
// headers, order table, signature, pattern cells, sample data. Words in the headers go high byte
// first, through one shared helper. withoutNotes edits a finished voicesMod file instead of
// building one, so the fixed offset and pattern count it uses must match what voicesMod writes.
void putBigEndian16(std::vector<uint8_t>& out, uint16_t value) {
    out.push_back(uint8_t(value >> 8));
    out.push_back(uint8_t(value));
}

} // namespace

// A title past 20 characters is cut, a shorter one padded with zeros. The file holds one pattern
// whatever orders is, as the order table names only pattern 0.
std::vector<uint8_t> tinyMod(const std::string& title, int orders) {
    constexpr uint16_t SAMPLE_WORDS = 512; // whole cycles of 32 bytes, so that the loop is seamless
    std::vector<uint8_t> out;
    for (size_t i = 0; i < 20; ++i)
        out.push_back(i < title.size() ? uint8_t(title[i]) : 0);
    for (int s = 0; s < 31; ++s) {
        for (int i = 0; i < 22; ++i)
            out.push_back(0);
        putBigEndian16(out, s == 0 ? SAMPLE_WORDS : 0);
        out.push_back(0);
        out.push_back(s == 0 ? 64 : 0);
        putBigEndian16(out, 0);
        putBigEndian16(out, s == 0 ? SAMPLE_WORDS : 1);
    }
    out.push_back(uint8_t(orders));
    out.push_back(127);
    for (int i = 0; i < 128; ++i)
        out.push_back(0);
    for (char c : std::string("M.K."))
        out.push_back(uint8_t(c));
    for (int row = 0; row < 64; ++row) {
        for (int ch = 0; ch < 4; ++ch) {
            // 0x1AC is the period 428; 0x1F holds the sample's low nibble 1 and effect F, with 1
            // as its value.
            if (row == 0 && ch == 0) {
                // Sample 1 at C-2 (period 428), speed 1.
                out.insert(out.end(), {0x01, 0xAC, 0x1F, 0x01});
            } else {
                out.insert(out.end(), {0, 0, 0, 0});
            }
        }
    }
    for (int i = 0; i < SAMPLE_WORDS * 2; ++i)
        out.push_back(uint8_t((i / 16) % 2 ? 0x40 : 0xC0));
    return out;
}

namespace {

constexpr size_t MOD_PATTERNS_AT = 1084;
constexpr int VOICES_PATTERNS = 2;

// Counts from 0, row by row. With 8 channels, pattern 1, row 2, channel 3: (66 * 8 + 3) * 4 + 1084
// = 3208.
size_t cellAt(int channels, int pattern, int row, int channel) {
    return MOD_PATTERNS_AT + ((size_t(pattern) * 64 + size_t(row)) * size_t(channels) + size_t(channel)) * 4;
}

} // namespace

std::vector<uint8_t> voicesMod(int channels, int orders) {
    // Words of data, loop start and loop length in words (1: no loop) of the four samples.
    struct Sample {
        uint16_t words, loopStart, loopWords;
        uint8_t volume;
    };
    constexpr Sample SAMPLES[] = {{512, 0, 512, 64}, {300, 0, 1, 50}, {1000, 500, 250, 64}, {32, 0, 32, 40}};
    constexpr uint16_t PERIODS[] = {428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226, 856, 214};
    std::vector<uint8_t> out;
    const std::string title = std::to_string(channels) + " voices";
    for (size_t i = 0; i < 20; ++i)
        out.push_back(i < title.size() ? uint8_t(title[i]) : 0);
    for (int s = 0; s < 31; ++s) {
        const Sample k = s < 4 ? SAMPLES[s] : Sample{0, 0, 1, 0};
        for (int i = 0; i < 22; ++i)
            out.push_back(0);
        putBigEndian16(out, k.words);
        out.push_back(0);
        out.push_back(k.volume);
        putBigEndian16(out, k.loopStart);
        putBigEndian16(out, k.loopWords);
    }
    out.push_back(uint8_t(orders));
    out.push_back(127);
    for (int i = 0; i < 128; ++i)
        out.push_back(uint8_t(i % VOICES_PATTERNS));
    // Must be four bytes long, or the patterns would not start at 1084.
    const std::string signature = channels == 4   ? "M.K."
                                  : channels < 10 ? std::to_string(channels) + "CHN"
                                                  : std::to_string(channels) + "CH";
    for (char c : signature)
        out.push_back(uint8_t(c));
    for (int p = 0; p < VOICES_PATTERNS; ++p) {
        for (int row = 0; row < 64; ++row) {
            for (int ch = 0; ch < channels; ++ch) {
                uint8_t cell[4] = {0, 0, 0, 0};
                // Notes come every 3 to 7 rows depending on the channel: channel 0 has rows 0, 3,
                // 6 and so on of the first pattern.
                if ((row + 3 * ch + 7 * p) % (3 + ch % 5) == 0) {
                    // The sample changes every 8 rows: channel 0 takes sample 1 in rows 0 to 7 and
                    // sample 2 from row 8.
                    const uint8_t sample = uint8_t(1 + (ch + row / 8) % 4);
                    const uint16_t period = PERIODS[(row + 5 * ch) % 14];
                    cell[0] = uint8_t((sample & 0xF0) | (period >> 8));
                    cell[1] = uint8_t(period);
                    cell[2] = uint8_t((sample & 0x0F) << 4);
                }
                if (p == 0 && row == 0 && ch == 0) {
                    cell[2] = uint8_t(cell[2] | 0x0F); // speed 3
                    cell[3] = 3;
                } else if ((row + ch) % 6 == 1) {
                    // 8 plus at most 56 stays within the top volume, 64.
                    cell[2] = uint8_t(cell[2] | 0x0C); // a volume of the channel's own
                    cell[3] = uint8_t(8 + (5 * ch + row) % 57);
                } else if ((row + ch) % 6 == 4) {
                    cell[2] = uint8_t(cell[2] | 0x0A); // a slide down
                    cell[3] = 0x02;
                }
                out.insert(out.end(), cell, cell + 4);
            }
        }
    }
    for (int s = 0; s < 4; ++s)
        for (int i = 0; i < SAMPLES[s].words * 2; ++i) {
            const int shapes[] = {(i / 16) % 2 ? 0x40 : -0x40, (i * 3) % 256 - 128, (i * i) % 200 - 100,
                                  i % 64 < 32 ? 0x70 : -0x70};
            // Only the second sample fades: its 600 bytes shrink to almost nothing, with half the
            // level at byte 300.
            out.push_back(uint8_t(int8_t(shapes[s] * (s == 1 ? (600 - i) : 600) / 600)));
        }
    return out;
}

// mod must come from voicesMod with the same channels, and voices must lie from 1 to channels,
// since they index the bytes directly.
std::vector<uint8_t> withoutNotes(std::vector<uint8_t> mod, int channels, const std::vector<int>& voices) {
    for (int voice : voices)
        for (int p = 0; p < VOICES_PATTERNS; ++p)
            for (int row = 0; row < 64; ++row) {
                uint8_t* cell = &mod[cellAt(channels, p, row, voice - 1)];
                cell[0] = 0;
                cell[1] = 0;
                // The high nibble is the sample's, the low one the effect's: 0x1C becomes 0x0C.
                cell[2] = uint8_t(cell[2] & 0x0F);
            }
    return mod;
}

} // namespace plytest
