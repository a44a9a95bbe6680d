// Name helpers shared by the DOS services.
#pragma once

#include <string>

// Upper case as DOS folds names: ASCII letters only.
std::string dosUpper(const std::string& text);
