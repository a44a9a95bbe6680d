// Files the machine writes for itself under a fresh name, replacing their target by a rename.
#include "pc/host/hostfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <ctime>

namespace {

// Paths kept in fixed arrays, so that a signal handler can remove them without allocating.
constexpr size_t FRESH_SLOTS = 4;
constexpr size_t FRESH_PATH_BYTES = 4096;

// The hidden name keeps this much of its target's name: with the tag it stays within the 255
// bytes a name may have, whatever the target's length.
constexpr size_t NAME_KEPT_BYTES = 200;

struct FreshState {
    char paths[FRESH_SLOTS][FRESH_PATH_BYTES] = {};
    volatile sig_atomic_t used[FRESH_SLOTS] = {};
    // Files made without a name (the names they are to have are in `unnamedPaths`); -1: free.
    int unnamedFds[FRESH_SLOTS] = {-1, -1, -1, -1};
    char unnamedPaths[FRESH_SLOTS][FRESH_PATH_BYTES] = {};
    unsigned counter = 0;
};
FreshState fresh;

std::string hostFolderOf(const std::string& target) {
    size_t slash = target.rfind('/');
    return slash == std::string::npos ? "" : target.substr(0, slash + 1);
}

std::string hostNameOf(const std::string& target) {
    size_t slash = target.rfind('/');
    std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    return name.size() > NAME_KEPT_BYTES ? name.substr(0, NAME_KEPT_BYTES) : name;
}

std::string hostFreshName(const std::string& folder, const std::string& name) {
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    unsigned long tag = (unsigned long)(now.tv_nsec) ^ ((unsigned long)(getpid()) << 16) ^
                        (unsigned long)(++fresh.counter * 2654435761u);
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".%06lx.tmp", tag & 0xFFFFFF);
    return folder + "." + name + suffix;
}

// "/proc/self/fd/N" without the formatting functions, which a signal handler may not call.
void hostDescriptorPath(int fd, char* text) {
    const char prefix[] = "/proc/self/fd/";
    std::memcpy(text, prefix, sizeof prefix - 1);
    char digits[16];
    int n = 0;
    do
        digits[n++] = char('0' + fd % 10);
    while ((fd /= 10) > 0);
    char* at = text + sizeof prefix - 1;
    while (n > 0)
        *at++ = digits[--n];
    *at = 0;
}

// A file of no name, in the target's folder, which a kill takes away with the process: named only
// once it is whole. -1 where the file system (or the host) cannot do it.
int hostCreateUnnamed(const std::string& folder, const std::string& name, std::string& path) {
    size_t slot = 0;
    while (slot < FRESH_SLOTS && fresh.unnamedFds[slot] >= 0)
        ++slot;
    if (slot == FRESH_SLOTS || ::access("/proc/self/fd", X_OK) != 0) return -1;
    int fd = ::open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (fd < 0) return -1;
    for (int attempt = 0; attempt < 100; ++attempt) {
        path = hostFreshName(folder, name);
        struct stat named {};
        if (path.size() >= FRESH_PATH_BYTES || ::lstat(path.c_str(), &named) == 0) continue;
        std::memcpy(fresh.unnamedPaths[slot], path.c_str(), path.size() + 1);
        fresh.unnamedFds[slot] = fd;
        return fd;
    }
    ::close(fd);
    return -1;
}

void hostRemember(const std::string& path) {
    if (path.size() >= FRESH_PATH_BYTES) return;
    for (size_t i = 0; i < FRESH_SLOTS; ++i) {
        if (fresh.used[i]) continue;
        std::memcpy(fresh.paths[i], path.c_str(), path.size() + 1);
        fresh.used[i] = 1;
        return;
    }
}

// The fresh file's own name is kept short, so only the target's tells whether the rename at the
// end can give it that name: asked now, a name too long fails before the work, not after it.
bool hostNameFits(const std::string& folder, const std::string& target) {
    const size_t slash = target.rfind('/');
    const size_t nameBytes = slash == std::string::npos ? target.size() : target.size() - slash - 1;
    const long most = ::pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
    return target.size() < PATH_MAX && (most < 0 || nameBytes <= size_t(most));
}

} // namespace

int hostCreateFreshDescriptor(const std::string& target, std::string& path) {
    const std::string folder = hostFolderOf(target), name = hostNameOf(target);
    if (!hostNameFits(folder, target)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    if (int fd = hostCreateUnnamed(folder, name, path); fd >= 0) return fd;
    for (int attempt = 0; attempt < 100; ++attempt) {
        path = hostFreshName(folder, name);
        // O_EXCL refuses any existing name, a link included, so nothing planted is written through.
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            hostRemember(path);
            return fd;
        }
        if (errno != EEXIST) return -1;
    }
    errno = EEXIST;
    return -1;
}

std::FILE* hostCreateFresh(const std::string& target, std::string& path) {
    int fd = hostCreateFreshDescriptor(target, path);
    if (fd < 0) return nullptr;
    std::FILE* file = ::fdopen(fd, "wb");
    if (!file) {
        int saved = errno;
        hostDropFresh(fd);
        ::close(fd);
        ::unlink(path.c_str());
        hostForgetFresh(path);
        errno = saved;
    }
    return file;
}

bool hostNameFresh(int fd) {
    for (size_t i = 0; i < FRESH_SLOTS; ++i) {
        if (fresh.unnamedFds[i] != fd || fd < 0) continue;
        fresh.unnamedFds[i] = -1;
        char self[32];
        hostDescriptorPath(fd, self);
        if (::linkat(AT_FDCWD, self, AT_FDCWD, fresh.unnamedPaths[i], AT_SYMLINK_FOLLOW) != 0) return false;
        hostRemember(fresh.unnamedPaths[i]);
        return true;
    }
    return true;
}

void hostDropFresh(int fd) {
    for (size_t i = 0; i < FRESH_SLOTS; ++i)
        if (fresh.unnamedFds[i] == fd) fresh.unnamedFds[i] = -1;
}

void hostForgetFresh(const std::string& path) {
    for (size_t i = 0; i < FRESH_SLOTS; ++i)
        if (fresh.used[i] && path == fresh.paths[i]) fresh.used[i] = 0;
}

void hostRemoveFreshFiles() {
    for (size_t i = 0; i < FRESH_SLOTS; ++i) {
        if (!fresh.used[i]) continue;
        ::unlink(fresh.paths[i]);
        fresh.used[i] = 0;
    }
}
