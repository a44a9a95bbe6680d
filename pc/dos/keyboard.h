// The keyboard's reset, for the machine's boot.
#pragma once

#include "pc/config.h"

// Empties the keyboard and loads the key script; hostInput says whether standard input is read.
void kbdReset(const MachineConfig& config, bool hostInput);
