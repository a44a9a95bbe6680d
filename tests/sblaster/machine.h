// Boots an emulated machine with one card for a test case and resets the subsystems it uses.
#pragma once

#include <cstdint>
#include <string>

#include "mixer/devicelink.h"
#include "pc/config.h"
#include "pc/pc.h"
#include "sblaster/sblaster.h"

namespace sbtest {

struct Card {
    CardKind kind = CardKind::SbPro;
    uint16_t port = 0x220;
    uint8_t irq = 7;
    uint8_t dma = 1;
    uint16_t dsp = 0x0302;
};

inline Card plainCard(uint16_t port = 0x220, uint8_t irq = 7) {
    return {CardKind::Sb, port, irq, 1, 0x0201};
}
inline Card proCard(uint16_t port = 0x220, uint8_t irq = 7, uint8_t dma = 1) {
    return {CardKind::SbPro, port, irq, dma, 0x0302};
}
inline Card noCard() {
    return {CardKind::None, 0x220, 7, 1, 0};
}

inline void boot(const Card& card, const std::string& wavPath = "") {
    MachineConfig config;
    config.output = wavPath.empty() ? OutputKind::Null : OutputKind::File;
    config.outputPath = wavPath;
    config.card = card.kind;
    config.cardPort = card.port;
    config.cardIrq = card.irq;
    config.cardDma = card.dma;
    config.dspVersion = card.dsp;
    pcBootForTest(config);
    sbResetForTest();
    mixResetForTest();
}

// The record a caller hands the driver's open.
inline CardInfo request(uint16_t port, uint8_t irq, uint8_t dma) {
    CardInfo r;
    r.port = port;
    r.irq = irq;
    r.dma = dma;
    return r;
}

} // namespace sbtest
