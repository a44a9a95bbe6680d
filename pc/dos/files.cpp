// DOS file handles over host files.
#include "pc/dos/dos.h"
#include "pc/host/hostfile.h"
#include "pc/host/startstreams.h"
#include "pc/pc.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

namespace fs = std::filesystem;

namespace {

// DOS hands out 0..4 to its standard devices; program files start above them.
constexpr int FIRST_HANDLE = 5;

// A file the program has read: an output added later (a stem) must not be it.
struct FileRead {
    dev_t device = 0;
    ino_t inode = 0;
    std::string path;
};

// The handle table and both sides of the read/write guard. In open, the index is the handle minus
// FIRST_HANDLE and a null slot is free, so entries are never erased, which would renumber the
// handles behind them.
struct FileState {
    std::vector<FILE*> open;
    std::vector<std::string> outputs; // the machine's output files, never to be read
    std::vector<FileRead> read;
    int lastError = 0; // errno of the last failed call
};
FileState files;

// Handle 5 is slot 0; with two slots, handle 7 gives index 2 and so null. A closed handle gives
// null too, as its slot was cleared.
FILE* fileAt(int handle) {
    if (handle < FIRST_HANDLE || size_t(handle - FIRST_HANDLE) >= files.open.size()) return nullptr;
    return files.open[size_t(handle - FIRST_HANDLE)];
}

// Keeps the host's reason for a failure and passes the failure on.
int fileFailed(int result = -1) {
    files.lastError = errno;
    return result;
}

// The lowest free slot is reused first: with 5, 6 and 7 open, closing 6 makes the next file 6
// again. A null stream counts as the failed open it came from, so callers pass fopen's result
// straight in.
int fileAdd(FILE* f) {
    if (!f) return fileFailed();
    for (size_t i = 0; i < files.open.size(); ++i) {
        if (!files.open[i]) {
            files.open[i] = f;
            return int(i) + FIRST_HANDLE;
        }
    }
    files.open.push_back(f);
    return int(files.open.size() - 1) + FIRST_HANDLE;
}

// Each file read once, however often it is opened (a list played in a loop).
void fileRemember(FILE* f, const std::string& path) {
    struct stat named {};
    // Device and inode identify the file itself, so another spelling or a link to it is still
    // recognised.
    if (::fstat(::fileno(f), &named) != 0) return;
    for (const FileRead& input : files.read)
        if (input.device == named.st_dev && input.inode == named.st_ino) return;
    files.read.push_back(FileRead{named.st_dev, named.st_ino, path});
}

bool fileIsDirectory(const std::string& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

} // namespace

// Starts the guard afresh: earlier outputs and the record of files read are both dropped. An empty
// path leaves no output protected.
void dosProtectOutput(const std::string& path) {
    files.outputs.clear();
    files.read.clear();
    if (!path.empty()) files.outputs.push_back(path);
}

void dosProtectMoreOutput(const std::string& path) {
    struct stat named {};
    // An output that does not exist yet cannot be a file already read, so a failed stat skips the
    // check. dosOpen covers the other order, a read that comes after the output is registered.
    if (::stat(path.c_str(), &named) == 0) {
        for (const FileRead& input : files.read) {
            if (input.device != named.st_dev || input.inode != named.st_ino) continue;
            hostMessage("the output file %s is %s, a file the program reads: refused",
                        hostShown(path).c_str(), hostShown(input.path).c_str());
            pcExit(PC_EXIT_BAD_SETTING);
        }
    }
    files.outputs.push_back(path);
}

int dosOpen(const char* path) {
    std::string resolved = dosResolve(path);
    // Only regular files: a pipe or a device would block or never end.
    std::error_code ec;
    if (resolved.empty() || !fs::is_regular_file(resolved, ec)) return -1;
    for (const std::string& output : files.outputs) {
        // An error, such as an output not created yet, also compares as false.
        if (!fs::equivalent(resolved, output, ec)) continue;
        // The render would replace the very file it plays from.
        hostMessage("the output file %s is %s, a file the program reads: refused", hostShown(output).c_str(),
                    hostShown(resolved).c_str());
        pcExit(PC_EXIT_BAD_SETTING);
    }
    FILE* f = std::fopen(resolved.c_str(), "rb");
    if (f) fileRemember(f, resolved);
    return fileAdd(f);
}

int dosCreate(const char* path) {
    std::string resolved = dosResolve(path);
    // Set after dosResolve, which may change errno, because the refusals below make no failing
    // system call of their own. If fopen fails, its own reason replaces this one.
    errno = EISDIR;
    if (resolved.empty() || fileIsDirectory(resolved)) return fileFailed();
    return fileAdd(std::fopen(resolved.c_str(), "wb"));
}

int dosCreateTemporary(const char* target, std::string& temporary) {
    std::string resolved = dosResolve(target);
    errno = ENOENT;
    if (resolved.empty()) return fileFailed();
    return fileAdd(hostCreateFresh(resolved, temporary));
}

std::string dosErrorText() {
    return std::strerror(files.lastError);
}

int32_t dosRead(int handle, void* buffer, uint32_t bytes) {
    FILE* f = fileAt(handle);
    if (!f || (!buffer && bytes)) return -1;
    if (bytes > INT32_MAX) bytes = INT32_MAX;
    size_t got = std::fread(buffer, 1, bytes, f);
    if (got < bytes && std::ferror(f)) {
        // The error flag would otherwise stick to the stream and make a later short read at the
        // end of the file look like a failure.
        std::clearerr(f);
        return -1;
    }
    return int32_t(got);
}

int32_t dosWrite(int handle, const void* buffer, uint32_t bytes) {
    FILE* f = fileAt(handle);
    if (!f || (!buffer && bytes)) return -1;
    if (bytes > INT32_MAX) bytes = INT32_MAX;
    size_t put = std::fwrite(buffer, 1, bytes, f);
    // A partial write returns its short count, so callers must compare it with what they asked
    // for. The stream is buffered: a full disk may show only when dosClose flushes.
    if (put == 0 && bytes > 0) return fileFailed();
    return int32_t(put);
}

int32_t dosSeek(int handle, int32_t offset, DosSeek whence) {
    FILE* f = fileAt(handle);
    if (!f) return -1;
    int origin = whence == DosSeek::Set ? SEEK_SET : whence == DosSeek::Current ? SEEK_CUR : SEEK_END;
    if (fseeko(f, off_t(offset), origin) != 0) return -1;
    // A position above INT32_MAX is reported as -1 although the stream has moved there.
    return dosTell(handle);
}

int32_t dosTell(int handle) {
    FILE* f = fileAt(handle);
    if (!f) return -1;
    off_t position = ftello(f);
    if (position < 0 || position > INT32_MAX) return -1;
    return int32_t(position);
}

int64_t dosFileBytes(const char* path) {
    std::string resolved = dosResolve(path);
    struct stat named {};
    if (resolved.empty() || ::stat(resolved.c_str(), &named) != 0) return -1;
    return int64_t(named.st_size);
}

int dosClose(int handle) {
    FILE* f = fileAt(handle);
    if (!f) return -1;
    // The slot is freed first, so the handle is gone even when the close fails.
    files.open[size_t(handle - FIRST_HANDLE)] = nullptr;
    // A temporary file made without a name gets it once all of it is written.
    const int fd = ::fileno(f);
    bool named = std::fflush(f) == 0 && hostNameFresh(fd);
    // The calls below may overwrite errno, and the first failure is the one to report.
    int saved = errno;
    // Done while the descriptor is still open: after fclose the host may give the same number to
    // another file.
    hostDropFresh(fd);
    bool closed = std::fclose(f) == 0;
    if (!named) errno = saved;
    return named && closed ? 0 : fileFailed();
}

int dosDelete(const char* path) {
    std::string resolved = dosResolve(path);
    // std::remove would also delete an empty folder, hence the check.
    errno = EISDIR;
    if (resolved.empty() || fileIsDirectory(resolved)) return fileFailed();
    if (std::remove(resolved.c_str()) != 0) return fileFailed();
    hostForgetFresh(resolved);
    return 0;
}

// Only the source is matched without regard to case; the target keeps the spelling given. An
// existing file there is replaced, as POSIX rename does.
int dosRenameExact(const char* from, const char* to) {
    std::string source = dosResolve(from), target = to ? to : "";
    errno = EISDIR;
    if (source.empty() || target.empty() || fileIsDirectory(target)) return fileFailed();
    if (std::rename(source.c_str(), target.c_str()) != 0) return fileFailed();
    hostForgetFresh(source);
    return 0;
}

int dosRename(const char* from, const char* to) {
    return dosRenameExact(from, dosResolve(to).c_str());
}
