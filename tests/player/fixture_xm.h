// An XM of several subsongs for the tests of the library's songs: the corpus has none.
#pragma once

#include <cstdint>
#include <vector>

namespace plytest {

// Two channels (or more) of a looped square wave, a note every fourth row. Subsong i holds the
// patterns of rows[i] (64 rows at most each), plays at speed 3 + 2 i and ends on a jump back to its
// first order, so that the library finds the next order unplayed: the next subsong.
std::vector<uint8_t> subsongXm(const std::vector<std::vector<int>>& rows, int channels = 2);

// The one the tests use: three subsongs of 3.84, 9.6 and 8.96 seconds at 125 bpm.
std::vector<uint8_t> threeSubsongXm();

} // namespace plytest
