// The card's start-up, shared by the player and the timer-mode tool so that both find, open and
// set up a card the same way.
#pragma once

#include <cstdint>

#include "mixer/mixer.h"

// Detection, the Pro first: false when neither card answers.
bool plyDetectCard(CardInfo& card);
// mixOpenDevice with the driver entry of the card's type: its result.
int16_t plyOpenCard(CardInfo& card);
// On the Pro: the mixer chip's stereo item saved, switched on, and put back at exit.
void plyStereoOnForPro(const CardInfo& card);
