// The play loop's parts, shared between its files.
#pragma once

#include <cstdint>
#include <string>

// Card, mixer chip, processor class, mixer and engine set-up, multitasker detection.
void plyStartUp();
// When the machine has no card for want of the host's audio device: one line on standard error
// that points at rendering into a file.
void plyPointAtRendering();

// Starts the current module again from its first order. sameStart: the song is the one that
// played (in the other engine), so that it keeps the ring position it started from.
void plyStartSong(bool sameStart = false);
// The key step of the loop: one byte, upper-cased.
void plyKey();
// The status line: where the song is (now: at once).
void plyShowStatus(bool now);
// The pattern an order plays (-1 when none), and a voice's meter level (0 to 64) at a master volume.
struct Module;
int plyPatternNumber(const Module* module, int16_t order);
uint8_t plyMeterLevel(uint16_t ch, uint16_t master);
// What keys do, for the keys and for the page's requests alike, each with its note: stereo on or
// off (the Pro only); the user's volume (0 to 64); a voice (from 0) muted or heard, from the next
// tick, and whether the song has it (else it is only named); every voice heard again.
void plySetStereo(bool on);
void plySetVolume(int volume);
bool plyVoiceThere(int32_t voice);
void plySetVoiceMuted(int32_t voice, bool muted);
void plyAllVoicesOn();
// A key's effect, shown on the status line for a while.
void plyNote(const char* text);
// While the last key's effect is still shown.
bool plyNoteShowing();
// What a render keeps: nothing until a song's first frame (held at start-up), each song whole. The
// render calls plySongRenders before a song's frames go into the ring (it keeps them from there when
// the output was held) and plySongEndedHere after the last frames of a song that ended by itself.
void plyHoldOutput();
void plySongRenders();
void plySongEndedHere();
// Waits until the card has played the last frames of a song that ended by itself, if any, then
// silences the ring. takeKeys: ESC and Q end the wait (and the answer is false).
bool plyPlayOut(bool takeKeys);

// Stems (--stems): the output gets a stem for each of the song's voices (as many as the most a song
// had), whose mixer channels are given (null: the song is not mixed by channels, so that it writes
// its stems itself); a stem past them is silent.
void plyStemsForSong(uint16_t voices, const uint16_t* channels);
uint16_t plyStemCount();
void plyStemsResetForTest();

// A time as minutes, seconds and hundredths.
std::string plyTimeText(uint64_t hundredths);
// The BIOS clock's tick count (18.2 a second of emulated time).
uint32_t plyBiosClock();
// The card's interrupt watch, once a pass: says once when the interrupt is overdue, and ends the
// player (exit 1) then when no key can come.
void plyWatchInterrupt();
