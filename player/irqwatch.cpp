// The card's interrupt watch: with the driver on another IRQ than the card's (a wrong -i) the
// card stops at the end of its first block, and with no card at the port (a wrong -p) it never
// starts; the song then never ends, and a render would spin for ever.
#include "pc/chips.h"
#include "pc/dos/dos.h"
#include "pc/pc.h"
#include "player/loop.h"
#include "player/state.h"
#include "sblaster/sblaster.h"

namespace {

// Overdue after twice the block's time: the interrupt is due at the latest one block after the
// block started, so a render at any rate, however slow the host, never waits that long.
constexpr uint64_t OVERDUE_BLOCKS = 2;

uint64_t plyTicksToMicros(uint32_t ticks) {
    return uint64_t(ticks) * BIOS_TICK_DIVISOR * 1000000u / PIT_INPUT_HZ;
}

} // namespace

void plyWatchInterrupt() {
    PlayerState& player = plyState();
    const SbBlockWatch card = sbBlockWatch();
    const uint32_t now = plyBiosClock();
    if (card.blockMicros == 0) {
        player.watchArmed = false;
        return;
    }
    if (!player.watchArmed || card.blockStarts != player.watchBlockStarts) {
        player.watchArmed = true;
        player.watchBlockStarts = card.blockStarts;
        player.watchSince = now;
        return;
    }
    // The count starts again at midnight.
    const uint32_t since = player.watchSince;
    const uint32_t ticks = now >= since ? now - since : now + (BIOS_TICKS_PER_DAY - since);
    if (plyTicksToMicros(ticks) <= OVERDUE_BLOCKS * card.blockMicros) return;
    if (!player.interruptSaid) {
        player.interruptSaid = true;
        // With no DSP at the port given by hand nothing plays at all: the port is the fault.
        if (card.dspAnswered)
            conErrorLine("klvtsk: the card's interrupt never came: is -i right?");
        else if (pcAudioDeviceMissing())
            plyPointAtRendering(); // no card at all, whatever the port
        else
            conErrorLine("klvtsk: no card answers at the port: is -p right?");
    }
    // Live play on a terminal may wait for the user's ESC; a render no key can end would spin.
    if (!dosKeyMayCome()) pcExit(1);
}
