// The render's output file as klvtsk leaves it: complete or not there at all, an earlier file left
// as it was whenever the run fails, and never a file the player reads.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fixture_mod.h"
#include "pc/config.h"
#include "support/testsupport.h"

namespace fs = std::filesystem;

namespace {

// Runs klvtsk as a separate process in a fresh temporary folder and checks its exit status, its
// messages and the files it leaves. A test first lays out modules and, where an existing output
// matters, a file with the bytes below, so that truncation or replacement would show as a content
// change. The render helper passes the output name through KLV_OUTPUT; afterwards the folder
// listing is compared with the names expected, which exposes leftovers. Successful output is
// decoded through libsndfile, since a valid header alone would not prove a complete file.
const std::vector<uint8_t> EARLIER = {'e', 'a', 'r', 'l', 'i', 'e', 'r', ' ', 's', 'o', 'n', 'g'};

// What libsndfile makes of a file: frames, channels and rate, or nothing.
struct Sound {
    bool readable = false;
    int64_t frames = 0;
    int channels = 0;
    int rate = 0;
};

// Returns a default Sound, with readable false, when the file cannot be opened. A file that opens
// but decodes to a different number of frames than its header promises keeps its format fields and
// only loses the readable mark.
Sound readSound(const std::string& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) return {};
    Sound sound{true, info.frames, info.channels, info.samplerate};
    // Every frame must decode, not just the header.
    std::vector<short> buffer(4096 * size_t(info.channels));
    int64_t read = 0;
    // sf_readf_short counts frames, not samples, which is why the buffer above holds 4096 times
    // the channel count. It returns 0 at the end, and that stops the loop.
    for (sf_count_t got; (got = sf_readf_short(file, buffer.data(), 4096)) > 0;)
        read += got;
    sf_close(file);
    if (read != info.frames) sound.readable = false;
    return sound;
}

klvtest::RunResult render(const klvtest::TempDir& dir, const std::string& output,
                          const std::vector<std::string>& args, const std::vector<std::string>& env = {},
                          uint64_t fileSizeLimitBytes = 0) {
    // The output setting goes first and the caller's settings follow it in the list.
    std::vector<std::string> settings = {"KLV_OUTPUT=" + output};
    settings.insert(settings.end(), env.begin(), env.end());
    return klvtest::run(klvtest::binaryPath("klvtsk"), args, dir.path(), settings, "", 60,
                        fileSizeLimitBytes);
}

// The folder holds exactly these names: nothing temporary left beside them.
void expectOnly(const klvtest::TempDir& dir, std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    EXPECT_EQ(klvtest::listFolder(dir.path()), names);
}

TEST(OutputFile, FullDiskFailsAndKeepsTheEarlierFile) {
    struct Case {
        const char* output;
        uint64_t limitBytes;
    } cases[] = {
        {"song.wav", 100000}, // in the middle of the data
        {"song.wav", 40},     // before the header is whole
        {"song.flac", 8000},
    };
    for (const Case& c : cases) {
        klvtest::TempDir dir;
        dir.write("A.MOD", plytest::tinyMod("long", 20));
        dir.write(c.output, EARLIER);
        klvtest::RunResult r = render(dir, c.output, {"-l", "A.MOD"}, {}, c.limitBytes);
        EXPECT_EQ(r.status, 3) << c.output << " " << c.limitBytes << "\n" << r.out << r.err;
        EXPECT_NE(r.err.find("klvtsk: cannot write " + std::string(c.output) + ": "), std::string::npos)
            << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(r.out.find("Thank you"), std::string::npos) << "no farewell after a failed render";
        EXPECT_EQ(klvtest::readFile(dir.file(c.output)), EARLIER) << c.output << " " << c.limitBytes;
        expectOnly(dir, {"A.MOD", c.output});
    }
}

// Every format of the extension table reports a full disk, also those whose codec does not say so.
TEST(OutputFile, FullDiskFailsInEveryFormat) {
    klvtest::TempDir dir;
    dir.write("A.MOD", plytest::tinyMod("long", 20));
    for (const char* const* e = AUDIO_FILE_EXTENSIONS; *e; ++e) {
        const std::string output = std::string("song.") + *e;
        SCOPED_TRACE(output);
        dir.write(output, EARLIER);
        klvtest::RunResult r = render(dir, output, {"-l", "A.MOD"}, {}, 8000);
        EXPECT_EQ(r.status, 3) << r.err;
        EXPECT_EQ(r.err.rfind("klvtsk: cannot write " + output + ": File too large", 0), 0u) << r.err;
        EXPECT_EQ(klvtest::readFile(dir.file(output)), EARLIER);
        fs::remove(dir.file(output));
        expectOnly(dir, {"A.MOD"});
    }
}

// A render killed outright leaves no temporary file behind, and the earlier file as it was.
TEST(OutputFile, KilledRenderLeavesNothingBehind) {
    klvtest::TempDir dir;
    dir.write("A.MOD", plytest::tinyMod("long", 20));
    dir.write("song.wav", EARLIER);
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_RDWR);
        for (int fd = 0; fd <= 2; ++fd)
            dup2(null, fd);
        if (chdir(dir.path().c_str()) != 0) _exit(126);
        klvtest::execInChild(klvtest::binaryPath("klvtsk"), {"A.MOD"},
                             {"KLV_OUTPUT=song.wav", "KLV_KEYS=100000:ESC"});
    }
    usleep(500000); // well into the render, which loops until the late ESC
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(klvtest::readFile(dir.file("song.wav")), EARLIER);
    expectOnly(dir, {"A.MOD", "song.wav"});
}

// A device's reader may stop the render: it loops as ever, with a warning.
TEST(OutputFile, UnboundedRenderIntoADeviceOnlyWarns) {
    klvtest::TempDir dir;
    dir.write("A.MOD", plytest::tinyMod("song", 1));
    fs::create_symlink("/dev/null", dir.file("device.wav"));
    klvtest::RunResult r = render(dir, "device.wav", {"A.MOD"}, {"KLV_CARD=none"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "klvtsk: warning: device.wav would grow without end; bound it with -l, KLV_SECONDS=S or "
                     "KLV_KEYS=S:ESC\n");
}

// A pipe or a FIFO takes a WAV file as a stream: the header's sizes unknown, then the same bytes as
// a regular file's.
TEST(OutputFile, WavStreamsIntoAPipeAndAFifo) {
    klvtest::TempDir dir;
    dir.write("A.MOD", plytest::tinyMod("song", 2));
    ASSERT_EQ(render(dir, "file.wav", {"-l", "A.MOD"}).status, 0);
    const std::vector<uint8_t> file = klvtest::readFile(dir.file("file.wav"));
    ASSERT_GT(file.size(), 44u);
    auto expectStream = [&](const std::vector<uint8_t>& got) {
        ASSERT_EQ(got.size(), file.size());
        EXPECT_TRUE(std::equal(got.begin() + 44, got.end(), file.begin() + 44));
        EXPECT_TRUE(std::equal(got.begin() + 8, got.begin() + 40, file.begin() + 8));
        for (size_t at : {4, 40})
            EXPECT_EQ(std::vector<uint8_t>(got.begin() + long(at), got.begin() + long(at) + 4),
                      std::vector<uint8_t>(4, 0xFF));
    };
    // Standard error is the test's pipe, and with -l the player says nothing there.
    fs::create_symlink("/dev/stderr", dir.file("pipe.wav"));
    klvtest::RunResult piped = render(dir, "pipe.wav", {"-l", "A.MOD"});
    EXPECT_EQ(piped.status, 0);
    expectStream(std::vector<uint8_t>(piped.err.begin(), piped.err.end()));

    ASSERT_EQ(mkfifo(dir.file("fifo.wav").c_str(), 0600), 0);
    std::vector<uint8_t> got;
    pid_t reader = fork();
    if (reader == 0) {
        execlp("sh", "sh", "-c", ("cat '" + dir.file("fifo.wav") + "' > '" + dir.file("got") + "'").c_str(),
               nullptr);
        _exit(127);
    }
    klvtest::RunResult fifo = render(dir, "fifo.wav", {"-l", "A.MOD"});
    waitpid(reader, nullptr, 0);
    EXPECT_EQ(fifo.status, 0) << fifo.err;
    expectStream(klvtest::readFile(dir.file("got")));
}

// A FIFO nobody reads blocks the output; an interrupt then counts as ESC, as everywhere else.
TEST(OutputFile, InterruptWhileAFifoHasNoReaderEndsAsEscape) {
    klvtest::TempDir dir;
    dir.write("A.MOD", plytest::tinyMod("song", 2));
    ASSERT_EQ(mkfifo(dir.file("fifo.wav").c_str(), 0600), 0);
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_RDWR),
            out = open(dir.file("out.txt").c_str(), O_WRONLY | O_CREAT, 0600);
        dup2(null, 0);
        dup2(out, 1);
        dup2(null, 2);
        if (chdir(dir.path().c_str()) != 0) _exit(126);
        klvtest::execInChild(klvtest::binaryPath("klvtsk"), {"-l", "A.MOD"}, {"KLV_OUTPUT=fifo.wav"});
    }
    usleep(500000);
    kill(pid, SIGINT);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::vector<uint8_t> out = klvtest::readFile(dir.file("out.txt"));
    EXPECT_NE(std::string(out.begin(), out.end()).find("Thank you"), std::string::npos);
}

// The hidden name beside the output never makes a long name too long.
TEST(OutputFile, NameOfTheLongestLengthIsWritten) {
    klvtest::TempDir dir;
    dir.write("A.MOD", plytest::tinyMod("song", 1));
    const std::string output = std::string(251, 'n') + ".wav";
    dir.write(output, EARLIER);
    klvtest::RunResult r = render(dir, output, {"-l", "A.MOD"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readSound(dir.file(output)).readable, true);
    expectOnly(dir, {"A.MOD", output});
}

// A name without an extension is a WAV file, the same bytes as one named .wav.
TEST(OutputFile, NameWithoutExtensionIsWrittenAsWav) {
    klvtest::TempDir dir;
    dir.write("A.MOD", plytest::tinyMod("song", 1));
    for (const char* output : {"song", "song.wav"}) {
        klvtest::RunResult r = render(dir, output, {"-l", "A.MOD"});
        EXPECT_EQ(r.status, 0) << output << "\n" << r.err;
    }
    EXPECT_TRUE(readSound(dir.file("song")).readable);
    EXPECT_EQ(klvtest::readFile(dir.file("song")), klvtest::readFile(dir.file("song.wav")));
}

TEST(OutputFile, DeviceIsWrittenInPlaceAndItsFailureCounts) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    klvtest::TempDir dir;
    dir.write("A.MOD", plytest::tinyMod("song", 2));
    fs::create_symlink("/dev/full", dir.file("full.wav"));
    klvtest::RunResult r = render(dir, "full.wav", {"-l", "A.MOD"});
    EXPECT_EQ(r.status, 3) << r.out << r.err;
    EXPECT_EQ(r.err, "klvtsk: cannot write full.wav: No space left on device\n");
    EXPECT_TRUE(fs::is_symlink(dir.file("full.wav")));
    expectOnly(dir, {"A.MOD", "full.wav"});
    // Every format says so, also those whose codec does not report a failed write itself.
    for (const char* const* e = AUDIO_FILE_EXTENSIONS; *e; ++e) {
        const std::string output = std::string("device.") + *e;
        fs::create_symlink("/dev/full", dir.file(output));
        klvtest::RunResult each = render(dir, output, {"-l", "A.MOD"});
        EXPECT_EQ(each.status, 3) << output << "\n" << each.err;
        EXPECT_EQ(each.err, "klvtsk: cannot write " + output + ": No space left on device\n");
        fs::remove(dir.file(output));
    }
}

TEST(OutputFile, CompleteRenderReplacesTheFileALinkNames) {
    klvtest::TempDir dir;
    dir.write("A.MOD", plytest::tinyMod("song", 2));
    dir.write("victim.wav", EARLIER);
    // A mode of 0640 differs from the 0644 a new file gets under the common umask of 022, so
    // keeping it cannot happen by chance there.
    chmod(dir.file("victim.wav").c_str(), 0640);
    fs::create_symlink("victim.wav", dir.file("link.wav"));
    klvtest::RunResult r = render(dir, "link.wav", {"-l", "A.MOD"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(fs::is_symlink(dir.file("link.wav"))) << "the link stays";
    // Reading by the target's own name shows that the render reached the file behind the link.
    Sound s = readSound(dir.file("victim.wav"));
    EXPECT_TRUE(s.readable);
    EXPECT_EQ(s.channels, 2);
    EXPECT_EQ(s.rate, 16129);
    EXPECT_GT(s.frames, 16129 * 2);
    struct stat st {};
    stat(dir.file("victim.wav").c_str(), &st);
    // The mask drops the file type bits that st_mode also carries.
    EXPECT_EQ(st.st_mode & 0777, 0640u) << "the replaced file keeps its permissions";
    expectOnly(dir, {"A.MOD", "link.wav", "victim.wav"});
}

// A bounded batch render goes past a file that does not load: the prompt waits neither for the
// time limit nor for a later scripted key, so the render is the one made without a bound.
TEST(OutputFile, BoundedBatchKeepsItsRenderPastABadFile) {
    klvtest::TempDir dir;
    dir.write("A.MOD", plytest::tinyMod("song", 2));
    dir.write("empty.it", std::string());
    const std::vector<std::string> args = {"-l", "A.MOD", "empty.it"};
    ASSERT_EQ(render(dir, "unbounded.wav", args).status, 0);
    const std::vector<uint8_t> unbounded = klvtest::readFile(dir.file("unbounded.wav"));
    ASSERT_GT(unbounded.size(), 44u);
    for (const char* bound : {"KLV_SECONDS=600", "KLV_KEYS=600:ESC"}) {
        SCOPED_TRACE(bound);
        dir.write("k.wav", EARLIER);
        klvtest::RunResult r = render(dir, "k.wav", args, {bound});
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_NE(r.out.find("EMPTY.IT is not a valid module file\nPress <ENTER>"), std::string::npos)
            << r.out;
        EXPECT_NE(r.out.find("Thank you"), std::string::npos) << r.out;
        EXPECT_EQ(klvtest::readFile(dir.file("k.wav")), unbounded);
    }
}

// A card whose interrupt never reaches the driver (a wrong -i) stops after its first block, and a
// wrong -p has no card at all: the song would never end, so the render ends with status 1.
TEST(OutputFile, RenderWhoseCardNeverInterruptsEndsAndKeepsTheEarlierFile) {
    const std::string irq = "klvtsk: the card's interrupt never came: is -i right?\n";
    const std::string port = "klvtsk: no card answers at the port: is -p right?\n";
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> env;
        std::string line;
    } cases[] = {
        {{"-l", "-i5", "A.MOD"}, {}, irq},
        {{"-l", "-i3", "-s4000", "A.MOD"}, {"KLV_CARD=sb"}, irq},
        {{"-i2", "-s22050", "A.MOD"}, {"KLV_SECONDS=600"}, irq},
        {{"-l", "-p230", "A.MOD"}, {}, port},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[1] + " " + c.args[2]);
        klvtest::TempDir dir;
        dir.write("A.MOD", plytest::tinyMod("long", 40));
        dir.write("x.wav", EARLIER);
        std::vector<std::string> env = {"KLV_OUTPUT=x.wav"};
        env.insert(env.end(), c.env.begin(), c.env.end());
        klvtest::RunResult r = klvtest::run(klvtest::binaryPath("klvtsk"), c.args, dir.path(), env, "", 20);
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_EQ(r.err.rfind(c.line, 0), 0u) << r.err;
        EXPECT_EQ(klvtest::readFile(dir.file("x.wav")), EARLIER);
        expectOnly(dir, {"A.MOD", "x.wav"});
    }
}

// A card that interrupts once a block is never taken for one that does not: at the slowest and
// the fastest rate on both cards, with the IRQ found or given, and over a pause longer than two
// blocks (15 s each on the plain card at 4000 Hz).
TEST(OutputFile, CardAtAnyRateIsNeverTakenForOneThatDoesNotInterrupt) {
    struct Case {
        const char* card;
        std::vector<std::string> args;
        const char* keys;
    } cases[] = {
        {"sb", {"-s4000"}, ""},
        {"sb", {"-s22050", "-i7"}, ""},
        {"sbpro", {"-s4000", "-i7"}, ""},
        {"sbpro", {"-s22050"}, ""},
        {"sb", {"-s4000"}, "KLV_KEYS=1:SCROLL 40:SCROLL"},
    };
    klvtest::TempDir dir;
    dir.write("A.MOD", plytest::tinyMod("long", 40)); // 51 s
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"-l", "A.MOD"});
        SCOPED_TRACE(std::string(c.card) + " " + args[0] + " " + c.keys);
        std::vector<std::string> env = {std::string("KLV_CARD=") + c.card, "KLV_SECONDS=200"};
        if (*c.keys) env.push_back(c.keys);
        klvtest::RunResult r = render(dir, "song.wav", args, env);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_NE(r.out.find("Thank you"), std::string::npos) << r.out;
    }
}

TEST(OutputFile, FailedOrRefusedRunLeavesEveryFileAsItWas) {
    struct Case {
        const char* name;
        const char* output;            // KLV_OUTPUT
        std::vector<std::string> args; // the player's command line
        std::vector<std::string> env;  // more settings
        int status;
        const char* err; // standard error contains this
    } cases[] = {
        {"memory runs out at once", "song.wav", {"-l", "A.MOD"}, {"KLV_MEMORY=1"}, 1, ""},
        {"the module is the output",
         "victim.raw",
         {"-l", "victim.raw"},
         {},
         2,
         "a file the program reads: refused\n"},
        {"spelled otherwise",
         "victim.raw",
         {"-l", "./sub/../VICTIM.RAW"},
         {},
         2,
         "a file the program reads: refused\n"},
        {"through a link",
         "link.wav",
         {"-l", "A.MOD", "victim.raw"},
         {},
         2,
         "a file the program reads: refused\n"},
        {"a list file", "list.raw", {"-l", "@list.raw"}, {}, 2, "a file the program reads: refused\n"},
        // An extension that no writer has is refused already as a setting, before anything opens.
        {"no writer's extension",
         "victim.mod",
         {"-l", "victim.mod"},
         {},
         2,
         "KLV_OUTPUT: \"victim.mod\" is not valid"},
        {"ESC at the load-error prompt", "song.wav", {"-l", "bad.mod", "A.MOD"}, {"KLV_KEYS=0:ESC"}, 1, ""},
    };
    for (const Case& c : cases) {
        klvtest::TempDir dir;
        const std::vector<uint8_t> module = plytest::tinyMod("song", 2);
        dir.write("A.MOD", module);
        // Modules and list files are known by their contents: these are named as outputs can be.
        dir.write("victim.raw", module);
        dir.write("victim.mod", module);
        dir.write("bad.mod", EARLIER);
        dir.write("song.wav", EARLIER);
        dir.write("list.raw", std::string("A.MOD\n"));
        fs::create_directory(dir.file("sub"));
        fs::create_symlink("victim.raw", dir.file("link.wav"));
        const std::vector<std::string> before = klvtest::listFolder(dir.path());
        klvtest::RunResult r = render(dir, c.output, c.args, c.env);
        EXPECT_EQ(r.status, c.status) << c.name << "\n" << r.out << r.err;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << c.name << "\n" << r.err;
        EXPECT_EQ(klvtest::readFile(dir.file("victim.raw")), module) << c.name;
        EXPECT_EQ(klvtest::readFile(dir.file("victim.mod")), module) << c.name;
        EXPECT_EQ(klvtest::readFile(dir.file("A.MOD")), module) << c.name;
        EXPECT_EQ(klvtest::readFile(dir.file("song.wav")), EARLIER) << c.name;
        EXPECT_EQ(klvtest::readFile(dir.file("list.raw")),
                  std::vector<uint8_t>({'A', '.', 'M', 'O', 'D', '\n'}))
            << c.name;
        EXPECT_TRUE(fs::is_symlink(dir.file("link.wav"))) << c.name;
        EXPECT_EQ(klvtest::listFolder(dir.path()), before) << c.name << ": nothing left behind";
    }
}

TEST(OutputFile, FolderThatCannotTakeTheFileIsSaidAtOnce) {
    klvtest::TempDir dir;
    dir.write("A.MOD", plytest::tinyMod("song", 1));
    fs::create_directory(dir.file("song.wav"));
    fs::create_symlink("loop.wav", dir.file("loop.wav"));
    fs::create_symlink("gone.wav", dir.file("dangling.wav"));
    struct Case {
        std::string output, reason;
    } cases[] = {
        {dir.file("missing/song.wav"), "No such file or directory"},
        {dir.file("song.wav"), "Is a directory"},
        // One byte more than a name may have: the rename at the end could not give it.
        {dir.file(std::string(252, 'n') + ".wav"), "File name too long"},
        {dir.file("loop.wav"), "it is a link that loops"},
        {dir.file("dangling.wav"), "it is a link to nothing"},
    };
    for (const Case& c : cases) {
        klvtest::RunResult r = render(dir, c.output, {"-l", "A.MOD"});
        EXPECT_EQ(r.status, 3) << c.output << "\n" << r.out << r.err;
        EXPECT_EQ(r.err, "klvtsk: cannot create " + c.output + " (" + c.reason + ")\n");
        EXPECT_EQ(r.out.find("Couldn't find Sound Blaster"), std::string::npos) << "the card is not to blame";
        EXPECT_EQ(r.out.find("Loading"), std::string::npos) << c.output << ": nothing plays";
    }
    expectOnly(dir, {"A.MOD", "dangling.wav", "loop.wav", "song.wav"});
}

TEST(OutputFile, FileItsOwnerMayNotWriteIsNotReplaced) {
    if (geteuid() == 0) GTEST_SKIP() << "running as root, who may write any file";
    klvtest::TempDir dir;
    dir.write("A.MOD", plytest::tinyMod("song", 1));
    dir.write("kept.wav", EARLIER);
    chmod(dir.file("kept.wav").c_str(), 0444);
    klvtest::RunResult r = render(dir, "kept.wav", {"-l", "A.MOD"});
    EXPECT_EQ(r.status, 3) << r.out << r.err;
    EXPECT_EQ(r.err, "klvtsk: cannot create kept.wav (Permission denied)\n");
    EXPECT_EQ(klvtest::readFile(dir.file("kept.wav")), EARLIER);
    expectOnly(dir, {"A.MOD", "kept.wav"});
}

} // namespace
