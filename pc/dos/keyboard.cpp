// The keyboard: terminal bytes and scripted keys become DOS keys in one queue, in time order.
#include "pc/dos/keyboard.h"
#include "pc/config.h"
#include "pc/dos/dos.h"
#include "pc/host/terminal.h"
#include "pc/hw/hw.h"
#include "pc/hw/hwcore.h"
#include "pc/pc.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <string>

namespace {

// How long the rest of an escape sequence may take to arrive before the ESC counts alone.
constexpr int ESCAPE_WAIT_MS = 30;
// In the queue: the space bar, which toggles Scroll Lock once the program has read the keys before it,
// so that typed-ahead or piped keys act in their order.
constexpr uint16_t SCROLL_LOCK_PRESS = 0x100;
// The longest a wait for a key sleeps on the host per quantum.
constexpr int64_t MAX_KEY_WAIT_MS = 100;

struct KeyboardState {
    std::deque<uint16_t> queue; // key bytes and Scroll Lock presses
    std::vector<ScriptedKey> script;
    size_t nextScript = 0;
    bool hostInput = false;
    bool hostEnded = true;
    std::string pending; // bytes not yet decoded (an escape sequence may be incomplete)
    unsigned signalsSeen = 0;
};
KeyboardState keyboard;

void kbdToggleScrollLock() {
    uint8_t* flags = farPtr(BIOS_SEGMENT, BIOS_KEYBOARD_FLAGS);
    *flags = uint8_t(*flags ^ BIOS_SCROLL_LOCK);
}

void kbdExtended(uint8_t scan) {
    keyboard.queue.push_back(0);
    keyboard.queue.push_back(scan);
}

// The PC scan code of a terminal's cursor-key sequence, 0 when it is not one the machine knows.
uint8_t kbdScanCode(char final, const std::string& params) {
    switch (final) {
    case 'A': return 0x48;
    case 'B': return 0x50;
    case 'C': return 0x4D;
    case 'D': return 0x4B;
    case 'H': return 0x47;
    case 'F': return 0x4F;
    case '~': break;
    default: return 0;
    }
    int number = 0;
    for (char c : params) {
        if (c < '0' || c > '9') break;
        number = number * 10 + (c - '0');
    }
    switch (number) {
    case 1:
    case 7: return 0x47;
    case 2: return 0x52;
    case 3: return 0x53;
    case 4:
    case 8: return 0x4F;
    case 5: return 0x49;
    case 6: return 0x51;
    default: return 0;
    }
}

void kbdPlain(uint8_t c) {
    switch (c) {
    case '\n': keyboard.queue.push_back(KEY_ENTER); break;
    case ' ': keyboard.queue.push_back(SCROLL_LOCK_PRESS); break; // the machine's Scroll Lock key
    case 0x7F: keyboard.queue.push_back(8); break;
    default: keyboard.queue.push_back(c); break;
    }
}

// Decodes the pending bytes; an incomplete escape sequence is kept unless final says none will follow.
void kbdDecode(bool final) {
    std::string& p = keyboard.pending;
    size_t i = 0;
    while (i < p.size()) {
        auto c = uint8_t(p[i]);
        if (c == '\r') {
            keyboard.queue.push_back(KEY_ENTER);
            i += (i + 1 < p.size() && p[i + 1] == '\n') ? 2 : 1;
            continue;
        }
        if (c != KEY_ESC) {
            kbdPlain(c);
            ++i;
            continue;
        }
        if (i + 1 >= p.size()) {
            if (!final) break;
            keyboard.queue.push_back(KEY_ESC);
            ++i;
            continue;
        }
        if (p[i + 1] != '[' && p[i + 1] != 'O') {
            keyboard.queue.push_back(KEY_ESC);
            ++i;
            continue;
        }
        size_t j = i + 2;
        while (j < p.size() && uint8_t(p[j]) >= 0x20 && uint8_t(p[j]) <= 0x3F)
            ++j;
        if (j >= p.size()) {
            if (!final) break;
            keyboard.queue.push_back(KEY_ESC);
            ++i;
            continue;
        }
        if (uint8_t scan = kbdScanCode(p[j], p.substr(i + 2, j - i - 2))) kbdExtended(scan);
        i = j + 1; // a sequence the machine has no key for is dropped whole
    }
    p.erase(0, i);
}

// A signal arrives as an ESC key.
void kbdTakeSignals() {
    for (unsigned n = termSignalCount(); keyboard.signalsSeen < n; ++keyboard.signalsSeen)
        keyboard.queue.push_back(KEY_ESC);
}

void kbdReadTerminal(int timeoutMs) {
    uint8_t buffer[256];
    while (!keyboard.hostEnded) {
        int got = termRead(buffer, sizeof buffer, timeoutMs);
        if (got < 0) keyboard.hostEnded = true;
        if (got <= 0) break;
        keyboard.pending.append(reinterpret_cast<const char*>(buffer), size_t(got));
        timeoutMs = 0;
    }
    if (!keyboard.pending.empty()) kbdDecode(keyboard.hostEnded);
    if (!keyboard.pending.empty() && !keyboard.hostEnded) {
        int got = termRead(buffer, sizeof buffer, ESCAPE_WAIT_MS);
        if (got < 0) keyboard.hostEnded = true;
        if (got > 0) keyboard.pending.append(reinterpret_cast<const char*>(buffer), size_t(got));
        kbdDecode(got <= 0);
    }
}

// Takes what standard input has; waits up to timeoutMs for the first byte.
void kbdReadHost(int timeoutMs) {
    if (!keyboard.hostInput) return;
    kbdTakeSignals();
    // Input at its end with nothing left to decode: a render passes here at every idle point.
    if (keyboard.hostEnded && keyboard.pending.empty()) return;
    kbdReadTerminal(timeoutMs);
    kbdTakeSignals();
}

void kbdRunUntil(uint64_t nowMicros) {
    while (keyboard.nextScript < keyboard.script.size() &&
           keyboard.script[keyboard.nextScript].atMicros <= nowMicros) {
        const ScriptedKey& key = keyboard.script[keyboard.nextScript++];
        if (key.scrollLock) kbdToggleScrollLock();
        for (uint8_t b : key.bytes)
            keyboard.queue.push_back(b);
    }
}

HwClockNext kbdNext() {
    const uint64_t at = keyboard.nextScript < keyboard.script.size()
                            ? keyboard.script[keyboard.nextScript].atMicros
                            : UINT64_MAX;
    return {at, at};
}

// Applies the Scroll Lock presses at the front of the queue; true when a key byte waits.
bool kbdKeyWaiting() {
    while (!keyboard.queue.empty() && keyboard.queue.front() == SCROLL_LOCK_PRESS) {
        keyboard.queue.pop_front();
        kbdToggleScrollLock();
    }
    return !keyboard.queue.empty();
}

// How much longer the host should wait so that a quantum takes as long as in the machine.
int kbdRestOfQuantumMs(uint64_t startMicros, std::chrono::steady_clock::time_point startReal) {
    auto movedMs = int64_t((hwNowMicros() - startMicros) / 1000);
    auto waitedMs = int64_t(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - startReal)
            .count());
    return int(std::clamp<int64_t>(movedMs - waitedMs, 0, MAX_KEY_WAIT_MS));
}

bool kbdNoKeyWillCome() {
    return keyboard.queue.empty() && keyboard.pending.empty() &&
           keyboard.nextScript >= keyboard.script.size() && (!keyboard.hostInput || keyboard.hostEnded);
}

} // namespace

void kbdReset(const MachineConfig& config, bool hostInput) {
    keyboard = {};
    keyboard.script = config.keys;
    // KLV_SECONDS ends the program as an ESC typed at that time would.
    if (config.secondsMicros) {
        ScriptedKey stop;
        stop.atMicros = *config.secondsMicros;
        stop.bytes = {KEY_ESC};
        auto later = std::upper_bound(keyboard.script.begin(), keyboard.script.end(), stop.atMicros,
                                      [](uint64_t at, const ScriptedKey& key) { return at < key.atMicros; });
        keyboard.script.insert(later, stop);
    }
    keyboard.hostInput = hostInput;
    keyboard.hostEnded = !hostInput;
    keyboard.signalsSeen = hostInput ? termSignalCount() : 0;
    hwAddClock({kbdRunUntil, kbdNext});
}

void dosKeyboardFeed(const char* bytes, size_t count) {
    keyboard.pending.append(bytes, count);
    kbdDecode(true);
}

bool kbhit() {
    // The clocks are read only when input may still come: a render passes here at every idle point.
    const bool mayWait = keyboard.hostInput && !keyboard.hostEnded;
    const uint64_t framesBefore = mayWait ? hwFramesPlayed() : 0;
    const uint64_t startMicros = mayWait ? hwNowMicros() : 0;
    const auto startReal =
        mayWait ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point{};
    pcIdle();
    int timeoutMs = 0;
    // Nothing played in this quantum (a paused card): a program polling for a key would spin
    // through quanta as fast as the host can, so the host waits for input for the quantum instead.
    if (mayWait && !keyboard.hostEnded && keyboard.queue.empty() && hwFramesPlayed() == framesBefore)
        timeoutMs = kbdRestOfQuantumMs(startMicros, startReal);
    kbdReadHost(timeoutMs);
    return kbdKeyWaiting();
}

bool dosKeysEnded() {
    return kbdNoKeyWillCome();
}

bool dosKeyMayCome() {
    kbdReadHost(0);
    if (kbdKeyWaiting() || !keyboard.pending.empty()) return true;
    return keyboard.hostInput && !keyboard.hostEnded && termIsTerminal();
}

uint8_t getch() {
    kbdReadHost(0);
    while (!kbdKeyWaiting()) {
        if (kbdNoKeyWillCome()) return KEY_ESC;
        // A wait for a key takes about as long on the host as in the machine: when the pacer did not
        // wait (file or null output), the host waits for input for the rest of the quantum instead of
        // spinning through quanta.
        uint64_t startMicros = hwNowMicros();
        auto startReal = std::chrono::steady_clock::now();
        pcIdle();
        int timeoutMs = 0;
        if (keyboard.hostInput && !keyboard.hostEnded) timeoutMs = kbdRestOfQuantumMs(startMicros, startReal);
        kbdReadHost(timeoutMs);
    }
    auto key = uint8_t(keyboard.queue.front());
    keyboard.queue.pop_front();
    hwDispatchInterrupts();
    return key;
}
