// The DOS services the programs call: files, find-first / find-next, path names, the current
// drive and directory, the environment, the console and the keyboard.
// Host paths; every component is matched without regard to case, as DOS does.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Files. Handles are small non-negative numbers; -1 is failure.
enum class DosSeek : uint8_t { Set, Current, End };
int dosOpen(const char* path); // for reading, byte for byte
// The machine's output file: opening the same file (by device and inode, whatever the spelling)
// for reading ends the program with status 2, before anything is read from it or written to it.
// A machine's boot names its output (or none), and forgets the files read before.
void dosProtectOutput(const std::string& path);
// One more output file (a stem's), kept from being read as the first is; when it is already a file
// the program has read, the program ends as it would at that read.
void dosProtectMoreOutput(const std::string& path);
int dosCreate(const char* path); // for writing; replaces an existing file found without regard to case
// Creates a new file for writing in the folder of `target` (found without regard to case) under a
// unique hidden name of its own, put in `temporary`: exclusively, never through a link, and removed
// if a signal ends the program before it is renamed or deleted. Rename it over the target when done.
int dosCreateTemporary(const char* target, std::string& temporary);
// The host's reason for the last file call that failed ("No space left on device").
std::string dosErrorText();
int32_t dosRead(int handle, void* buffer, uint32_t bytes);        // bytes read (0 at end) or -1
int32_t dosWrite(int handle, const void* buffer, uint32_t bytes); // bytes written or -1
int32_t dosSeek(int handle, int32_t offset, DosSeek whence);      // new position or -1
int32_t dosTell(int handle);
// The whole length of a file, also past the 2 GB a position can give; -1 when not known.
int64_t dosFileBytes(const char* path);
int dosClose(int handle); // 0 or -1 (a failed flush counts)
int dosDelete(const char* path);
int dosRename(const char* from, const char* to); // replaces an existing target
// As dosRename, onto `to` exactly as spelled: a file whose name differs only in case is another file.
int dosRenameExact(const char* from, const char* to);
// The host file a DOS name resolves to (case-insensitive match per component), or the name as
// given when nothing matches. Two names name the same file when their resolutions are equal.
std::string dosResolve(const char* path);

// Find-first / find-next. Attribute 0: plain files only (no directories, hidden or system files;
// here: regular files whose names do not start with a dot). Results come in ascending order of
// their upper-cased names. The pattern's name and extension match separately, as DOS matches.
// A pattern without wildcards names one file: when a file of exactly that name exists it comes
// first, without reading the folder, and other spellings of the name follow in that order.
// Each search keeps its own listing, so searches may be nested. Once a stop signal has come (the
// program is about to end), searches find nothing more.
struct DosFoundFile {
    std::string name;
    uint32_t size = 0;
};
struct DosFindData {
    std::string name; // the file's own name, as stored on the host
    uint32_t size = 0;
    uint8_t attributes = 0;
    // search state
    std::string directory;
    std::string pattern;
    size_t next = 0;
    std::vector<DosFoundFile> listing;
    bool listed = false; // the folder has been read (a literal name's exact file may come first)
};
int dosFindFirst(const char* pattern, uint8_t attributes, DosFindData& data); // 0 found, -1 none
int dosFindNext(DosFindData& data);                                           // 0 found, -1 none

// Path names. The drive is empty on this host; the directory keeps its trailing separator;
// the extension keeps its dot.
struct DosPathParts {
    std::string drive, directory, name, extension;
};
DosPathParts dosSplitPath(const std::string& path);
std::string dosMergePath(const DosPathParts& parts);
// The full path: current directory filled in, "." and ".." resolved. No case change.
std::string dosFullPath(const std::string& path);
std::string dosCurrentDirectory();

// The environment.
const char* dosGetEnv(const char* name); // null when not set

// Console: bytes in code page 437, shown as UTF-8 unless KLV_CONSOLE=cp437.
void conWrite(const char* bytes, size_t count);
void conPuts(const char* text); // no newline added
void conPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void conFlush();
// Bytes that come from a file or a name (a title, a path): on a terminal every control byte, tab
// and line ends included, is shown as its glyph (or '?' with KLV_CONSOLE=cp437), so that it never
// drives the terminal; elsewhere they go out as conWrite sends them.
void conWriteShown(const char* bytes, size_t count);
void conPutsShown(const std::string& text);
// The UTF-8 text of code page 437 bytes: tab, newline and return as they are, other controls as glyphs.
std::string conCp437ToUtf8(const char* bytes, size_t count);
// The code point of the UTF-8 sequence at `at` of text, moving `at` past it; U+FFFD for a byte
// that starts no valid sequence (a stray, overlong or cut-short one), `at` then past that byte.
uint32_t conNextUtf8(const char* text, size_t size, size_t& at);
// UTF-8 text (what a library gives) in code page 437: ASCII as it is, what the code page lacks as '?'.
std::string conUtf8ToCp437(const std::string& text);
// Sends console output into sink instead of standard output (null: back to standard output).
void conCaptureForTest(std::string* sink);
// One diagnostic line on standard error (DOS handle 2): the text as given, control bytes shown
// as '?', a newline added. The status line is erased first, as for any other output.
void conErrorLine(const char* text);
void conErrorPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Sends standard error lines into sink instead (null: back to standard error).
void conCaptureErrorsForTest(std::string* sink);

// The status line: one line kept at the bottom of a terminal on standard output, below the
// scrolling messages, which it never disturbs. The program hands it plain text fields (code page
// 437, shown in this order, dropped from the end when the terminal is too narrow) and meter
// levels 0..64, one per bar. It is drawn only when standard output is a terminal and KLV_STATUS
// is not off, at most 10 times a second unless `now` is set.
bool conStatusActive();
// Standard output is a terminal (a character device, as DOS would say of CON).
bool conIsTerminal();
// `ranks` (one per field, or null) say what gives way first when the line is too narrow: rank 0
// stays, higher ranks go first; the first field is the name, shortened (keeping its end) before
// rank 1 goes. The meter has `meterRank`. `meterMuted` (one per bar, or null) marks the bars of
// muted voices, drawn as such whatever their level.
void conStatus(const char* const* fields, size_t fieldCount, const uint8_t* meters, size_t meterCount,
               bool now = false, const uint8_t* ranks = nullptr, uint8_t meterRank = 0,
               const bool* meterMuted = nullptr);
// Forgets the status line: it stays on the screen until the next output erases it, and comes
// back only through conStatus.
void conStatusClear();

// Keyboard. kbhit never waits for a key (an idle point; while the card plays nothing and standard
// input may still bring keys, it takes its quantum on the host too, so that polling does not spin);
// getch waits for a key (no echo) and returns ESC when no key will ever come. Extended keys arrive
// as 0 followed by the scan code.
bool kbhit();
uint8_t getch();
// No key will ever come: nothing waits, the script is used up and standard input has ended (or is
// not read). A program that waits for a key only to go on, as in a pause, can stop waiting.
bool dosKeysEnded();
// A key is there (typed ahead, piped, or scripted and due by now), or a terminal on standard input
// may still bring one. A prompt waits only then: a later scripted key, or the time limit, would
// only end the program at the prompt.
bool dosKeyMayCome();
// Bytes as if they had come from a non-terminal standard input, decoded the same way (escape
// sequences, Enter, the space bar as Scroll Lock); for tests of programs on a test machine.
void dosKeyboardFeed(const char* bytes, size_t count);
