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
// The file has been renamed or removed: a signal no longer removes it.
void hostForgetFresh(const std::string& path);
// Removes every fresh file not yet forgotten; safe in a signal handler.
void hostRemoveFreshFiles();
