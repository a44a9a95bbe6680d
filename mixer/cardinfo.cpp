// The 46-byte stored form of CardInfo, little-endian, field by field.
#include <cstring>

#include "mixer/mixer.h"

namespace {

// Writes the low byte first, whatever the host's byte order: 22050 (0x5622) becomes 0x22, 0x56.
// Going byte by byte also allows the odd offsets used below.
void put16(uint8_t* at, uint16_t value) {
    at[0] = uint8_t(value);
    at[1] = uint8_t(value >> 8);
}

uint16_t get16(const uint8_t* at) {
    return uint16_t(at[0] | (at[1] << 8));
}

} // namespace

// The name takes offsets 3 to 34 as raw bytes. These offsets are the stored format, so
// cardInfoLoad must change together with them.
void cardInfoStore(const CardInfo& info, uint8_t bytes[CARD_INFO_BYTES]) {
    bytes[0] = info.cardType;
    put16(bytes + 1, info.dspVersion);
    std::memcpy(bytes + 3, info.name, sizeof info.name);
    put16(bytes + 35, info.port);
    bytes[37] = info.irq;
    bytes[38] = info.dma;
    put16(bytes + 39, info.minRate);
    put16(bytes + 41, info.maxRate);
    bytes[43] = info.stereo;
    bytes[44] = info.proFlag;
    bytes[45] = info.channels;
}

// Mirrors cardInfoStore offset for offset and takes the values as they stand.
CardInfo cardInfoLoad(const uint8_t bytes[CARD_INFO_BYTES]) {
    CardInfo info;
    info.cardType = bytes[0];
    info.dspVersion = get16(bytes + 1);
    std::memcpy(info.name, bytes + 3, sizeof info.name);
    info.port = get16(bytes + 35);
    info.irq = bytes[37];
    info.dma = bytes[38];
    info.minRate = get16(bytes + 39);
    info.maxRate = get16(bytes + 41);
    info.stereo = bytes[43];
    info.proFlag = bytes[44];
    info.channels = bytes[45];
    return info;
}
