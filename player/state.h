// The player's own state, one record for the whole front end.
#pragma once

#include <cstdint>
#include <string>

#include "mixer/mixer.h"
#include "module/module.h"
#include "player/player.h"

struct SongSource;

struct PlayerState {
    PlayerSettings settings;
    ModuleList modules;
    // The first pattern that matched nothing for want of an extension ('*': DOS matches names
    // without one), told when the whole command line found nothing.
    std::string patternWithoutExtension;
    uint32_t randomState = 1;

    CardInfo cardInfo;
    bool stereoOn = false;
    uint8_t savedStereo = 0;
    uint16_t chunkSamples = 0;
    int16_t currentIndex = -1;
    Module* currentModule = nullptr;
    const SongSource* song = nullptr; // what plays the loaded module: the engine's while none is
    bool bothEngines = false;         // the loaded file is one the own engine and the library both play
    uint16_t songStartWrite = 0;      // the mixer's write position when the song started
    int64_t startMicros = 0;          // where this start of the song begins (--start, or its start)
    bool engineChosen = false;        // E has switched a song's engine
    uint8_t lastKey = 0;

    // Beyond the keys of old: the byte before was 0 (this one is a scan code), Q was pressed,
    // the user's volume (kept from module to module), and what the status line shows.
    bool afterZero = false;
    int16_t playingIndex = -1; // the list entry of the song playing (currentIndex may move on)
    bool quitRequested = false;
    int16_t failedInARow = 0; // modules that did not load since the last one that did
    uint8_t userVolume = 64;
    VoiceSet muted;            // the voices muted now: the options', then as the keys toggle them
    uint32_t elapsedTicks = 0; // ticks the engine played of this module
    uint32_t songTicks = 0;    // one pass of the song; 0 when not measured
    uint32_t orderStarts[256] = {};
    char note[32] = {};     // the last added key's effect, shown for a while
    uint32_t noteUntil = 0; // BIOS clock ticks

    // The output holds until a song's first frame: at start-up, and from the end of a song that
    // ended by itself, whose last frames the card is still to play.
    bool outputHeld = false;
    bool songTailPending = false;
    // The card's interrupt watch: the driver's block starts when it was last armed, and then.
    bool watchArmed = false;
    uint32_t watchBlockStarts = 0;
    uint32_t watchSince = 0;    // BIOS clock ticks
    bool interruptSaid = false; // the missing interrupt was told

    uint8_t mtMode = MT_NONE; // the multitasker served, set once at start-up

    // Once a pass, beside the keys: what a host asks for that no key says (the web page's exact
    // seek, a voice past the tenth). Null natively.
    void (*hostRequests)() = nullptr;
};

// The player's one state record.
PlayerState& plyState();
