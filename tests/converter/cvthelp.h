// Helpers of the converter's tests: loading in the converter's form, the ZTR image's fields, and
// the round-trip comparison of a converted module with its ZTR file loaded back.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "converter/converter.h"
#include "fixtures/fixtures.h"
#include "module/loaders.h"
#include "support/testsupport.h"

namespace klvcvt {

using klvfix::Bytes;
using klvfix::Event;

// Owns a module on the program heap and frees it.
struct Owned {
    Module* m = nullptr;
    int16_t error = 0;
    Owned(Module* m, int16_t error) : m(m), error(error) {}
    Owned(Owned&& o) noexcept : m(o.m), error(o.error) { o.m = nullptr; }
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    ~Owned() { modFree(m); }
    Module* operator->() const { return m; }
};

// The converter's detection and loading of a file, as modconv does it; null with the result
// (MOD_ERR_INVALID when detection refuses) on failure.
Owned loadConverterFile(const std::string& path);
Owned loadConverterBytes(const Bytes& bytes);
// The player's loading of a file.
Owned loadPlayerFile(const std::string& path);
// The image written to a file and loaded back with modLoad.
Owned loadZtrImage(const Bytes& image);

// Fields of a ZTR image as written (version 8, no checks beyond the bounds).
struct ZtrView {
    uint8_t instrumentCount = 0, orderCount = 0;
    uint16_t trackCount = 0;
    std::vector<uint16_t> sampleNumbers, lengths; // per instrument record
    std::vector<uint16_t> trackMap;
    std::vector<Bytes> storedTracks;
    Bytes sampleData; // everything after the stored tracks
};
ZtrView ztrView(const Bytes& image);

// The converted module and its ZTR file loaded back: every order slot's track, every track slot,
// every instrument and its sample, byte for byte; sharing of samples preserved.
void expectSameSong(const Module* converted, const Module* loaded);

// A 4-channel MOD that shows the converter's cases: pattern 0 channel 0 changes instrument
// without a note (retrigger) and repeats it (set volume), channels 1 and 3 are empty, channel 2
// plays instrument 3 whose data equals instrument 1's; pattern 1 repeats channel 0's track;
// pattern 2 is stored but never played; instrument 4 is never selected and instrument 5 is too
// short to keep.
klvfix::ModFile showcaseMod();
klvfix::StmFile showcaseStm();

// Installs the fault hooks cleared and the console as given; restores both afterwards.
class ConverterTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    std::string console_;
    size_t heapAtStart_ = 0;
};

} // namespace klvcvt
