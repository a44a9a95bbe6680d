// Where the ZTR writer's bytes go: a DOS file through a small buffer, or memory. Every byte is
// written field by field, little-endian; the first failed write sticks, later ones are dropped.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct CvtSink {
    int handle = -1; // DOS file handle, or -1 when writing to `memory`
    std::vector<uint8_t>* memory = nullptr;
    uint8_t buffer[4096] = {};
    uint32_t buffered = 0;
    uint32_t flushedBytes = 0; // bytes handed to the file so far
    bool failed = false;
    std::string reason; // why the first failed write failed
};

void cvtSinkPutBytes(CvtSink& sink, const void* bytes, uint32_t count);
void cvtSinkPut8(CvtSink& sink, uint8_t value);
void cvtSinkPut16(CvtSink& sink, uint16_t value);
// Hands the buffered bytes to the file; false once any write has failed.
bool cvtSinkFlush(CvtSink& sink);
