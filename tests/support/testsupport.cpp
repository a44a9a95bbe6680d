// Helpers shared by the test suites: the corpus, built programs, temporary folders.
#include "support/testsupport.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace klvtest {

// A KLV_CORPUS that is unset, empty or not a folder falls through to the built-in path. The
// variable's path comes back as written, the built-in one in canonical form.
std::string corpusDir() {
    if (const char* env = std::getenv("KLV_CORPUS"); env && *env && fs::is_directory(env)) return env;
    if (fs::is_directory(KLV_CORPUS_DIR)) return fs::canonical(KLV_CORPUS_DIR).string();
    return "";
}

// Walks the chunks from offset 12, just past the RIFF size and form type, and returns the body of
// the first "data" chunk. The header itself is not checked.
std::vector<uint8_t> wavDataChunk(const std::vector<uint8_t>& file) {
    size_t at = 12;
    while (at + 8 <= file.size()) {
        // The size is little-endian: bytes 10 02 00 00 (hex) give 0x210, or 528. Each byte is
        // widened before its shift so that the top one cannot run into an int's sign bit.
        uint32_t size = uint32_t(file[at + 4]) | uint32_t(file[at + 5]) << 8 | uint32_t(file[at + 6]) << 16 |
                        uint32_t(file[at + 7]) << 24;
        if (std::memcmp(file.data() + at, "data", 4) == 0) {
            // A size that runs past the end is cut to what the file holds: in a 100-byte file, a
            // data chunk at 36 claiming 1000 bytes yields bytes 44 to 99.
            size_t end = std::min<size_t>(file.size(), at + 8 + uint64_t(size));
            return std::vector<uint8_t>(file.begin() + long(at) + 8, file.begin() + long(end));
        }
        // Chunks are padded to an even length that the size field leaves out: 5 bytes at offset 12
        // put the next header at 12 + 8 + 5 + 1 = 26.
        at += 8 + uint64_t(size) + (size & 1);
    }
    return {};
}

std::string binaryPath(const std::string& relative) {
    std::string path = KLV_BINARY_DIR;
    path += '/';
    path += relative;
    return path;
}

TempDir::TempDir() {
    // mkdtemp overwrites the X's in place, so it needs a writable buffer, and pattern then holds
    // the real name.
    std::string pattern = (fs::temp_directory_path() / "klvtest-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    // Read-only folders made by tests must not stop the clean-up.
    for (auto& entry : fs::recursive_directory_iterator(path_, ec))
        if (entry.is_directory(ec))
            fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ec);
    // A failure here is only stored in ec, which nothing reads, so leftovers go unreported.
    fs::remove_all(path_, ec);
}

void TempDir::write(const std::string& name, const std::vector<uint8_t>& bytes) const {
    std::ofstream out(file(name), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

void TempDir::write(const std::string& name, const std::string& text) const {
    std::ofstream out(file(name), std::ios::binary);
    out << text;
}

// A file that cannot be opened gives an empty vector, just as an empty file does.
std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

int runWithClosedStreams(const std::string& program, const std::vector<std::string>& args,
                         const std::string& workingDir, const std::vector<std::string>& env,
                         const std::vector<int>& closed, int timeoutSeconds) {
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_RDWR);
        for (int fd = 0; fd <= 2; ++fd)
            dup2(null, fd);
        // When open itself returned 0, 1 or 2, that descriptor is now one of the standard streams
        // and has to stay open.
        if (null > 2) close(null);
        for (int fd : closed)
            close(fd);
        // 126 marks a failed set-up step, apart from the 127 that execInChild gives when the
        // program cannot be started.
        if (!workingDir.empty() && chdir(workingDir.c_str()) != 0) _exit(126);
        execInChild(program, args, env);
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            // Collects the killed child, so status holds SIGKILL and the result is 128 + 9 = 137.
            waitpid(pid, &status, 0);
            break;
        }
        usleep(10000);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

RunResult run(const std::string& program, const std::vector<std::string>& args, const std::string& workingDir,
              const std::vector<std::string>& env, const std::string& stdinText, int timeoutSeconds,
              uint64_t fileSizeLimitBytes) {
    int inPipe[2], outPipe[2], errPipe[2];
    if (pipe(inPipe) || pipe(outPipe) || pipe(errPipe)) throw std::runtime_error("pipe failed");
    pid_t pid = fork();
    if (pid == 0) {
        dup2(inPipe[0], 0);
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        // The child must drop its copy of inPipe[1] above all: while it held a write end of its
        // own input, it would never see end of file there.
        for (int fd : {inPipe[0], inPipe[1], outPipe[0], outPipe[1], errPipe[0], errPipe[1]})
            close(fd);
        if (!workingDir.empty() && chdir(workingDir.c_str()) != 0) _exit(126);
        if (fileSizeLimitBytes > 0) {
            struct rlimit limit {
                rlim_t(fileSizeLimitBytes), rlim_t(fileSizeLimitBytes)
            };
            // An ignored signal stays ignored across exec, so an oversized write returns an error
            // in the program instead of killing it.
            signal(SIGXFSZ, SIG_IGN);
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
        }
        execInChild(program, args, env);
    }
    // Reading reports end of file only once every write end is closed, so the loop below depends
    // on the parent giving up its own.
    close(inPipe[0]);
    close(outPipe[1]);
    close(errPipe[1]);
    // A program that ends without reading its input would otherwise kill the test process during
    // the write. The setting stays in force for the whole process afterwards.
    signal(SIGPIPE, SIG_IGN);
    if (!stdinText.empty()) {
        ssize_t ignored = ::write(inPipe[1], stdinText.data(), stdinText.size());
        (void)ignored;
    }
    close(inPipe[1]);

    RunResult result;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    bool outOpen = true, errOpen = true, killed = false;
    char buf[65536];
    while (outOpen || errOpen) {
        // poll skips an entry whose descriptor is -1, so a finished stream does not wake the loop
        // again.
        pollfd fds[2] = {{outOpen ? outPipe[0] : -1, POLLIN, 0}, {errOpen ? errPipe[0] : -1, POLLIN, 0}};
        // Recomputed on each pass, so the limit covers the whole run and steady output cannot
        // extend it.
        int left = int(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                .count());
        if (left <= 0) {
            kill(pid, SIGKILL);
            killed = true;
            break;
        }
        if (poll(fds, 2, left) < 0) break;
        for (int i = 0; i < 2; ++i) {
            // A hang-up can arrive without POLLIN; the read then returns 0, which marks the stream
            // as finished.
            if (!(fds[i].revents & (POLLIN | POLLHUP))) continue;
            ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n <= 0) {
                (i == 0 ? outOpen : errOpen) = false;
            } else {
                (i == 0 ? result.out : result.err).append(buf, size_t(n));
            }
        }
    }
    close(outPipe[0]);
    close(errPipe[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (killed)
        result.status = 137;
    else if (WIFEXITED(status))
        result.status = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.status = 128 + WTERMSIG(status);
    return result;
}

void execInChild(const std::string& program, const std::vector<std::string>& args,
                 const std::vector<std::string>& env) {
    // putenv keeps the pointer it is given, hence the copy, which must outlive this loop. A
    // setting replaces an inherited one of the same name.
    for (const auto& e : env)
        putenv(strdup(e.c_str()));
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // execv does not search PATH and returns only on failure. _exit then skips the exit handlers
    // and buffered output inherited from the test process.
    execv(program.c_str(), argv.data());
    _exit(127);
}

std::vector<std::string> listFolder(const std::string& path) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path))
        names.push_back(entry.path().filename().string());
    // Directory iteration has no defined order, so sorting is what lets tests compare the list
    // directly.
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace klvtest
