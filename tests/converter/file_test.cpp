// The ZTR file on disk: beside its source, never over it, and never half-written. Failures are
// injected at the writer's file sink (a disk that fills at a given byte, a close that fails).
#include "converter/cvthelp.h"

#include <filesystem>

#include "pc/base.h"
#include "pc/dos/dos.h"

namespace klvcvt {
namespace {

namespace fs = std::filesystem;

class ZtrFile : public ConverterTest {
  protected:
    void SetUp() override {
        ConverterTest::SetUp();
        source_ = showcaseMod().bytes();
        dir_.write("song.mod", source_);
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (auto& e : fs::directory_iterator(dir_.path()))
            out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    klvtest::TempDir dir_;
    Bytes source_;
};

TEST_F(ZtrFile, WritesTheImageBesideTheSource) {
    Owned c = loadConverterFile(dir_.file("song.mod"));
    ASSERT_TRUE(c.m);
    ASSERT_EQ(cvtWriteZtr(c.m, dir_.file("song.mod").c_str()), 0);
    Bytes want;
    ASSERT_EQ(cvtWriteZtrTo(c.m, want), 0);
    EXPECT_EQ(klvtest::readFile(dir_.file("song.ZTR")), want);
    EXPECT_EQ(names(), (std::vector<std::string>{"song.ZTR", "song.mod"}));
    EXPECT_EQ(console_, "");
}

TEST_F(ZtrFile, ReplacesAnExistingZtrFoundWithoutRegardToCase) {
    dir_.write("SONG.ztr", std::string("an older conversion"));
    Owned c = loadConverterFile(dir_.file("song.mod"));
    ASSERT_TRUE(c.m);
    ASSERT_EQ(cvtWriteZtr(c.m, dir_.file("song.mod").c_str()), 0);
    EXPECT_EQ(names(), (std::vector<std::string>{"SONG.ztr", "song.mod"}));
    Owned z = loadPlayerFile(dir_.file("SONG.ztr"));
    ASSERT_TRUE(z.m) << z.error;
    expectSameSong(c.m, z.m);
}

TEST_F(ZtrFile, RefusesToWriteOverItsOwnSource) {
    // A MOD named song.ztr: its output name song.ZTR resolves to the source itself.
    dir_.write("song.ztr", source_);
    Owned c = loadConverterFile(dir_.file("song.ztr"));
    ASSERT_TRUE(c.m);
    EXPECT_EQ(cvtWriteZtr(c.m, dir_.file("song.ztr").c_str()), -1);
    EXPECT_EQ(klvtest::readFile(dir_.file("song.ztr")), source_);
    EXPECT_EQ(names(), (std::vector<std::string>{"song.mod", "song.ztr"}));
    EXPECT_EQ(console_, "");
}

TEST_F(ZtrFile, FailedWriteAnywhereDeletesThePartialFileAndKeepsTheOldOne) {
    dir_.write("song.ZTR", std::string("the previous conversion"));
    Owned c = loadConverterFile(dir_.file("song.mod"));
    ASSERT_TRUE(c.m);
    Bytes whole;
    ASSERT_EQ(cvtWriteZtrTo(c.m, whole), 0);
    const int64_t size = int64_t(whole.size());
    const struct {
        const char* where;
        CvtTestFaults faults;
    } cases[] = {
        {"signature", {0, false}},     {"header", {10, false}},
        {"middle", {size / 2, false}}, {"last sample byte", {size - 1, false}},
        {"final close", {-1, true}},
    };
    for (const auto& k : cases) {
        console_.clear();
        cvtSetFaultsForTest(k.faults);
        EXPECT_EQ(cvtWriteZtr(c.m, dir_.file("song.mod").c_str()), -1) << k.where;
        EXPECT_EQ(console_, "Error writing to file " + dir_.file("song.ZTR") + "\n") << k.where;
        EXPECT_EQ(klvtest::readFile(dir_.file("song.ZTR")),
                  Bytes(std::begin("the previous conversion"), std::end("the previous conversion") - 1))
            << k.where;
        EXPECT_EQ(names(), (std::vector<std::string>{"song.ZTR", "song.mod"})) << k.where;
    }
    cvtSetFaultsForTest({size, false}); // exactly enough room
    EXPECT_EQ(cvtWriteZtr(c.m, dir_.file("song.mod").c_str()), 0);
    EXPECT_EQ(klvtest::readFile(dir_.file("song.ZTR")), whole);
}

TEST_F(ZtrFile, OutputThatCannotBeCreatedFailsWithoutAMessage) {
    Owned c = loadConverterFile(dir_.file("song.mod"));
    ASSERT_TRUE(c.m);
    // A folder where the temporary file would go, then one where the ZTR file would go.
    fs::create_directory(dir_.file("song.ZT$"));
    EXPECT_EQ(cvtWriteZtr(c.m, dir_.file("song.mod").c_str()), -1);
    fs::remove(dir_.file("song.ZT$"));
    fs::create_directory(dir_.file("song.ztr"));
    EXPECT_EQ(cvtWriteZtr(c.m, dir_.file("song.mod").c_str()), -1);
    EXPECT_EQ(names(), (std::vector<std::string>{"song.mod", "song.ztr"}));
    EXPECT_EQ(console_, "");
}

TEST_F(ZtrFile, WorkingListsThatCannotBeHadFailCleanly) {
    Owned c = loadConverterFile(dir_.file("song.mod"));
    ASSERT_TRUE(c.m);
    pcHeapSetCap(pcHeapInUse());
    EXPECT_EQ(cvtWriteZtr(c.m, dir_.file("song.mod").c_str()), -1);
    pcHeapSetCap(std::nullopt);
    EXPECT_EQ(names(), (std::vector<std::string>{"song.mod"}));
}

} // namespace
} // namespace klvcvt
