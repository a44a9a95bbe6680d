// Runs files (or every file of folders) through one target's entry without libFuzzer, so that a
// finding can be looked at under gcc, a debugger or valgrind. Usage: fuzz_replay TARGET PATH...
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "fuzz/fuzzentry.h"

namespace fs = std::filesystem;

namespace {

int replayFile(const klvfuzz::FuzzTarget& target, const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string broken = target.run(bytes.data(), bytes.size());
    if (broken.empty()) return 0;
    std::printf("%s: %s\n", file.c_str(), broken.c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    const klvfuzz::FuzzTarget* target = nullptr;
    for (const klvfuzz::FuzzTarget& t : klvfuzz::FUZZ_TARGETS)
        if (argc >= 2 && std::strcmp(argv[1], t.name) == 0) target = &t;
    if (!target) {
        std::fprintf(stderr,
                     "usage: fuzz_replay fuzz_mod|fuzz_stm|fuzz_ztr|fuzz_convert|fuzz_play PATH...\n");
        return 2;
    }
    int files = 0, broken = 0;
    for (int i = 2; i < argc; ++i) {
        if (fs::is_directory(argv[i])) {
            for (const auto& entry : fs::directory_iterator(argv[i]))
                if (entry.is_regular_file()) broken += replayFile(*target, entry.path()), ++files;
        } else {
            broken += replayFile(*target, argv[i]), ++files;
        }
    }
    std::printf("%d files, %d broken\n", files, broken);
    return broken ? 1 : 0;
}
