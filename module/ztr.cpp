// The ZTR loader: the system's own format, stored almost as the model holds it (versions 8 and
// 1; version 1 tracks carry their event count without the end event).
#include <cstring>
#include <vector>

#include "module/alloc.h"
#include "module/loaders.h"
#include "module/reader.h"
#include "pc/pc.h"

struct ZtrHeader {
    uint8_t signature[3];
    uint8_t version;
    uint8_t title[32];
    uint8_t instrumentCount;
    uint8_t orderCount;
    uint16_t trackCount;
};
static_assert(sizeof(ZtrHeader) == 40);

constexpr uint32_t ZTR_ORDER_BYTES = 8;

static bool ztrReadHeader(int file, ZtrHeader& h) {
    uint8_t raw[sizeof(ZtrHeader)];
    if (!modReadAt(file, 0, raw, sizeof raw)) return false;
    ModCursor in(raw, sizeof raw);
    in.bytes(h.signature, 3);
    h.version = in.u8();
    in.bytes(h.title, 32);
    h.instrumentCount = in.u8();
    h.orderCount = in.u8();
    h.trackCount = in.le16();
    return true;
}

static uint16_t ztrDecodeInstrument(ModCursor& in, Instrument& out) {
    out.used = in.u8();
    in.bytes(reinterpret_cast<uint8_t*>(out.name), 32);
    in.bytes(reinterpret_cast<uint8_t*>(out.fileName), 13);
    uint16_t sampleNumber = in.le16();
    in.skip(2);
    out.length = in.le16();
    out.baseRate = in.le16();
    out.volume = in.u8();
    out.loopStart = in.le16();
    out.loopEnd = in.le16();
    return sampleNumber;
}

// Reads one stored track; null for an empty one. A track whose events do not end in the end
// event gets one in the slot that is allocated beyond them anyway.
static int16_t ztrReadTrack(int file, Module* m, uint8_t extra, bool keep, Track& out) {
    out = nullptr;
    uint8_t head[3];
    if (!modReadAt(file, MOD_HERE, head, 3)) return MOD_ERR_FILE;
    uint16_t n = uint16_t(head[0] | (head[1] << 8));
    if (n == 0) return 0;
    uint32_t bytes = 3 + 3 * (uint32_t(n) + 1);
    uint8_t* t = modAllocBytes(bytes);
    if (!t) return MOD_ERR_NO_MEMORY;
    t[0] = head[0];
    t[1] = head[1];
    t[2] = 0;
    std::memset(t + 3 + 3 * uint32_t(n), 0xFF, 3);
    if (!modReadAt(file, MOD_HERE, t + 3, 3 * uint32_t(n) + extra)) {
        pcFree(t);
        return MOD_ERR_FILE;
    }
    uint8_t* lastEvent = t + 3 + 3 * (uint32_t(n) - 1) + extra;
    if (lastEvent[0] != END_ROW) std::memset(t + 3 + 3 * uint32_t(n), 0xFF, 3);
    if (!keep) {
        // No slot names this stored track: nothing would ever free it.
        pcFree(t);
        return 0;
    }
    m->memorySize += 3 + 3 * uint32_t(n);
    out = t;
    return 0;
}

static int16_t ztrReadTracks(int file, Module* m, uint8_t extra) {
    uint32_t slots = m->trackCount;
    std::vector<uint8_t> raw(2 * slots);
    if (slots && !modReadAt(file, MOD_HERE, raw.data(), 2 * slots)) return MOD_ERR_FILE;
    // For each stored track the slots that use it, as chains through `nextSlot`.
    std::vector<uint16_t> map(slots + 1), nextSlot(slots + 1);
    uint16_t highest = 0;
    for (uint32_t t = 1; t <= slots; ++t) {
        map[t] = uint16_t(raw[2 * (t - 1)] | (raw[2 * (t - 1) + 1] << 8));
        if (map[t] > highest) highest = map[t];
    }
    std::vector<uint16_t> firstSlot(uint32_t(highest) + 1);
    for (uint32_t t = slots; t >= 1; --t) {
        nextSlot[t] = firstSlot[map[t]];
        firstSlot[map[t]] = uint16_t(t);
    }
    for (uint32_t u = 1; u <= highest; ++u) {
        Track track;
        if (int16_t r = ztrReadTrack(file, m, extra, firstSlot[u] != 0, track)) return r;
        for (uint16_t t = firstSlot[u]; t; t = nextSlot[t])
            m->trackTable[t] = track;
    }
    return 0;
}

// A length beyond the block would let playback read past it: such an instrument is brought down
// to the block (the mixer reads no further than the length, so a loop end alone is left).
static void ztrClampToBlock(Instrument& in, uint16_t blockLength) {
    if (in.length <= blockLength) return;
    in.length = blockLength;
    if (in.loopEnd != NO_LOOP && in.loopEnd > blockLength) in.loopEnd = blockLength;
    if (in.loopEnd != NO_LOOP && in.loopStart >= in.loopEnd) in.loopEnd = NO_LOOP;
}

static int16_t ztrReadSamples(int file, Module* m, const std::vector<uint16_t>& numbers,
                              const std::vector<uint16_t>& lengths) {
    for (uint32_t s = 1; s < lengths.size(); ++s) {
        uint16_t length = lengths[s];
        if (length == 0) continue;
        uint8_t* block = modAllocBytes(length);
        if (!block) return MOD_ERR_NO_MEMORY;
        if (!modReadAt(file, MOD_HERE, block, length)) {
            pcFree(block);
            return MOD_ERR_FILE;
        }
        bool taken = false;
        for (uint32_t i = 0; i < m->instrumentCount; ++i) {
            Instrument& in = m->instruments[i];
            if (numbers[i] != s || in.sample) continue;
            in.sample = block;
            ztrClampToBlock(in, length);
            taken = true;
        }
        if (taken)
            m->memorySize += length;
        else
            pcFree(block); // a numbering with gaps leaves a block that no instrument names
    }
    return 0;
}

int16_t modLoadZtr(int file, Module* m) {
    ZtrHeader h;
    if (!ztrReadHeader(file, h)) return MOD_ERR_FILE;
    std::memcpy(m->name, h.title, 32);
    uint8_t extra;
    if (h.version == 1)
        extra = 3;
    else if (h.version == 8)
        extra = 0;
    else
        return MOD_ERR_INVALID;
    m->instrumentCount = h.instrumentCount;
    m->orderCount = h.orderCount;
    m->trackCount = h.trackCount;

    m->orders = modAllocArray<OrderEntry>(h.orderCount);
    m->instruments = modAllocArray<Instrument>(h.instrumentCount);
    m->trackTable = modAllocArray<Track>(uint32_t(h.trackCount) + 4);
    if (!m->orders || !m->instruments || !m->trackTable) return MOD_ERR_NO_MEMORY;
    m->memorySize += MOD_ORDER_BYTES * h.orderCount + MOD_INSTRUMENT_BYTES * h.instrumentCount +
                     MOD_TRACK_POINTER_BYTES * (uint32_t(h.trackCount) + 4);

    std::vector<uint8_t> raw(ZTR_ORDER_BYTES * h.orderCount);
    if (!modReadAt(file, sizeof(ZtrHeader), raw.data(), uint32_t(raw.size()))) return MOD_ERR_FILE;
    ModCursor orders(raw.data(), uint32_t(raw.size()));
    for (uint32_t i = 0; i < h.orderCount; ++i)
        for (uint32_t slot = 0; slot < 4; ++slot)
            m->orders[i].trackNumbers[slot] = orders.le16();

    raw.assign(MOD_INSTRUMENT_BYTES * h.instrumentCount, 0);
    if (!modReadAt(file, MOD_HERE, raw.data(), uint32_t(raw.size()))) return MOD_ERR_FILE;
    ModCursor records(raw.data(), uint32_t(raw.size()));
    std::vector<uint16_t> numbers(h.instrumentCount);
    std::vector<uint16_t> lengths(1); // lengths[s] of sample s, from 1
    for (uint32_t i = 0; i < h.instrumentCount; ++i) {
        numbers[i] = ztrDecodeInstrument(records, m->instruments[i]);
        if (numbers[i] > lengths.size() - 1) lengths.push_back(m->instruments[i].length);
    }

    if (int16_t r = ztrReadTracks(file, m, extra)) return r;
    if (int16_t r = ztrReadSamples(file, m, numbers, lengths)) return r;

    for (uint32_t i = 0; i < h.orderCount; ++i)
        for (uint32_t slot = 0; slot < 4; ++slot) {
            uint16_t n = m->orders[i].trackNumbers[slot];
            m->orders[i].tracks[slot] = n <= m->trackCount ? m->trackTable[n] : nullptr;
        }
    return 0;
}
