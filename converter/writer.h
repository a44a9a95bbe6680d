// The ZTR image writer shared by the file and the memory forms.
#pragma once

#include "converter/converter.h"
#include "converter/sink.h"

// Writes the whole image into the sink: -1 when the working lists cannot be had (nothing written),
// else 0; write failures are the sink's to report.
int16_t cvtWriteZtrImage(const Module* module, CvtSink& sink);
