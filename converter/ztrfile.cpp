// The ZTR file beside its source: refused when it would be the source itself, written under a
// temporary name and renamed over the target only once every write and the close have succeeded.
#include "converter/state.h"
#include "converter/writer.h"
#include "pc/dos/dos.h"

#include <cstdio>
#include <filesystem>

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

std::string cvtLastTemporaryPath() {
    return converter.temporary;
}

// One line on standard error says why the converter's fixed message came.
static int16_t cvtWhy(const char* what, const std::string& target, const std::string& reason) {
    std::fprintf(stderr, "modconv: %s %s: %s\n", what, target.c_str(), reason.c_str());
    return -1;
}

static int16_t cvtFailWrite(const std::string& target, const std::string& temporary,
                            const std::string& reason) {
    conPrintf("Error writing to file %s\n", target.c_str());
    dosDelete(temporary.c_str());
    return cvtWhy("cannot write", target, reason);
}

int16_t cvtWriteZtr(const Module* module, const char* sourcePath) {
    const std::string target = cvtOutputPath(sourcePath);
    const std::string resolved = dosResolve(target.c_str());
    // The file services match names without regard to case: song.ztr converted to song.ZTR would
    // otherwise overwrite its own source.
    if (resolved == dosResolve(sourcePath))
        return cvtWhy("cannot create", target, "it would replace the source module itself");
    std::error_code ec;
    if (std::filesystem::is_directory(resolved, ec)) return cvtWhy("cannot create", target, "it is a folder");

    // A name of its own for every run: two conversions to one target never share a file, and
    // nothing planted under a fixed name is written through.
    std::string temporary;
    CvtSink sink;
    sink.handle = dosCreateTemporary(target.c_str(), temporary);
    if (sink.handle < 0) return cvtWhy("cannot create", target, dosErrorText());
    converter.temporary = temporary;
    if (cvtWriteZtrImage(module, sink) != 0) {
        dosClose(sink.handle);
        dosDelete(temporary.c_str());
        return cvtWhy("cannot create", target, "out of memory");
    }
    const bool written = cvtSinkFlush(sink);
    std::string reason = written ? "" : sink.reason;
    bool closed = dosClose(sink.handle) == 0;
    if (!closed) reason = dosErrorText();
    if (converter.faults.failClose) {
        closed = false;
        reason = "the close failed";
    }
    if (!written || !closed) return cvtFailWrite(target, temporary, reason);
    if (dosRename(temporary.c_str(), target.c_str()) != 0) {
        reason = dosErrorText();
        dosDelete(temporary.c_str());
        return cvtWhy("cannot replace", target, reason);
    }
    return 0;
}
