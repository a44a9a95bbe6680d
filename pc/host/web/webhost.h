// The browser host's own side: what stands in for the terminal and the audio device in a web
// page reaches the page through the instance's host object (Module.klvHost, see web/README.md).
#pragma once

#include <cstdint>

// Called at the host's waits, at most once per REPORT_INTERVAL_MS of real time, so that the
// page's program can tell the page what plays without the page calling into a paused machine.
void webSetReporter(void (*report)());
constexpr double REPORT_INTERVAL_MS = 40;

// Gives the page's event loop up to micros of real time (keys and the audio clock come in
// there), after a report when one is due.
void webWait(int64_t micros);
