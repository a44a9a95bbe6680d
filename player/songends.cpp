// Where a song's frames begin and end in what the card plays. The card plays the ring for ever, a ring of
// idle bytes ahead of the first song and whatever the ring holds after the last: a render keeps only the
// songs, and the player waits for the card to play a song's last frames before it ends.
#include "mixer/mixer.h"
#include "pc/config.h"
#include "pc/dos/dos.h"
#include "pc/pc.h"
#include "player/loop.h"
#include "player/player.h"
#include "player/state.h"

namespace {

// The card has not moved for this long (its interrupt never came, say): its last frames never will.
// The idle points count too, for a machine whose clock does not run.
constexpr uint32_t STILL_BIOS_TICKS = 4;
constexpr uint32_t STILL_IDLES = 1000;

} // namespace

void plyHoldOutput() {
    pcOutputHold();
    plyState().outputHeld = true;
}

void plySongRenders() {
    PlayerState& player = plyState();
    if (!player.outputHeld) return;
    pcOutputKeepFrom(mixWriteAddress());
    player.outputHeld = false;
    player.songTailPending = false;
}

void plySongEndedHere() {
    PlayerState& player = plyState();
    pcOutputKeepUntil(mixWriteAddress());
    player.outputHeld = true;
    player.songTailPending = true;
}

bool plyPlayOut(bool takeKeys) {
    PlayerState& player = plyState();
    if (!player.songTailPending) return true;
    player.songTailPending = false;
    uint32_t free = mixGetFree();
    uint32_t stillSince = plyBiosClock();
    uint32_t stillIdles = 0;
    while (pcOutputStopPending()) {
        if (takeKeys) {
            mtReleaseSlice();
            if (kbhit()) {
                uint8_t key = getch();
                if (key == KEY_ESC || key == 'q' || key == 'Q') return false;
            }
        } else {
            pcIdle();
        }
        if (mixGetFree() != free) {
            free = mixGetFree();
            stillSince = plyBiosClock();
            stillIdles = 0;
        } else if (plyBiosClock() - stillSince > STILL_BIOS_TICKS || ++stillIdles > STILL_IDLES) {
            break;
        }
    }
    mixClearBuffer();
    return true;
}
