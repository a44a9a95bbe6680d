#include <cstring>

#include "sblaster/sbstate.h"

CardInfo sbBuiltInRecord(uint8_t cardType) {
    const bool pro = cardType == 2;
    CardInfo r;
    r.cardType = pro ? 2 : 1;
    r.dspVersion = 0;
    std::strncpy(r.name, pro ? "Sound Blaster Pro" : "Sound Blaster", sizeof r.name - 1);
    r.port = 0x220;
    r.irq = 7;
    r.dma = 1;
    r.minRate = 4000;
    r.maxRate = 22050;
    r.stereo = pro ? 1 : 0;
    r.proFlag = pro ? 1 : 0;
    r.channels = pro ? 2 : 1;
    return r;
}

uint16_t sbDmaPagePort(uint8_t channel) {
    static const uint16_t pagePorts[4] = {0x87, 0x83, 0x81, 0x82};
    return pagePorts[channel & 3];
}
