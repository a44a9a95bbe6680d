// Loading fixtures in tests: through a temporary file and modLoad or the converter's forms.
#include "module/loadhelp.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "pc/dos/dos.h"
#include "pc/pc.h"

namespace klvmod {

// One folder for the whole run, in memory where the host has a RAM disk: prefix tests write
// and load thousands of files.
namespace {
struct ScratchDir {
    std::string path;
    ScratchDir() {
        char pattern[] = "/dev/shm/klvmod-XXXXXX";
        if (std::filesystem::is_directory("/dev/shm") && mkdtemp(pattern)) path = pattern;
    }
    ~ScratchDir() {
        std::error_code ignored;
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
};
} // namespace

static std::string writeTemp(const Bytes& bytes) {
    static ScratchDir ram;
    static klvtest::TempDir disk;
    std::string file = (ram.path.empty() ? disk.path() : ram.path) + "/song.bin";
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return file;
}

Loaded loadBytes(const Bytes& bytes, uint16_t flags) {
    Module* m = modLoad(writeTemp(bytes).c_str(), flags);
    return Loaded(m, modLastError);
}

Loaded loadConverter(const Bytes& bytes) {
    int file = dosOpen(writeTemp(bytes).c_str());
    EXPECT_GE(file, 0);
    Module* m = static_cast<Module*>(pcCalloc(sizeof(Module)));
    new (m) Module{};
    int16_t result = modLoadConverterForm(file, m);
    dosClose(file);
    if (result != 0) {
        modFree(m);
        m = nullptr;
    }
    return Loaded(m, result);
}

Bytes unsignedOf(Bytes b) {
    for (uint8_t& x : b)
        x ^= 0x80;
    return b;
}

Bytes sampleOf(const Instrument& in) {
    return in.sample ? Bytes(in.sample, in.sample + in.length) : Bytes();
}

std::vector<Event> slotEvents(const Module* m, int order, int slot) {
    return klvfix::trackEvents(m->orders[order].tracks[slot]);
}

void ModuleTest::SetUp() {
    pcBootBase();
    modResetForTest();
    heapAtStart_ = pcHeapInUse();
}

void ModuleTest::TearDown() {
    EXPECT_EQ(pcHeapInUse(), heapAtStart_) << "module memory left allocated";
}

} // namespace klvmod
