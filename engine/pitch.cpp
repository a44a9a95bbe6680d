// Pitch tables and the three integer conversions from note or period to a frequency in Hz.
#include "engine/state.h"

const uint16_t notePeriod[96] = {
    3424, 3424, 3424, 3424, 3424, 3424, 3424, 3424, 3424, 3424, 3424, 3424, // 0..11
    3424, 3424, 3424, 3424, 3424, 3424, 3424, 3424, 3424, 3424, 3424, 3424, // 12..23
    3424, 3232, 3048, 2880, 2712, 2560, 2416, 2280, 2152, 2032, 1920, 1824, // 24..35
    1712, 1616, 1524, 1440, 1356, 1280, 1208, 1140, 1076, 1016, 960,  912,  // 36..47
    856,  808,  762,  720,  678,  640,  604,  570,  538,  508,  480,  453,  // 48..59
    428,  404,  381,  360,  339,  320,  302,  285,  269,  254,  240,  226,  // 60..71
    214,  202,  190,  180,  170,  160,  151,  143,  135,  127,  120,  113,  // 72..83
    107,  101,  95,   90,   85,   80,   75,   71,   67,   63,   60,   56,   // 84..95
};

const uint16_t noteMultiplier[120] = {
    31,   33,   35,   38,   40,   42,   45,   47,   50,   53,   57,   60,   // 0..11
    63,   67,   71,   76,   80,   85,   90,   95,   101,  107,  114,  120,  // 12..23
    127,  135,  143,  152,  161,  170,  181,  191,  203,  215,  228,  241,  // 24..35
    255,  271,  287,  304,  322,  341,  362,  383,  406,  430,  456,  483,  // 36..47
    511,  542,  574,  608,  645,  683,  724,  767,  812,  861,  912,  966,  // 48..59
    1023, 1084, 1149, 1217, 1290, 1366, 1448, 1534, 1625, 1722, 1824, 1933, // 60..71
    2048, 2169, 2298, 2435, 2580, 2733, 2896, 3068, 3251, 3444, 3649, 3866, // 72..83
    4096, 4339, 4597, 4870, 5160, 5467, 5792, 6137, 6502, 6888, 7298, 7732, // 84..95
    8192, 8192, 8192, 8192, 8192, 8192, 8192, 8192, 8192, 8192, 8192, 8192, // 96..107
    8192, 8192, 8192, 8192, 8192, 8192, 8192, 8192, 8192, 8192, 8192, 8192, // 108..119
};

const uint16_t arpeggioRatio[16] = {1024, 1085, 1149, 1218, 1290, 1367, 1448, 1534,
                                    1625, 1722, 1825, 1933, 2048, 2170, 2298, 2436};

const uint8_t vibratoSine[32] = {0,   24,  49,  74,  97,  120, 141, 161, 180, 197, 212,
                                 224, 235, 244, 250, 253, 255, 253, 250, 244, 235, 224,
                                 212, 197, 180, 161, 141, 120, 97,  74,  49,  24};

namespace {

constexpr uint16_t NOTE_MULTIPLIER_HIGH = 8192;
constexpr uint32_t FREQUENCY_MAX = 0xFFFF;

// Every conversion saturates: a pitch too high for 16 bits plays as high as the mixer allows
// instead of wrapping round to a low one.
uint16_t engSaturate(uint32_t value) {
    return value > FREQUENCY_MAX ? uint16_t(FREQUENCY_MAX) : uint16_t(value);
}

} // namespace

uint16_t engNotePeriod(uint8_t note) {
    return note < 96 ? notePeriod[note] : MIN_PERIOD;
}

uint16_t engNoteFrequency(uint8_t note, uint16_t baseRate) {
    // Notes 120 and up (only 127 reaches here) share the multiplier of notes 96 to 119.
    uint32_t multiplier = note < 120 ? noteMultiplier[note] : NOTE_MULTIPLIER_HIGH;
    return engSaturate((uint32_t(baseRate) * multiplier) >> 10);
}

uint16_t engPeriodFrequency(uint16_t period, uint16_t baseRate) {
    uint32_t product = uint32_t(baseRate) * 107;
    // A quotient that needs more than 16 bits (a period of 0 included) is never divided out.
    if (product >= (uint32_t(period) << 16)) return uint16_t(FREQUENCY_MAX);
    uint32_t quotient = product / period;
    if (quotient >= 0x4000) return uint16_t(FREQUENCY_MAX);
    return uint16_t(quotient << 2);
}

uint16_t engArpeggioFrequency(uint16_t frequency, uint8_t semitones) {
    return engSaturate((uint32_t(frequency) * arpeggioRatio[semitones & 15]) >> 10);
}
