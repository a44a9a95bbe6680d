// Name helpers shared by the DOS services.
#pragma once

#include <string>
#include <vector>

// Upper case as DOS folds names: ASCII letters only.
std::string dosUpper(const std::string& text);

// A file a search delivered, by its host path: the program opens it again by its upper-cased full
// path, which then leads straight to this file without listing any folder on the way.
void dosRememberFound(const std::string& hostPath);
// The names in a folder ("" is the current one), "." and ".." left out, read from the host once
// per run however many look-ups it serves: a name that does not exist as spelled is looked for
// without regard to case, and a folder of 100,000 files read for each of 100 names took 30 s.
const std::vector<std::string>& dosFolderNames(const std::string& directory);
// Forgets every remembered file and folder listing (a new machine, or a test).
void dosForgetFound();
// How many times a folder has been read from the host since the last dosForgetFound.
unsigned dosFolderReadsForTest();
