// The machine the core's tests boot: no host audio, so nothing waits and nothing is heard.
#pragma once

#include "pc/config.h"

inline MachineConfig pcTestConfig() {
    MachineConfig config;
    config.output = OutputKind::Null;
    return config;
}
