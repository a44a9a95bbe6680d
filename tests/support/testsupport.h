// Helpers shared by the test suites.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace klvtest {

// The folder of real modules: $KLV_CORPUS, else ../shared/corpus beside the project; empty when
// neither exists (tests then GTEST_SKIP with a clear message).
std::string corpusDir();
// Path of a built program or file under the build tree (e.g. "klvtsk").
std::string binaryPath(const std::string& relative);

// A fresh temporary folder, removed with everything in it when the object goes.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    void write(const std::string& name, const std::vector<uint8_t>& bytes) const;
    void write(const std::string& name, const std::string& text) const;

  private:
    std::string path_;
};

std::vector<uint8_t> readFile(const std::string& path);
// The bytes of a WAV file's data chunk (empty when it has none).
std::vector<uint8_t> wavDataChunk(const std::vector<uint8_t>& file);

struct RunResult {
    int status = -1; // exit status, or 128 + signal
    std::string out; // standard output
    std::string err; // standard error
};
// Runs a program with arguments, in a folder, with extra environment settings ("NAME=value")
// and the given standard input; waits at most timeoutSeconds (then kills it: status 137).
// A non-zero fileSizeLimitBytes makes every file the program writes stop growing at that size,
// as on a full disk: writes past it fail (the signal that would also come is ignored).
RunResult run(const std::string& program, const std::vector<std::string>& args,
              const std::string& workingDir = "", const std::vector<std::string>& env = {},
              const std::string& stdinText = "", int timeoutSeconds = 60, uint64_t fileSizeLimitBytes = 0);

// Runs a program with some of its standard descriptors (0, 1, 2) closed, the others on /dev/null,
// and answers its exit status (128 + signal; 137 when killed after timeoutSeconds).
int runWithClosedStreams(const std::string& program, const std::vector<std::string>& args,
                         const std::string& workingDir, const std::vector<std::string>& env,
                         const std::vector<int>& closed, int timeoutSeconds = 60);

// In a forked child: adds the environment settings ("NAME=value") and becomes the program; ends
// with status 127 when it cannot.
[[noreturn]] void execInChild(const std::string& program, const std::vector<std::string>& args,
                              const std::vector<std::string>& env);

// The names in a folder (not recursing), sorted; dot files included.
std::vector<std::string> listFolder(const std::string& path);

} // namespace klvtest
