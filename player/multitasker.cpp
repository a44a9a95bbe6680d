// Cooperation with DesqView and MS Windows: detection, critical sections, the time slice.
#include "pc/dos/dos.h"
#include "pc/pc.h"
#include "player/player.h"
#include "player/state.h"

namespace {

// A DesqView call runs on DesqView's own stack: switch to it, call, switch back.
void dvCall(uint16_t function) {
    Registers regs;
    regs.ax = 0x101A;
    intr(0x15, regs);
    regs.ax = function;
    intr(0x15, regs);
    regs.ax = 0x1025;
    intr(0x15, regs);
}

void mtWindowsCall(uint16_t function) {
    Registers regs;
    regs.ax = function;
    intr(0x2F, regs);
}

} // namespace

uint16_t dvDetect() {
    Registers regs;
    regs.ax = 0x2B01;
    regs.cx = 0x4445; // "DE"
    regs.dx = 0x5351; // "SQ"
    intr(0x21, regs);
    if (regs.al() == 0xFF) return 0;
    return regs.bx;
}

uint16_t mtDetectWindows() {
    Registers regs;
    regs.ax = 0x1600;
    intr(0x2F, regs);
    switch (regs.al()) {
    case 0x00:
    case 0x80:
        // No enhanced mode; a Windows in standard or real mode still leaves its variable behind.
        return (dosGetEnv("windir") || dosGetEnv("WINDIR")) ? 1 : 0;
    case 0x01:
    case 0xFF: return 2;
    default: return regs.ax;
    }
}

void dvPause() {
    dvCall(0x1000);
}
void dvBeginCritical() {
    dvCall(0x101B);
}
void dvEndCritical() {
    dvCall(0x101C);
}

// Outside DesqView the Windows calls are made whether or not Windows answered: they are harmless.
void mtBeginCritical() {
    if (plyState().mtMode == MT_DESQVIEW)
        dvBeginCritical();
    else
        mtWindowsCall(0x1681);
}

void mtEndCritical() {
    if (plyState().mtMode == MT_DESQVIEW)
        dvEndCritical();
    else
        mtWindowsCall(0x1682);
}

void mtReleaseSlice() {
    if (plyState().mtMode == MT_DESQVIEW) dvPause();
}
