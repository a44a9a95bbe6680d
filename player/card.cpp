// Finding, opening and setting up the card, as the player's start-up does it.
#include "player/card.h"

#include "pc/pc.h"
#include "player/state.h"
#include "sblaster/sblaster.h"

// Finds a card, opens it, and on a Pro turns stereo on until exit, the old setting waiting in the
// shared player state.
bool plyDetectCard(CardInfo& card) {
    return sbDetectPro(&card) == 0 || sbDetectSb(&card) == 0;
}

int16_t plyOpenCard(CardInfo& card) {
    // Any type but SB gets the Pro driver.
    return mixOpenDevice(card.cardType == SB_CARD_SB ? sbDriverEntry : sbProDriverEntry, &card);
}

void plyRestoreStereo() {
    PlayerState& player = plyState();
    sbMixerSet(SBMIX_STEREO, player.savedStereo);
}

void plyStereoOnForPro(const CardInfo& card) {
    PlayerState& player = plyState();
    if (card.cardType != SB_CARD_PRO) return;
    sbMixerInit(1, card.port);
    // Read before stereo is switched on: read later, it would make the exit function restore 1.
    player.savedStereo = sbMixerGet(SBMIX_STEREO);
    player.stereoOn = true;
    sbMixerSet(SBMIX_STEREO, 1);
    pcAtExit(plyRestoreStereo);
}
