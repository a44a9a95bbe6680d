// The converter's static state: only the failures tests inject.
#pragma once

#include "converter/converter.h"

struct ConverterState {
    CvtTestFaults faults;
    std::string temporary; // the last temporary file's name (tests look for it)
};

extern ConverterState converter;
