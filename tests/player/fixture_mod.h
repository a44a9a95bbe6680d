// A tiny 4-channel "M.K." module for the play tests: one sample, one pattern at speed 1.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace plytest {

// `orders` orders of pattern 0; each pattern lasts 64 ticks (1.28 s of music).
std::vector<uint8_t> tinyMod(const std::string& title, int orders = 1);

} // namespace plytest
