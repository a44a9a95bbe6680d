// Prints the time to load each corpus module (the median of several loads) and the total.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "module/module.h"
#include "pc/pc.h"
#include "support/testsupport.h"

// Times modLoad on each file of the corpus directory and prints a median per file and their sum.
// The first argument sets the number of loads, 21 by default and at least 1, so the median always
// exists. Without a corpus it prints a note and ends with 0.
int main(int argc, char** argv) {
    pcBootBase();
    int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
    std::string dir = klvtest::corpusDir();
    if (dir.empty()) {
        std::printf("no module corpus (set KLV_CORPUS)\n");
        return 0;
    }
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        if (e.is_regular_file() && e.path().extension() != ".md" && e.path().extension() != ".tsv")
            files.push_back(e.path().string());
    // Directory order is unspecified, so sorting keeps the output of two runs comparable.
    std::sort(files.begin(), files.end());
    double total = 0;
    for (const std::string& path : files) {
        std::vector<double> micros;
        int16_t result = 0;
        for (int i = 0; i < runs; ++i) {
            auto start = std::chrono::steady_clock::now();
            Module* m = modLoad(path.c_str(), MOD_LOAD_OPTIMIZE);
            auto end = std::chrono::steady_clock::now();
            // The result is read before modFree, which stays outside the timed span.
            result = modLastError;
            modFree(m);
            micros.push_back(std::chrono::duration<double, std::micro>(end - start).count());
        }
        // Of 21 times this picks the eleventh smallest; an even count takes the upper of the two
        // middle ones.
        std::nth_element(micros.begin(), micros.begin() + runs / 2, micros.end());
        double median = micros[runs / 2];
        total += median;
        std::printf("%-32s %9.1f us  (result %d)\n", std::filesystem::path(path).filename().c_str(), median,
                    result);
    }
    std::printf("%-32s %9.1f us  (median of %d loads each)\n", "total", total, runs);
    return 0;
}
