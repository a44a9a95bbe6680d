// The output's stems: their files named beside the output's, kept from being read as inputs, then
// made and played by the card's output stage.
#include "pc/base.h"
#include "pc/dos/dos.h"
#include "pc/host/startstreams.h"
#include "pc/hw/hw.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

// "-NN" (as many digits as the count has, at least two) before the extension the output's format
// follows, or at the end of a name without one: the stems sort in order beside their output.
std::string stemPath(const std::string& output, uint16_t stem, uint16_t count) {
    const int digits = count > 9999 ? 5 : count > 999 ? 4 : count > 99 ? 3 : 2;
    char tag[8];
    std::snprintf(tag, sizeof tag, "-%0*u", digits, unsigned(stem) + 1);
    const size_t slash = output.rfind('/');
    const size_t name = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = output.rfind('.');
    const size_t at = dot == std::string::npos || dot <= name ? output.size() : dot;
    return output.substr(0, at) + tag + output.substr(at);
}

struct StemsState {
    std::vector<std::string> paths;
};
StemsState stems;

} // namespace

bool pcOutputStems(SegOff ring, uint16_t ringBytes, uint16_t count) {
    const MachineConfig& config = pcConfig();
    if (config.output != OutputKind::File) {
        hostMessage(config.output == OutputKind::Null
                        ? "stems are written beside an output file, and KLV_OUTPUT=null writes none"
                        : "stems are written beside an output file: KLV_OUTPUT names none");
        return false;
    }
    // A machine built afresh has none yet.
    if (stems.paths.size() != hwOutputStemCount()) stems.paths.clear();
    // Names are given once: a later call with more stems names only those it adds.
    const uint16_t had = uint16_t(stems.paths.size());
    for (uint16_t k = had; k < count; ++k) {
        stems.paths.push_back(stemPath(config.outputPath, k, count));
        dosProtectMoreOutput(stems.paths.back());
    }
    std::string why;
    if (!hwOutputStems(physicalAddress(ring), ringBytes, stems.paths, why)) {
        // As the output's own file: the render could not be kept, so it is not played.
        hostMessage("%s", why.c_str());
        pcExit(PC_EXIT_OUTPUT_FAILED);
    }
    return true;
}

uint8_t* pcOutputStemRing(uint16_t stem) {
    return hwOutputStemRing(stem);
}
