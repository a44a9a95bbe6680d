// The status line's side of the console: what the console calls around its own output, and the
// machine's start and stop of the line. Not for the code above pc/.
#pragma once

// Erases the status line from the screen before other output (it comes back at the next flush).
void statusBeforeOutput();
// Draws the status line again if it is not on the screen; the console calls it when the cursor
// is at the start of a line.
void statusRedraw();
// Turns the status line on (standard output is a terminal and KLV_STATUS allows it) or off.
void statusStart(bool enabled);
// Erases the line and turns it off, at the machine's shutdown.
void statusShutdown();
// The screen was used by someone else (the program was stopped and continued): draw it afresh.
void statusLost();
