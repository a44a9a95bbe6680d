// Timer mode: the engine's own routine on the timer service ticks the engine and lets the mixer
// render all the space the output buffer has, 50 times a second.
#include "engine/state.h"
#include "engine/timerseam.h"
#include "mixer/mixer.h"
#include "pc/chips.h"
#include "pc/pc.h"
#include "timer/timer.h"

namespace {

// 23863 timer input clocks: 50 Hz.
constexpr uint16_t ENG_TIMER_PERIOD = uint16_t(PIT_INPUT_HZ / ENG_TICKS_PER_SECOND);

struct EngineTimerState {
    uint8_t busy = 0;              // an earlier call is still working
    bool installedService = false; // the engine installed the timer service and removes it again
};
EngineTimerState engTimer;

} // namespace

int16_t engTimerAttach() {
    if (!tmrIsInstalled() && tmrInstall() == 0) engTimer.installedService = true;
    int16_t slot = tmrAddCallback(engTimerRoutine, ENG_TIMER_PERIOD);
    if (slot < 0 && engTimer.installedService) {
        tmrUninstall();
        engTimer.installedService = false;
    }
    return slot;
}

void engTimerDetach(uint16_t slot) {
    tmrRemoveCallback(slot);
    if (engTimer.installedService) {
        tmrUninstall();
        engTimer.installedService = false;
    }
}

void engTimerResetForTest() {
    engTimer = EngineTimerState{};
}

int16_t engSetTimerProcessing(uint16_t on) {
    EngineState& engine = engState();
    if (on == 1)
        engine.timerProcessingOff = false;
    else if (on == 0)
        engine.timerProcessingOff = true;
    return -1;
}

void engTimerRoutine() {
    EngineState& engine = engState();
    // The work below is long: other interrupts must not wait for it.
    enable();
    if (engTimer.busy) return;
    if (!engine.timerProcessingOff) {
        engTimer.busy = 1;
        tmrMaskKeyboard();
        engTick();
        uint32_t frames = mixGetFree();
        mixRender(uint16_t(frames));
    }
    engTimer.busy = 0;
    tmrUnmaskKeyboard();
    enable();
}
