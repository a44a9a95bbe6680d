// Detection by signature, modLoad's error paths, modFree, and loading under a memory cap.
#include "module/loadhelp.h"
#include "pc/base.h"
#include "pc/dos/dos.h"

namespace klvmod {
namespace {

// Composes small files byte by byte and checks which format modDetect and modDetectConverter see
// in them, then how loading and freeing behave when things go wrong. filled and with make the
// bytes, detectCases lists them with the expected type, channel count and name, and the first test
// writes each to disk and detects it in both forms. The remaining tests cover load errors, modFree
// on records made by hand, and loads under a rising heap cap.
Bytes filled(size_t size, uint8_t byte = 'x') {
    return Bytes(size, byte);
}

// Returns a copy of b with s written at the given position. When s reaches past the end the gap is
// filled with zeros, so a file can be grown from nothing.
Bytes with(Bytes b, size_t at, const std::string& s) {
    if (b.size() < at + s.size()) b.resize(at + s.size(), 0);
    for (size_t i = 0; i < s.size(); ++i)
        b[at + i] = uint8_t(s[i]);
    return b;
}

// A type of 0 means not recognised, and then the channels and names are not checked. The converter
// has its own type because it refuses ZTR files and MOD files of other than four channels.
struct DetectCase {
    const char* what;
    Bytes bytes;
    uint8_t type, converterType, channels;
    std::string name;               // 32 bytes
    std::string converterName = {}; // when it differs
};

// Pads with NULs to the full width of the name field. The text must not be longer than 32
// characters, or the subtraction wraps around.
std::string name32(const std::string& s) {
    return s + std::string(32 - s.size(), '\0');
}

std::vector<DetectCase> detectCases() {
    Bytes title = with(filled(1084, 0), 0, "A twenty char title!");
    Bytes mk = with(title, 1080, "M.K.");
    // The length is given explicitly because the text holds a NUL, at which a plain literal would
    // end.
    Bytes shortTitle = with(with(filled(1084, 0), 0, std::string("short\0junk", 10)), 1080, "M.K.");
    // The ZTR title starts at byte 4, so "A twenty char title!" loses its first four characters
    // there. The converter reads the same bytes as a MOD and keeps the ZTR mark in the name. The
    // mark and "enty" are separate strings because a hex escape takes in all hex digits that
    // follow, and 'e' is one.
    return {
        {"empty file", {}, 0, 0, 0, name32("")},
        {"text file", filled(2000, 'a'), 0, 0, 0, name32("")},
        {"M.K. with a 20-character title", with(title, 1080, "M.K."), MODULE_MOD, MODULE_MOD, 4,
         name32("A twenty char title!")},
        {"title bytes after an earlier NUL are kept", shortTitle, MODULE_MOD, MODULE_MOD, 4,
         name32(std::string("short\0junk", 10))},
        {"FLT4", with(title, 1080, "FLT4"), MODULE_MOD, MODULE_MOD, 4, name32("A twenty char title!")},
        {"FLT8", with(title, 1080, "FLT8"), MODULE_MOD, 0, 8, name32("A twenty char title!")},
        {"6CHN", with(title, 1080, "6CHN"), MODULE_MOD, 0, 6, name32("A twenty char title!")},
        {"3CHN: voices rounded up to even", with(title, 1080, "3CHN"), MODULE_MOD, 0, 4,
         name32("A twenty char title!")},
        {"16CH", with(title, 1080, "16CH"), MODULE_MOD, 0, 16, name32("A twenty char title!")},
        {"4CHN", with(title, 1080, "4CHN"), MODULE_MOD, MODULE_MOD, 4, name32("A twenty char title!")},
        {"17CH", with(title, 1080, "17CH"), 0, 0, 0, name32("")},
        {"signature cut short", Bytes(mk.begin(), mk.begin() + 1083), 0, 0, 0, name32("")},
        {"STM", with(with(filled(40, 0), 0, "stm title"), 28, "\x1A\x02"), MODULE_STM, MODULE_STM, 4,
         name32("stm title")},
        {"ZTR 8", with(filled(40, 0), 0, std::string("ZTR\x08title of ztr", 17)), MODULE_ZTR, 0, 4,
         name32("title of ztr")},
        {"ZTR 1, title cut short", with(Bytes(), 0, std::string("ZTR\x01tit", 7)), MODULE_ZTR, 0, 4,
         name32("tit")},
        {"ZTR 8 wins over M.K.", with(with(title, 0, std::string("ZTR\x08", 4)), 1080, "M.K."), MODULE_ZTR,
         MODULE_MOD, 4, name32("enty char title!"), name32(std::string("ZTR\x08", 4) + "enty char title!")},
        {"ZTR 9 falls through to M.K.", with(with(title, 0, std::string("ZTR\x09", 4)), 1080, "M.K."),
         MODULE_MOD, MODULE_MOD, 4, name32(std::string("ZTR\x09") + "enty char title!")},
        {"STM wins over M.K.", with(with(title, 28, "\x1A\x02"), 1080, "M.K."), MODULE_STM, MODULE_STM, 4,
         name32("A twenty char title!")},
    };
}

class Detect : public ModuleTest {};

TEST_F(Detect, SignaturesDecideInOrder) {
    klvtest::TempDir dir;
    for (const DetectCase& c : detectCases()) {
        SCOPED_TRACE(c.what);
        dir.write("f", c.bytes);
        for (bool converter : {false, true}) {
            int file = dosOpen(dir.file("f").c_str());
            ASSERT_GE(file, 0);
            Module m{};
            uint8_t type = converter ? modDetectConverter(file, &m) : modDetect(file, &m);
            // The file is closed before anything is checked, so a failed check cannot leave it
            // open.
            dosClose(file);
            uint8_t want = converter ? c.converterType : c.type;
            EXPECT_EQ(type, want) << "converter form " << converter;
            // The type must be stored in the record as well as returned, including the 0 of a file
            // that is not recognised.
            EXPECT_EQ(m.type, want);
            if (!want) continue;
            EXPECT_EQ(std::string(m.name, 32),
                      converter && !c.converterName.empty() ? c.converterName : c.name);
            EXPECT_EQ(m.channelCount, converter ? 4 : c.channels);
            const uint8_t all[16] = {0, 1, 3, 2, 4, 5, 7, 6, 8, 9, 11, 10, 12, 13, 15, 14};
            uint8_t order[16] = {};
            // Only the voices in use have an order; the other entries must be 0. A 3CHN file has 4
            // voices and so 0, 1, 3, 2 followed by zeros.
            memcpy(order, all, m.channelCount);
            EXPECT_EQ(0, memcmp(m.channelOrder, order, 16));
        }
    }
}

TEST_F(Detect, LoadErrorsLeaveNothingBehind) {
    EXPECT_EQ(modLoad("/nonexistent/dir/song.mod", MOD_LOAD_OPTIMIZE), nullptr);
    EXPECT_EQ(modLastError, MOD_ERR_FILE);
    EXPECT_EQ(loadBytes({}).error, MOD_ERR_INVALID);
    EXPECT_EQ(loadBytes(filled(5000)).error, MOD_ERR_INVALID);
    EXPECT_EQ(loadBytes(Bytes(40, 0)).error, MOD_ERR_INVALID);
    EXPECT_EQ(modLoadFlags, MOD_LOAD_OPTIMIZE);
}

TEST_F(Detect, ModFreeReleasesSharedBlocksOnceAndAcceptsBareRecords) {
    modFree(nullptr);
    // The record comes from the pc heap, not from new, because modFree gives it back there.
    // Placement new only starts the object's life in that memory.
    Module* bare = static_cast<Module*>(pcCalloc(sizeof(Module)));
    new (bare) Module{};
    modFree(bare);

    // Every instrument on one sample, every track slot on one track.
    Module* m = static_cast<Module*>(pcCalloc(sizeof(Module)));
    new (m) Module{};
    m->type = MODULE_ZTR;
    m->instrumentCount = 31;
    m->instruments = static_cast<Instrument*>(pcCalloc(31 * sizeof(Instrument)));
    uint8_t* sample = static_cast<uint8_t*>(pcAlloc(100));
    // All 31 instruments point to one block, so freeing it once for each of them would release it
    // many times over.
    for (int i = 0; i < 31; ++i)
        m->instruments[i].sample = sample;
    m->trackCount = 8;
    m->trackTable = static_cast<Track*>(pcCalloc(12 * sizeof(Track)));
    uint8_t* track = static_cast<uint8_t*>(pcAlloc(6));
    // Tracks 1, 3, 5 and 7 share one block and the even ones stay null, so modFree meets repeated
    // and missing tracks in one table.
    for (int j = 1; j <= 8; j += 2)
        m->trackTable[j] = track;
    m->orderCount = 1;
    m->orders = static_cast<OrderEntry*>(pcCalloc(sizeof(OrderEntry)));
    modFree(m); // the heap check at the end of the test sees every byte back
}

// Every allocation of a load fails in turn: the load gives -1 (or succeeds once the cap allows
// it) and leaves nothing behind.
TEST_F(Detect, EveryAllocationFailureGivesNoMemory) {
    klvfix::ModFile mod;
    mod.samples[0] = klvfix::modSample("a", Bytes(3000, 1));
    mod.samples[1] = klvfix::modSample("b", Bytes(3000, 2));
    klvfix::ModPattern p;
    p.at(0, 0) = {428, 1, 0, 0};
    p.at(1, 1) = {428, 2, 0, 0};
    mod.patterns.push_back(p);
    klvfix::StmFile stm;
    stm.samples[0] = klvfix::stmSample("a", Bytes(3000, 1));
    stm.patterns.resize(1);
    stm.patterns[0].at(0, 0) = {0x20, 1, 65, 0, 0};
    stm.orders[0] = 0;
    klvfix::ZtrFile ztr;
    ztr.orders = {{1, 0, 0, 0}};
    ztr.instruments = {{1, "a", "", 1, 3000, 8448, 64, 0, 0xFFFF}};
    ztr.trackMap = {1};
    ztr.tracks = {klvfix::ztrTrack({{0, 60, 64}})};
    ztr.samples = {Bytes(3000, 9)};

    for (const Bytes& file : {mod.bytes(), stm.bytes(), ztr.bytes()}) {
        bool loaded = false;
        // The cap rises by 16 bytes until the load succeeds, so the point of failure moves through
        // the load's allocations. Each format must succeed before 64 KB, which the check after the
        // loop demands.
        for (uint64_t cap = 0; cap < 64 * 1024 && !loaded; cap += 16) {
            // The amount in use is read anew each time, so cap is exactly what this load may add.
            pcHeapSetCap(pcHeapInUse() + cap);
            Loaded l = loadBytes(file);
            pcHeapSetCap(std::nullopt);
            loaded = l.m != nullptr;
            if (!loaded) {
                ASSERT_EQ(l.error, MOD_ERR_NO_MEMORY) << "cap " << cap;
            }
        }
        EXPECT_TRUE(loaded);
    }
}

} // namespace
} // namespace klvmod
