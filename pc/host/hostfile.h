// Files the machine writes for itself under a fresh name beside their target, so that a target
// is only ever replaced whole, by a rename.
#pragma once

#include <cstdio>
#include <string>

// Creates a new file in the folder of `target`, under a hidden name of its own that no other
// file has: exclusively, never through a link. The file is removed if a signal ends the program
// before hostForgetFresh. Null (with errno set) when it cannot be created.
std::FILE* hostCreateFresh(const std::string& target, std::string& path);
// As above, as a plain descriptor (-1 on failure).
int hostCreateFreshDescriptor(const std::string& target, std::string& path);
// Where the file system allows it the file has no name at all until hostNameFresh gives it the
// one in `path` (so a kill leaves nothing behind); call it before closing a complete file. False
// (with errno set) when the name cannot be given; true for a file that had its name all along.
bool hostNameFresh(int fd);
// The file is closed without being kept: it is not to be named.
void hostDropFresh(int fd);
// The file has been renamed or removed: a signal no longer removes it.
void hostForgetFresh(const std::string& path);
// Removes every fresh file not yet forgotten; safe in a signal handler.
void hostRemoveFreshFiles();
