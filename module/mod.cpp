// The MOD loader: 31 instruments with a signature naming 1 to 16 channels ("FLT8" in two blocks
// per pattern, every other one row-interleaved), or 15 instruments and 4 channels without one.
#include <cstring>

#include "module/alloc.h"
#include "module/loaders.h"
#include "module/loadstate.h"
#include "module/modlayout.h"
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

constexpr uint16_t MOD_MAX_SAMPLE_BYTES = 65520;

static const uint16_t MOD_FINETUNE_PERIODS[16] = {856, 850, 844, 838, 832, 826, 820, 814,
                                                  907, 900, 894, 887, 881, 875, 868, 862};

// A 15-instrument file has the same fields without the last 16 headers and the signature; those
// instruments stay empty (no name, length or volume, no loop).
static bool modReadHeader(int file, ModHeader& h, const ModLayout& layout) {
    uint8_t raw[sizeof(ModHeader)];
    if (!modReadAt(file, 0, raw, layout.patternOffset)) return false;
    ModCursor in(raw, layout.patternOffset);
    in.bytes(h.title, 20);
    for (ModSampleHeader& s : h.samples) {
        if (&s - h.samples >= layout.instrumentHeaders) {
            s = ModSampleHeader{};
            continue;
        }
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
    if (!layout.fifteen) in.bytes(h.signature, 4);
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

static int16_t modReadOrders(Module* m, const ModHeader& h, uint8_t fileChannels) {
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
        o.rows = MOD_PATTERN_ROWS;
        // An order value is the number of a whole pattern (tracks cv + 1 .. cv + c for c voices),
        // as the pattern count, the skipping of unplayed patterns and the sample offset take it.
        // The extra voice of an odd channel count keeps track 0: no events.
        for (uint8_t c = 0; c < fileChannels; ++c)
            o.trackNumbers[modVoiceSlot(m, c)] = uint16_t(v * m->channelCount + c + 1);
    }
    return 0;
}

// The channels of the block buffer, `channels` cells a row, into the next track slots.
static void modConvertCells(Module* m, uint8_t channels) {
    for (uint8_t c = 0; c < channels; ++c) {
        Track t = modConvertModCells(modState.block, channels, c, m);
        m->trackTable[modState.nextTrack] = t;
        modState.nextTrack = uint16_t(modState.nextTrack + 1);
    }
}

static int16_t modReadPatterns(int file, Module* m, const ModLayout& layout) {
    uint32_t patterns = m->trackCount / m->channelCount;
    uint32_t entries = patterns * m->channelCount + 4;
    m->trackTable = modAllocArray<Track>(entries);
    if (!m->trackTable) return MOD_ERR_NO_MEMORY;
    m->memorySize += MOD_TRACK_POINTER_BYTES * entries;
    modState.nextTrack = 1;
    uint32_t patternBytes = 256u * layout.fileChannels;
    for (uint32_t p = 0; p < patterns; ++p) {
        if (modState.optimize && !modState.patternUsed[p]) {
            modState.nextTrack = uint16_t(modState.nextTrack + m->channelCount);
            continue;
        }
        uint32_t offset = layout.patternOffset + p * patternBytes;
        uint16_t first = modState.nextTrack;
        if (layout.twoBlocks) {
            // Channels 0-3 in the first block, 4-7 in the second.
            for (uint32_t b = 0; b < 2; ++b) {
                if (!modReadAt(file, offset + b * MOD_BLOCK_BYTES, modState.block, MOD_BLOCK_BYTES))
                    return MOD_ERR_FILE;
                modConvertCells(m, 4);
            }
        } else {
            if (!modReadAt(file, offset, modState.block, patternBytes)) return MOD_ERR_FILE;
            modConvertCells(m, layout.fileChannels);
        }
        // The extra voice of an odd channel count leaves its slot empty.
        modState.nextTrack = uint16_t(first + m->channelCount);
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
    // The loader finds the layout again itself; it must agree with what detection gave.
    ModLayout layout = modFindLayout(file, converter);
    if (!layout.fileChannels || modVoiceCount(layout.fileChannels) != m->channelCount) return MOD_ERR_INVALID;

    m->instrumentCount = 31;
    m->instruments = modAllocArray<Instrument>(31);
    if (!m->instruments) return MOD_ERR_NO_MEMORY;
    m->memorySize += 31 * MOD_INSTRUMENT_BYTES;
    ModHeader h;
    if (!modReadHeader(file, h, layout)) return MOD_ERR_FILE;
    for (uint8_t i = 0; i < 31; ++i)
        modSetupInstrument(m->instruments[i], h.samples[i], modState.sampleFileBytes[i]);

    if (int16_t r = modReadOrders(m, h, layout.fileChannels)) return r;
    if (int16_t r = modReadPatterns(file, m, layout)) return r;

    uint32_t offset = layout.patternOffset + 256u * layout.fileChannels * (m->trackCount / m->channelCount);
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
