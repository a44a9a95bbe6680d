// The fuzzers' seed files: small valid modules of each format.
#include "fuzz/seedfiles.h"

#include "module/module.h"

namespace klvfuzz {

namespace {

using klvfix::ramp;

} // namespace

// The signature does not set the channel count beyond the default below: "6CHN" needs channels = 6
// passed with it, or the patterns are built with four channels under a six-channel signature.
klvfix::ModFile seedMod(const std::string& signature, int channels) {
    klvfix::ModFile f;
    f.title = "fuzz seed";
    f.signature = signature;
    // Samples 0 and 3 are given the same 200 bytes with different volumes, so the seed has
    // duplicate data for code that shares samples. The truncation and length cases of the table
    // test also count on these sizes.
    f.samples[0] = klvfix::modSample("plain", ramp(200, 0, 3), 64);
    f.samples[1] = klvfix::modSample("short loop", ramp(40, 7, 5), 48, 8, 16, 3);
    f.samples[2] = klvfix::modSample("long loop", ramp(300, 1, 1), 40, 100, 150, 12);
    f.samples[3] = klvfix::modSample("plain again", ramp(200, 0, 3), 20);
    f.songLength = 4;
    f.orders[0] = 0;
    f.orders[1] = 1;
    f.orders[2] = 2;
    f.orders[3] = 1;
    if (!channels) channels = signature == "FLT8" ? 8 : 4;
    f.patterns.assign(3, klvfix::ModPattern(channels));
    // Every effect number with a parameter that does something, spread over the channels.
    static const uint8_t params[16] = {0x37, 0x08, 0x08, 0x10, 0x48, 0x13, 0x31, 0x46,
                                       0x00, 0x04, 0x0F, 0x01, 0x30, 0x10, 0x91, 0x05};
    for (int p = 0; p < 3; ++p) {
        // The three patterns differ by p only: it moves the effects down one row and pairs each
        // with the next period and sample. Effect 4 plays sample 1 in pattern 0, sample 2 in
        // pattern 1 and sample 3 in pattern 2.
        klvfix::ModPattern& pat = f.patterns[size_t(p)];
        for (int e = 0; e < 16; ++e) {
            if (e == 0xB && p != 2) continue; // position jumps only at the song's end
            // Effect 5 in pattern 1 lands on row 21, channel 1 when there are four channels. The
            // highest row reached is 15 * 4 + 2 = 62, so no two effects of a pattern share a row.
            int row = (e * 4 + p) % 64, ch = e % channels;
            static const uint16_t periods[4] = {428, 339, 856, 113};
            pat.at(row, ch) = {periods[(e + p) % 4], uint8_t(1 + (e + p) % 4), uint8_t(e), params[e]};
        }
        // A sample number without a period, then a note whose period 1712 lies outside the 113 to
        // 856 used above. Both cells are free for every channel count in seedFiles: row 62 holds
        // effect 15, which never falls on channel 1.
        pat.at(62, 1) = {0, 2, 0, 0};
        pat.at(63, 0) = {1712, 3, 0xE, 0xC2};
    }
    // The generated rows of pattern 2 are 2, 6, 10 and so on, so row 40 is free and this jump to
    // position 0 overwrites no effect.
    f.patterns[2].at(40, 0) = {0, 0, 0xB, 0};
    return f;
}

// The notes of seedMod name samples 1 to 4 only, so they still point at existing instruments when
// the list shrinks to fifteen.
klvfix::ModFile seedFifteen() {
    klvfix::ModFile f = seedMod();
    f.fifteen = true;
    // Such files know no finetune.
    for (klvfix::ModSample& s : f.samples)
        s.finetune = 0;
    return f;
}

klvfix::StmFile seedStm() {
    klvfix::StmFile f;
    f.title = "stm fuzz seed";
    f.samples[0] = klvfix::stmSample("ONE.SMP", ramp(100, 3, 7), 50, 10, 30);
    f.samples[1] = klvfix::stmSample("TWO.SMP", ramp(300, 3, 7), 40);
    f.samples[2] = klvfix::stmSample("LOOP.SMP", ramp(400, 1, 1), 64, 100, 380);
    f.samples[3] = klvfix::stmSample("TWO2.SMP", ramp(300, 3, 7), 40);
    f.patterns.resize(2);
    for (int p = 0; p < 2; ++p) {
        for (uint8_t cmd = 1; cmd <= 15; ++cmd) {
            int row = (cmd * 4 + p) % 64, ch = cmd % 4;
            // Command 2 therefore occurs once in the file, at row 9 of pattern 1.
            if (cmd == 2 && p == 0) continue;
            // The note has its octave in the high nibble and its semitone, kept below 12, in the
            // low one: command 13 gives 0x31. The volume peaks at 60, and the parameter repeats
            // the command in both nibbles, as 0x55 for command 5.
            f.patterns[size_t(p)].at(row, ch) = {uint8_t(0x20 + (cmd % 4) * 0x10 + cmd % 12),
                                                 uint8_t(1 + (cmd + p) % 4), uint8_t(cmd * 4), cmd,
                                                 uint8_t(cmd * 0x11)};
        }
        f.patterns[size_t(p)].at(63, 2) = {255, 2, 30, 4, 0x40};
    }
    f.orders[0] = 0;
    f.orders[1] = 1;
    f.orders[2] = 0;
    f.orders[3] = 5; // a pattern the file does not hold
    return f;
}

// ZtrFields in the table test computes its offsets from the 3 orders, 4 instruments and 6 track
// map entries made here. Change one of these counts and those offsets must follow.
klvfix::ZtrFile seedZtr(uint8_t version) {
    klvfix::ZtrFile f;
    f.version = version;
    f.title = "ztr fuzz seed";
    f.orders = {{1, 2, 3, 0}, {4, 2, 1, 5}, {1, 1, 0, 6}};
    for (int i = 0; i < 4; ++i) {
        klvfix::ZtrInstrument in;
        in.used = 1;
        in.name = "instrument " + std::to_string(i);
        in.fileName = "I" + std::to_string(i) + ".SMP";
        in.volume = uint8_t(30 + 10 * i);
        in.baseRate = uint16_t(8000 + 100 * i);
        f.instruments.push_back(in);
    }
    f.instruments[0].sampleNumber = 1;
    f.instruments[0].length = 100;
    f.instruments[1].sampleNumber = 2;
    f.instruments[1].length = 128;
    f.instruments[1].loopStart = 64;
    f.instruments[1].loopEnd = 128;
    f.instruments[2].sampleNumber = 1; // shares the first block
    f.instruments[2].length = 100;
    f.instruments[3].sampleNumber = 0; // no sample
    f.instruments[3].length = 50;
    using E = klvfix::Event;
    // The first four tracks open with 0x80 and an instrument index from 0 to 3, ahead of the other
    // event on that row. The last track has no events, and order slot 6 reaches it.
    std::vector<std::vector<E>> tracks = {
        {{0, 0x80, 0}, {0, 48, 64}, {4, 0x81, 3}, {8, 0x82, 0xFC}, {12, 0x89, 0x44}, {63, 0x8C, 0}},
        {{0, 0x80, 1}, {0, 60, 40}, {2, 0x86, 8}, {6, 0x88, 0x37}, {10, 0x8F, 3}, {20, 0x90, 2}},
        {{1, 0x80, 2}, {1, NOTE_RETRIGGER, 30}, {3, 0x84, 0xF8}, {5, 0x87, 0x22}, {9, 0x8A, 2}},
        {{0, 0x80, 3}, {0, 50, 64}, {7, 0x8B, 0xFE}, {9, 0x91, 0x02}, {11, 0x92, 0xFD}, {13, 0x8E, 7}},
        {{16, 0x83, 20}, {32, 0x8D, 0}},
        {}};
    // The version goes into the encoding because the track records differ between versions 1 and
    // 8, while the events stay the same.
    for (const auto& t : tracks)
        f.tracks.push_back(klvfix::ztrTrack(t, version));
    f.trackMap = {1, 2, 3, 4, 5, 6};
    f.samples = {ramp(100, 0x80, 1), ramp(128, 0x40, 2)};
    return f;
}

// The names become file names in the seed corpus and test names in the regression test. There
// every character that is not a letter or digit turns into an underscore, so "mk.mod" and "mk-mod"
// would clash.
std::vector<std::pair<std::string, klvfix::Bytes>> seedFiles() {
    return {{"mk.mod", seedMod().bytes()},
            {"flt4.mod", seedMod("FLT4").bytes()},
            {"flt8.mod", seedMod("FLT8").bytes()},
            {"seed.stm", seedStm().bytes()},
            {"v8.ztr", seedZtr(8).bytes()},
            {"v1.ztr", seedZtr(1).bytes()},
            {"6chn.mod", seedMod("6CHN", 6).bytes()},
            {"3chn.mod", seedMod("3CHN", 3).bytes()},
            {"16ch.mod", seedMod("16CH", 16).bytes()},
            {"fifteen.mod", seedFifteen().bytes()}};
}

} // namespace klvfuzz
