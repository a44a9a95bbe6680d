// Setting the configuration the machine reports: for its own layers and the test machines.
#pragma once

#include <cstdint>
#include <optional>

#include "pc/config.h"

// Replaces the configuration the machine reports and the heap cap that follows from it.
void pcSetConfig(const MachineConfig& config);
// The heap cap in bytes (none when unset).
void pcHeapSetCap(std::optional<uint64_t> capBytes);
