// Files the machine writes for itself under a fresh name, replacing their target by a rename.
#include "pc/host/hostfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <ctime>

namespace {

// Paths kept in fixed arrays, so that a signal handler can remove them without allocating. A
// render with many outputs (one per voice) needs more slots than one block: further blocks are
// chained on, each whole before it is linked, so the handler only ever walks complete ones.
constexpr size_t FRESH_SLOTS = 4; // per block
constexpr size_t FRESH_PATH_BYTES = 4096;

// The hidden name keeps this much of its target's name: with the tag it stays within the 255
// bytes a name may have, whatever the target's length.
constexpr size_t NAME_KEPT_BYTES = 200;

struct FreshBlock {
    char paths[FRESH_SLOTS][FRESH_PATH_BYTES] = {};
    volatile sig_atomic_t used[FRESH_SLOTS] = {};
    // Files made without a name (the names they are to have are in `unnamedPaths`); -1: free.
    int unnamedFds[FRESH_SLOTS] = {-1, -1, -1, -1};
    char unnamedPaths[FRESH_SLOTS][FRESH_PATH_BYTES] = {};
    std::atomic<FreshBlock*> next{nullptr};
};
static_assert(std::atomic<FreshBlock*>::is_always_lock_free, "the signal handler walks the chain");

struct FreshState {
    FreshBlock first;
    unsigned counter = 0;
};
FreshState fresh;

// Each block, first to last; f returns true to stop.
template <typename F>
bool hostEachBlock(F f) {
    for (FreshBlock* b = &fresh.first; b; b = b->next.load(std::memory_order_acquire))
        if (f(*b)) return true;
    return false;
}

// One more block at the end of the chain (never freed: the handler may be walking it).
FreshBlock& hostGrowFresh() {
    FreshBlock* last = &fresh.first;
    while (FreshBlock* n = last->next.load(std::memory_order_acquire))
        last = n;
    FreshBlock* added = new FreshBlock;
    last->next.store(added, std::memory_order_release);
    return *added;
}

// The slash stays on the folder, so "out/a.wav" gives "out/" and a bare "a.wav" gives "", and
// either can be put straight before a file name.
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
    if (::access("/proc/self/fd", X_OK) != 0) return -1;
    int fd = ::open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (fd < 0) return -1;
    FreshBlock* block = nullptr;
    size_t slot = 0;
    hostEachBlock([&](FreshBlock& b) {
        for (size_t i = 0; i < FRESH_SLOTS; ++i) {
            if (b.unnamedFds[i] >= 0) continue;
            block = &b;
            slot = i;
            return true;
        }
        return false;
    });
    if (!block) block = &hostGrowFresh();
    for (int attempt = 0; attempt < 100; ++attempt) {
        path = hostFreshName(folder, name);
        struct stat named {};
        if (path.size() >= FRESH_PATH_BYTES || ::lstat(path.c_str(), &named) == 0) continue;
        std::memcpy(block->unnamedPaths[slot], path.c_str(), path.size() + 1);
        block->unnamedFds[slot] = fd;
        return fd;
    }
    ::close(fd);
    return -1;
}

void hostRemember(const std::string& path) {
    if (path.size() >= FRESH_PATH_BYTES) return;
    auto into = [&](FreshBlock& b, size_t i) {
        std::memcpy(b.paths[i], path.c_str(), path.size() + 1);
        // Set only once the path is whole: a handler meanwhile skips the slot.
        std::atomic_signal_fence(std::memory_order_release);
        b.used[i] = 1;
    };
    const bool found = hostEachBlock([&](FreshBlock& b) {
        for (size_t i = 0; i < FRESH_SLOTS; ++i) {
            if (b.used[i]) continue;
            into(b, i);
            return true;
        }
        return false;
    });
    if (!found) into(hostGrowFresh(), 0);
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
    if (fd < 0) return true;
    bool named = true;
    hostEachBlock([&](FreshBlock& b) {
        for (size_t i = 0; i < FRESH_SLOTS; ++i) {
            if (b.unnamedFds[i] != fd) continue;
            b.unnamedFds[i] = -1;
            char self[32];
            hostDescriptorPath(fd, self);
            named = ::linkat(AT_FDCWD, self, AT_FDCWD, b.unnamedPaths[i], AT_SYMLINK_FOLLOW) == 0;
            if (named) hostRemember(b.unnamedPaths[i]);
            return true;
        }
        return false;
    });
    return named;
}

void hostDropFresh(int fd) {
    hostEachBlock([&](FreshBlock& b) {
        for (size_t i = 0; i < FRESH_SLOTS; ++i)
            if (b.unnamedFds[i] == fd) b.unnamedFds[i] = -1;
        return false;
    });
}

void hostForgetFresh(const std::string& path) {
    hostEachBlock([&](FreshBlock& b) {
        for (size_t i = 0; i < FRESH_SLOTS; ++i)
            if (b.used[i] && path == b.paths[i]) b.used[i] = 0;
        return false;
    });
}

void hostRemoveFreshFiles() {
    hostEachBlock([](FreshBlock& b) {
        for (size_t i = 0; i < FRESH_SLOTS; ++i) {
            if (!b.used[i]) continue;
            ::unlink(b.paths[i]);
            b.used[i] = 0;
        }
        return false;
    });
}
