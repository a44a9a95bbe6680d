// Writes the seed corpus of every fuzz target: the small fixtures, the real modules, and the ZTR
// images the converter makes of both. Usage: fuzz_seeds OUTDIR [CORPUSDIR]
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "fuzz/fuzzentry.h"
#include "fuzz/seedfiles.h"
#include "module/module.h"

namespace fs = std::filesystem;
using klvfix::Bytes;

namespace {

void put(const fs::path& dir, const std::string& name, const Bytes& bytes) {
    fs::create_directories(dir);
    std::ofstream(dir / name, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

const char* formatOf(const Bytes& b) {
    if (b.size() >= 4 && b[0] == 'Z' && b[1] == 'T' && b[2] == 'R' && (b[3] == 8 || b[3] == 1))
        return "fuzz_ztr";
    if (b.size() >= 30 && b[28] == 0x1A && b[29] == 0x02) return "fuzz_stm";
    return b.size() >= 1084 ? "fuzz_mod" : nullptr;
}

// The player's detection decides what is worth playing.
bool loadsAsModule(const Bytes& b) {
    return klvfuzz::fuzzLoadResult(b.data(), b.size()) == 0;
}

void seed(const fs::path& out, const std::string& name, const Bytes& bytes) {
    if (modHasLaterSignature(bytes.data(), uint32_t(bytes.size()))) put(out / "fuzz_foreign", name, bytes);
    const char* target = formatOf(bytes);
    if (!target) return;
    put(out / target, name, bytes);
    // Other formats are good material for the MOD loader's mutations, but no more.
    if (std::string(target) == "fuzz_mod" && !loadsAsModule(bytes)) return;
    put(out / "fuzz_play", name, bytes);
    if (std::string(target) == "fuzz_ztr") return;
    put(out / "fuzz_convert", name, bytes);
    Bytes image = klvfuzz::fuzzZtrImage(bytes.data(), bytes.size());
    if (!image.empty()) {
        put(out / "fuzz_ztr", name + ".ztr", image);
        put(out / "fuzz_play", name + ".ztr", image);
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: fuzz_seeds OUTDIR [CORPUSDIR]\n");
        return 2;
    }
    const fs::path out = argv[1];
    for (const auto& [name, bytes] : klvfuzz::seedFiles())
        seed(out, name, bytes);
    // The corpus's own formats, and the later ones in its folder s3m-xm-it.
    for (fs::path folder :
         {fs::path(argc >= 3 ? argv[2] : ""), fs::path(argc >= 3 ? argv[2] : "") / "s3m-xm-it"}) {
        if (argc < 3 || !fs::is_directory(folder)) continue;
        for (const auto& entry : fs::directory_iterator(folder)) {
            if (!entry.is_regular_file()) continue;
            std::ifstream in(entry.path(), std::ios::binary);
            Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            seed(out, entry.path().filename().string(), bytes);
        }
    }
    return 0;
}
