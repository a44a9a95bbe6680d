// Until the timer mode is built, a timer-mode engInit runs the engine as in foreground mode:
// nothing is registered and nothing needs removing.
#include "engine/timerseam.h"

int16_t engTimerAttach() {
    return 0;
}
void engTimerDetach(uint16_t) {}
void engTimerResetForTest() {}
