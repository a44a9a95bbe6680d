// One channel of one MOD pattern into a track: periods become notes, effects become the
// model's commands, in the row order tone portamento, instrument, note or volume, effect.
#include <array>

#include "module/loaders.h"
#include "module/loadstate.h"

static constexpr uint16_t MOD_PERIODS[61] = {
    1712, 1616, 1524, 1440, 1356, 1280, 1208, 1140, 1076, 1016, 960, 912, 856, 808, 762, 720,
    678,  640,  604,  570,  538,  508,  480,  453,  428,  404,  381, 360, 339, 320, 302, 285,
    269,  254,  240,  226,  214,  202,  190,  180,  170,  160,  151, 143, 135, 127, 120, 113,
    107,  101,  95,   90,   85,   80,   75,   71,   67,   63,   60,  56,  0};

// A cell's period has 12 bits: its note is looked up, not searched for along the table on every
// cell (that search was a third of converting the cells).
static constexpr std::array<uint8_t, 4096> MOD_PERIOD_NOTES = [] {
    std::array<uint8_t, 4096> notes{};
    for (uint32_t period = 0; period < notes.size(); ++period) {
        uint8_t k = 0;
        while (MOD_PERIODS[k] > period)
            ++k; // the final 0 stops every search
        notes[period] = uint8_t(36 + k);
    }
    return notes;
}();

static uint8_t modPeriodNote(uint16_t period) {
    return MOD_PERIOD_NOTES[period & 0x0FFF];
}

// The track being built, written through a cursor of its own that the compiler keeps in a
// register: through the shared count every event stored it again and read it back.
struct ModTrackWriter {
    uint8_t* next = modState.events;
    void emit(uint8_t row, uint8_t code, uint8_t value) {
        next[0] = row;
        next[1] = code;
        next[2] = value;
        next += 3;
    }
};
// A MOD row gives at most three events (tone portamento or an instrument, a note or a volume,
// an effect or a second volume), so a track always fits the buffer with its end event.
static_assert((64 * 3 + 1) * 3 <= MOD_EVENT_BUFFER_BYTES);

static void modEmitEffect(ModTrackWriter& out, uint8_t r, uint8_t effect, uint8_t param) {
    uint8_t x = param >> 4, y = param & 0x0F;
    switch (effect) {
    case 0x0:
        if (param) out.emit(r, CMD_ARPEGGIO, param);
        break;
    case 0x1: out.emit(r, CMD_PORTAMENTO, uint8_t(-modClamp127(param))); break;
    case 0x2: out.emit(r, CMD_PORTAMENTO, modClamp127(param)); break;
    case 0x4: out.emit(r, CMD_VIBRATO, param); break;
    case 0x5: out.emit(r, CMD_TONE_PORTA_VOLSLIDE, modSlide(param)); break;
    case 0x6: out.emit(r, CMD_VIBRATO_VOLSLIDE, modSlide(param)); break;
    case 0x7: out.emit(r, CMD_TREMOLO, param); break;
    case 0x9: out.emit(r, CMD_SAMPLE_OFFSET, param); break;
    case 0xA: out.emit(r, CMD_VOLUME_SLIDE, modSlide(param)); break;
    case 0xB: out.emit(r, CMD_POSITION_JUMP, param); break;
    case 0xD: out.emit(r, CMD_PATTERN_BREAK, 0); break;
    case 0xE:
        switch (x) {
        case 0x1: out.emit(r, CMD_FINE_PORTAMENTO, uint8_t(-y)); break;
        case 0x2: out.emit(r, CMD_FINE_PORTAMENTO, y); break;
        case 0x9: out.emit(r, CMD_RETRIGGER, y); break;
        case 0xA: out.emit(r, CMD_FINE_VOLUME_SLIDE, y); break;
        case 0xB: out.emit(r, CMD_FINE_VOLUME_SLIDE, uint8_t(-y)); break;
        default: break;
        }
        break;
    case 0xF:
        if (param >= 1 && param <= 31) out.emit(r, CMD_SET_SPEED, param);
        break;
    default: break; // 3 was written first, 8 and C give no event
    }
}

static void modSelect(ModTrackWriter& out, Module* m, uint8_t r, int16_t ins, int16_t& last) {
    out.emit(r, CMD_SET_INSTRUMENT, uint8_t(ins));
    m->instruments[ins].used = 1;
    last = ins;
}

Track modConvertModTrack(const uint8_t* block, uint8_t channel, Module* m) {
    return modConvertModCells(block, 4, channel & 3, m);
}

Track modConvertModCells(const uint8_t* pattern, uint8_t channels, uint8_t channel, Module* m) {
    modBeginTrack();
    ModTrackWriter out;
    // Read once: the byte stores of the events could otherwise alias them, so each cell read
    // them again.
    const bool converter = modState.converter;
    const Instrument* instruments = m->instruments;
    int16_t last = MOD_NO_INSTRUMENT;
    uint32_t rowBytes = 4u * channels;
    for (uint8_t r = 0; r < 64; ++r) {
        const uint8_t* c = pattern + r * rowBytes + channel * 4u;
        // Most cells are empty, and an empty cell gives no event in either form: not worth the
        // branches below, which the processor mispredicts on cells that vary.
        if ((c[0] | c[1] | c[2] | c[3]) == 0) continue;
        uint16_t period = uint16_t((c[0] & 0x0F) << 8 | c[1]);
        bool hasNote = period != 0;
        uint8_t note = hasNote ? modPeriodNote(period) : 0;
        uint8_t effect = c[2] & 0x0F, param = c[3];
        if (effect == 0x3) {
            out.emit(r, CMD_TONE_PORTAMENTO, param);
            effect = 0; // the row has no effect from here on
            param = 0;
        }
        uint8_t vol = VOLUME_NONE;
        if (effect == 0xC) vol = param > 64 ? 64 : param;
        uint8_t insNumber = uint8_t((c[2] >> 4) + (c[0] & 0x10));
        int16_t ins = int16_t(insNumber - 1); // MOD_NO_INSTRUMENT when the cell has none
        uint8_t insVolume = insNumber ? instruments[ins].volume : 0;

        if (!converter) {
            if (insNumber && !hasNote) {
                if (ins == last)
                    out.emit(r, CMD_SET_VOLUME, insVolume);
                else
                    modSelect(out, m, r, ins, last);
            }
            if (hasNote) {
                if (insNumber && ins != last) modSelect(out, m, r, ins, last);
                if (insNumber && effect != 0xC) vol = insVolume;
                out.emit(r, note, vol);
            } else {
                if (insNumber && effect != 0xC) vol = insVolume;
                if (vol <= 64) out.emit(r, CMD_SET_VOLUME, vol);
            }
        } else {
            // An instrument without a note starts the channel's note again with that instrument.
            bool same = false;
            if (insNumber && !hasNote) {
                note = NOTE_RETRIGGER;
                hasNote = true;
                same = ins == last;
            }
            if (hasNote) {
                if (insNumber && ins != last) modSelect(out, m, r, ins, last);
                if (insNumber && effect != 0xC) vol = insVolume;
                if (same)
                    out.emit(r, CMD_SET_VOLUME, vol);
                else
                    out.emit(r, note, vol);
            } else if (vol <= 64) {
                out.emit(r, CMD_SET_VOLUME, vol);
            }
        }
        modEmitEffect(out, r, effect, param);
    }
    modState.eventCount = uint16_t((out.next - modState.events) / 3);
    return modStoreTrack(m, modState.eventCount);
}
