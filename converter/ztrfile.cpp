// The ZTR file beside its source: refused when it would be the source itself, written under a
// temporary name and renamed over the target only once every write and the close have succeeded.
#include "converter/state.h"
#include "converter/writer.h"
#include "pc/dos/dos.h"

ConverterState converter;

void cvtSetFaultsForTest(const CvtTestFaults& faults) {
    converter.faults = faults;
}
void cvtResetForTest() {
    converter = ConverterState{};
}

static std::string cvtWithExtension(const std::string& path, const char* extension) {
    DosPathParts parts = dosSplitPath(path);
    parts.extension = extension;
    return dosMergePath(parts);
}

std::string cvtOutputPath(const char* sourcePath) {
    return cvtWithExtension(sourcePath, ".ZTR");
}

std::string cvtTemporaryPath(const std::string& target, const char* sourcePath) {
    std::string temporary = cvtWithExtension(target, ".ZT$");
    if (dosResolve(temporary.c_str()) == dosResolve(sourcePath)) temporary = cvtWithExtension(target, ".$$$");
    return temporary;
}

static int16_t cvtFailWrite(const std::string& target, const std::string& temporary) {
    conPrintf("Error writing to file %s\n", target.c_str());
    dosDelete(temporary.c_str());
    return -1;
}

int16_t cvtWriteZtr(const Module* module, const char* sourcePath) {
    const std::string target = cvtOutputPath(sourcePath);
    // The file services match names without regard to case: song.ztr converted to song.ZTR would
    // otherwise overwrite its own source.
    if (dosResolve(target.c_str()) == dosResolve(sourcePath)) return -1;
    const std::string temporary = cvtTemporaryPath(target, sourcePath);

    CvtSink sink;
    sink.handle = dosCreate(temporary.c_str());
    if (sink.handle < 0) return -1;
    if (cvtWriteZtrImage(module, sink) != 0) {
        dosClose(sink.handle);
        dosDelete(temporary.c_str());
        return -1;
    }
    const bool written = cvtSinkFlush(sink);
    const bool closed = dosClose(sink.handle) == 0 && !converter.faults.failClose;
    if (!written || !closed) return cvtFailWrite(target, temporary);
    if (dosRename(temporary.c_str(), target.c_str()) != 0) {
        dosDelete(temporary.c_str());
        return -1;
    }
    return 0;
}
