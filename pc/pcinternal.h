// Resets of the machine's services that boot calls; not for the code above pc/.
#pragma once

void cpuReset();
// logging: keep the software-interrupt log (test machines; the programs never read it).
void intrReset(bool logging);
