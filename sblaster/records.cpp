// The built-in CardInfo records of the two cards.
#include <cstring>

#include "sblaster/sblaster.h"
#include "sblaster/sbstate.h"

// Builds a fresh default record for either card; a type other than SB_CARD_PRO gives the plain
// mono one, and the open routines then overwrite port, IRQ and DMA.
CardInfo sbBuiltInRecord(uint8_t cardType) {
    const bool pro = cardType == SB_CARD_PRO;
    CardInfo r;
    r.cardType = pro ? SB_CARD_PRO : SB_CARD_SB;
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
