// Tiny MODs for the play tests: a 4-channel "M.K." one, one sample, one pattern at speed 1; and
// one of any channel count whose voices all differ.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace plytest {

// `orders` orders of pattern 0; each pattern lasts 64 ticks (1.28 s of music).
std::vector<uint8_t> tinyMod(const std::string& title, int orders = 1);

// A MOD of `channels` channels (1 to 16; "M.K." for 4, else "8CHN", "16CH" and their kin) whose
// every channel plays notes of its own: four samples (a long loop, a one-shot that ends, a loop
// inside the data, a short loop), periods and volumes that differ from channel to channel; its
// orders (two by default) take turns between two patterns of 64 rows at speed 3 (3.84 s each).
std::vector<uint8_t> voicesMod(int channels, int orders = 2);
// That module with the notes of the voices given (from 1) taken out and their effects kept: the
// song as the engine plays it with those voices not playing.
std::vector<uint8_t> withoutNotes(std::vector<uint8_t> mod, int channels, const std::vector<int>& voices);

} // namespace plytest
