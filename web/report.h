// What the player in a web page tells the page while it plays: the status line's facts, a meter
// per voice and the pattern being played.
#pragma once

#include <string>

// Reports at the host's waits from now on.
void webStartReports();
// The report as JSON (see web/README.md); the pattern's rows only when the pattern changed.
std::string webReport(bool withPattern);
