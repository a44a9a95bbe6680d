// What the player prints, as the tests expect it (UTF-8, as the console shows it by default).
#pragma once

#include <string>

namespace plytest {

inline const std::string BANNER =
    "KLV for Multitaskers version 1.00\n"
    "A free module player for today's machines, by the KLV for Multitaskers team.\n"
    "\n";

// Written out whole so that a wrong width shows as a misaligned line here.
inline const std::string HELP_UTF8 =
    "\n"
    "─────────────────────────────────────────┬───────────────────────────────────\n"
    "Command line options :                   │ Keys :\n"
    "─────────────────────────────────────────┼───────────────────────────────────\n"
    "  -?, -h     This help screen            │ Scrl Lock Pause/resume module     \n"
    "  -o         Scramble module order       │                                   \n"
    "  -ix        Use interrupt x             │ N         Next module             \n"
    "  -pxxx      Use port xxx                │ S         Stereo on/off           \n"
    "  -sxxxx     Sampling rate (4000-22050)  │ B         Break to next pattern   \n"
    "             or (4-22)                   │                                   \n"
    "  -l         Suppress looping            │ ESC       Exit                    \n"
    "─────────────────────────────────────────┴───────────────────────────────────\n"
    "\n";

// The farewell text after ESC or the end of the list.
inline const std::string FAREWELL =
    "\n"
    "Thank you for using KLV for Multitaskers!\n"
    "\n"
    "KLV for Multitaskers plays MOD, STM and ZTR modules on a Sound Blaster or "
    "Sound Blaster Pro.\n"
    "\n"
    "It was designed for DOS and runs on a small emulated PC of its own.\n"
    "\n"
    "The player and its converter MODCONV are free software:\n"
    "you may copy them, give them away and change them.\n"
    "Reports of modules that do not play right are welcome;\n"
    "please send the module and the command line you used.\n"
    "\n"
    "\n"
    "New versions are published in the project's source repository,\n"
    "each with notes on what has changed since the last one.\n"
    "It comes as source code and as a package for Debian.\n"
    "\n"
    "Modules converted to ZTR with MODCONV load faster.\n"
    "A demo module to try it with comes with every copy.\n"
    "\n"
    "Happy listening!\n";

// The same text in code page 437 bytes, as KLV_CONSOLE=cp437 writes it.
std::string toCp437(const std::string& utf8);

} // namespace plytest
