// How the console reaches the status line, which lives with the terminal in the whole machine
// (the converter's console has none). Not for the code above pc/.
#pragma once

void conSetStatusHooks(void (*beforeOutput)(), void (*redraw)());
// Output goes into a test's capture, not to standard output.
bool conOutputCaptured();
