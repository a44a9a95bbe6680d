// The ZTR file beside its source: refused when it would be the source itself, written under a
// temporary name and renamed over the target only once every write and the close have succeeded.
#include "converter/state.h"
#include "converter/writer.h"
#include "pc/dos/dos.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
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
    conErrorPrintf("modconv: %s %s: %s", what, target.c_str(), reason.c_str());
    return -1;
}

static int16_t cvtFailWrite(const std::string& target, const std::string& temporary,
                            const std::string& reason) {
    conPuts("Error writing to file ");
    conPutsShown(target);
    conPuts("\n");
    dosDelete(temporary.c_str());
    return cvtWhy("cannot write", target, reason);
}

// The file an existing ZTR name stands for: a link is followed to the file it names, which is
// replaced while the link stays, as the player treats its output. Empty when it cannot be.
static std::string cvtRealTarget(const std::string& resolved, const std::string& target) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (!fs::is_symlink(resolved, ec)) return resolved;
    fs::path real = fs::canonical(resolved, ec);
    if (ec) {
        cvtWhy("cannot create", target, "it is a link to nothing");
        return "";
    }
    return real.string();
}

int16_t cvtWriteZtr(const Module* module, const char* sourcePath) {
    namespace fs = std::filesystem;
    // Named after the source as the host spells it, and written exactly there: names that differ
    // only in case are other files on this host, and are never replaced.
    const std::string source = dosResolve(sourcePath);
    const std::string target = cvtOutputPath(source.c_str());
    const std::string resolved = cvtRealTarget(target, target);
    if (resolved.empty()) return -1;
    // Nor is the source itself, under any spelling (song.ztr converted to song.ZTR) or a link.
    std::error_code ec;
    if (resolved == source || fs::equivalent(resolved, source, ec) ||
        fs::equivalent(dosResolve(target.c_str()), source, ec))
        return cvtWhy("cannot create", target, "it would replace the source module itself");
    if (fs::is_directory(resolved, ec)) return cvtWhy("cannot create", target, "it is a folder");
    // A file its owner may not write is not replaced behind their back by the rename; one that is
    // replaced keeps its permissions.
    const fs::file_status earlier = fs::status(resolved, ec);
    const bool replaces = fs::exists(earlier);
    if (replaces && ::access(resolved.c_str(), W_OK) != 0)
        return cvtWhy("cannot create", target, std::strerror(errno));

    // A name of its own for every run: two conversions to one target never share a file, and
    // nothing planted under a fixed name is written through.
    std::string temporary;
    CvtSink sink;
    sink.handle = dosCreateTemporary(resolved.c_str(), temporary);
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
    if (replaces) fs::permissions(temporary, earlier.permissions(), ec);
    if (dosRenameExact(temporary.c_str(), resolved.c_str()) != 0) {
        reason = dosErrorText();
        dosDelete(temporary.c_str());
        return cvtWhy("cannot replace", target, reason);
    }
    return 0;
}
