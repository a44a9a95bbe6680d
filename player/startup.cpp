// The player's start-up: card, mixer chip, processor class, mixer, engine, multitasker.
#include "engine/engine.h"
#include "mixer/mixer.h"
#include "pc/config.h"
#include "pc/dos/dos.h"
#include "pc/pc.h"
#include "player/card.h"
#include "player/loop.h"
#include "player/state.h"
#include "sblaster/sblaster.h"

#include <filesystem>

namespace {

constexpr uint16_t DEFAULT_PORT = 0x220;
constexpr uint8_t DEFAULT_IRQ = 7;

// Without the host's audio device there is no card to find: the way on is a render into a file,
// said after the fatal line that a newcomer reads first.
[[noreturn]] void plyNoCard() {
    conPuts("\n");
    conPuts("Couldn't find Sound Blaster\n");
    plyPointAtRendering();
    pcExit(1);
}

// Port or IRQ given: try the Pro there first, then the plain card.
void plySelectCardByHand() {
    PlayerState& player = plyState();
    const PlayerSettings& settings = player.settings;
    CardInfo& card = player.cardInfo;
    card = CardInfo{};
    card.cardType = SB_CARD_PRO;
    card.port = settings.port ? settings.port : DEFAULT_PORT;
    card.irq = settings.irq ? uint8_t(settings.irq) : DEFAULT_IRQ;
    card.dma = 1;
    card.channels = 2;
    card.stereo = 1;
    if (mixOpenDevice(sbProDriverEntry, &card) == 0) {
        conPuts("Using Sound Blaster Pro\n");
        return;
    }
    card.cardType = SB_CARD_SB;
    card.channels = 1;
    card.stereo = 0;
    if (mixOpenDevice(sbDriverEntry, &card) != 0) plyNoCard();
    conPuts("Using Sound Blaster\n");
}

void plySelectCardByDetection() {
    PlayerState& player = plyState();
    CardInfo& card = player.cardInfo;
    if (!plyDetectCard(card)) plyNoCard();
    conPrintf("%.*s has been detected at %Xh using IRQ %d on DMA channel %d\n", int(sizeof card.name),
              card.name, unsigned(card.port), int(card.irq), int(card.dma));
    conPrintf("DSP version is %d.%02d\n", card.dspVersion >> 8, card.dspVersion & 0xFF);
    // A failed open shows up as a failed mixInit, which reports it.
    plyOpenCard(card);
}

void plyDetectMultitasker() {
    if (uint16_t version = dvDetect(); version != 0) {
        conPrintf("Detected DesqView %d.%02d\n", version / 256, version % 256);
        conPuts("DesqView support enabled.\n");
        plyState().mtMode = MT_DESQVIEW;
        return;
    }
    uint16_t windows = mtDetectWindows();
    if (windows == 0) return;
    if (windows == 1)
        conPuts("Detected MS Windows 3.xx in Standard or Real mode\n");
    else if (windows == 2)
        conPuts("Detected MS Windows/386 2.xx\n");
    else
        conPrintf("Detected MS Windows %d.%02d in Enhanced mode\n", windows & 0xFF, windows >> 8);
    if (windows > 1) {
        conPuts("MS Windows support enabled\n");
        plyState().mtMode = MT_WINDOWS;
    }
}

// A file written as fast as the host can grows without end unless something ends the run: a
// regular file would fill the disk, so its list plays once, as with -l. A device or a pipe, whose
// reader may stop it, loops as the list always does.
void plyBoundRender() {
    PlayerState& player = plyState();
    const MachineConfig& config = pcConfig();
    if (config.output != OutputKind::File || !player.settings.looping || config.secondsMicros) return;
    for (const ScriptedKey& key : config.keys)
        for (uint8_t b : key.bytes)
            if (b == KEY_ESC || b == 'q' || b == 'Q') return;
    std::error_code error;
    const std::filesystem::file_status named = std::filesystem::status(config.outputPath, error);
    if (!std::filesystem::exists(named) || std::filesystem::is_regular_file(named)) {
        player.settings.looping = false;
        conErrorPrintf("klvtsk: %s: nothing bounds the render, so the list plays once, as with -l",
                       config.outputPath.c_str());
        return;
    }
    conErrorPrintf("klvtsk: warning: %s would grow without end; bound it with -l, KLV_SECONDS=S or "
                   "KLV_KEYS=S:ESC",
                   config.outputPath.c_str());
}

} // namespace

void plyPointAtRendering() {
    if (pcAudioDeviceMissing())
        conErrorLine("klvtsk: no audio device to play on: KLV_OUTPUT=song.wav renders into a file instead");
}

void plyStartUp() {
    PlayerState& player = plyState();
    const PlayerSettings& settings = player.settings;
    // Stems are files beside the output's: without one there is nothing to put them beside.
    if (settings.stems && pcConfig().output != OutputKind::File) {
        conErrorLine("klvtsk: --stems writes a file per voice beside the output file: give one, as "
                     "KLV_OUTPUT=song.wav");
        pcExit(PC_EXIT_BAD_SETTING);
    }
    plyBoundRender();
    if (settings.port != 0 || settings.irq != 0)
        plySelectCardByHand();
    else
        plySelectCardByDetection();

    plyStereoOnForPro(player.cardInfo);

    uint16_t options = (cpuDetectClass() & CPU_386) ? MIX_OPTION_32BIT : 0;
    if (mixInit(settings.rate, options, 0) != 0) plyFatal("Couldn't initialize Tessit");
    pcAtExit([] { mixClose(); });
    if (engInit(0) != 0) plyFatal("Couldn't initialize Corvel");
    pcAtExit(engClose);

    plyDetectMultitasker();

    uint16_t rate = mixGetRate();
    conPrintf("Sampling rate is %u\n", unsigned(rate));
    player.chunkSamples = uint16_t(rate / ENG_TICKS_PER_SECOND);
    player.currentIndex = -1;
    player.currentModule = nullptr;
    player.lastKey = 0;
    // Muted where --mute says so, or where --solo leaves a voice out.
    player.muted = settings.muteVoices;
    if (settings.solo) player.muted |= ~settings.soloVoices;
    // The card is not playing yet: nothing of its idle lead reaches a render.
    plyHoldOutput();
}
