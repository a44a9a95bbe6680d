// The play loop's parts, shared between its files.
#pragma once

// Card, mixer chip, processor class, mixer and engine set-up, multitasker detection.
void plyStartUp();
