#include "module/loadhelp.h"

#include "pc/dos/dos.h"
#include "pc/pc.h"

namespace klvmod {

static std::string writeTemp(const klvtest::TempDir& dir, const Bytes& bytes) {
    dir.write("song.bin", bytes);
    return dir.file("song.bin");
}

Loaded loadBytes(const Bytes& bytes, uint16_t flags) {
    klvtest::TempDir dir;
    Module* m = modLoad(writeTemp(dir, bytes).c_str(), flags);
    return Loaded(m, modLastError);
}

Loaded loadConverter(const Bytes& bytes) {
    klvtest::TempDir dir;
    int file = dosOpen(writeTemp(dir, bytes).c_str());
    EXPECT_GE(file, 0);
    Module* m = static_cast<Module*>(pcCalloc(sizeof(Module)));
    new (m) Module{};
    int16_t result = MOD_ERR_INVALID;
    switch (modDetectConverter(file, m)) {
    case MODULE_MOD: result = modLoadModConverter(file, m); break;
    case MODULE_STM: result = modLoadStmConverter(file, m); break;
    default: break;
    }
    dosClose(file);
    if (result != 0) {
        modFree(m);
        m = nullptr;
    }
    return Loaded(m, result);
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
