// The MOD loader: 31 instruments, "M.K."/"FLT4" (4 channels) or "FLT8" (8 channels).
#include <cstring>

#include "module/alloc.h"
#include "module/loaders.h"
#include "module/loadstate.h"
#include "module/reader.h"
#include "module/samples.h"
#include "pc/pc.h"

// The file's header as stored (big-endian fields), decoded field by field from its bytes.
struct ModSampleHeader {
    uint8_t name[22];
    uint16_t lengthWords;
    uint8_t finetune;
    uint8_t volume;
    uint16_t loopStartWords;
    uint16_t loopLengthWords;
};
static_assert(sizeof(ModSampleHeader) == 30);

struct ModHeader {
    uint8_t title[20];
    ModSampleHeader samples[31];
    uint8_t songLength;
    uint8_t restart;
    uint8_t orders[128];
    uint8_t signature[4];
};
static_assert(sizeof(ModHeader) == 1084);

constexpr uint32_t MOD_PATTERN_OFFSET = sizeof(ModHeader);
constexpr uint16_t MOD_MAX_SAMPLE_BYTES = 65520;

static const uint16_t MOD_FINETUNE_PERIODS[16] = {856, 850, 844, 838, 832, 826, 820, 814,
                                                  907, 900, 894, 887, 881, 875, 868, 862};

static bool modReadHeader(int file, ModHeader& h) {
    uint8_t raw[sizeof(ModHeader)];
    if (!modReadAt(file, 0, raw, sizeof raw)) return false;
    ModCursor in(raw, sizeof raw);
    in.bytes(h.title, 20);
    for (ModSampleHeader& s : h.samples) {
        in.bytes(s.name, 22);
        s.lengthWords = in.be16();
        s.finetune = in.u8();
        s.volume = in.u8();
        s.loopStartWords = in.be16();
        s.loopLengthWords = in.be16();
    }
    h.songLength = in.u8();
    h.restart = in.u8();
    in.bytes(h.orders, 128);
    in.bytes(h.signature, 4);
    return !in.isShort();
}

static void modSetupInstrument(Instrument& in, const ModSampleHeader& s, uint32_t& fileBytes) {
    in.used = 0;
    // The name keeps its first 21 bytes as stored, even those after an earlier NUL.
    std::memcpy(in.name, s.name, 21);
    for (int i = 0; i < 12 && in.name[i]; ++i)
        in.fileName[i] = in.name[i];
    in.sample = nullptr;
    in.baseRate = uint16_t(7231488u / MOD_FINETUNE_PERIODS[s.finetune & 0x0F]);
    in.volume = s.volume > 64 ? 64 : s.volume;
    // Samples of 64 KiB and more keep their true size for the file position; in the model the
    // length stops at 65535 (the load cuts them to 65520 anyway).
    fileBytes = uint32_t(s.lengthWords) * 2;
    in.length = fileBytes > 0xFFFF ? 0xFFFF : uint16_t(fileBytes);
    in.loopStart = uint16_t(s.loopStartWords * 2);
    uint16_t ll = uint16_t(s.loopLengthWords * 2);
    if (ll == 0 || ll == 2) {
        in.loopEnd = NO_LOOP;
    } else {
        // The sum is compared before it is cut to 16 bits.
        uint32_t end = uint32_t(in.loopStart) + ll;
        in.loopEnd = end > in.length ? in.length : uint16_t(end);
    }
}

static int16_t modReadOrders(Module* m, const ModHeader& h) {
    uint8_t highest = 0;
    for (uint8_t v : h.orders)
        if (v < 128 && v > highest) highest = v;
    // The order table holds 128 positions; a longer song length would read past it.
    uint8_t length = h.songLength > 128 ? 128 : h.songLength;
    m->orderCount = length;
    m->trackCount = uint16_t(m->channelCount * (highest + 1));
    m->orders = modAllocArray<OrderEntry>(length);
    if (!m->orders) return MOD_ERR_NO_MEMORY;
    m->memorySize += MOD_ORDER_BYTES * length;
    for (uint8_t i = 0; i < length; ++i) {
        uint8_t v = h.orders[i];
        modState.patternUsed[v] = 1;
        OrderEntry& o = m->orders[i];
        o.rows = 64;
        // FLT8: an order value is the number of an 8-channel pattern (tracks 8v + 1 .. 8v + 8),
        // as the pattern count, the skipping of unplayed patterns and the sample offset take it.
        for (uint8_t c = 0; c < m->channelCount; ++c)
            o.trackNumbers[m->channelOrder[c] & 15] = uint16_t(v * m->channelCount + c + 1);
    }
    return 0;
}

static int16_t modReadPatterns(int file, Module* m) {
    uint32_t patterns = m->trackCount / m->channelCount;
    uint32_t entries = patterns * m->channelCount + 4;
    m->trackTable = modAllocArray<Track>(entries);
    if (!m->trackTable) return MOD_ERR_NO_MEMORY;
    m->memorySize += MOD_TRACK_POINTER_BYTES * entries;
    modState.nextTrack = 1;
    uint32_t blocksPerPattern = m->channelCount / 4;
    for (uint32_t p = 0; p < patterns; ++p) {
        if (modState.optimize && !modState.patternUsed[p]) {
            modState.nextTrack = uint16_t(modState.nextTrack + m->channelCount);
            continue;
        }
        for (uint32_t b = 0; b < blocksPerPattern; ++b) {
            uint32_t offset = MOD_PATTERN_OFFSET + (p * blocksPerPattern + b) * MOD_BLOCK_BYTES;
            if (!modReadAt(file, offset, modState.block, MOD_BLOCK_BYTES)) return MOD_ERR_FILE;
            for (uint8_t c = 0; c < 4; ++c) {
                Track t = modConvertModTrack(modState.block, c, m);
                m->trackTable[modState.nextTrack] = t;
                modState.nextTrack = uint16_t(modState.nextTrack + 1);
            }
        }
    }
    return 0;
}

static int16_t modReadSample(int file, Module* m, uint8_t i, uint32_t& offset) {
    Instrument& in = m->instruments[i];
    uint32_t fileBytes = modState.sampleFileBytes[i];
    uint32_t at = offset;
    offset += fileBytes; // the next sample starts after this one, whatever is kept of it
    if ((modState.optimize && !in.used) || in.length < 8) {
        in.length = 0;
        return 0;
    }
    uint32_t size, readBytes;
    bool shortLoop = modIsShortLoop(in);
    if (shortLoop) {
        size = modLengthenedEnd(in);
        readBytes = fileBytes < size ? fileBytes : size;
    } else {
        size = in.length > MOD_MAX_SAMPLE_BYTES ? MOD_MAX_SAMPLE_BYTES : in.length;
        readBytes = size;
    }
    in.sample = modAllocBytes(size);
    if (!in.sample) return MOD_ERR_NO_MEMORY;
    m->memorySize += size;
    if (!modReadAt(file, at, in.sample, readBytes)) return MOD_ERR_FILE;
    if (shortLoop) {
        modRepeatLoop(in, uint16_t(size));
    } else {
        // A loop end past the cut stays as read: the mixer reads no further than the length.
        in.length = uint16_t(size);
    }
    modFinishSample(m, i);
    return 0;
}

static int16_t modLoadModForm(int file, Module* m, bool optimize, bool converter) {
    modBeginLoad(optimize, converter);
    if (m->channelCount != 4 && !(m->channelCount == 8 && !converter)) return MOD_ERR_INVALID;

    m->instrumentCount = 31;
    m->instruments = modAllocArray<Instrument>(31);
    if (!m->instruments) return MOD_ERR_NO_MEMORY;
    m->memorySize += 31 * MOD_INSTRUMENT_BYTES;
    ModHeader h;
    if (!modReadHeader(file, h)) return MOD_ERR_FILE;
    for (uint8_t i = 0; i < 31; ++i)
        modSetupInstrument(m->instruments[i], h.samples[i], modState.sampleFileBytes[i]);

    if (int16_t r = modReadOrders(m, h)) return r;
    if (int16_t r = modReadPatterns(file, m)) return r;

    uint32_t offset = MOD_PATTERN_OFFSET + 256u * m->trackCount;
    for (uint8_t i = 0; i < 31; ++i)
        if (int16_t r = modReadSample(file, m, i, offset)) return r;

    if (!converter) modLinkOrders(m);
    return 0;
}

int16_t modLoadMod(int file, Module* m) {
    return modLoadModForm(file, m, (modLoadFlags & MOD_LOAD_OPTIMIZE) != 0, false);
}

int16_t modLoadModConverter(int file, Module* m) {
    return modLoadModForm(file, m, true, true);
}
