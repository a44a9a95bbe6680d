// The song that plays, whichever plays it: the engine (MOD, STM, ZTR) or the module library. The loop,
// the keys, the fade, the status line and the page's report ask this one interface, as the mixer asks
// the card's DeviceOps; only the two sources know which kind of song they play.
#pragma once

#include <cstdint>
#include <string>

// Where the song is, what every display of it shows.
struct SongSnapshot {
    static constexpr uint16_t MAX_METERS = 32;
    std::string title;
    bool paused = false;
    uint64_t elapsedHundredths = 0;
    bool totalKnown = false;
    uint64_t totalHundredths = 0;
    int32_t order = 0, orders = 0;
    int32_t pattern = -1; // -1: none to name
    int32_t row = 0, speed = 0;
    int32_t tempo = 0;    // 0: not shown
    int32_t subsong = 1;  // the subsong playing, from 1
    int32_t subsongs = 1; // how many the file has: the own formats have one
    // Which engine plays, "own" or "lib", for a file both play (MOD, STM); else null.
    const char* engine = nullptr;
    uint16_t volume = 0;
    uint16_t voices = 0;
    uint8_t meters[MAX_METERS] = {};
    bool meterMuted[MAX_METERS] = {}; // the meter's voice (or every voice folded into it) is muted
};

struct SongSource {
    // ENG_PLAYING and ENG_PAUSED, as the engine reports them.
    int16_t (*status)();
    // From the first order, at the loop flag the list asks for.
    void (*start)();
    void (*stop)();
    void (*pause)(bool on);
    // Whole chunks into the ring while it has room; a song that ends by itself ends its output there.
    void (*render)();
    // The previous or the next order (direction -1 or 1); past the last one the song ends. False
    // when the song cannot move so.
    bool (*jump)(int16_t direction);
    // To a time of the song: the first tick (the library: the row) that starts at or after it, a
    // number of microseconds from the song's start (absolute) or from where it is now (relative,
    // either way), on the status line's clock. Before the start is the start; past the end the song
    // ends as its end would.
    void (*seek)(int64_t micros, bool relative);
    // The previous or the next subsong (direction -1 or 1); false when there is none that way.
    bool (*subsongStep)(int16_t direction);
    // The master volume for now: the user's, faded over the last pattern when songs follow.
    uint16_t (*volume)();
    // Called at the start of each pass: the mixer's master volume follows the fade.
    void (*fade)();
    void (*snapshot)(SongSnapshot& out);
    // The song's memory, for the "Playing" line, and its file's size, for the "Loading" line, in bytes.
    uint32_t (*memoryBytes)();
    uint64_t (*fileBytes)(const char* hostPath);
    // A new song is loaded: what the status line shows of it is measured.
    void (*prepare)();
    // The song is done with: what its loading took is given back.
    void (*release)();
    // The player's muted voices (plyState().muted) take effect from the next tick on.
    void (*applyMutes)();
};

// The source of the module loaded now (the engine's while none is).
const SongSource& plySong();
const SongSource& plyEngineSong();
const SongSource& plyLibrarySong();
