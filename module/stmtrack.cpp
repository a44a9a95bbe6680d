// One channel of one STM pattern into a track: notes from octave and semitone, commands from
// the letters A..O, in the row order tone portamento, instrument, note or volume, command.
#include "module/loaders.h"
#include "module/loadstate.h"

constexpr uint8_t STM_NO_NOTE = 255;
constexpr uint8_t STM_NO_VOLUME = 65;
constexpr uint8_t STM_G = 7, STM_K = 11;

static void stmEmitCommand(uint8_t r, uint8_t letter, uint8_t param) {
    switch (letter) {
    case 1: modEmit(r, CMD_SET_SPEED, param >> 4); break;
    case 2: modEmit(r, CMD_POSITION_JUMP, param); break;
    case 3: modEmit(r, CMD_PATTERN_BREAK, 0); break;
    case 4: modEmit(r, CMD_VOLUME_SLIDE, modSlide(param)); break;
    case 5: modEmit(r, CMD_PORTAMENTO, modClamp127(param)); break;
    case 6: modEmit(r, CMD_PORTAMENTO, uint8_t(-modClamp127(param))); break;
    case 8: modEmit(r, CMD_VIBRATO, param); break;
    case 9: modEmit(r, CMD_TREMOLO, param); break;
    case 10: modEmit(r, CMD_ARPEGGIO, param); break;
    case 11: modEmit(r, CMD_TONE_PORTA_VOLSLIDE, modSlide(param)); break;
    case 12: modEmit(r, CMD_VIBRATO_VOLSLIDE, modSlide(param)); break;
    case 15: modEmit(r, CMD_MARKER, param); break;
    default: break; // none, G (written first), M, N
    }
}

Track modConvertStmTrack(const uint8_t* block, uint8_t channel, Module* m) {
    modBeginTrack();
    int16_t last = MOD_NO_INSTRUMENT;
    for (uint8_t r = 0; r < 64; ++r) {
        const uint8_t* c = block + r * 16 + (channel & 3) * 4;
        uint8_t letter = c[2] & 0x0F, param = c[3];
        if (letter == STM_G) {
            modEmit(r, CMD_TONE_PORTAMENTO, param);
            letter = 0;
        } else if (letter == STM_K) {
            modEmit(r, CMD_TONE_PORTAMENTO, 0);
        }
        uint8_t vol = uint8_t((c[2] >> 4) * 8 + (c[1] & 7));
        if (vol > STM_NO_VOLUME) vol = STM_NO_VOLUME;
        // Octaves 7 and up would give codes of 120 and more, which playback would read as
        // retriggers or commands; valid files never hold them, so such a byte counts as no note.
        bool hasNote = c[0] != STM_NO_NOTE && (c[0] >> 4) < 7;
        if (hasNote) {
            int16_t ins = int16_t((c[1] >> 3) - 1);
            if (ins != MOD_NO_INSTRUMENT && ins != last) {
                modEmit(r, CMD_SET_INSTRUMENT, uint8_t(ins));
                m->instruments[ins].used = 1;
                last = ins;
            }
            if (ins != MOD_NO_INSTRUMENT && vol == STM_NO_VOLUME) vol = m->instruments[ins].volume;
            if (vol == STM_NO_VOLUME) vol = VOLUME_NONE;
            modEmit(r, uint8_t(36 + 12 * (c[0] >> 4) + (c[0] & 0x0F)), vol);
        } else if (vol < STM_NO_VOLUME) {
            modEmit(r, CMD_SET_VOLUME, vol);
        }
        stmEmitCommand(r, letter, param);
    }
    return modStoreTrack(m, modState.eventCount);
}
