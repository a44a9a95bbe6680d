// The player's own state, one record for the whole front end.
#pragma once

#include <cstdint>

#include "mixer/mixer.h"
#include "module/module.h"
#include "player/player.h"

struct PlayerState {
    PlayerSettings settings;
    ModuleList modules;
    uint32_t randomState = 1;

    CardInfo cardInfo;
    bool stereoOn = false;
    uint8_t savedStereo = 0;
    uint16_t chunkSamples = 0;
    int16_t currentIndex = -1;
    Module* currentModule = nullptr;
    uint8_t lastKey = 0;
};

extern PlayerState player;
