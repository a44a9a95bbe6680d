// The terminal of a web page: the keys come from the page's key queue and the output goes to its
// log, which draws the status line as a terminal does. A wait yields to the page's event loop
// (through Asyncify), and only a program that may wait (the player playing live) ever waits.
#include "pc/host/terminal.h"
#include "pc/host/web/webhost.h"

#include <emscripten.h>

namespace {

struct WebTerminalState {
    void (*report)() = nullptr;
    double lastReportMs = 0;
    bool ended = false;
    bool wakeOnInput = true; // cleared by a wait that keys ended, set again by a read
};
WebTerminalState web;

// The page's key bytes into buffer: the count, 0 for none yet, -1 once no key can come any more.
EM_JS(int, webTakeKeys, (uint8_t * buffer, int capacity), {
    const host = Module.klvHost;
    if (!host || !host.keys) return -1;
    if (host.keys.length == 0) return host.inputEnded ? -1 : 0;
    const n = Math.min(capacity, host.keys.length);
    HEAPU8.set(host.keys.splice(0, n), buffer);
    return n;
});
EM_JS(int, webKeysWaiting, (),
      { return Module.klvHost && Module.klvHost.keys && Module.klvHost.keys.length > 0; });
EM_JS(int, webOutputIsTerminal, (), { return Module.klvHost && Module.klvHost.terminal ? 1 : 0; });
EM_JS(int, webOutputColumns, (),
      { return Module.klvHost && Module.klvHost.columns ? Module.klvHost.columns : 0; });

} // namespace

void webSetReporter(void (*report)()) {
    web.report = report;
}

void webWait(int64_t micros) {
    const double now = emscripten_get_now();
    if (web.report && now - web.lastReportMs >= REPORT_INTERVAL_MS) {
        web.lastReportMs = now;
        web.report();
    }
    emscripten_sleep(unsigned(micros > 0 ? (micros + 999) / 1000 : 0));
}

void termStart(void (*)()) {
    web.ended = false;
}

void termRestore() {}

bool termIsTerminal() {
    return false;
}

int termRead(uint8_t* buffer, size_t capacity, int timeoutMs) {
    if (web.ended) return -1;
    web.wakeOnInput = true;
    int got = webTakeKeys(buffer, int(capacity));
    if (got == 0 && timeoutMs > 0) {
        webWait(int64_t(timeoutMs) * 1000);
        got = webTakeKeys(buffer, int(capacity));
    }
    if (got < 0) web.ended = true;
    return got;
}

// Keys that woke one wait and are not read yet do not end the next: the waits would spin.
bool termSleep(int, int64_t micros) {
    const bool input = web.wakeOnInput && !web.ended;
    if (!(input && webKeysWaiting())) webWait(micros);
    if (!(input && webKeysWaiting())) return false;
    web.wakeOnInput = false;
    return true;
}

unsigned termSignalCount() {
    return 0;
}

bool termOutputIsTerminal() {
    return webOutputIsTerminal() != 0;
}

int termOutputColumns() {
    return webOutputColumns();
}

void termSetEraseOnStop(bool) {}

bool termTakeContinued() {
    return false;
}
