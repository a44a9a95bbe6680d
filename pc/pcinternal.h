// Resets of the machine's services that boot calls; not for the code above pc/.
#pragma once

void cpuReset();
void intrReset();
