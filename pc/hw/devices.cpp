// Placeholder until the sound and timer devices land.
#include "pc/config.h"
#include "pc/hw/hw.h"

void hwInstallDevices(const MachineConfig&) {}
void hwShutdownDevices() {}
void hwEmergencyShutdown() {}
