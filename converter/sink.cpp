// The ZTR writer's output: bytes gathered in a buffer, written to the file in blocks.
#include "converter/sink.h"

#include <cerrno>
#include <csignal>
#include <cstring>

#include "converter/state.h"
#include "pc/dos/dos.h"

// Gathers output in a 4096-byte buffer and hands it to the DOS file in blocks, while a memory sink
// bypasses the buffer and appends directly. The first failure sets a lasting flag, so the image
// writer can put everything without checking and learn the outcome from cvtSinkFlush. That last
// flush is required, since a partly filled buffer reaches the file no other way.
static bool cvtSinkWriteFile(CvtSink& sink, const uint8_t* bytes, uint32_t count) {
    const int64_t limit = converter.faults.writeLimitBytes;
    if (limit >= 0 && int64_t(sink.flushedBytes) + count > limit) {
        sink.reason = std::strerror(ENOSPC);
        return false;
    }
    if (converter.faults.signalAtBytes >= 0 &&
        int64_t(sink.flushedBytes) + count > converter.faults.signalAtBytes)
        std::raise(converter.faults.signal);
    // A short write is a full disk as much as a refused one.
    if (dosWrite(sink.handle, bytes, count) != int32_t(count)) {
        sink.reason = dosErrorText();
        return false;
    }
    sink.flushedBytes += count;
    return true;
}

// The buffer is emptied even after a failure, because its bytes are dropped rather than tried
// again.
bool cvtSinkFlush(CvtSink& sink) {
    if (!sink.failed && sink.buffered > 0 && !cvtSinkWriteFile(sink, sink.buffer, sink.buffered))
        sink.failed = true;
    sink.buffered = 0;
    return !sink.failed;
}

void cvtSinkPutBytes(CvtSink& sink, const void* bytes, uint32_t count) {
    if (sink.failed || count == 0) return;
    const uint8_t* from = static_cast<const uint8_t*>(bytes);
    if (sink.memory) {
        sink.memory->insert(sink.memory->end(), from, from + count);
        return;
    }
    while (count > 0 && !sink.failed) {
        // Putting 5000 bytes into an empty buffer copies 4096, flushes, then leaves 904 buffered.
        uint32_t room = uint32_t(sizeof sink.buffer) - sink.buffered;
        uint32_t part = count < room ? count : room;
        std::memcpy(sink.buffer + sink.buffered, from, part);
        sink.buffered += part;
        from += part;
        count -= part;
        // Flushing as soon as the buffer is full keeps room above zero on the next pass; otherwise
        // the loop would stop advancing.
        if (sink.buffered == sizeof sink.buffer) cvtSinkFlush(sink);
    }
}

void cvtSinkPut8(CvtSink& sink, uint8_t value) {
    cvtSinkPutBytes(sink, &value, 1);
}

void cvtSinkPut16(CvtSink& sink, uint16_t value) {
    // The low byte goes first whatever the machine's own order: 0x1234 is written as 0x34, 0x12.
    const uint8_t bytes[2] = {uint8_t(value & 0xFF), uint8_t(value >> 8)};
    cvtSinkPutBytes(sink, bytes, 2);
}
