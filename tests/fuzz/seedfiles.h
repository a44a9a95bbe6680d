// Small valid modules of every format, each using what its loader and playback can meet: every
// effect, short and long loops, shared tracks and samples. The seeds of the fuzz targets and the
// starting points of the header table test.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "fixtures/fixtures.h"

namespace klvfuzz {

klvfix::ModFile seedMod(const std::string& signature = "M.K.");
klvfix::StmFile seedStm();
klvfix::ZtrFile seedZtr(uint8_t version = 8);

// Every seed by file name ("mk.mod", "flt8.mod", "v1.ztr", ...).
std::vector<std::pair<std::string, klvfix::Bytes>> seedFiles();

} // namespace klvfuzz
