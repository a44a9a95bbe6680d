// MOD pattern cells into track events, in the player's and the converter's forms.
#include "module/loadhelp.h"

namespace klvmod {
namespace {

using klvfix::ModCell;
using klvfix::ModFile;
using klvfix::ModPattern;

constexpr uint16_t P428 = 428; // note 60

struct Row {
    int row;
    ModCell cell;
};

// One pattern played once; instruments 1, 2, 3 have default volumes 40, 50, 60.
ModFile modWithChannel0(const std::vector<Row>& rows) {
    ModFile f;
    f.title = "track test";
    // The samples are filled with 1, 2 and 3, so their data differs and none can be shared with
    // another.
    for (int i = 0; i < 3; ++i)
        f.samples[i] = klvfix::modSample("s", Bytes(16, uint8_t(i + 1)), uint8_t(40 + 10 * i));
    ModPattern p;
    for (const Row& r : rows)
        p.at(r.row, 0) = r.cell;
    f.patterns.push_back(p);
    return f;
}

// Holds the cells of channel 0 and the events expected from each loader. An event is row, code and
// parameter; for a note such as 60 the parameter is its volume.
struct TrackCase {
    const char* what;
    std::vector<Row> rows;
    std::vector<Event> player;
    std::vector<Event> converter;
};

// Instruments count from 1 in the file and from 0 in events, so instrument 2 gives 0x80 with 1.
// Slides are signed bytes: 1FF is limited to -127, stored as 0x81, and A04 is -4, or 0xFC. Period
// 850, just below the 856 of note 48, already gives 49, while 2000 and 50 are held to notes 36 and
// 96. The two forms differ only where an instrument stands without a note: the converter's then
// has a single event with the final volume.
const TrackCase TRACK_CASES[] = {
    {"instrument alone, same as the last one: two set-volume events",
     {{0, {P428, 2, 0, 0}}, {1, {0, 2, 0, 0}}},
     {{0, 0x80, 1}, {0, 60, 50}, {1, 0x83, 50}, {1, 0x83, 50}},
     {{0, 0x80, 1}, {0, 60, 50}, {1, 0x83, 50}}},
    {"instrument alone, other than the last one",
     {{0, {P428, 2, 0, 0}}, {1, {0, 3, 0, 0}}},
     {{0, 0x80, 1}, {0, 60, 50}, {1, 0x80, 2}, {1, 0x83, 60}},
     {{0, 0x80, 1}, {0, 60, 50}, {1, 0x80, 2}, {1, NOTE_RETRIGGER, 60}}},
    {"instrument alone at the start of the track, with Cxx",
     {{5, {0, 1, 0xC, 0x20}}},
     {{5, 0x80, 0}, {5, 0x83, 0x20}},
     {{5, 0x80, 0}, {5, NOTE_RETRIGGER, 0x20}}},
    {"same instrument alone with C99: the volume is limited to 64",
     {{0, {P428, 1, 0, 0}}, {1, {0, 1, 0xC, 0x99}}},
     {{0, 0x80, 0}, {0, 60, 40}, {1, 0x83, 40}, {1, 0x83, 64}},
     {{0, 0x80, 0}, {0, 60, 40}, {1, 0x83, 64}}},
    {"note without instrument keeps the volume; Cxx gives it",
     {{0, {P428, 0, 0, 0}}, {1, {P428, 0, 0xC, 0x10}}},
     {{0, 60, VOLUME_NONE}, {1, 60, 0x10}},
     {{0, 60, VOLUME_NONE}, {1, 60, 0x10}}},
    {"tone portamento with a new instrument and a note",
     {{0, {P428, 3, 0x3, 0x08}}},
     {{0, 0x86, 0x08}, {0, 0x80, 2}, {0, 60, 60}},
     {{0, 0x86, 0x08}, {0, 0x80, 2}, {0, 60, 60}}},
    {"periods 850, 1712, 2000, 50 and 113",
     {{0, {850, 0, 0, 0}},
      {1, {1712, 0, 0, 0}},
      {2, {2000, 0, 0, 0}},
      {3, {50, 0, 0, 0}},
      {4, {113, 0, 0, 0}}},
     {{0, 49, 0xFF}, {1, 36, 0xFF}, {2, 36, 0xFF}, {3, 96, 0xFF}, {4, 83, 0xFF}},
     {{0, 49, 0xFF}, {1, 36, 0xFF}, {2, 36, 0xFF}, {3, 96, 0xFF}, {4, 83, 0xFF}}},
    {"instrument numbers 16 and up use bit 4 of byte 0",
     {{0, {P428, 17, 0, 0}}},
     {{0, 0x80, 16}, {0, 60, 64}},
     {{0, 0x80, 16}, {0, 60, 64}}},
    {"Fxx: 1..31 set the speed; 0 and tempo values give nothing",
     {{0, {0, 0, 0xF, 0x20}}, {1, {0, 0, 0xF, 0x00}}, {2, {0, 0, 0xF, 0x1F}}, {3, {0, 0, 0xF, 0x01}}},
     {{2, 0x81, 31}, {3, 0x81, 1}},
     {{2, 0x81, 31}, {3, 0x81, 1}}},
    {"portamento limited to 127 and signed",
     {{0, {0, 0, 0x1, 0xFF}}, {1, {0, 0, 0x2, 0xFF}}, {2, {0, 0, 0x1, 0x05}}, {3, {0, 0, 0x2, 0x05}}},
     {{0, 0x84, 0x81}, {1, 0x84, 0x7F}, {2, 0x84, 0xFB}, {3, 0x84, 0x05}},
     {{0, 0x84, 0x81}, {1, 0x84, 0x7F}, {2, 0x84, 0xFB}, {3, 0x84, 0x05}}},
    {"slides: x up, else -y down",
     {{0, {0, 0, 0xA, 0x40}},
      {1, {0, 0, 0xA, 0x04}},
      {2, {0, 0, 0xA, 0x44}},
      {3, {0, 0, 0x5, 0x03}},
      {4, {0, 0, 0x6, 0x20}}},
     {{0, 0x82, 4}, {1, 0x82, 0xFC}, {2, 0x82, 4}, {3, 0x8A, 0xFD}, {4, 0x8B, 2}},
     {{0, 0x82, 4}, {1, 0x82, 0xFC}, {2, 0x82, 4}, {3, 0x8A, 0xFD}, {4, 0x8B, 2}}},
    {"arpeggio, vibrato, tremolo, offset, jump, break; 000 and 8xx give nothing",
     {{0, {0, 0, 0x0, 0x37}},
      {1, {0, 0, 0x0, 0x00}},
      {2, {0, 0, 0x4, 0x48}},
      {3, {0, 0, 0x7, 0x24}},
      {4, {0, 0, 0x8, 0x80}},
      {5, {0, 0, 0x9, 0x10}},
      {6, {0, 0, 0xB, 0x02}},
      {7, {0, 0, 0xD, 0x32}}},
     {{0, 0x88, 0x37}, {2, 0x89, 0x48}, {3, 0x87, 0x24}, {5, 0x90, 0x10}, {6, 0x8D, 2}, {7, 0x8C, 0}},
     {{0, 0x88, 0x37}, {2, 0x89, 0x48}, {3, 0x87, 0x24}, {5, 0x90, 0x10}, {6, 0x8D, 2}, {7, 0x8C, 0}}},
    {"extended effects E1x E2x E9x EAx EBx; the others give nothing",
     {{0, {0, 0, 0xE, 0x13}},
      {1, {0, 0, 0xE, 0x23}},
      {2, {0, 0, 0xE, 0x93}},
      {3, {0, 0, 0xE, 0xA3}},
      {4, {0, 0, 0xE, 0xB3}},
      {5, {0, 0, 0xE, 0x03}},
      {6, {0, 0, 0xE, 0xC3}},
      {7, {0, 0, 0xE, 0xF3}}},
     {{0, 0x92, 0xFD}, {1, 0x92, 3}, {2, 0x8F, 3}, {3, 0x91, 3}, {4, 0x91, 0xFD}},
     {{0, 0x92, 0xFD}, {1, 0x92, 3}, {2, 0x8F, 3}, {3, 0x91, 3}, {4, 0x91, 0xFD}}},
    {"Cxx on an empty row sets the volume; with a note it goes with the note",
     {{0, {0, 0, 0xC, 0x30}}, {1, {P428, 2, 0xC, 0x08}}},
     {{0, 0x83, 0x30}, {1, 0x80, 1}, {1, 60, 0x08}},
     {{0, 0x83, 0x30}, {1, 0x80, 1}, {1, 60, 0x08}}},
    {"a full row: instrument, note and effect in that order",
     {{63, {P428, 1, 0xA, 0x01}}},
     {{63, 0x80, 0}, {63, 60, 40}, {63, 0x82, 0xFF}},
     {{63, 0x80, 0}, {63, 60, 40}, {63, 0x82, 0xFF}}},
};

class ModTrack : public ModuleTest {};

TEST_F(ModTrack, CellsBecomeEventsInBothForms) {
    for (const TrackCase& c : TRACK_CASES) {
        SCOPED_TRACE(c.what);
        // Both loaders read the same bytes. The inner block frees the player's module before the
        // converter's form is loaded.
        Bytes file = modWithChannel0(c.rows).bytes();
        {
            Loaded player = loadBytes(file);
            ASSERT_NE(player.m, nullptr) << player.error;
            EXPECT_EQ(eventsText(slotEvents(player.m, 0, 0)), eventsText(c.player));
        }
        Loaded conv = loadConverter(file);
        ASSERT_NE(conv.m, nullptr) << conv.error;
        // The converter's form has no linked track pointers, so the track is looked up by its
        // number. Channel 0 of the first pattern is number 1, which is asserted before it serves
        // as an index.
        uint16_t number = conv->orders[0].trackNumbers[0];
        ASSERT_EQ(number, 1);
        EXPECT_EQ(eventsText(klvfix::trackEvents(conv->trackTable[number])), eventsText(c.converter));
    }
}

TEST_F(ModTrack, EveryRowFullStillEndsWithTheEndEvent) {
    std::vector<Row> rows;
    // Instruments 1 and 2 alternate, so each of the 64 rows changes the instrument and gives three
    // events: instrument, note and volume slide.
    for (int r = 0; r < 64; ++r)
        rows.push_back({r, {P428, uint8_t(1 + r % 2), 0xA, 0x10}});
    Loaded l = loadBytes(modWithChannel0(rows).bytes());
    ASSERT_NE(l.m, nullptr);
    Track t = l->orders[0].tracks[0];
    ASSERT_NE(t, nullptr);
    // The count is stored low byte first and includes the end event: 64 * 3 + 1 = 193 is 0xC1 and
    // 0x00. A zero byte completes the 3-byte header.
    uint16_t count = uint16_t(t[0] | t[1] << 8);
    EXPECT_EQ(count, 64 * 3 + 1);
    EXPECT_EQ(t[2], 0);
    // Events take 3 bytes each, so with 193 of them the last one starts at 3 + 3 * 192 = 579.
    const uint8_t* end = t + 3 + 3 * (count - 1);
    EXPECT_EQ(end[0], 0xFF);
    EXPECT_EQ(end[1], 0xFF);
    EXPECT_EQ(end[2], 0xFF);
    // trackEvents leaves out the end event, hence 192 here and not 193.
    EXPECT_EQ(klvfix::trackEvents(t).size(), size_t(64 * 3));
}

TEST_F(ModTrack, OnlyInstrumentsSomePlayedPatternSelectsAreUsed) {
    ModFile f = modWithChannel0({{0, {P428, 2, 0, 0}}});
    // This pattern is stored and selects instrument 3, but the only order played is order 0, which
    // names pattern 0.
    ModPattern unplayed;
    unplayed.at(0, 1) = {P428, 3, 0, 0};
    f.patterns.push_back(unplayed);
    f.orders[5] = 1; // beyond the song length: counts for the pattern count only
    Loaded l = loadBytes(f.bytes());
    ASSERT_NE(l.m, nullptr);
    // Index 0 is instrument 1, which no cell selects. Index 1 is the only one selected by the
    // played pattern, so it alone keeps its sample under the default optimizing load.
    EXPECT_EQ(l->instruments[0].used, 0);
    EXPECT_EQ(l->instruments[1].used, 1);
    EXPECT_EQ(l->instruments[2].used, 0);
    EXPECT_EQ(l->instruments[0].sample, nullptr);
    EXPECT_NE(l->instruments[1].sample, nullptr);
    // Both patterns count with four tracks each. Tracks 5 to 8 belong to the unplayed one, so
    // their table entries exist but stay null.
    EXPECT_EQ(l->trackCount, 8);
    for (int j = 5; j <= 8; ++j)
        EXPECT_EQ(l->trackTable[j], nullptr);
}

} // namespace
} // namespace klvmod
