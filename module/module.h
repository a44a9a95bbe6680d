// The in-memory module every loader produces and the engine plays: tracks of 3-byte events,
// instruments, the order list; and the operations that load and release it.
#pragma once

#include <cstdint>

constexpr uint8_t MODULE_NONE = 0;
constexpr uint8_t MODULE_MOD = 1;
constexpr uint8_t MODULE_STM = 2;
constexpr uint8_t MODULE_ZTR = 3;

constexpr uint16_t NO_LOOP = 0xFFFF;
// The rows of a MOD or STM pattern, as its tracks hold them.
constexpr uint16_t MOD_PATTERN_ROWS = 64;
constexpr uint8_t END_ROW = 0xFF;
constexpr uint8_t VOLUME_NONE = 0xFF;
constexpr uint8_t NOTE_RETRIGGER = 127;

constexpr uint8_t CMD_SET_INSTRUMENT = 0x80;
constexpr uint8_t CMD_SET_SPEED = 0x81;
constexpr uint8_t CMD_VOLUME_SLIDE = 0x82;
constexpr uint8_t CMD_SET_VOLUME = 0x83;
constexpr uint8_t CMD_PORTAMENTO = 0x84;
constexpr uint8_t CMD_TONE_PORTAMENTO = 0x86;
constexpr uint8_t CMD_TREMOLO = 0x87;
constexpr uint8_t CMD_ARPEGGIO = 0x88;
constexpr uint8_t CMD_VIBRATO = 0x89;
constexpr uint8_t CMD_TONE_PORTA_VOLSLIDE = 0x8A;
constexpr uint8_t CMD_VIBRATO_VOLSLIDE = 0x8B;
constexpr uint8_t CMD_PATTERN_BREAK = 0x8C;
constexpr uint8_t CMD_POSITION_JUMP = 0x8D;
constexpr uint8_t CMD_MARKER = 0x8E;
constexpr uint8_t CMD_RETRIGGER = 0x8F;
constexpr uint8_t CMD_SAMPLE_OFFSET = 0x90;
constexpr uint8_t CMD_FINE_VOLUME_SLIDE = 0x91;
constexpr uint8_t CMD_FINE_PORTAMENTO = 0x92;

constexpr int16_t MOD_ERR_NO_MEMORY = -1;
constexpr int16_t MOD_ERR_FILE = -2;
constexpr int16_t MOD_ERR_INVALID = -3;

constexpr uint16_t MOD_LOAD_OPTIMIZE = 1;

constexpr int MAX_VOICES = 16;

// Units of the memory accounting (the stored sizes, whatever the host's real ones are). The
// stored instrument record is also the one a ZTR file holds, so reader and writer share its size.
constexpr uint32_t MOD_INSTRUMENT_BYTES = 59;
constexpr uint32_t MOD_ORDER_BYTES = 66;
constexpr uint32_t MOD_TRACK_POINTER_BYTES = 4;

// A track: uint16 eventCount (little-endian), a 0 byte, then eventCount 3-byte events
// (row, code, value), the last of them the end event 0xFF 0xFF 0xFF. Null = no events.
using Track = uint8_t*;
constexpr uint16_t MOD_TRACK_HEADER_BYTES = 3;
constexpr uint8_t MOD_EVENT_BYTES = 3;

struct Instrument {
    uint8_t used = 0;
    char name[32] = {};
    char fileName[13] = {};
    uint8_t* sample = nullptr; // 8-bit unsigned PCM, `length` bytes; null = no sample
    uint16_t length = 0;
    uint16_t baseRate = 0;
    uint8_t volume = 0;
    uint16_t loopStart = 0;
    uint16_t loopEnd = 0; // NO_LOOP = no loop
};

struct OrderEntry {
    uint16_t rows = 0;
    Track tracks[MAX_VOICES] = {};
    // While a loader works, and for good in the converter's form, the slots hold track numbers
    // (indexes into trackTable) here instead of pointers in `tracks`.
    uint16_t trackNumbers[MAX_VOICES] = {};
};

struct Module {
    uint8_t type = MODULE_NONE;
    uint32_t memorySize = 0;
    uint32_t fileSize = 0;
    char name[32] = {};
    uint8_t channelCount = 0;
    uint8_t channelOrder[16] = {};
    uint8_t instrumentCount = 0;
    Instrument* instruments = nullptr;
    uint8_t orderCount = 0;
    OrderEntry* orders = nullptr;
    uint16_t trackCount = 0;
    Track* trackTable = nullptr; // trackCount + 4 entries; entry 0 always null
};

// Result of the last modLoad and the flags of the load in progress.
extern int16_t modLastError;
extern uint16_t modLoadFlags;
// The type the last modLoad recognised: MODULE_NONE when the file is none of the formats (and not
// when a recognised file is damaged, cannot be read or does not fit).
extern uint8_t modLastType;

// The whole file in the machine's memory (pcAlloc; the caller frees it), for a format the module
// library plays: 0, MOD_ERR_FILE, MOD_ERR_INVALID for an empty file, MOD_ERR_NO_MEMORY when it
// does not fit or is larger than maxBytes.
int16_t modReadWholeFile(const char* path, uint32_t maxBytes, uint8_t*& bytes, uint32_t& size);
// "SCRM" at 44, "Extended Module: " or "IMPM" at 0: an S3M, XM or IT file.
bool modHasLaterSignature(const uint8_t* bytes, uint32_t size);
// The format's name that signature gives ("S3M", "XM" or "IT"), null when none.
const char* modLaterSignatureName(const uint8_t* bytes, uint32_t size);

// Loads a module; null on failure with modLastError set. Allocations go through pcAlloc.
Module* modLoad(const char* path, uint16_t flags);
// Releases everything the module owns, each shared block once, and the record. Null is allowed.
void modFree(Module* module);

// The track slot, and so the engine's and the mixer's channel, that plays a voice: the module's
// channel as a tracker numbers it, from 0 (a MOD's file channel, which its loader puts in the slot
// of channelOrder; the other formats' channels are their slots). voice < MAX_VOICES.
uint8_t modVoiceSlot(const Module* module, uint8_t voice);

// The format's type from its signatures (0 when none matches); fills name, channelCount and
// channelOrder. `file` is a DOS file handle open for reading.
uint8_t modDetect(int file, Module* module);
