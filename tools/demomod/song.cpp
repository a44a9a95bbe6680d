// The demo module's song: its patterns and order list.
#include <cstring>

#include "demomod.h"

namespace demo {

namespace {

// Composes the tune as pattern cells. makePatterns lays the same four-bar backing on channels 0, 2
// and 3 of every pattern, then adds melodies on channel 1 and some closing effects, while
// makeOrders gives the playing order. The tables hold note names, which set turns into periods
// through notePeriod. Later steps build on cells already filled, so their order matters.
constexpr uint8_t BASS = 1, LEAD = 2, CHORD = 3, KICK = 4, SNARE = 5, HAT = 6;
constexpr int BAR = 16;

constexpr uint8_t FX_ARPEGGIO = 0x0, FX_SLIDE_DOWN = 0x2, FX_TONE_PORTA = 0x3, FX_VIBRATO = 0x4,
                  FX_VOLUME_SLIDE = 0xA, FX_SET_VOLUME = 0xC, FX_EXTENDED = 0xE, FX_SPEED = 0xF;

// One bar of harmony. An arpeggio of 0x37 adds 3 and 7 semitones to the root, a minor chord; 0x47
// makes it major.
struct Chord {
    const char* bass[4]; // rows 0, 6, 8 and 12 of the bar
    const char* root;
    uint8_t arpeggio; // semitones of the third and the fifth
};

// A minor, F, C, G: one bar each.
const Chord PROGRESSION[4] = {
    {{"A-1", "A-1", "A-2", "E-2"}, "A-2", 0x37},
    {{"F-1", "F-1", "F-2", "C-2"}, "F-2", 0x47},
    {{"C-2", "C-2", "C-3", "G-2"}, "C-2", 0x47},
    {{"G-1", "G-1", "G-2", "D-2"}, "G-2", 0x47},
};

// Tables of these must be in ascending row order, since melody lets a note last until the row of
// the next one.
struct Note {
    int row;
    const char* name;
    bool slide; // reached by tone portamento instead of struck
};

const Note MELODY_A[] = {{0, "A-2", false},  {4, "C-3", false},  {8, "E-3", false},  {12, "D-3", false},
                         {16, "C-3", false}, {20, "A-2", false}, {24, "F-2", false}, {32, "G-2", false},
                         {36, "C-3", false}, {40, "E-3", false}, {44, "G-3", false}, {48, "F-3", false},
                         {52, "E-3", false}, {56, "D-3", false}};
const Note MELODY_B[] = {{0, "E-3", false},  {8, "A-3", true},   {16, "G-3", false},
                         {24, "F-3", false}, {28, "C-3", true},  {32, "E-3", false},
                         {40, "D-3", false}, {48, "B-2", false}, {56, "D-3", false}};
const Note MELODY_END[] = {{0, "A-2", false}, {16, "C-3", false}, {32, "E-3", false}, {48, "A-3", false}};

// Overwrites the whole cell, so an effect left out here clears one set earlier. A null note stores
// period 0.
void set(Pattern& p, int row, int ch, uint8_t instrument, const char* note, uint8_t effect = 0,
         uint8_t param = 0) {
    Cell& c = p.cells[row][ch];
    c.instrument = instrument;
    c.period = note ? notePeriod(note) : 0;
    c.effect = effect;
    c.param = param;
}

// Leaves instrument and period alone, so an effect can be added to a cell that already has a note.
void effect(Pattern& p, int row, int ch, uint8_t effect, uint8_t param) {
    p.cells[row][ch].effect = effect;
    p.cells[row][ch].param = param;
}

void backing(Pattern& p) {
    for (int bar = 0; bar < 4; ++bar) {
        const Chord& chord = PROGRESSION[bar];
        int base = bar * BAR;
        const int bassRows[4] = {0, 6, 8, 12};
        for (int i = 0; i < 4; ++i)
            set(p, base + bassRows[i], 0, BASS, chord.bass[i]);
        set(p, base, 2, CHORD, chord.root, FX_ARPEGGIO, chord.arpeggio);
        // An effect lasts for its own row, so the arpeggio is repeated on rows 1 to 13 of the bar.
        for (int r = 1; r < BAR - 2; ++r)
            effect(p, base + r, 2, FX_ARPEGGIO, chord.arpeggio);
        // Sliding down 4 on five of a row's six ticks takes 20 off per row, so the chord falls
        // from volume 36 to 16 and then to 0 before the next bar.
        effect(p, base + BAR - 2, 2, FX_VOLUME_SLIDE, 0x04);
        effect(p, base + BAR - 1, 2, FX_VOLUME_SLIDE, 0x04);

        set(p, base + 0, 3, KICK, "C-2");
        set(p, base + 4, 3, SNARE, "C-2");
        set(p, base + 8, 3, KICK, "C-2");
        set(p, base + 12, 3, SNARE, "C-2");
        // These three hats are set to volume 32, below the sample's own 40, which the hat on row
        // 14 keeps.
        for (int r : {2, 6, 10})
            set(p, base + r, 3, HAT, "C-3", FX_SET_VOLUME, 0x20);
        set(p, base + 14, 3, HAT, "C-3", FX_EXTENDED, 0x93); // retriggered: a little roll
    }
}

template <size_t N>
void melody(Pattern& p, const Note (&notes)[N]) {
    for (size_t i = 0; i < N; ++i) {
        const Note& n = notes[i];
        // The last note lasts to the end of the pattern.
        int end = i + 1 < N ? notes[i + 1].row : ROWS;
        // A slide names no instrument: its note is the target for the sound already playing.
        if (n.slide)
            set(p, n.row, 1, 0, n.name, FX_TONE_PORTA, 0x18);
        else
            set(p, n.row, 1, LEAD, n.name);
        // A struck note gets vibrato from its third row on. A slide first continues for three
        // rows, where parameter 0 keeps the earlier speed: the slide to A-3 on row 8 of MELODY_B
        // goes on through rows 9 to 11, and vibrato fills rows 12 to 15.
        for (int r = n.row + 1; r < end; ++r) {
            if (n.slide && r < n.row + 4)
                effect(p, r, 1, FX_TONE_PORTA, 0);
            else if (r >= n.row + 2)
                effect(p, r, 1, FX_VIBRATO, 0x34);
        }
    }
}

} // namespace

uint16_t notePeriod(const char* name) {
    static const uint16_t OCTAVE_ONE[12] = {856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453};
    static const char* const NAMES[12] = {"C-", "C#", "D-", "D#", "E-", "F-",
                                          "F#", "G-", "G#", "A-", "A#", "B-"};
    for (int i = 0; i < 12; ++i) {
        // Each octave up halves the period: "A-2" gives 508 >> 1 = 254. The digit must be at least
        // 1, or the shift count would be negative.
        if (std::strncmp(name, NAMES[i], 2) == 0) return uint16_t(OCTAVE_ONE[i] >> (name[2] - '1'));
    }
    return 0;
}

std::vector<Pattern> makePatterns() {
    // The backing goes in first because it is common to all four. The fade on the last pattern has
    // to come last, as it fills just those cells whose effect is still 0.
    std::vector<Pattern> patterns(4);
    for (Pattern& p : patterns)
        backing(p);
    effect(patterns[0], 0, 1, FX_SPEED, 6);
    melody(patterns[1], MELODY_A);
    melody(patterns[2], MELODY_B);
    // Row 60 is where the last bar's fourth bass note starts, so that note bends down until the
    // pattern ends.
    for (int r = 60; r < ROWS; ++r)
        effect(patterns[2], r, 0, FX_SLIDE_DOWN, 0x02);
    melody(patterns[3], MELODY_END);
    // The last bar fades out on every channel.
    for (int r = 3 * BAR; r < ROWS; ++r)
        for (int ch : {0, 1, 3})
            if (patterns[3].cells[r][ch].effect == 0) effect(patterns[3], r, ch, FX_VOLUME_SLIDE, 0x02);
    return patterns;
}

std::vector<uint8_t> makeOrders() {
    return {0, 1, 2, 1, 3};
}

} // namespace demo
