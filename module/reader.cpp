// Reading a module file: seeks and reads that report a short read instead of going past the end.
#include "module/reader.h"

#include "pc/dos/dos.h"

bool modSeekTo(int file, uint32_t offset) {
    if (offset > 0x7FFFFFFF) return false;
    // Reads mostly follow on from the last one; a seek to where the file already stands would
    // cost the host a system call each time.
    if (dosTell(file) == int32_t(offset)) return true;
    return dosSeek(file, int32_t(offset), DosSeek::Set) == int32_t(offset);
}

uint32_t modReadSome(int file, void* buffer, uint32_t bytes) {
    auto* out = static_cast<uint8_t*>(buffer);
    uint32_t done = 0;
    // DOS may hand back fewer bytes than asked before the end; keep reading until it gives none.
    while (done < bytes) {
        int32_t got = dosRead(file, out + done, bytes - done);
        if (got <= 0) break;
        done += uint32_t(got);
    }
    return done;
}

bool modReadAt(int file, uint32_t offset, void* buffer, uint32_t bytes) {
    if (offset != MOD_HERE && !modSeekTo(file, offset)) return false;
    return modReadSome(file, buffer, bytes) == bytes;
}
