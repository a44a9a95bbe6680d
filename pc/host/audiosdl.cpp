// Live output through SDL2, loaded with dlopen. The device is the clock: its callback drains a
// bounded ring (silence when dry, never blocking), and emulated time moves only as far as the
// ring has room for, a device buffer and a margin ahead of what is heard. The emulation then
// sleeps until the ring falls to its low mark (the callback wakes it) or a key is typed, so that
// it wakes about once per device buffer rather than polling.
#include <SDL2/SDL.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "pc/host/audiobackends.h"
#include "pc/host/startstreams.h"
#include "pc/host/terminal.h"

namespace {

struct SdlApi {
    bool loaded = false;
    SDL_bool (*setHint)(const char*, const char*) = nullptr;
    int (*initSubSystem)(Uint32) = nullptr;
    void (*quitSubSystem)(Uint32) = nullptr;
    SDL_AudioDeviceID (*openAudioDevice)(const char*, int, const SDL_AudioSpec*, SDL_AudioSpec*,
                                         int) = nullptr;
    void (*pauseAudioDevice)(SDL_AudioDeviceID, int) = nullptr;
    void (*closeAudioDevice)(SDL_AudioDeviceID) = nullptr;
    const char* (*getError)() = nullptr;
};

constexpr uint32_t RING_BYTES = 1u << 16;
constexpr int64_t LEAD_TARGET_MICROS = 50000;
// The low mark: what the ring still holds when the emulation is woken to refill it.
constexpr int64_t LEAD_OVER_DEVICE_BUFFER_MICROS = 30000;
constexpr int64_t LOW_MARK_SLACK_MICROS = 1000;
constexpr int64_t MIN_QUANTUM_MICROS = 10000;
constexpr uint32_t DEVICE_BUFFER_MAX_MS = 128;
constexpr int64_t BACK_PRESSURE_LIMIT_MICROS = 1000000;
constexpr uint8_t SILENCE = 0x80;

// Shared with the device's thread: the ring's two positions only ever grow.
struct SdlRing {
    uint8_t data[RING_BYTES] = {};
    std::atomic<uint64_t> written{0};
    std::atomic<uint64_t> read{0};
    std::atomic<bool> flowing{false}; // output has begun
    std::atomic<uint64_t> underruns{0};
    std::atomic<uint64_t> lowMarkBytes{0};
    // The low mark, or the device's last request when that is more: a ring holding less would not
    // satisfy the next one.
    std::atomic<uint64_t> wakeMarkBytes{0};
    int wakeFd = -1; // an eventfd the callback writes when the ring falls to the wake mark
    bool dry = true; // device thread only
};

struct SdlState {
    bool subsystemUp = false;
    SDL_AudioDeviceID device = 0;
    AudioFormat opened;
    uint32_t bytesPerSecond = 0;
    int64_t leadTargetMicros = LEAD_TARGET_MICROS;
    int64_t refillMicros =
        MIN_QUANTUM_MICROS; // how far time moves per wake: the lead target less the low mark
    bool anchored = false;
    int64_t anchorEmuMicros = 0;
    int64_t anchorRealMicros = 0;
    bool reopenFailureTold = false;
};

SdlApi sdl;
SdlRing ring;
SdlState live;

int64_t realMicros() {
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

void sleepMicros(int64_t micros) {
    std::this_thread::sleep_for(std::chrono::microseconds(micros));
}

void sdlCallback(void*, Uint8* stream, int len) {
    uint64_t r = ring.read.load(std::memory_order_relaxed);
    uint64_t w = ring.written.load(std::memory_order_acquire);
    uint32_t n = uint32_t(std::min<uint64_t>(w - r, uint64_t(len)));
    uint32_t at = uint32_t(r % RING_BYTES);
    uint32_t first = std::min(n, RING_BYTES - at);
    std::memcpy(stream, ring.data + at, first);
    std::memcpy(stream + first, ring.data, n - first);
    ring.read.store(r + n, std::memory_order_release);
    const uint64_t mark = std::max(ring.lowMarkBytes.load(std::memory_order_relaxed), uint64_t(len));
    ring.wakeMarkBytes.store(mark, std::memory_order_relaxed);
    if (w - r > mark && w - r - n <= mark) {
        const uint64_t one = 1;
        if (ring.wakeFd >= 0) (void)!write(ring.wakeFd, &one, sizeof one);
    }
    if (n < uint32_t(len)) {
        std::memset(stream + n, SILENCE, size_t(len) - n);
        if (ring.flowing.load(std::memory_order_relaxed) && !ring.dry) ring.underruns.fetch_add(1);
        ring.dry = true;
    } else {
        ring.dry = false;
    }
}

bool sdlLoad(std::string& why) {
    if (sdl.loaded) return true;
    constexpr const char* LIBRARY = "libSDL2-2.0.so.0";
    constexpr const char* ABOUT = "the audio library";
    void* handle = hostOpenLibrary(LIBRARY, ABOUT, why);
    if (!handle) return false;
    bool ok = hostFindFunction(handle, "SDL_SetHint", sdl.setHint) &&
              hostFindFunction(handle, "SDL_InitSubSystem", sdl.initSubSystem) &&
              hostFindFunction(handle, "SDL_QuitSubSystem", sdl.quitSubSystem) &&
              hostFindFunction(handle, "SDL_OpenAudioDevice", sdl.openAudioDevice) &&
              hostFindFunction(handle, "SDL_PauseAudioDevice", sdl.pauseAudioDevice) &&
              hostFindFunction(handle, "SDL_CloseAudioDevice", sdl.closeAudioDevice) &&
              hostFindFunction(handle, "SDL_GetError", sdl.getError);
    if (!ok) return hostLibraryLacks(handle, LIBRARY, ABOUT, why);
    sdl.loaded = true; // kept loaded: its threads may outlive a close
    ring.wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    return true;
}

bool sdlOpenDevice(AudioFormat format, std::string& why) {
    SDL_AudioSpec want{};
    want.freq = int(format.rateHz);
    want.format = AUDIO_U8;
    want.channels = format.channels;
    // A power of two (SDL rounds up to one anyway), the largest within 64 ms: long enough for
    // drivers that pace themselves by sleeping to keep time closely.
    uint32_t samples = 64;
    while (samples * 2 * 1000 <= format.rateHz * DEVICE_BUFFER_MAX_MS)
        samples *= 2;
    want.samples = Uint16(samples);
    want.callback = sdlCallback;
    SDL_AudioSpec have{};
    live.device = sdl.openAudioDevice(nullptr, 0, &want, &have, 0);
    if (live.device == 0) {
        why = std::string("cannot open the audio device (") + sdl.getError() + ")";
        return false;
    }
    live.opened = format;
    live.bytesPerSecond = format.rateHz * format.channels;
    // The queue must hold a whole device buffer when the device asks, plus the room to refill.
    int64_t deviceBufferMicros = int64_t(have.samples) * 1000000 / std::max(have.freq, 1);
    live.leadTargetMicros = std::max(LEAD_TARGET_MICROS, deviceBufferMicros + LEAD_OVER_DEVICE_BUFFER_MICROS);
    live.refillMicros = std::max(MIN_QUANTUM_MICROS, live.leadTargetMicros - LEAD_OVER_DEVICE_BUFFER_MICROS);
    // A millisecond over, for the rounding between bytes and time: a ring filled to the target and
    // then drained by one device buffer must count as at the mark.
    ring.lowMarkBytes.store(uint64_t((live.leadTargetMicros - live.refillMicros + LOW_MARK_SLACK_MICROS) *
                                     int64_t(live.bytesPerSecond) / 1000000));
    sdl.pauseAudioDevice(live.device, 0);
    return true;
}

void sdlCloseDevice() {
    if (live.device != 0) sdl.closeAudioDevice(live.device);
    live.device = 0;
}

void sdlResetRing() {
    ring.written.store(0);
    ring.read.store(0);
    ring.flowing.store(false);
    ring.underruns.store(0);
    ring.wakeMarkBytes.store(0);
    ring.dry = true;
}

} // namespace

bool audioDeviceOpen(AudioFormat expected, std::string& why) {
    live = SdlState{};
    sdlResetRing();
    if (!sdlLoad(why)) return false;
    sdl.setHint("SDL_NO_SIGNAL_HANDLERS", "1"); // the machine handles its own signals
    if (sdl.initSubSystem(SDL_INIT_AUDIO) != 0) {
        why = std::string("cannot start the host audio (") + sdl.getError() + ")";
        return false;
    }
    live.subsystemUp = true;
    if (!sdlOpenDevice(expected, why)) {
        sdl.quitSubSystem(SDL_INIT_AUDIO);
        live.subsystemUp = false;
        return false;
    }
    return true;
}

void audioDeviceBegin(AudioFormat format) {
    if (!live.subsystemUp) return;
    if (live.device == 0 || format.rateHz != live.opened.rateHz || format.channels != live.opened.channels) {
        sdlCloseDevice();
        sdlResetRing();
        std::string why;
        if (!sdlOpenDevice(format, why) && !live.reopenFailureTold) {
            live.reopenFailureTold = true;
            hostMessage("no sound: %s", why.c_str());
        }
    }
    ring.flowing.store(true);
}

void audioDeviceWrite(const uint8_t* frames, uint32_t bytes) {
    if (live.device == 0) return;
    int64_t waitedSince = 0;
    while (bytes > 0) {
        uint64_t w = ring.written.load(std::memory_order_relaxed);
        uint64_t r = ring.read.load(std::memory_order_acquire);
        uint32_t room = uint32_t(RING_BYTES - (w - r));
        room -= room % live.opened.channels;
        if (room == 0) {
            // Back pressure: the emulation waits for the device, but not for one that has stopped.
            int64_t now = realMicros();
            if (waitedSince == 0) waitedSince = now;
            if (now - waitedSince > BACK_PRESSURE_LIMIT_MICROS) return;
            sleepMicros(2000);
            continue;
        }
        uint32_t n = std::min(room, bytes);
        uint32_t at = uint32_t(w % RING_BYTES);
        uint32_t first = std::min(n, RING_BYTES - at);
        std::memcpy(ring.data + at, frames, first);
        std::memcpy(ring.data, frames + first, n - first);
        ring.written.store(w + n, std::memory_order_release);
        frames += n;
        bytes -= n;
    }
}

void audioDeviceClose() {
    if (live.device != 0) {
        // What is queued is the last of the output: let it be heard, within a bound.
        uint64_t left = ring.written.load() - ring.read.load();
        int64_t limit =
            realMicros() + int64_t(left * 1000000 / std::max<uint32_t>(live.bytesPerSecond, 1)) + 200000;
        for (;;) {
            const uint64_t queued = ring.written.load() - ring.read.load();
            const int64_t now = realMicros();
            if (queued == 0 || now >= limit) break;
            const int64_t drain = int64_t(queued * 1000000 / std::max<uint32_t>(live.bytesPerSecond, 1));
            termSleep(-1, std::min(limit - now, drain + 1000));
        }
        sdlCloseDevice();
    }
    if (live.subsystemUp) sdl.quitSubSystem(SDL_INIT_AUDIO);
    live.subsystemUp = false;
}

// A wake from the callback is taken before the ring is looked at: one that comes after the look
// ends the next sleep at once instead of being lost.
void sdlTakeWake() {
    uint64_t count = 0;
    if (ring.wakeFd >= 0) (void)!read(ring.wakeFd, &count, sizeof count);
}

uint64_t audioDeviceQuantumMicros(uint64_t emulatedNowMicros) {
    int64_t emu = int64_t(emulatedNowMicros);
    for (;;) {
        sdlTakeWake();
        int64_t real = realMicros();
        if (!live.anchored) {
            live.anchored = true;
            live.anchorEmuMicros = emu;
            live.anchorRealMicros = real;
        }
        uint64_t fill = ring.written.load() - ring.read.load();
        if (fill > 0 && live.bytesPerSecond > 0) {
            // While sound flows, what is queued says how far ahead emulated time is.
            live.anchorEmuMicros = emu - int64_t(fill * 1000000 / live.bytesPerSecond);
            live.anchorRealMicros = real;
        }
        int64_t lead = emu - live.anchorEmuMicros - (real - live.anchorRealMicros);
        if (lead < 0) {
            // Time lost while the program computed is not made up for.
            live.anchorEmuMicros = emu;
            live.anchorRealMicros = real;
            lead = 0;
        }
        int64_t room = live.leadTargetMicros - lead;
        // While sound flows the callback wakes us at the low mark, counted in bytes as it counts
        // them; the whole queue's time stands for a device that stopped taking it. Before that
        // the real clock paces alone.
        const bool flowing = fill > 0 && ring.flowing.load();
        if (room >= live.refillMicros || (flowing && fill <= ring.wakeMarkBytes.load())) {
            return uint64_t(std::max<int64_t>(room, 0));
        }
        // Without the eventfd (the host refused one) the clock alone tells when the mark is reached.
        const int64_t sleep = flowing && ring.wakeFd >= 0 ? lead : live.refillMicros - room;
        // A typed key is acted on now: time moves only as far as the ring has room for.
        if (termSleep(ring.wakeFd, sleep)) return uint64_t(std::max<int64_t>(room, 0));
    }
}

AudioLiveStats audioDeviceStats() {
    AudioLiveStats s;
    s.queuedBytes = ring.written.load();
    s.playedBytes = ring.read.load();
    s.underruns = ring.underruns.load();
    return s;
}
