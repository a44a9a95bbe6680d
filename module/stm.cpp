// The STM loader: 4 channels, 31 instruments, samples at paragraph positions.
#include <cstddef>
#include <cstring>

#include "module/alloc.h"
#include "module/loaders.h"
#include "module/loadstate.h"
#include "module/reader.h"
#include "module/samples.h"

// The file's header as stored (little-endian fields); only the pattern count is read from it.
struct StmHeader {
    uint8_t title[20];
    uint8_t trackerName[8];
    uint8_t signature[2];
    uint8_t version[2];
    uint8_t tempo;
    // offsetof on this field gives 33 (20 + 8 + 2 + 2 + 1), the file position from which
    // stmReadPatterns fetches this one byte.
    uint8_t patternCount;
    uint8_t globalVolume;
    uint8_t reserved[13];
};
// The struct's size doubles as the file offset of the sample headers, so padding or a changed
// field would shift the offsets built on it.
static_assert(sizeof(StmHeader) == 48);

struct StmSampleHeader {
    uint8_t fileName[12];
    uint8_t zero;
    uint8_t disk;
    // File position in units of 16 bytes: 0x0123 means offset 0x1230.
    uint16_t paragraph;
    uint16_t length;
    uint16_t loopStart;
    uint16_t loopEnd;
    uint8_t volume;
    uint8_t reserved;
    uint16_t baseRate;
    uint8_t reserved2[6];
};
static_assert(sizeof(StmSampleHeader) == 32);

constexpr uint32_t STM_SAMPLE_HEADERS_OFFSET = sizeof(StmHeader);
constexpr uint32_t STM_ORDERS_OFFSET = STM_SAMPLE_HEADERS_OFFSET + 31 * sizeof(StmSampleHeader);
constexpr uint32_t STM_PATTERNS_OFFSET = STM_ORDERS_OFFSET + 128;
constexpr uint8_t STM_END_OF_ORDERS = 99;
static_assert(STM_ORDERS_OFFSET == 1040 && STM_PATTERNS_OFFSET == 1168);

// Reads field by field in stored order, so neither the host's byte order nor its struct layout
// matters. The reads must add up to 32 bytes, or each later header in the buffer would be decoded
// from the wrong place.
static StmSampleHeader stmDecodeSampleHeader(ModCursor& in) {
    StmSampleHeader s;
    in.bytes(s.fileName, 12);
    s.zero = in.u8();
    s.disk = in.u8();
    s.paragraph = in.le16();
    s.length = in.le16();
    s.loopStart = in.le16();
    s.loopEnd = in.le16();
    s.volume = in.u8();
    s.reserved = in.u8();
    s.baseRate = in.le16();
    in.bytes(s.reserved2, 6);
    return s;
}

// Has to run before the patterns are converted: modConvertStmTrack reads the default volumes and
// sets the used marks in the array filled here.
static int16_t stmReadInstruments(int file, Module* m) {
    m->instrumentCount = 31;
    m->instruments = modAllocArray<Instrument>(31);
    if (!m->instruments) return MOD_ERR_NO_MEMORY;
    m->memorySize += 31 * MOD_INSTRUMENT_BYTES;
    uint8_t raw[31 * sizeof(StmSampleHeader)];
    if (!modReadAt(file, STM_SAMPLE_HEADERS_OFFSET, raw, sizeof raw)) return MOD_ERR_FILE;
    ModCursor cursor(raw, sizeof raw);
    for (uint8_t i = 0; i < 31; ++i) {
        StmSampleHeader s = stmDecodeSampleHeader(cursor);
        Instrument& in = m->instruments[i];
        in.used = 0;
        // Both names take the 12 stored bytes as they are.
        std::memcpy(in.name, s.fileName, 12);
        std::memcpy(in.fileName, s.fileName, 12);
        // Kept in the load state until stmReadSample turns it into a file offset.
        modState.paragraph[i] = s.paragraph;
        in.baseRate = s.baseRate;
        in.volume = s.volume;
        in.length = s.length;
        in.loopStart = s.loopStart;
        in.loopEnd = s.loopEnd;
        // What follows the loop is never played, so it is not loaded.
        if (in.loopEnd < in.length) in.length = in.loopEnd;
        // Catches a loop end past the data, while NO_LOOP (65535) stays as it is. With length
        // 1000, a loop end of 800 has already cut the length to 800, and a loop end of 1200
        // becomes 1000 here.
        if (in.loopEnd > in.length && in.loopEnd != NO_LOOP) in.loopEnd = in.length;
    }
    return 0;
}

static int16_t stmReadOrders(int file, Module* m) {
    uint8_t orders[128];
    if (!modReadAt(file, STM_ORDERS_OFFSET, orders, sizeof orders)) return MOD_ERR_FILE;
    uint8_t length = 0;
    // The bound is tested first, so a table of 128 entries without an end mark stops at 128 and is
    // not read beyond.
    while (length < 128 && orders[length] != STM_END_OF_ORDERS)
        ++length;
    m->orderCount = length;
    m->orders = modAllocArray<OrderEntry>(length);
    if (!m->orders) return MOD_ERR_NO_MEMORY;
    m->memorySize += MOD_ORDER_BYTES * length;
    for (uint8_t i = 0; i < length; ++i) {
        uint8_t v = orders[i];
        // stmReadPatterns skips unmarked patterns when optimising, so the marks must be complete
        // before it runs.
        modState.patternUsed[v] = 1;
        m->orders[i].rows = MOD_PATTERN_ROWS;
        // Track numbers count from 1, four to a pattern: pattern 2 gets 9, 10, 11 and 12.
        // stmReadPatterns fills the table by the same rule.
        for (uint8_t c = 0; c < 4; ++c)
            m->orders[i].trackNumbers[c] = uint16_t(4 * v + c + 1);
    }
    return 0;
}

static int16_t stmReadPatterns(int file, Module* m) {
    uint8_t patterns = 0;
    if (!modReadAt(file, offsetof(StmHeader, patternCount), &patterns, 1)) return MOD_ERR_FILE;
    m->trackCount = uint16_t(4 * patterns);
    uint32_t entries = uint32_t(m->trackCount) + 4;
    m->trackTable = modAllocArray<Track>(entries);
    if (!m->trackTable) return MOD_ERR_NO_MEMORY;
    m->memorySize += MOD_TRACK_POINTER_BYTES * entries;
    // Also the limit of modStoreTrack's search for identical tracks, which covers slots 1 to
    // nextTrack - 1. It may therefore move on only after its slot is filled.
    modState.nextTrack = 1;
    // Channels 0, 1, 3, 2 go to consecutive tracks, so order slots 0..3 play them on voices 0..3.
    static const uint8_t channels[4] = {0, 1, 3, 2};
    for (uint32_t p = 0; p < patterns; ++p) {
        // A skipped pattern still uses up its four numbers, otherwise the orders would name the
        // wrong tracks for the patterns after it.
        if (modState.optimize && !modState.patternUsed[p]) {
            modState.nextTrack = uint16_t(modState.nextTrack + 4);
            continue;
        }
        if (!modReadAt(file, STM_PATTERNS_OFFSET + p * MOD_BLOCK_BYTES, modState.block, MOD_BLOCK_BYTES))
            return MOD_ERR_FILE;
        for (uint8_t c : channels) {
            Track t = modConvertStmTrack(modState.block, c, m);
            m->trackTable[modState.nextTrack] = t;
            modState.nextTrack = uint16_t(modState.nextTrack + 1);
        }
    }
    return 0;
}

static int16_t stmReadSample(int file, Module* m, uint8_t i) {
    Instrument& in = m->instruments[i];
    // A length of 0 makes the next test drop the sample before anything is allocated or read.
    if (modState.optimize && !in.used) in.length = 0;
    if (in.length < 16) {
        in.length = 0;
        return 0;
    }
    uint32_t offset = 16u * modState.paragraph[i];
    uint32_t size = in.length;
    // Must come before modLengthenedEnd, which divides by the loop's length: this call takes an
    // empty loop off.
    bool shortLoop = modIsShortLoop(in);
    // For a loop from 100 to 110, k = 64 / 10 = 6 and the size is 100 + 6 × 10 = 160, while only
    // 110 bytes come from the file.
    if (shortLoop) size = modLengthenedEnd(in);
    in.sample = modAllocBytes(size);
    if (!in.sample) return MOD_ERR_NO_MEMORY;
    m->memorySize += size;
    // A short loop's sample fits: the instrument step left its length at the old loop end.
    if (!modReadAt(file, offset, in.sample, in.length)) return MOD_ERR_FILE;
    if (shortLoop) modRepeatLoop(in, uint16_t(size));
    // Comes last because sharing compares the finished length and bytes with those of earlier
    // instruments.
    modFinishSample(m, i);
    return 0;
}

// Each step feeds the next: instruments give the patterns their volumes, orders tell which
// patterns are used, and patterns tell which samples are used. The first non-zero result ends the
// load and is returned.
static int16_t modLoadStmForm(int file, Module* m, bool optimize, bool converter) {
    modBeginLoad(optimize, converter);
    if (m->channelCount != 4) return MOD_ERR_INVALID;
    if (int16_t r = stmReadInstruments(file, m)) return r;
    if (int16_t r = stmReadOrders(file, m)) return r;
    if (int16_t r = stmReadPatterns(file, m)) return r;
    for (uint8_t i = 0; i < 31; ++i)
        if (int16_t r = stmReadSample(file, m, i)) return r;
    if (!converter) modLinkOrders(m);
    return 0;
}

int16_t modLoadStm(int file, Module* m) {
    return modLoadStmForm(file, m, (modLoadFlags & MOD_LOAD_OPTIMIZE) != 0, false);
}

// Optimises whatever modLoadFlags says, and leaves the orders with their track numbers unlinked.
int16_t modLoadStmConverter(int file, Module* m) {
    return modLoadStmForm(file, m, true, true);
}
