// The fuzz targets' bodies: each input loaded, converted, dumped or played, every rule checked.
#include "fuzz/fuzzentry.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <vector>

#include "converter/converter.h"
#include "engine/engine.h"
#include "mixer/devicelink.h"
#include "mixer/mixer.h"
#include "module/loaders.h"
#include "pc/base.h"
#include "pc/config.h"
#include "pc/dos/dos.h"
#include "pc/host/decoder.h"
#include "pc/pc.h"

namespace klvfuzz {

namespace {

// One machine for the whole process: rebuilding it per input would dominate the run time.
void fuzzMachine() {
    static bool booted = false;
    if (booted) return;
    booted = true;
    MachineConfig config;
    config.output = OutputKind::Null;
    config.card = CardKind::None;
    pcBootForTest(config);
}

// Per-process scratch files, in memory where the host has a RAM disk: several targets run at once.
// The names live in plain arrays: the exit handler that removes the files runs after static
// strings may have been destroyed.
char fuzzScratchNames[2][64];

void fuzzRemoveScratch() {
    for (const char* name : fuzzScratchNames)
        std::remove(name);
}

std::string fuzzScratch(const char* suffix) {
    if (!fuzzScratchNames[0][0]) {
        const char* dir = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
        std::snprintf(fuzzScratchNames[0], sizeof fuzzScratchNames[0], "%s/klvfuzz-%d.mod", dir,
                      int(getpid()));
        std::snprintf(fuzzScratchNames[1], sizeof fuzzScratchNames[1], "%s/klvfuzz-%d.ztr", dir,
                      int(getpid()));
        std::atexit(fuzzRemoveScratch);
    }
    return fuzzScratchNames[std::string(suffix) == ".ztr" ? 1 : 0];
}

bool fuzzWriteFile(const std::string& path, const uint8_t* data, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

bool fuzzKnownError(int16_t code) {
    return code == MOD_ERR_NO_MEMORY || code == MOD_ERR_FILE || code == MOD_ERR_INVALID;
}

volatile uint8_t fuzzSink;

// Walks a track to its end event, reading every byte playback may read.
std::string fuzzCheckTrack(const uint8_t* t) {
    if (!t) return "";
    uint32_t count = uint32_t(t[0] | (t[1] << 8));
    // Version 1 ZTR tracks do not count their end event; the model keeps one after them anyway.
    for (uint32_t i = 0; i <= count; ++i) {
        const uint8_t* e = t + 3 + 3 * i;
        fuzzSink = uint8_t(e[0] ^ e[1] ^ e[2]);
        if (e[0] == END_ROW) return "";
    }
    return "a track has no end event within its event count";
}

std::string fuzzCheckModule(const Module* m, bool linked) {
    if (m->type < MODULE_MOD || m->type > MODULE_ZTR) return "a loaded module has no type";
    if (m->channelCount < 2 || m->channelCount > MAX_VOICES || m->channelCount % 2)
        return "a loaded module has a channel count other than an even one from 2 to 16";
    if (linked)
        for (uint32_t i = 0; i < m->orderCount; ++i)
            for (uint32_t s = m->channelCount; s < MAX_VOICES; ++s)
                if (m->orders[i].tracks[s]) return "a voice above the channel count has a track";
    if (m->orderCount == 0 || !m->orders) return "a loaded module has no orders";
    if (m->instrumentCount == 0 || !m->instruments) return "a loaded module has no instruments";
    for (uint32_t i = 0; i < m->instrumentCount; ++i) {
        const Instrument& in = m->instruments[i];
        if (!in.sample) continue;
        // The mixer reads no further than the length, also when a loop end lies beyond it.
        for (uint32_t b = 0; b < in.length; ++b)
            fuzzSink = in.sample[b];
    }
    if (m->trackTable) {
        for (uint32_t t = 1; t <= m->trackCount; ++t)
            if (std::string e = fuzzCheckTrack(m->trackTable[t]); !e.empty()) return e;
    }
    if (linked) {
        for (uint32_t i = 0; i < m->orderCount; ++i)
            for (uint32_t s = 0; s < MAX_VOICES; ++s)
                if (std::string e = fuzzCheckTrack(m->orders[i].tracks[s]); !e.empty()) return e;
    }
    return "";
}

std::string fuzzHeapBack(size_t before, const char* where) {
    size_t now = pcHeapInUse();
    if (now == before) return "";
    return std::string(where) + ": " + std::to_string(now - before) + " heap bytes left allocated";
}

std::vector<uint8_t> fuzzTrackImage(const uint8_t* t) {
    std::vector<uint8_t> out;
    if (!t) return out;
    for (uint32_t i = 0;; ++i) {
        const uint8_t* e = t + 3 + 3 * i;
        if (e[0] == END_ROW) break;
        out.insert(out.end(), e, e + 3);
    }
    return out;
}

// A linked module holding the song the converter loaded (its order entries hold track numbers).
std::string fuzzSameSong(const Module* c, const Module* z, uint8_t type) {
    if (z->type != type || z->channelCount != 4) return "round trip: not a 4-channel module of its type";
    if (std::strncmp(z->name, c->name, sizeof c->name) != 0) return "round trip: title differs";
    if (z->orderCount != c->orderCount || z->trackCount != c->trackCount ||
        z->instrumentCount != c->instrumentCount)
        return "round trip: counts differ";
    for (uint32_t i = 0; i < c->orderCount; ++i)
        for (uint32_t s = 0; s < 4; ++s) {
            uint16_t n = c->orders[i].trackNumbers[s];
            const uint8_t* want = n <= c->trackCount ? c->trackTable[n] : nullptr;
            if (fuzzTrackImage(z->orders[i].tracks[s]) != fuzzTrackImage(want))
                return "round trip: order " + std::to_string(i) + " slot " + std::to_string(s) + " differs";
        }
    for (uint32_t i = 0; i < c->instrumentCount; ++i) {
        const Instrument &a = c->instruments[i], &b = z->instruments[i];
        if (a.length != b.length || a.baseRate != b.baseRate || a.volume != b.volume ||
            a.loopStart != b.loopStart || a.loopEnd != b.loopEnd ||
            (a.sample == nullptr) != (b.sample == nullptr) ||
            (a.sample && std::memcmp(a.sample, b.sample, a.length) != 0))
            return "round trip: instrument " + std::to_string(i) + " differs";
    }
    return "";
}

// Optimisation only drops what no position plays and shares what is identical: every position
// plays the same events and every instrument a played pattern selects the same sample.
std::string fuzzSameSongOptimised(const Module* o, const Module* u) {
    if (o->orderCount != u->orderCount || o->instrumentCount != u->instrumentCount ||
        o->channelCount != u->channelCount)
        return "optimisation: counts differ";
    for (uint32_t i = 0; i < o->orderCount; ++i)
        for (uint32_t s = 0; s < MAX_VOICES; ++s)
            if (fuzzTrackImage(o->orders[i].tracks[s]) != fuzzTrackImage(u->orders[i].tracks[s]))
                return "optimisation: order " + std::to_string(i) + " slot " + std::to_string(s) + " differs";
    for (uint32_t i = 0; i < o->instrumentCount; ++i) {
        const Instrument &a = o->instruments[i], &b = u->instruments[i];
        if (!a.used) continue;
        if (a.length != b.length || a.baseRate != b.baseRate || a.volume != b.volume ||
            a.loopStart != b.loopStart || a.loopEnd != b.loopEnd ||
            (a.sample == nullptr) != (b.sample == nullptr) ||
            (a.sample && std::memcmp(a.sample, b.sample, a.length) != 0))
            return "optimisation: instrument " + std::to_string(i) + " differs";
    }
    return "";
}

// The output driver of the play target: it accepts everything and plays nothing.
CardInfo fuzzCard;

int16_t fuzzDeviceOpen(const CardInfo*) {
    *mixDeviceRecord() = fuzzCard;
    mixSetStateBits(MIX_DEVICE_OPEN);
    return 0;
}

int16_t fuzzDeviceSetBuffer(SegOff, uint16_t, uint16_t limitBytes) {
    uint16_t size = MIX_BUFFER_BYTES;
    if (limitBytes != 0 && size > limitBytes) size = limitBytes;
    mixSetUsableBuffer(0, size);
    return 0;
}

int16_t fuzzDriverEntry(DeviceOps* ops) {
    ops->open = fuzzDeviceOpen;
    ops->setBuffer = fuzzDeviceSetBuffer;
    ops->setRate = [](uint16_t rateHz) { return rateHz; };
    ops->reserved = [] {};
    ops->restoreIrq = [] {};
    ops->start = [] {};
    ops->stop = [] {};
    ops->pause = [] {};
    ops->resume = [] {};
    ops->getPosition = []() -> uint16_t { return 0; };
    ops->speakerOn = [] {};
    ops->speakerOff = [] {};
    return 0;
}

struct PlayVariant {
    bool stereo;
    uint16_t rate;
};
constexpr PlayVariant PLAY_VARIANTS[4] = {{false, 11025}, {true, 22050}, {false, 22050}, {true, 8000}};
constexpr int PLAY_TICKS = 300;

} // namespace

std::string fuzzLoad(const uint8_t* data, size_t size) {
    fuzzMachine();
    modResetForTest();
    const size_t heap = pcHeapInUse();
    const std::string path = fuzzScratch(".mod");
    if (!fuzzWriteFile(path, data, size)) return "cannot write the scratch file";
    Module* loaded[2] = {};
    std::string e;
    for (int i = 0; i < 2 && e.empty(); ++i) {
        loaded[i] = modLoad(path.c_str(), i == 0 ? MOD_LOAD_OPTIMIZE : 0);
        if (!loaded[i]) {
            if (!fuzzKnownError(modLastError)) e = "modLoad failed with " + std::to_string(modLastError);
        } else {
            e = modLastError == 0 ? fuzzCheckModule(loaded[i], true) : "modLoad succeeded with an error";
        }
    }
    if (e.empty() && loaded[0] && loaded[1]) e = fuzzSameSongOptimised(loaded[0], loaded[1]);
    modFree(loaded[0]);
    modFree(loaded[1]);
    if (!e.empty()) return e;
    if (std::string e = fuzzHeapBack(heap, "modLoad"); !e.empty()) return e;
    // Once more with the heap capped where the input's last bytes say, so that every allocation
    // of a load can be the one that fails.
    if (size >= 2) {
        pcHeapSetCap(heap + 4 * size_t(data[size - 1] << 8 | data[size - 2]));
        Module* m = modLoad(path.c_str(), MOD_LOAD_OPTIMIZE);
        pcHeapSetCap(std::nullopt);
        std::string e;
        if (m)
            e = modLastError == 0 ? fuzzCheckModule(m, true) : "modLoad succeeded with an error";
        else if (!fuzzKnownError(modLastError))
            e = "modLoad failed with " + std::to_string(modLastError);
        modFree(m);
        if (!e.empty()) return e;
        if (std::string e = fuzzHeapBack(heap, "modLoad with a capped heap"); !e.empty()) return e;
    }
    return "";
}

int16_t fuzzLoadResult(const uint8_t* data, size_t size) {
    fuzzMachine();
    modResetForTest();
    const std::string path = fuzzScratch(".mod");
    if (!fuzzWriteFile(path, data, size)) return MOD_ERR_FILE;
    Module* m = modLoad(path.c_str(), MOD_LOAD_OPTIMIZE);
    int16_t result = modLastError;
    modFree(m);
    return result;
}

namespace {

// The converter's detection and load of the bytes, as modconv does them: 0 and the module, or the
// loader's code and nothing.
int16_t fuzzConverterLoad(const uint8_t* data, size_t size, Module*& out) {
    out = nullptr;
    const std::string path = fuzzScratch(".mod");
    if (!fuzzWriteFile(path, data, size)) return MOD_ERR_FILE;
    int file = dosOpen(path.c_str());
    if (file < 0) return MOD_ERR_FILE;
    Module* c = static_cast<Module*>(pcCalloc(sizeof(Module)));
    if (!c) {
        dosClose(file);
        return MOD_ERR_NO_MEMORY;
    }
    new (c) Module{};
    int16_t result = MOD_ERR_INVALID;
    switch (modDetectConverter(file, c)) {
    case MODULE_MOD: result = modLoadModConverter(file, c); break;
    case MODULE_STM: result = modLoadStmConverter(file, c); break;
    default: break;
    }
    dosClose(file);
    if (result != 0) {
        modFree(c);
        return result;
    }
    out = c;
    return 0;
}

} // namespace

std::vector<uint8_t> fuzzZtrImage(const uint8_t* data, size_t size) {
    fuzzMachine();
    modResetForTest();
    std::vector<uint8_t> image;
    Module* c = nullptr;
    if (fuzzConverterLoad(data, size, c) == 0 && cvtWriteZtrTo(c, image) != 0) image.clear();
    modFree(c);
    return image;
}

std::string fuzzConvert(const uint8_t* data, size_t size) {
    fuzzMachine();
    modResetForTest();
    cvtResetForTest();
    const size_t heap = pcHeapInUse();
    const std::string ztrPath = fuzzScratch(".ztr");
    Module* c = nullptr;
    if (int16_t result = fuzzConverterLoad(data, size, c); result != 0) {
        if (!fuzzKnownError(result)) return "the converter's load failed with " + std::to_string(result);
        return fuzzHeapBack(heap, "the converter's load");
    }
    std::string e;
    std::vector<uint8_t> image;
    if (c->channelCount != 4)
        e = "the converter loaded a module of other than 4 channels";
    else if (cvtWriteZtrTo(c, image) != 0)
        e = "cvtWriteZtrTo failed on a module the converter loaded";
    else if (!fuzzWriteFile(ztrPath, image.data(), image.size()))
        e = "cannot write the scratch file";
    if (e.empty()) {
        Module* z = modLoad(ztrPath.c_str(), MOD_LOAD_OPTIMIZE);
        if (!z) {
            e = "the converted file does not load: error " + std::to_string(modLastError);
        } else {
            e = fuzzCheckModule(z, true);
            if (e.empty()) e = fuzzSameSong(c, z, MODULE_ZTR);
            modFree(z);
        }
    }
    // The player's form of an STM file is the same song (a MOD's converts its cells differently).
    if (e.empty() && c->type == MODULE_STM) {
        Module* p = modLoad(fuzzScratch(".mod").c_str(), MOD_LOAD_OPTIMIZE);
        if (p && p->type == c->type) e = fuzzSameSong(c, p, c->type);
        if (!e.empty()) e = "player's form: " + e;
        modFree(p);
    }
    modFree(c);
    if (!e.empty()) return e;
    return fuzzHeapBack(heap, "the round trip");
}

namespace {

// One play of the module at the variant's rate and panning, with the 16- or 32-bit loops; the
// ring's digest at a few points on the way.
std::string fuzzPlayOnce(const Module* m, const PlayVariant& v, bool bits32, std::vector<uint64_t>& digests) {
    mixResetForTest();
    engResetForTest();
    fuzzCard = CardInfo{};
    fuzzCard.cardType = v.stereo ? 2 : 1;
    fuzzCard.minRate = 4000;
    fuzzCard.maxRate = 44100;
    fuzzCard.stereo = v.stereo ? 1 : 0;
    fuzzCard.proFlag = v.stereo ? 1 : 0;
    fuzzCard.channels = v.stereo ? 2 : 1;
    if (mixOpenDevice(fuzzDriverEntry, &fuzzCard) != 0) return "mixOpenDevice failed";
    if (mixInit(v.rate, bits32 ? MIX_OPTION_32BIT : 0, 0) != 0) return "mixInit failed";
    if (engInit(0) != 0) return "engInit failed";
    const uint16_t chunk = uint16_t(mixGetRate() / 50);
    engPlay(m, 1);
    for (int tick = 0; tick < PLAY_TICKS; ++tick) {
        engTick();
        mixRender(chunk);
        if (tick == PLAY_TICKS / 2) engBreakPattern(1);
        // Measuring the song on the way must leave the play as it was: the other run does not.
        if (bits32 && tick == PLAY_TICKS / 4) engMeasureSong(m, 1);
        if (tick % 100 == 99) {
            const uint8_t* ring = farPtr(MIX_BUFFER_SEGMENT, mixBufferStart());
            uint64_t digest = 1469598103934665603ull;
            for (uint32_t i = 0; i < mixBufferSize(); ++i)
                digest = (digest ^ ring[i]) * 1099511628211ull;
            digests.push_back(digest);
        }
    }
    engStop();
    engClose();
    mixClose();
    return "";
}

} // namespace

std::string fuzzPlay(const uint8_t* data, size_t size) {
    fuzzMachine();
    modResetForTest();
    const size_t heap = pcHeapInUse();
    const std::string path = fuzzScratch(".mod");
    if (!fuzzWriteFile(path, data, size)) return "cannot write the scratch file";
    Module* m = modLoad(path.c_str(), MOD_LOAD_OPTIMIZE);
    if (!m) return fuzzHeapBack(heap, "a failed load");
    // The two builds of the mixing loops must write the same rings.
    const PlayVariant& v = PLAY_VARIANTS[size % 4];
    std::vector<uint64_t> bits16, bits32;
    std::string e = fuzzPlayOnce(m, v, false, bits16);
    if (e.empty()) e = fuzzPlayOnce(m, v, true, bits32);
    if (e.empty() && bits16 != bits32) e = "the 16- and 32-bit mixing loops wrote different rings";
    modFree(m);
    if (!e.empty()) return e;
    return fuzzHeapBack(heap, "playback");
}

std::string fuzzForeign(const uint8_t* data, size_t size) {
    fuzzMachine();
    modResetForTest();
    const size_t heap = pcHeapInUse();
    const std::string path = fuzzScratch(".mod");
    if (!fuzzWriteFile(path, data, size)) return "cannot write the scratch file";
    // Only what the own loaders do not recognise goes to the library, as in the player.
    if (Module* m = modLoad(path.c_str(), MOD_LOAD_OPTIMIZE)) {
        modFree(m);
        return fuzzHeapBack(heap, "a load");
    }
    if (modLastError != MOD_ERR_INVALID || modLastType != MODULE_NONE)
        return fuzzHeapBack(heap, "a failed load");
    uint8_t* bytes = nullptr;
    uint32_t bytesSize = 0;
    if (modReadWholeFile(path.c_str(), DECODER_MAX_FILE_BYTES, bytes, bytesSize) != 0)
        return fuzzHeapBack(heap, "a failed read");
    const DecoderResult result = decoderOpen(bytes, bytesSize, 0);
    std::string e;
    if (result == DecoderResult::Ok) {
        DecoderInfo info = decoderInfo();
        int32_t order = 0, pattern = 0;
        decoderPositionAt(bytes, bytesSize, -1, info.durationSeconds, order, pattern);
        // A second of each kind of output, a jump, and every fact the status line asks for.
        int16_t frames[2 * 200];
        for (int chunk = 0; chunk < 80; ++chunk) {
            const uint8_t channels = chunk < 40 ? 1 : 2;
            uint32_t got = decoderRead(frames, 200, channels, 8000 + uint32_t(size % 14000));
            if (got > 200) e = "the decoder gave more frames than asked for";
            if (chunk == 20) decoderJumpToOrder(1);
            DecoderPosition at = decoderPosition();
            decoderPatternRows(at.pattern);
            for (int32_t ch = 0; ch < info.channels && ch < 256; ++ch)
                if (decoderChannelLevel(ch) > 64) e = "a channel level above 64";
        }
        decoderPositionSeconds();
        // Moving in time and between subsongs, each followed by a chunk.
        const int32_t last = info.subsongs > 0 ? info.subsongs - 1 : 0;
        decoderPositionAt(bytes, bytesSize, last, decoderSubsong(last).durationSeconds, order, pattern);
        for (int32_t subsong : {last, -1}) {
            decoderSelectSubsong(subsong);
            decoderSeekSeconds(decoderSubsong(subsong < 0 ? 0 : subsong).durationSeconds / 2);
            decoderRead(frames, 200, 2, 22050);
        }
        decoderRestart();
    }
    decoderClose();
    pcFree(bytes);
    if (!e.empty()) return e;
    return fuzzHeapBack(heap, "the decoder");
}

const FuzzTarget FUZZ_TARGETS[6] = {{"fuzz_mod", fuzzLoad},  {"fuzz_stm", fuzzLoad},
                                    {"fuzz_ztr", fuzzLoad},  {"fuzz_convert", fuzzConvert},
                                    {"fuzz_play", fuzzPlay}, {"fuzz_foreign", fuzzForeign}};

} // namespace klvfuzz
