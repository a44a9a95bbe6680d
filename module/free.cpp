// Releasing a module: every block once, although tracks and samples may be shared; shared
// blocks are recognised by pointer equality alone.
#include <algorithm>
#include <vector>

#include "module/loaders.h"
#include "pc/pc.h"

void modFreeContents(Module* m) {
    if (!m) return;
    pcFree(m->orders);
    m->orders = nullptr;
    if (m->instruments) {
        for (uint32_t i = 0; i < m->instrumentCount; ++i) {
            uint8_t* s = m->instruments[i].sample;
            bool earlier = false;
            for (uint32_t j = 0; j < i && !earlier; ++j)
                earlier = m->instruments[j].sample == s;
            if (s && !earlier) pcFree(s);
        }
        pcFree(m->instruments);
        m->instruments = nullptr;
    }
    if (m->trackTable) {
        // Sorted, so that a table of 65535 slots sharing tracks is not a quadratic search.
        std::vector<Track> tracks(m->trackTable + 1, m->trackTable + 1 + m->trackCount);
        std::sort(tracks.begin(), tracks.end());
        tracks.erase(std::unique(tracks.begin(), tracks.end()), tracks.end());
        for (Track t : tracks)
            pcFree(t); // null is allowed
        pcFree(m->trackTable);
        m->trackTable = nullptr;
    }
    m->instrumentCount = 0;
    m->orderCount = 0;
    m->trackCount = 0;
}

void modFree(Module* module) {
    if (!module) return;
    if (module->type != MODULE_NONE) modFreeContents(module);
    pcFree(module);
}
