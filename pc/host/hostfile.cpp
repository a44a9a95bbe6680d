// Files the machine writes for itself under a fresh name, replacing their target by a rename.
#include "pc/host/hostfile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>

namespace {

// Paths kept in fixed arrays, so that a signal handler can remove them without allocating.
constexpr size_t FRESH_SLOTS = 4;
constexpr size_t FRESH_PATH_BYTES = 4096;

struct FreshState {
    char paths[FRESH_SLOTS][FRESH_PATH_BYTES] = {};
    volatile sig_atomic_t used[FRESH_SLOTS] = {};
    unsigned counter = 0;
};
FreshState fresh;

std::string hostFolderOf(const std::string& target) {
    size_t slash = target.rfind('/');
    return slash == std::string::npos ? "" : target.substr(0, slash + 1);
}

std::string hostNameOf(const std::string& target) {
    size_t slash = target.rfind('/');
    return slash == std::string::npos ? target : target.substr(slash + 1);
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

} // namespace

int hostCreateFreshDescriptor(const std::string& target, std::string& path) {
    const std::string folder = hostFolderOf(target), name = hostNameOf(target);
    for (int attempt = 0; attempt < 100; ++attempt) {
        struct timespec now {};
        clock_gettime(CLOCK_REALTIME, &now);
        unsigned long tag = (unsigned long)(now.tv_nsec) ^ ((unsigned long)(getpid()) << 16) ^
                            (unsigned long)(++fresh.counter * 2654435761u);
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, ".%06lx.tmp", tag & 0xFFFFFF);
        path = folder + "." + name + suffix;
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
        ::close(fd);
        ::unlink(path.c_str());
        hostForgetFresh(path);
        errno = saved;
    }
    return file;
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
