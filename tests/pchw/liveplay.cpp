// Plays a DSP ring through the machine's output for a number of emulated seconds while idling in
// a keyboard-polling loop, as the player does; reports how emulated time kept to real time, the
// device's underruns, and the share of one core the process used.
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "pc/config.h"
#include "pc/dos/dos.h"
#include "pc/hw/devices.h"
#include "pc/hw/hw.h"
#include "pc/pc.h"

namespace {

// Sets a DSP playing round a ring in memory and compares emulated with real time while it plays.
// main boots, copies the card's settings into play and calls startRing, which programs the DSP,
// the interrupt and the DMA channel; play must be filled first because the port code takes its
// addresses from it. From then on cardInterrupt starts the next block when one ends, DMA reloads
// itself, and main runs pollPass until the emulated time is up or ESC is pressed.
constexpr uint32_t RING = 0x10000;
// 256 whole waves of 64 bytes, so the end of the ring joins its start; from 0x10000 it also stays
// inside one DMA page.
constexpr uint32_t RING_BYTES = 16384;

struct Play {
    uint16_t port = 0x220;
    uint8_t irq = 7;
    uint8_t dma = 1;
    bool pro = true;
};
Play play;

// Does not return when no card answers, since an empty port reads 0xFF and so looks busy; main
// checks hwCardPresent first.
void dspOut(uint8_t value) {
    while (inp(uint16_t(play.port + 0x0C)) & 0x80) {
    }
    outp(uint16_t(play.port + 0x0C), value);
}

// Both forms ask for 0xEA60 + 1 = 60001 bytes, more than the ring holds. DMA wraps on its own, so
// the first block ends 10849 bytes into the ring and the second goes on from there.
void startBlock() {
    if (play.pro) {
        dspOut(0x48);
        dspOut(0x60);
        dspOut(0xEA);
        dspOut(0x91);
    } else {
        dspOut(0x14);
        dspOut(0x60);
        dspOut(0xEA);
    }
}

// Reading base + 0x0E acknowledges the DSP; the controllers get their end of interrupt last, the
// second one before the first.
void cardInterrupt() {
    inp(uint16_t(play.port + 0x0E));
    startBlock();
    if (play.irq > 7) outp(0xA0, 0x20);
    outp(0x20, 0x20);
}

double cpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

void startRing() {
    for (uint32_t i = 0; i < RING_BYTES; ++i) {
        uint32_t phase = i % 64; // a soft triangle, 250 Hz at 16 kHz
        *physicalPtr(RING + i) = uint8_t(phase < 32 ? 112 + phase : 176 - phase);
    }
    outp(uint16_t(play.port + 6), 1);
    for (int i = 0; i < 5; ++i)
        inp(uint16_t(play.port + 6));
    outp(uint16_t(play.port + 6), 0);
    for (int i = 0; i < 1000 && !(inp(uint16_t(play.port + 0x0E)) & 0x80); ++i) {
    }
    inp(uint16_t(play.port + 0x0A));
    dspOut(0xD1);
    if (play.pro) {
        outp(uint16_t(play.port + 4), 0x0E);
        outp(uint16_t(play.port + 5), 0x02);
    }
    dspOut(0x40);
    // Pro: 31 microseconds a byte, two bytes to a frame; plain card: 62, one byte to a frame.
    // Either way that is about 16129 frames a second.
    dspOut(play.pro ? 225 : 194);
    if (play.irq < 8) {
        setVector(uint8_t(play.irq + 8), cardInterrupt);
        outp(0x21, uint8_t(inp(0x21) & ~(1 << play.irq)));
    } else {
        setVector(uint8_t(play.irq + 0x68), cardInterrupt);
        outp(0xA1, uint8_t(inp(0xA1) & ~(1 << (play.irq & 7))));
    }
    const uint16_t pages[4] = {0x87, 0x83, 0x81, 0x82};
    // A handler that touched the flip-flop between two halves would swap low and high bytes.
    disable();
    outp(0x0A, uint8_t(play.dma | 4));
    outp(0x0C, 0);
    outp(0x0B, uint8_t(0x58 | play.dma));
    outp(pages[play.dma], uint8_t(RING >> 16));
    outp(uint16_t(play.dma * 2), 0);
    outp(uint16_t(play.dma * 2), 0);
    outp(uint16_t(play.dma * 2 + 1), uint8_t(RING_BYTES - 1));
    outp(uint16_t(play.dma * 2 + 1), uint8_t((RING_BYTES - 1) >> 8));
    outp(0x0A, play.dma);
    enable();
    startBlock();
}

// The player's pass: where the card is, then one key; false on ESC.
bool pollPass() {
    disable();
    outp(0x0C, 0);
    inp(uint16_t(play.dma * 2 + 1));
    inp(uint16_t(play.dma * 2 + 1));
    enable();
    return !(kbhit() && getch() == 27);
}

} // namespace

int main(int argc, char** argv) {
    double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
    pcBoot();
    const MachineConfig& config = pcConfig();
    if (!hwCardPresent()) {
        std::printf("no sound card\n");
        pcExit(3);
    }
    play.port = config.cardPort;
    play.irq = config.cardIrq;
    play.dma = config.cardDma;
    play.pro = config.card == CardKind::SbPro;
    startRing();
    // The first pass fills the device queue at once; timing starts once it is full.
    uint64_t warmEnd = hwNowMicros() + 500000;
    while (hwNowMicros() < warmEnd)
        pollPass();

    auto realStart = std::chrono::steady_clock::now();
    double cpuStart = cpuSeconds();
    uint64_t emuStart = hwNowMicros();
    uint64_t emuEnd = emuStart + uint64_t(seconds * 1e6);
    while (hwNowMicros() < emuEnd && pollPass()) {
    }
    double real = std::chrono::duration<double>(std::chrono::steady_clock::now() - realStart).count();
    double cpu = cpuSeconds() - cpuStart;
    // Read again rather than taken from seconds: the loop can run past emuEnd or stop early on
    // ESC.
    double emulated = double(hwNowMicros() - emuStart) / 1e6;

    std::printf("emulated %.3f s in %.3f s of real time: ratio %.4f (%.2f %% off)\n", emulated, real,
                emulated / real, 100.0 * (emulated / real - 1.0));
    std::printf("bytes played: %llu, underruns: %llu\n", (unsigned long long)sbDspState().bytesPlayed,
                (unsigned long long)hwOutputUnderruns());
    std::printf("cpu share: %.2f %%\n", 100.0 * cpu / real);
    std::fflush(stdout);
    pcExit(0);
}
