// What the page asks the player for beyond its keys: an exact time, a subsong by number, a voice
// by number on or off or alone, the volume and the stereo switch as they were (web/README.md).
#pragma once

// Takes the page's requests once a pass of the play loop from now on.
void webStartRequests();
