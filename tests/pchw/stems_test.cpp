// The output's stems: each is what the output itself would be if the ring held that stem's shadow,
// frame for frame in lockstep with it, in a file of its own made as safely as the output's.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fixtures/fixtures.h"
#include "pc/dos/dos.h"
#include "pc/host/audiobackends.h"
#include "pc/host/hostfile.h"
#include "pchwtest.h"
#include "support/testsupport.h"

using namespace pchwtest;
namespace fs = std::filesystem;

namespace {

// A small ring with bytes of the card's memory before and after it, which runs cross into.
constexpr SegOff RING = {0x1001, 0};
constexpr uint32_t RING_AT = 0x10010;
constexpr uint16_t RING_BYTES = 48;
constexpr uint32_t AREA = 0x10000;
constexpr uint32_t AREA_BYTES = 96;
constexpr uint8_t SILENCE = 0x80;

// One thing a program does to the card or the output, in order.
enum class Op : uint8_t {
    Play,     // a single-cycle block of `bytes` from `at`, counting up
    PlayDown, // counting down: bytes with no address in order
    Speaker,  // on (at = 1) or off
    Stereo,   // the Pro's stereo bit
    Hold,
    KeepFrom,  // at
    KeepUntil, // at
    Join,      // the stems begin (pcOutputStems)
};
struct Step {
    Op op;
    uint32_t at = 0;
    uint32_t bytes = 0;
};

SegOff segOff(uint32_t physical) {
    return SegOff{uint16_t(physical >> 4), uint16_t(physical & 15)};
}

void playBlock(uint32_t at, uint32_t bytes, uint8_t mode) {
    dmaProgram(1, at, bytes, mode);
    dspWrite(0x220, 0x14);
    dspWrite(0x220, uint8_t(bytes - 1));
    dspWrite(0x220, uint8_t((bytes - 1) >> 8));
    hwAdvance(uint64_t(bytes) * (256 - 225) + 100);
}

std::vector<uint8_t> shadowOf(int stem) {
    return klvfix::ramp(RING_BYTES, uint8_t(40 + 60 * stem), uint8_t(5 + stem));
}

// The card's memory: the output's own bytes, or (stem >= 0) what the ring would hold with only that
// stem in it: its shadow in the ring, silence around it.
void fillArea(int stem) {
    for (uint32_t i = 0; i < AREA_BYTES; ++i)
        *physicalPtr(AREA + i) = stem < 0 ? uint8_t(1 + 3 * i) : SILENCE;
    if (stem < 0) return;
    const std::vector<uint8_t> shadow = shadowOf(stem);
    for (uint32_t i = 0; i < RING_BYTES; ++i)
        *physicalPtr(RING_AT + i) = shadow[i];
}

constexpr int STEMS = 3;

// Runs the steps. stems: the stems join at Join, their shadows filled; otherwise reference is the
// memory the card plays: the output's (-1) or a stem's, silent before Join as a stem is.
void runSteps(const std::vector<Step>& steps, bool stems, int reference = -1) {
    ASSERT_TRUE(dspReset(0x220));
    dspWrite(0x220, 0x40);
    dspWrite(0x220, 225);
    const bool joinsLate = reference >= 0 && steps.front().op != Op::Join;
    fillArea(reference);
    if (joinsLate) std::fill(physicalPtr(AREA), physicalPtr(AREA + AREA_BYTES), SILENCE);
    for (const Step& s : steps) {
        switch (s.op) {
        case Op::Play: playBlock(s.at, s.bytes, 0x48); break;
        case Op::PlayDown: {
            // With no address, a stem hears silence whatever the ring holds.
            std::vector<uint8_t> kept(physicalPtr(AREA), physicalPtr(AREA + AREA_BYTES));
            if (reference >= 0) std::fill(physicalPtr(AREA), physicalPtr(AREA + AREA_BYTES), SILENCE);
            playBlock(s.at, s.bytes, 0x68);
            std::copy(kept.begin(), kept.end(), physicalPtr(AREA));
            break;
        }
        case Op::Speaker: dspWrite(0x220, s.at ? 0xD1 : 0xD3); break;
        case Op::Stereo: mixerWrite(0x220, 0x0E, s.at ? 0x02 : 0x00); break;
        case Op::Hold: pcOutputHold(); break;
        case Op::KeepFrom: pcOutputKeepFrom(segOff(s.at)); break;
        case Op::KeepUntil: pcOutputKeepUntil(segOff(s.at)); break;
        case Op::Join:
            if (stems) {
                ASSERT_TRUE(pcOutputStems(RING, RING_BYTES, STEMS));
                for (int k = 0; k < STEMS; ++k) {
                    const std::vector<uint8_t> shadow = shadowOf(k);
                    std::copy(shadow.begin(), shadow.end(), pcOutputStemRing(uint16_t(k)));
                }
            } else if (reference >= 0) {
                fillArea(reference);
            }
            break;
        }
    }
}

MachineConfig fileCard(CardKind kind, const std::string& path) {
    MachineConfig config = card(kind);
    config.output = OutputKind::File;
    config.outputPath = path;
    return config;
}

struct StemsCase {
    const char* what;
    CardKind kind;
    std::vector<Step> steps;
};

// Runs that start before the ring, end past it and lie wholly in it or outside it; odd lengths, so
// that the Pro's frames split between runs; the speaker off; a run with no address.
const std::vector<Step> CROSSING = {
    {Op::Join},
    {Op::Speaker, 1},
    {Op::Play, AREA, 21},
    {Op::Play, AREA + 21, 30},
    {Op::Play, RING_AT + 11, 7},
    {Op::Speaker, 0},
    {Op::Play, RING_AT + 18, 9},
    {Op::Speaker, 1},
    {Op::Play, RING_AT + 27, AREA_BYTES - (RING_AT - AREA) - 27},
    {Op::PlayDown, RING_AT + 30, 13},
    {Op::Play, RING_AT, RING_BYTES},
};

const std::vector<StemsCase>& stemsCases() {
    static const std::vector<StemsCase> cases = [] {
        std::vector<Step> stereoToMono = CROSSING;
        stereoToMono.insert(stereoToMono.begin() + 1, {Op::Stereo, 1});
        stereoToMono.insert(stereoToMono.begin() + 6, {Op::Stereo, 0});
        std::vector<Step> marked = {
            {Op::Join},
            {Op::Stereo, 1},
            {Op::Speaker, 1},
            {Op::Hold},
            {Op::KeepFrom, RING_AT + 5},
            {Op::KeepUntil, RING_AT + 30},
            {Op::Play, AREA, 40},
            {Op::Play, AREA + 40, 15},
            {Op::KeepFrom, RING_AT + 3},
            {Op::Play, RING_AT, 17},
        };
        std::vector<Step> late = {
            {Op::Stereo, 1},
            {Op::Speaker, 1},
            {Op::Play, RING_AT, 13},
            {Op::Join},
            {Op::Play, RING_AT, RING_BYTES},
            {Op::Play, AREA, 30},
        };
        return std::vector<StemsCase>{
            {"plain card", CardKind::Sb, CROSSING},
            {"Pro in mono", CardKind::SbPro, CROSSING},
            {"Pro in stereo, then mono", CardKind::SbPro, stereoToMono},
            {"Pro, cut by the marks", CardKind::SbPro, marked},
            {"plain card, cut by the marks", CardKind::Sb, marked},
            {"stems added after the output began", CardKind::SbPro, late},
        };
    }();
    return cases;
}

} // namespace

// Each stem is frame for frame the output the card would give with only that stem's shadow in
// its ring, as long as the output and cut where it is cut; the output itself is as without stems.
TEST(OutputStems, EachStemIsTheOutputOfItsShadowAlone) {
    for (const StemsCase& c : stemsCases()) {
        SCOPED_TRACE(c.what);
        klvtest::TempDir dir;
        pcBootForTest(fileCard(c.kind, dir.file("song.wav")));
        hwCaptureOutput(true);
        runSteps(c.steps, true);
        const std::vector<uint8_t> output = hwCapturedOutput();
        std::vector<std::vector<uint8_t>> stems;
        for (int k = 0; k < STEMS; ++k)
            stems.push_back(hwCapturedStem(uint16_t(k)));
        hwShutdownDevices(false);
        ASSERT_FALSE(output.empty());

        for (int reference = -1; reference < STEMS; ++reference) {
            SCOPED_TRACE(reference < 0 ? std::string("the output") : "stem " + std::to_string(reference));
            pcBootForTest(card(c.kind));
            hwCaptureOutput(true);
            runSteps(c.steps, false, reference);
            const std::vector<uint8_t>& got = reference < 0 ? output : stems[size_t(reference)];
            EXPECT_EQ(got.size(), output.size()) << "in lockstep with the output";
            EXPECT_EQ(got, hwCapturedOutput());
        }
        EXPECT_NE(stems[0], stems[1]);
    }
}

// The stems' files hold byte for byte what the output's file would with only their shadow played,
// in the output's format (RF64 past what a plain header holds: a small limit stands for 4 GiB),
// also for stems added after the output began.
TEST(OutputStems, FilesAreTheOutputFileOfEachShadowAlone) {
    struct Format {
        const char* name;
        uint64_t limit;
    };
    for (const Format& format : {Format{"song.wav", 0}, Format{"song.flac", 0}, Format{"big.wav", 60}}) {
        const char* name = format.name;
        audioFileLimitForTest(format.limit);
        for (const StemsCase* c : {&stemsCases()[2], &stemsCases()[5]}) {
            SCOPED_TRACE(std::string(name) + ", " + c->what);
            klvtest::TempDir dir;
            pcBootForTest(fileCard(c->kind, dir.file(name)));
            runSteps(c->steps, true);
            ASSERT_TRUE(hwShutdownDevices());
            const std::string stem = fs::path(name).stem().string(),
                              ext = fs::path(name).extension().string();
            for (int reference = -1; reference < STEMS; ++reference) {
                SCOPED_TRACE(reference);
                klvtest::TempDir alone;
                pcBootForTest(fileCard(c->kind, alone.file(name)));
                runSteps(c->steps, false, reference);
                ASSERT_TRUE(hwShutdownDevices());
                const std::string made = reference < 0
                                             ? dir.file(name)
                                             : dir.file(stem + "-0" + std::to_string(reference + 1) + ext);
                const std::vector<uint8_t> want = klvtest::readFile(alone.file(name));
                ASSERT_GT(want.size(), 44u + 40u);
                EXPECT_EQ(klvtest::readFile(made), want);
                EXPECT_EQ(std::string(want.begin(), want.begin() + 4), format.limit    ? "RF64"
                                                                       : ext == ".wav" ? "RIFF"
                                                                                       : "fLaC");
            }
        }
    }
    audioFileLimitForTest(0);
}

// -NN before the extension, or at the end of a name without one; more digits past 99 stems.
TEST(OutputStems, NamesFollowTheOutputsName) {
    struct Case {
        const char* output;
        uint16_t count;
        std::vector<std::string> names; // the folder afterwards, sorted
    };
    std::vector<std::string> hundred;
    for (int k = 1; k <= 100; ++k) {
        char name[32];
        std::snprintf(name, sizeof name, "take-%03d.flac", k);
        hundred.push_back(name);
    }
    hundred.push_back("take.flac");
    const Case cases[] = {
        {"song.wav", 2, {"song-01.wav", "song-02.wav", "song.wav"}},
        {"song", 1, {"song", "song-01"}},
        {"my.songs/mix", 1, {"my.songs"}},
        {"a.b.WAV", 1, {"a.b-01.WAV", "a.b.WAV"}},
        {"take.flac", 100, hundred},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        klvtest::TempDir dir;
        if (std::string(c.output).find('/') != std::string::npos) fs::create_directory(dir.file("my.songs"));
        pcBootForTest(fileCard(CardKind::Sb, dir.file(c.output)));
        ASSERT_TRUE(dspReset(0x220));
        ASSERT_TRUE(pcOutputStems(RING, RING_BYTES, c.count));
        ASSERT_TRUE(hwShutdownDevices());
        EXPECT_EQ(klvtest::listFolder(dir.path()), c.names);
        if (std::string(c.output) == "my.songs/mix") {
            EXPECT_EQ(klvtest::listFolder(dir.file("my.songs")), (std::vector<std::string>{"mix", "mix-01"}));
        }
    }
}

TEST(OutputStems, LiveAndNullOutputHaveNone) {
    struct Case {
        OutputKind output;
        const char* message;
    };
    const Case cases[] = {
        {OutputKind::Null, "klv: stems are written beside an output file, and KLV_OUTPUT=null writes none\n"},
        {OutputKind::Live, "klv: stems are written beside an output file: KLV_OUTPUT names none\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        MachineConfig config = card(CardKind::Sb);
        config.output = c.output;
        pcBootForTest(config);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(pcOutputStems(RING, RING_BYTES, 2));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
        EXPECT_EQ(pcOutputStemRing(0), nullptr);
    }
}

namespace {

const std::vector<uint8_t> EARLIER = {'e', 'a', 'r', 'l', 'i', 'e', 'r'};

// A render with two stems whose second one's file fails: by a limit on a file's size that only
// its noise passes (FLAC packs the output's and the first stem's steady bytes small), or by a
// folder made where its target was while it played.
[[noreturn]] void renderWithAFailingStem(const std::string& output, const std::string& failing, bool folder) {
    signal(SIGXFSZ, SIG_IGN);
    pcBootForTest(fileCard(CardKind::Sb, output));
    if (!dspReset(0x220) || !pcOutputStems(RING, RING_BYTES, 2)) pcExit(9);
    std::fill(physicalPtr(RING_AT), physicalPtr(RING_AT + RING_BYTES), 0x90);
    std::fill(pcOutputStemRing(0), pcOutputStemRing(0) + RING_BYTES, 0x70);
    uint32_t noise = 1;
    for (uint16_t i = 0; i < RING_BYTES; ++i)
        pcOutputStemRing(1)[i] = uint8_t((noise = noise * 1103515245 + 12345) >> 16);
    if (folder) {
        fs::remove(failing);
        fs::create_directory(failing);
    } else {
        const rlimit limit{30000, 30000};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    dspWrite(0x220, 0xD1);
    dmaProgram(1, RING_AT, RING_BYTES, 0x58); // round the ring, as a mixer plays it
    dspWrite(0x220, 0x40);
    dspWrite(0x220, 211);
    dspWrite(0x220, 0x48);
    dspWrite(0x220, RING_BYTES - 1);
    dspWrite(0x220, 0);
    dspWrite(0x220, 0x1C);
    for (int i = 0; i < 300; ++i) // 3 seconds: the noise passes the limit
        pcIdle();
    pcExit(0);
}

} // namespace

// No file replaces its target unless all are whole: a failed stem is the output's failure, said
// once, and every earlier file stays as it was, with nothing left beside them.
TEST(OutputStems, FailedStemKeepsEveryEarlierFile) {
    struct Case {
        const char* ext;
        bool folder;
        const char* message;
    };
    const Case cases[] = {
        {".flac", false, "^klv: cannot write .*/song-02.flac: File too large\n$"},
        {".wav", true, "^klv: cannot replace .*/song-02.wav: Is a directory\n$"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ext);
        klvtest::TempDir dir;
        // As the folder lists them.
        const std::vector<std::string> names = {std::string("song-01") + c.ext,
                                                std::string("song-02") + c.ext, std::string("song") + c.ext};
        for (const std::string& name : names)
            dir.write(name, EARLIER);
        EXPECT_EXIT(renderWithAFailingStem(dir.file(names[2]), dir.file(names[1]), c.folder),
                    testing::ExitedWithCode(3), c.message);
        EXPECT_EQ(klvtest::listFolder(dir.path()), names) << "nothing temporary is left";
        EXPECT_EQ(klvtest::readFile(dir.file(names[0])), EARLIER);
        if (!c.folder) {
            EXPECT_EQ(klvtest::readFile(dir.file(names[1])), EARLIER);
        }
        EXPECT_EQ(klvtest::readFile(dir.file(names[2])), EARLIER);
    }
}

// A program that does not end in order keeps no file: the output and its stems are left as they
// were, said in one line.
TEST(OutputStems, EndOutOfOrderLeavesEveryFileAsItWas) {
    klvtest::TempDir dir;
    for (const char* name : {"song.wav", "song-01.wav", "song-02.wav"})
        dir.write(name, EARLIER);
    pcBootForTest(fileCard(CardKind::Sb, dir.file("song.wav")));
    runSteps(CROSSING, true);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(hwShutdownDevices(false));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "klv: " + dir.file("song.wav") +
                  " and its 3 stems left as they were: the program did not end in order\n");
    EXPECT_EQ(klvtest::listFolder(dir.path()),
              (std::vector<std::string>{"song-01.wav", "song-02.wav", "song.wav"}));
    for (const char* name : {"song.wav", "song-01.wav", "song-02.wav"})
        EXPECT_EQ(klvtest::readFile(dir.file(name)), EARLIER);
}

namespace {

// The output is in.wav; in-01.wav is a file the program reads, before or after the stems are named.
[[noreturn]] void stemOverAnInput(const std::string& folder, bool readFirst) {
    pcBootForTest(fileCard(CardKind::Sb, folder + "/in.wav"));
    if (!dspReset(0x220)) pcExit(9);
    const std::string input = folder + "/IN-01.WAV";
    if (readFirst && dosOpen(input.c_str()) < 0) pcExit(8);
    pcOutputStems(RING, RING_BYTES, 1);
    if (!readFirst) dosOpen(input.c_str());
    pcExit(0);
}

} // namespace

// A stem is never a file the program reads, whichever comes first: the program ends as it does
// for its output's own name.
TEST(OutputStems, StemThatIsAnInputIsRefused) {
    for (bool readFirst : {true, false}) {
        SCOPED_TRACE(readFirst);
        klvtest::TempDir dir;
        dir.write("in-01.wav", EARLIER);
        EXPECT_EXIT(stemOverAnInput(dir.path(), readFirst), testing::ExitedWithCode(2),
                    "^klv: the output file .*in-01.wav is .*in-01.wav, a file the program reads: refused\n$");
        EXPECT_EQ(klvtest::readFile(dir.file("in-01.wav")), EARLIER);
        EXPECT_EQ(klvtest::listFolder(dir.path()), (std::vector<std::string>{"in-01.wav"}));
    }
}

// A stem's name is checked as the output's is: a folder, a link to nothing, a name too long end the
// program before anything plays, and a link to another of the output's files is refused.
TEST(OutputStems, StemThatCannotBeMadeEndsTheProgram) {
    struct Case {
        const char* what;
        void (*plant)(const klvtest::TempDir& dir);
        const char* output;
        const char* message;
    };
    const Case cases[] = {
        {"a folder", [](const klvtest::TempDir& d) { fs::create_directory(d.file("song-01.wav")); },
         "song.wav", "^klv: cannot create .*song-01.wav \\(Is a directory\\)\n$"},
        {"a link to nothing",
         [](const klvtest::TempDir& d) { fs::create_symlink(d.file("gone/x.wav"), d.file("song-01.wav")); },
         "song.wav", "^klv: cannot create .*song-01.wav \\(it is a link to nothing\\)\n$"},
        {"a link to the output",
         [](const klvtest::TempDir& d) { fs::create_symlink(d.file("song.wav"), d.file("song-01.wav")); },
         "song.wav", "^klv: cannot create .*song-01.wav \\(it is .*song.wav, another output\\)\n$"},
        {"a name too long", [](const klvtest::TempDir&) {}, nullptr,
         "^klv: cannot create .*-01.wav \\(File name too long\\)\n$"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        klvtest::TempDir dir;
        dir.write("song.wav", EARLIER);
        c.plant(dir);
        // 252 bytes and ".wav": the output's name fits, its stem's does not.
        const std::string output = c.output ? dir.file(c.output) : dir.file(std::string(251, 'n') + ".wav");
        EXPECT_EXIT(
            {
                pcBootForTest(fileCard(CardKind::Sb, output));
                if (!dspReset(0x220)) pcExit(9);
                pcOutputStems(RING, RING_BYTES, 1);
                pcExit(0);
            },
            testing::ExitedWithCode(3), c.message);
        EXPECT_EQ(klvtest::readFile(dir.file("song.wav")), EARLIER);
    }
}

// Many outputs' temporary files, each named before it is renamed: a signal that ends the program
// removes every one of them, however many there are.
TEST(OutputStems, EveryTemporaryFileIsRemovedOnASignal) {
    klvtest::TempDir dir;
    std::vector<int> fds;
    for (int k = 0; k < 40; ++k) {
        std::string temporary;
        const int fd = hostCreateFreshDescriptor(dir.file("song-" + std::to_string(k) + ".wav"), temporary);
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(hostNameFresh(fd));
        fds.push_back(fd);
    }
    EXPECT_EQ(klvtest::listFolder(dir.path()).size(), 40u);
    hostRemoveFreshFiles();
    EXPECT_TRUE(klvtest::listFolder(dir.path()).empty());
    for (int fd : fds)
        close(fd);
}
