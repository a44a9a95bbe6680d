// The corpus's S3M, XM and IT files cut short and with bits flipped, through the decoder as the
// player meets them: never a crash, a sanitizer report, a hang or memory left behind.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzzentry.h"
#include "support/testsupport.h"

namespace {

TEST(ForeignDamage, TruncatedAndBitFlippedCorpusFiles) {
    std::string corpus = klvtest::corpusDir();
    if (corpus.empty()) GTEST_SKIP() << "no module corpus (set KLV_CORPUS or provide ../shared/corpus)";
    uint32_t random = 12345;
    auto next = [&random] {
        random = random * 1103515245u + 12345u;
        return random >> 8;
    };
    int files = 0;
    for (const std::string& name : klvtest::listFolder(corpus + "/s3m-xm-it")) {
        std::vector<uint8_t> whole = klvtest::readFile(corpus + "/s3m-xm-it/" + name);
        if (whole.size() < 64) continue;
        ++files;
        SCOPED_TRACE(name);
        // Cuts inside the header, the patterns and the samples.
        for (size_t cut : {size_t(1), size_t(48), size_t(60), size_t(200), whole.size() / 8, whole.size() / 3,
                           whole.size() / 2, whole.size() - 1}) {
            std::vector<uint8_t> b(whole.begin(), whole.begin() + long(std::min(cut, whole.size())));
            EXPECT_EQ("", klvfuzz::fuzzForeign(b.data(), b.size())) << "cut at " << cut;
        }
        // Flips spread over the file, more of them in the headers at its start.
        for (int copy = 0; copy < 8; ++copy) {
            std::vector<uint8_t> b = whole;
            for (int flip = 0; flip < 24; ++flip) {
                size_t span = flip < 12 ? std::min<size_t>(b.size(), 1024) : b.size();
                b[next() % span] ^= uint8_t(1u << (next() % 8));
            }
            EXPECT_EQ("", klvfuzz::fuzzForeign(b.data(), b.size())) << "copy " << copy;
        }
    }
    EXPECT_GE(files, 19);
}

} // namespace
