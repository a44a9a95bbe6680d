// The decoder for the module formats the system does not play itself (S3M, XM, IT and the rest):
// a host-side source of 16-bit frames, through a library loaded on demand. One module at a time;
// nothing else in the programs sees the library's types.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The largest file the library is handed: a larger one is refused as too big.
constexpr size_t DECODER_MAX_FILE_BYTES = 64u << 20;

enum class DecoderResult { Ok, Missing, Unreadable };

struct DecoderInfo {
    std::string type;    // the library's short name of the format: "s3m", "xm", "it", ...
    std::string title;   // UTF-8, as the library gives it
    std::string tracker; // UTF-8
    int32_t channels = 0, orders = 0, patterns = 0, instruments = 0, samples = 0, subsongs = 0;
    double durationSeconds = 0;
};

// True when the library is there (loaded on first call); why says otherwise why not.
bool decoderAvailable(std::string& why);
// Opens a module from the file's bytes (copied by the library) with the fixed render parameters:
// all subsongs in order, the song ends at its end; repeatCount -1 repeats it for ever.
DecoderResult decoderOpen(const uint8_t* bytes, size_t size, int32_t repeatCount);
void decoderClose();
bool decoderIsOpen();
// Reads up to frames frames (1 channel, or 2 interleaved left first) at rateHz: fewer at the end.
uint32_t decoderRead(int16_t* out, uint32_t frames, uint8_t channels, uint32_t rateHz);

DecoderInfo decoderInfo();
// Seconds from the start of what plays: the selected subsong, or all of them in order.
double decoderPositionSeconds();
void decoderRestart();
// Moves to a time (seconds from the start of what plays) with every sample at the position playing
// there would have left it; lands on a row's start and answers its time.
double decoderSeekSeconds(double seconds);

// A subsong as the library finds it: the order it begins at and how long it plays.
struct DecoderSubsong {
    int32_t firstOrder = 0;
    double durationSeconds = 0;
};
// Subsong index (from 0) of the open module; a module of one subsong has the whole song as it.
DecoderSubsong decoderSubsong(int32_t index);
// Plays one subsong (from 0) from its start, or all of them in order (-1) as the module opens;
// false when there is no such subsong.
bool decoderSelectSubsong(int32_t subsong);
// Moves to the first row of an order; false when there is no such order.
bool decoderJumpToOrder(int32_t order);

struct DecoderPosition {
    int32_t order = 0, pattern = 0, row = 0, speed = 0, tempo = 0;
};
DecoderPosition decoderPosition();
int32_t decoderPatternRows(int32_t pattern);
// The order and pattern that play just before a time of a subsong (-1: of all of them in order),
// asked of a second copy of the module (so the one that plays stays where it is); false when the
// library cannot say.
bool decoderPositionAt(const uint8_t* bytes, size_t size, int32_t subsong, double seconds, int32_t& order,
                       int32_t& pattern);
// A channel's level now, 0 to 64.
uint8_t decoderChannelLevel(int32_t channel);
// Mutes a channel (from 0) or lets it play again, from the next frame read on; the library keeps
// it through seeks, restarts and subsong selection. False when there is no such channel.
bool decoderSetChannelMute(int32_t channel, bool muted);

// Stems: count more copies of the module that plays (from the same bytes and parameters), copy k
// with every channel muted but channel k, each moved as the one that plays is (restarts, seeks,
// subsongs, jumps); their frames are read apart, a chunk for each chunk of the one that plays.
bool decoderOpenStems(const uint8_t* bytes, size_t size, int32_t repeatCount, int32_t count);
uint32_t decoderReadStem(int32_t stem, int16_t* out, uint32_t frames, uint8_t channels, uint32_t rateHz);

// Closes the module and forgets the library; the next use opens libraryFile (null: the real one).
void decoderResetForTest(const char* libraryFile = nullptr);
