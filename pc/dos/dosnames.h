// Name helpers shared by the DOS services.
#pragma once

#include <string>

// Upper case as DOS folds names: ASCII letters only.
std::string dosUpper(const std::string& text);

// A file a search delivered, by its host path: the program opens it again by its upper-cased full
// path, which then leads straight to this file without listing any folder on the way.
void dosRememberFound(const std::string& hostPath);
// Forgets every remembered file (a new machine, or a test).
void dosForgetFound();
