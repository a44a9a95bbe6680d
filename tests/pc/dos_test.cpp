// DOS services on host files: case-insensitive names, replacement on create and rename, find order and
// patterns, path names, and the console's code page.
#include "pc/config.h"
#include "pc/dos/dos.h"
#include "pc/dos/dosnames.h"
#include "pc/pc.h"
#include "pctest.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Collects the names in the order the search delivers them. Any result but 0 ends the loop, so a
// search that finds nothing gives an empty list, not a failure. The same data object goes to both
// calls because it carries the search along.
std::vector<std::string> findAll(const std::string& pattern) {
    std::vector<std::string> names;
    DosFindData data;
    for (int r = dosFindFirst(pattern.c_str(), 0, data); r == 0; r = dosFindNext(data))
        names.push_back(data.name);
    return names;
}

std::string readAll(const std::string& path) {
    auto bytes = klvtest::readFile(path);
    return std::string(bytes.begin(), bytes.end());
}

// Names are resolved one component at a time: the exact spelling wins, then the first match in
// sorted order, and if nothing matches the name stays as given.
TEST(DosFiles, ComponentsMatchWithoutRegardToCaseExactFirst) {
    klvtest::TempDir dir;
    fs::create_directory(dir.file("Songs"));
    dir.write("Songs/Intro.MOD", "intro");
    // This file and the next differ only in case, so the temporary directory must lie on a
    // case-sensitive file system.
    dir.write("Songs/a.txt", "lower");
    dir.write("Songs/A.TXT", "upper");
    dir.write("Songs/b.Txt", "mixed");
    // Both paths are taken below the temporary directory. "/songs/a.Txt" has no exact match and
    // gives A.TXT, because capitals sort before small letters in byte order. Keeping an unmatched
    // last name as given is what lets a new file be created in a directory found by another
    // spelling.
    struct Case {
        const char* given;
        const char* resolved;
    } cases[] = {
        {"/songs/intro.mod", "/Songs/Intro.MOD"},
        {"/SONGS/INTRO.MOD", "/Songs/Intro.MOD"},
        {"/Songs/a.txt", "/Songs/a.txt"}, // exact beats the other case
        {"/songs/a.Txt", "/Songs/A.TXT"}, // else the first match in sorted order
        {"/SONGS/B.TXT", "/Songs/b.Txt"},
        {"/songs/new.ztr", "/Songs/new.ztr"}, // nothing matches: the name as given
        {"/nodir/x/y.mod", "/nodir/x/y.mod"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dosResolve((dir.path() + c.given).c_str()), dir.path() + c.resolved) << c.given;

    int h = dosOpen((dir.path() + "/SONGS/INTRO.MOD").c_str());
    ASSERT_GE(h, 0);
    // Zeroed, so the five bytes read end in a zero and can be compared as a string.
    char buffer[16] = {};
    EXPECT_EQ(dosRead(h, buffer, sizeof buffer), 5);
    EXPECT_EQ(std::string(buffer), "intro");
    // Reading at the end of the file gives 0 bytes, which is not an error.
    EXPECT_EQ(dosRead(h, buffer, sizeof buffer), 0);
    EXPECT_EQ(dosSeek(h, 1, DosSeek::Set), 1);
    // One byte before the end of five is position 4.
    EXPECT_EQ(dosSeek(h, -1, DosSeek::End), 4);
    EXPECT_EQ(dosTell(h), 4);
    // From position 4 this would lead to -6, before the start, so the seek fails.
    EXPECT_EQ(dosSeek(h, -10, DosSeek::Current), -1);
    EXPECT_EQ(dosClose(h), 0);
    // The handle is gone after the first close, so a second one fails.
    EXPECT_EQ(dosClose(h), -1);
    EXPECT_EQ(dosOpen((dir.path() + "/songs").c_str()), -1); // a directory is not a file
    EXPECT_EQ(dosOpen((dir.path() + "/missing.mod").c_str()), -1);
}

TEST(DosFiles, CreateAndRenameReplaceTheFileFoundWithoutRegardToCase) {
    klvtest::TempDir dir;
    dir.write("Out.ZTR", "old contents");
    // The create finds Out.ZTR under another spelling, empties it and keeps its stored name. The
    // new text is shorter than the old, so any remainder of the old contents would show.
    int h = dosCreate((dir.path() + "/OUT.ztr").c_str());
    ASSERT_GE(h, 0);
    EXPECT_EQ(dosWrite(h, "new", 3), 3);
    EXPECT_EQ(dosClose(h), 0);
    EXPECT_EQ(readAll(dir.file("Out.ZTR")), "new");
    EXPECT_FALSE(fs::exists(dir.file("OUT.ztr")));

    dir.write("Source.tmp", "moved");
    // Both names are looked up without regard to case. The target exists as Out.ZTR, so that file
    // is replaced and its spelling stays, not the one given here.
    EXPECT_EQ(dosRename((dir.path() + "/source.TMP").c_str(), (dir.path() + "/out.ztr").c_str()), 0);
    EXPECT_EQ(readAll(dir.file("Out.ZTR")), "moved");
    EXPECT_FALSE(fs::exists(dir.file("Source.tmp")));
    EXPECT_FALSE(fs::exists(dir.file("out.ztr")));

    // Nothing matches the new name, so this time the spelling given is the one stored.
    EXPECT_EQ(dosRename((dir.path() + "/OUT.ZTR").c_str(), (dir.path() + "/Fresh.Ztr").c_str()), 0);
    EXPECT_TRUE(fs::exists(dir.file("Fresh.Ztr")));
    EXPECT_EQ(dosDelete((dir.path() + "/fresh.ztr").c_str()), 0);
    EXPECT_FALSE(fs::exists(dir.file("Fresh.Ztr")));
    EXPECT_EQ(dosDelete((dir.path() + "/fresh.ztr").c_str()), -1);
}

// Pattern and name are each split at the last dot, and the two halves are matched on their own.
TEST(DosFind, PatternsMatchNameAndExtensionApartInUpperCaseOrder) {
    klvtest::TempDir dir;
    // The name with a leading dot must never be listed, while the one with a space in it must.
    for (const char* name : {"b.MOD", "A.mod", "c.stm", "readme", "song.mod", "SONG1.MOD", "x.y.mod",
                             ".hidden.mod", "long name.nst"})
        dir.write(name, "x");
    // This directory and the pipe below match *.mod by name but are not regular files, so they
    // stay out of the results.
    fs::create_directory(dir.file("dir.mod"));
    mkfifo(dir.file("pipe.mod").c_str(), 0600);
    fs::create_directory(dir.file("Sub"));
    dir.write("Sub/Inner.STM", "x");
    // Names are ordered as if in upper case, so song.mod comes before SONG1.MOD, the dot sorting
    // before the 1. "*" has no extension part and matches only names without one, here readme. A
    // "?" at the end of the name part may stand for nothing, so song?.mod finds song.mod too. In
    // "x.y.*" the last dot splits, which leaves x.y as the name.
    struct Case {
        const char* pattern;
        std::vector<std::string> names;
    } cases[] = {
        {"*.mod", {"A.mod", "b.MOD", "song.mod", "SONG1.MOD", "x.y.mod"}},
        {"*.*", {"A.mod", "b.MOD", "c.stm", "long name.nst", "readme", "song.mod", "SONG1.MOD", "x.y.mod"}},
        {"*", {"readme"}},
        {"?.MOD", {"A.mod", "b.MOD"}},
        {"song?.mod", {"song.mod", "SONG1.MOD"}},
        {"S*.M?D", {"song.mod", "SONG1.MOD"}},
        {"*.s*", {"c.stm"}},
        {"x.y.*", {"x.y.mod"}},
        {"README.", {"readme"}},
        {"nothing.*", {}},
        {"sub/*.stm", {"Inner.STM"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(findAll(dir.path() + "/" + c.pattern), c.names) << c.pattern;
    // A directory that does not exist counts as a search without results.
    EXPECT_TRUE(findAll(dir.path() + "/missing/*.*").empty());
}

TEST(DosFind, SearchesKeepTheirOwnListingsAndLiteralNamesComeExactFirst) {
    klvtest::TempDir dir;
    for (const char* name : {"a.mod", "b.mod", "c.mod", "SONG.MOD", "song.mod", "Song.Mod"})
        dir.write(name, "x");
    // Checking every match with a search of its own, as the player does, leaves the outer one alone.
    std::vector<std::string> outer, inner;
    DosFindData data;
    for (int r = dosFindFirst((dir.path() + "/?.mod").c_str(), 0, data); r == 0; r = dosFindNext(data)) {
        outer.push_back(data.name);
        // Each search keeps its listing in its own data object. With one listing for all, this
        // inner search would end the outer loop early or send it astray.
        DosFindData check;
        ASSERT_EQ(dosFindFirst((dir.path() + "/" + data.name).c_str(), 0, check), 0);
        inner.push_back(check.name);
    }
    EXPECT_EQ(outer, (std::vector<std::string>{"a.mod", "b.mod", "c.mod"}));
    EXPECT_EQ(inner, outer);
    // A literal name: the file of exactly that name first, then its other spellings in order.
    EXPECT_EQ(findAll(dir.path() + "/song.mod"),
              (std::vector<std::string>{"song.mod", "SONG.MOD", "Song.Mod"}));
    // No file has exactly this spelling, so all three come in plain byte order, capitals first.
    EXPECT_EQ(findAll(dir.path() + "/sONG.mOD"),
              (std::vector<std::string>{"SONG.MOD", "Song.Mod", "song.mod"}));
    EXPECT_EQ(findAll(dir.path() + "/B.MOD"), (std::vector<std::string>{"b.mod"}));
}

// The player finds a module, then opens it by its upper-cased full path: that leads to the file
// the search delivered, even where the folder holds another spelling of the name.
TEST(DosFind, AFoundFileIsOpenedByItsUpperCasePathAsFound) {
    klvtest::TempDir dir;
    fs::create_directory(dir.file("Music"));
    dir.write("Music/song.mod", "found");
    dir.write("Music/SONG.MOD", "other");
    // The whole path is put in upper case, the temporary directory's part included, so each
    // component has to be found again without regard to case.
    const std::string upper = dosUpper(dosFullPath(dir.path() + "/MUSIC/SONG.MOD"));
    // Searches are remembered beyond a single call, so whatever earlier tests found is cleared
    // first.
    dosForgetFound();
    EXPECT_EQ(dosResolve(upper.c_str()), dir.path() + "/Music/SONG.MOD"); // no search yet: exact first

    DosFindData data;
    ASSERT_EQ(dosFindFirst((dir.path() + "/Music/song.mod").c_str(), 0, data), 0);
    EXPECT_EQ(data.name, "song.mod");
    // The same path as before now leads to the other file: the remembered find goes before an
    // exact match.
    EXPECT_EQ(dosResolve(upper.c_str()), dir.path() + "/Music/song.mod");
    int h = dosOpen(upper.c_str());
    ASSERT_GE(h, 0);
    char buffer[8] = {};
    EXPECT_EQ(dosRead(h, buffer, sizeof buffer), 5);
    // Both files hold five bytes, so only the text tells which one was opened.
    EXPECT_EQ(std::string(buffer), "found");
    EXPECT_EQ(dosClose(h), 0);

    // A found file that has gone since, or a new machine, and the names resolve as before.
    fs::remove(dir.file("Music/song.mod"));
    EXPECT_EQ(dosResolve(upper.c_str()), dir.path() + "/Music/SONG.MOD");
    // The file is put back, so the last result cannot be due to its absence.
    dir.write("Music/song.mod", "again");
    dosForgetFound();
    EXPECT_EQ(dosResolve(upper.c_str()), dir.path() + "/Music/SONG.MOD");
}

// Wrongly-cased names are looked for in a listing read once, however many there are; a file
// added since makes the folder be read again, so that it is found.
TEST(DosFiles, WronglyCasedNamesReadTheirFolderOnce) {
    klvtest::TempDir dir;
    for (int i = 0; i < 100; ++i)
        dir.write("song" + std::to_string(i) + ".mod", "x");
    dosForgetFound();
    for (int i = 0; i < 100; ++i) {
        const std::string name = "/SONG" + std::to_string(i) + ".MOD";
        EXPECT_EQ(dosResolve((dir.path() + name).c_str()), dir.path() + "/song" + std::to_string(i) + ".mod");
        EXPECT_EQ(dosResolve((dir.path() + "/NONE" + std::to_string(i) + ".MOD").c_str()),
                  dir.path() + "/NONE" + std::to_string(i) + ".MOD");
    }
    EXPECT_EQ(dosFolderReadsForTest(), 1u);

    dir.write("late.mod", "x");
    EXPECT_EQ(dosResolve((dir.path() + "/LATE.MOD").c_str()), dir.path() + "/late.mod");
    EXPECT_EQ(dosFolderReadsForTest(), 2u);
}

TEST(DosPaths, SplitMergeAndFullPath) {
    struct Split {
        const char* path;
        // The directory keeps its closing slash and the extension its dot, so joining the parts
        // gives back the same path. For "a.b/c.d.e" only the last dot of the last component
        // counts: directory a.b/, name c.d, extension .e. ".." is a name without an extension.
        DosPathParts parts;
    } splits[] = {
        {"/music/SONG.MOD", {"", "/music/", "SONG", ".MOD"}},
        {"song", {"", "", "song", ""}},
        {"a.b/c.d.e", {"", "a.b/", "c.d", ".e"}},
        {"/dir/", {"", "/dir/", "", ""}},
        {"../..", {"", "../", "..", ""}},
    };
    for (const Split& s : splits) {
        DosPathParts p = dosSplitPath(s.path);
        EXPECT_EQ(p.drive, s.parts.drive) << s.path;
        EXPECT_EQ(p.directory, s.parts.directory) << s.path;
        EXPECT_EQ(p.name, s.parts.name) << s.path;
        EXPECT_EQ(p.extension, s.parts.extension) << s.path;
        EXPECT_EQ(dosMergePath(p), s.path);
    }
    // A missing slash after the directory and a missing dot before the extension are added.
    EXPECT_EQ(dosMergePath({"", "/dir", "song", "mod"}), "/dir/song.mod");

    std::string cwd = fs::current_path().string();
    // Longer than a file name may be on common file systems. The full path is worked out from the
    // text alone, so nothing is cut or refused.
    std::string deep(300, 'd');
    // Empty and "." components fall away, ".." takes the one before it along, and at the root
    // there is nothing to take, so "/../x" gives "/x". The case is left alone.
    struct Full {
        std::string given, full;
    } fulls[] = {
        {"/a/./b/../c.mod", "/a/c.mod"},
        {"/a//b/", "/a/b"},
        {"/../x", "/x"},
        {"Song.Mod", cwd + "/Song.Mod"},
        {"./x/../y", cwd + "/y"},
        {"/" + deep + "/" + deep + ".MOD", "/" + deep + "/" + deep + ".MOD"},
    };
    for (const Full& f : fulls)
        EXPECT_EQ(dosFullPath(f.given), f.full) << f.given;
    EXPECT_EQ(dosCurrentDirectory(), cwd);
}

TEST(DosConsole, Cp437BecomesUtf8UnlessRawIsAsked) {
    std::string out;
    // From here console output goes into a local string, so the capture has to be taken off before
    // the test ends.
    conCaptureForTest(&out);
    MachineConfig config = pcTestConfig();
    pcBootForTest(config);
    conPuts("\xC4\xC2\xC5\xC1\xB3 ok\n");
    conPrintf("%d%c", 42, '\x82');
    EXPECT_EQ(out, "─┬┼┴│ ok\n42é");
    out.clear();
    config.consoleCp437 = true;
    // The changed setting takes effect with a new boot.
    pcBootForTest(config);
    conPuts("\xC4\xB3");
    EXPECT_EQ(out, "\xC4\xB3");
    // Capture and machine are put back, so later tests do not write into a string that is gone.
    conCaptureForTest(nullptr);
    pcBootForTest(pcTestConfig());

    std::string all;
    // All 128 upper bytes are converted one at a time; the last, 0xFF, becomes a no-break space.
    for (int b = 0x80; b < 0x100; ++b) {
        char c = char(b);
        all += conCp437ToUtf8(&c, 1);
    }
    EXPECT_EQ(all,
              "ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█"
              "▄▌▐▀αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0");

    // Control bytes show their glyphs as on a DOS screen (an ESC in a module's name must not reach
    // the terminal as a sequence); tab, newline and carriage return keep their effect.
    std::string low;
    for (int b = 0x00; b < 0x80; ++b) {
        char c = char(b);
        low += conCp437ToUtf8(&c, 1);
    }
    // Printable ASCII passes unchanged. Byte 0 is shown as a space, and 0x7F, just behind this
    // range, as a small house.
    std::string ascii;
    for (int b = 0x20; b < 0x7F; ++b)
        ascii += char(b);
    EXPECT_EQ(low, " ☺☻♥♦♣♠•◘\t\n♂♀\r♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼" + ascii + "⌂");

    // A whole text at once, plain runs between converted bytes, as byte by byte.
    std::string text = "a\x01"
                       "bc\xC4\xC4 de\x7F\tf\x1B[2J\n\xFF";
    // Every byte value is added in falling order, which brings neighbours together that the text
    // above does not have.
    for (int b = 0xFF; b >= 0; --b)
        text += char(b);
    std::string oneByOne;
    for (char c : text)
        oneByOne += conCp437ToUtf8(&c, 1);
    // The result must not depend on where a text is divided, so each byte is converted without
    // regard to those around it.
    EXPECT_EQ(conCp437ToUtf8(text.data(), text.size()), oneByOne);
}

// A library's UTF-8 on the way to the console: the code page's own characters become its bytes,
// anything else (and a byte that is no UTF-8) one '?'.
TEST(DosConsole, Utf8BecomesCodePage437) {
    struct Case {
        const char* utf8;
        const char* cp437;
    } cases[] = {
        {"plain ASCII", "plain ASCII"},
        {"\u00C7ali4", "\x80"
                       "ali4"},
        {"\u00E4\u2591\u03C0\u00A0", "\x84\xB0\xE3\xFF"},
        {"\u20AC and \U0001F3B5", "? and ?"},
        {"\xC3", "?"},                // cut short at the end
        {"\xC3(", "?("},              // cut short before a plain byte, which stays
        {"\xC0\xAF", "??"},           // overlong
        {"\xED\xA0\x80", "???"},      // a surrogate
        {"\xF4\x90\x80\x80", "????"}, // beyond U+10FFFF
        {"\x87"
         "ali",
         "?ali"},                   // a stray continuation byte
        {"tab\there", "tab\there"}, // controls are the caller's to blank
    };
    for (const Case& c : cases)
        EXPECT_EQ(conUtf8ToCp437(c.utf8), c.cp437) << c.utf8;
    // Every character of the code page comes back as its byte.
    for (int b = 0x80; b < 0x100; ++b) {
        const char byte = char(b);
        EXPECT_EQ(conUtf8ToCp437(conCp437ToUtf8(&byte, 1)), std::string(1, byte)) << b;
    }
}

} // namespace
