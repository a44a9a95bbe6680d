// The converter's static state: only the failures tests inject.
#pragma once

#include "converter/converter.h"

struct ConverterState {
    CvtTestFaults faults;
};

extern ConverterState converter;
