// timerplay FILE: plays one module once with the engine in timer mode, so that the engine and the
// mixer run by themselves from the timer interrupt while the main loop only idles.
#include "engine/engine.h"
#include "mixer/mixer.h"
#include "module/module.h"
#include "pc/config.h"
#include "pc/dos/dos.h"
#include "pc/pc.h"
#include "player/card.h"
#include "player/player.h"

namespace {

constexpr uint16_t RATE_HZ = 16000;

struct TimerPlayState {
    CardInfo card;
    Module* song = nullptr;
};
TimerPlayState tp;

[[noreturn]] void tpFail(const char* message) {
    conPrintf("%s\n", message);
    pcExit(1);
}

void tpFreeSong() {
    modFree(tp.song);
    tp.song = nullptr;
}

// The player's own start-up of a detected card; unlike the player, a failed open ends it here.
void tpStartCard() {
    if (!plyDetectCard(tp.card) || plyOpenCard(tp.card) != 0) tpFail("Couldn't find Sound Blaster");
    plyStereoOnForPro(tp.card);
    if (mixInit(RATE_HZ, 0, 0) != 0) tpFail("Couldn't initialize Tessit");
    pcAtExit([] { mixClose(); });
}

bool tpSongGoesOn() {
    int16_t status = engGetStatus();
    return status >= 0 && (status & ENG_PLAYING) != 0;
}

} // namespace

int main(int argc, char** argv) {
    pcSetProgramName("timerplay");
    pcBoot();
    if (argc != 2) {
        conPuts("Usage: timerplay FILE\n");
        pcExit(1);
    }
    const char* path = argv[1];
    // Registered first so that it runs last, once the timer routine and the card have stopped.
    pcAtExit(tpFreeSong);
    tpStartCard();
    if (engInit(ENG_MODE_TIMER) != 0) tpFail("Couldn't initialize Corvel");
    pcAtExit(engClose);

    tp.song = modLoad(path, MOD_LOAD_OPTIMIZE);
    if (tp.song == nullptr) {
        plyReportLoadError(modLastError, path);
        pcExit(1);
    }
    conPrintf("Playing %s in timer mode\n", path);
    if (engPlay(tp.song, 0) != 0) tpFail("Couldn't play the module");

    // Every kbhit is an idle point: emulated time moves and the timer drives the engine.
    while (tpSongGoesOn()) {
        if (kbhit() && getch() == KEY_ESC) break;
    }
    pcExit(0);
}
