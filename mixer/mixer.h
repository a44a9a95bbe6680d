// The channel mixer: up to 32 software channels rendered into 8-bit PCM in a 16 KiB ring that
// the card plays by DMA; bound to an output driver through DeviceOps.
#pragma once

#include <cstdint>

#include "pc/pc.h"

// The sound card descriptor: 46 bytes, packed, little-endian in its stored form.
struct CardInfo {
    uint8_t cardType = 0; // 1 Sound Blaster, 2 Sound Blaster Pro
    uint16_t dspVersion = 0;
    char name[32] = {};
    uint16_t port = 0;
    uint8_t irq = 0;
    uint8_t dma = 0;
    uint16_t minRate = 0;
    uint16_t maxRate = 0;
    uint8_t stereo = 0;
    uint8_t proFlag = 0;
    uint8_t channels = 0;
};
constexpr unsigned CARD_INFO_BYTES = 46;
void cardInfoStore(const CardInfo& info, uint8_t bytes[CARD_INFO_BYTES]);
CardInfo cardInfoLoad(const uint8_t bytes[CARD_INFO_BYTES]);

// The output driver's 12 operations, in slot order.
struct DeviceOps {
    int16_t (*open)(const CardInfo* card) = nullptr;
    int16_t (*setBuffer)(SegOff buffer, uint16_t lengthBytes, uint16_t limitBytes) = nullptr;
    uint16_t (*setRate)(uint16_t rateHz) = nullptr;
    void (*reserved)() = nullptr;
    void (*restoreIrq)() = nullptr;
    void (*start)() = nullptr;
    void (*stop)() = nullptr;
    void (*pause)() = nullptr;
    void (*resume)() = nullptr;
    uint16_t (*getPosition)() = nullptr;
    void (*speakerOn)() = nullptr;
    void (*speakerOff)() = nullptr;
};
using DriverEntry = int16_t (*)(DeviceOps* ops);

// What the engine hands the mixer to start a sample (the mixer reads these fields only).
struct VoiceRecord {
    const uint8_t* sample = nullptr;
    uint16_t length = 0;
    uint16_t loopStart = 0;
    uint16_t loopEnd = 0;
    uint16_t frequency = 0;
    uint8_t volume = 0;
    uint8_t flags = 0; // VOICE_KEEP_POSITION
};
constexpr uint8_t VOICE_KEEP_POSITION = 0x01;

struct MixChannel {
    uint16_t flags = 0;
    const uint8_t* sample = nullptr;
    uint16_t length = 0;
    uint16_t step412 = 0;
    uint16_t position = 0;
    uint16_t loopStart = 0;
    uint16_t loopEnd = 0;
    uint8_t volume = 0;
    uint16_t frequency = 0;
    uint16_t stepInt = 0;
    uint16_t stepFrac = 0;
    uint32_t user = 0;
};
constexpr uint16_t CH_PLAYING = 0x01;
constexpr uint16_t CH_LOOPED = 0x02;
// The voice is held by the mixer; not the engine's CHAN_PAUSED (0x02, engine.h), which marks the
// engine's own channel record and keeps new notes from starting the voice.
constexpr uint16_t CH_PAUSED = 0x04;

constexpr uint8_t MIX_DEVICE_OPEN = 0x01;
constexpr uint8_t MIX_INITIALISED = 0x02;
constexpr uint8_t MIX_RUNNING = 0x04;

constexpr uint16_t MIX_OPTION_32BIT = 0x02;
constexpr int MIX_MAX_CHANNELS = 32;
constexpr uint16_t MIX_BUFFER_BYTES = 16384;
// A stem's shadow of the ring: the ring and the room after it that a vector kernel may write back.
constexpr uint16_t MIX_STEM_SHADOW_BYTES = MIX_BUFFER_BYTES + 128;
// The ring lives in conventional memory at 1000:0000 (physical 0x10000): all of it is usable.
constexpr uint16_t MIX_BUFFER_SEGMENT = 0x1000;

// Device binding and set-up.
int16_t mixOpenDevice(DriverEntry entry, const CardInfo* card);
int16_t mixGetDeviceInfo(CardInfo* out);
int16_t mixInit(uint16_t rateHz, uint16_t options, uint16_t limitBytes);
int16_t mixClose();
void mixSpeakerOn();
void mixSpeakerOff();
int16_t mixSetChannels(uint16_t count);
int16_t mixStart();
int16_t mixStop();
int16_t mixPauseOutput();
int16_t mixResumeOutput();
void mixClearBuffer();
// Silence where the card has played and nothing new is written yet; the frames it is still to play stay.
void mixClearPlayed();
uint16_t mixGetRate();
int16_t mixSetRate(uint16_t rateHz);
int16_t mixSetMasterVolume(uint16_t volume);
uint32_t mixGetFree();
int16_t mixRender(uint16_t frames);
// A silent mixRender(frames): the same checks, result and chunks, the write position and every
// channel moved exactly as the render would move them, but nothing written and nothing mixed (a
// seek runs the song to its target this way, then renders from where it would stand).
int16_t mixAdvance(uint16_t frames);
// Stems: before each render, every shadow of the ring gets, at the same places, what its channel
// alone mixes there (as a render with every other channel muted would), from where the channel
// stands; the render then moves the channels on as ever. A shadow is laid out as the ring is, with
// the kernels' slack after it (MIX_STEM_SHADOW_BYTES); a stem of MIX_NO_CHANNEL gets silence. Count
// 0: none. -1 beyond MIX_MAX_CHANNELS.
constexpr uint16_t MIX_NO_CHANNEL = 0xFFFF;
int16_t mixSetStems(uint8_t* const* shadows, const uint16_t* channels, uint16_t count);
// Where the next frame rendered or written goes in the ring.
SegOff mixWriteAddress();
// Writes frames already in the card's bytes (frames x 1 or 2 bytes) behind the card, as a render would.
int16_t mixWriteFrames(const uint8_t* bytes, uint16_t frames);
// The same frames for a stem, into its shadow at the write position (before the ring's own frames
// are written there, which move the write position on).
int16_t mixWriteStemFrames(uint16_t stem, const uint8_t* bytes, uint16_t frames);
void mixConvertSample(uint8_t* sample, uint16_t length);

// The voices and the write position as they stand: a song's silent run from its start takes them
// back to where the song began, and a seek while playing puts the write position back after it.
struct MixVoices {
    MixChannel channels[MIX_MAX_CHANNELS];
    uint16_t writePosition = 0;
};
void mixSaveVoices(MixVoices& out);
void mixRestoreVoices(const MixVoices& voices);

// Channel operations.
int16_t mixSetVoice(uint16_t ch, const VoiceRecord* voice);
int16_t mixSetVolume(uint16_t ch, uint16_t volume);
int16_t mixSetFrequency(uint16_t ch, uint16_t frequencyHz);
int16_t mixSetPosition(uint16_t ch, uint16_t position);
int16_t mixStopChannel(uint16_t ch);
int16_t mixPauseChannel(uint16_t ch);
int16_t mixResumeChannel(uint16_t ch);
int16_t mixPauseAll();
int16_t mixResumeAll();
int16_t mixGetChannelFlags(uint16_t ch);
int16_t mixSetChannelUser(uint16_t ch, uint32_t value);
// A muted channel is mixed as one that does not play (it adds nothing and is no side's first
// channel), yet its position, loop and end move on exactly as mixing would move them, so that it
// is heard again where it would stand. Apart from the channel records, which the engine sets and a
// seek saves and restores; mixInit unmutes every channel. -1 for a channel beyond MIX_MAX_CHANNELS.
int16_t mixSetChannelMuted(uint16_t ch, bool muted);
bool mixChannelMuted(uint16_t ch);

// The state byte (MIX_DEVICE_OPEN, MIX_INITIALISED, MIX_RUNNING), read by the engine and by the
// driver's interrupt handler, and the channel count the engine sets up. What else the driver
// shares with the mixer is in devicelink.h.
uint8_t mixGetState();
uint16_t mixGetChannelCount();

// Tests look inside.
uint16_t mixBufferStart();
const MixChannel* mixChannel(uint16_t ch);
uint16_t mixWritePosition();
void mixResetForTest();
