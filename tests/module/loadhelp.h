// Loading fixtures in tests: the bytes go to a temporary file, then through modLoad or the
// converter's forms, exactly as a program would read them.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures/fixtures.h"
#include "module/loaders.h"
#include "support/testsupport.h"

namespace klvmod {

using klvfix::Bytes;
using klvfix::Event;

// Owns a loaded module and frees it.
struct Loaded {
    Module* m = nullptr;
    int16_t error = 0;
    Loaded() = default;
    Loaded(Module* m, int16_t error) : m(m), error(error) {}
    Loaded(Loaded&& o) noexcept : m(o.m), error(o.error) { o.m = nullptr; }
    Loaded& operator=(Loaded&&) = delete;
    ~Loaded() { modFree(m); }
    Module* operator->() const { return m; }
};

// modLoad of the bytes written to a file.
Loaded loadBytes(const Bytes& bytes, uint16_t flags = MOD_LOAD_OPTIMIZE);
// The converter's detection and loading (the record on the heap, freed by Loaded).
Loaded loadConverter(const Bytes& bytes);

// Sample bytes for fixtures: start, start + step, ... (wrapping at 256).
using klvfix::ramp;
// Signed file bytes as the loaders leave them: bit 7 flipped.
Bytes unsignedOf(Bytes b);
// The instrument's sample data as loaded (empty without a sample).
Bytes sampleOf(const Instrument& in);

// The events of order 0's track in voice slot `slot` (player form: linked pointers).
std::vector<Event> slotEvents(const Module* m, int order, int slot);

// Each test starts from a clean loader state and checks that it leaves no module memory behind.
class ModuleTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    size_t heapAtStart_ = 0;
};

} // namespace klvmod
