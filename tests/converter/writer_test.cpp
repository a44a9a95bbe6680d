// The ZTR image of a hand-made module in the converter's form, compared whole with the bytes the
// format prescribes: numbering by first appearance, null tracks, shared and dropped samples.
#include <gtest/gtest.h>

#include <cstring>

#include "converter/converter.h"

namespace {

// Builds small modules by hand, passes them to cvtWriteZtrTo and compares the image with bytes
// assembled here independently of the writer. Bytes is a chained byte builder; track, instrument
// and putInstrument supply the inputs and the expected records. The expected image follows the
// file's order: header, orders, instrument records, track map, stored tracks, sample data.
struct Bytes {
    std::vector<uint8_t> v;
    Bytes& u8(uint8_t x) {
        v.push_back(x);
        return *this;
    }
    // Low byte first, whatever the machine's own order: 8448 is 0x2100 and becomes 0x00, 0x21.
    Bytes& u16(uint16_t x) { return u8(uint8_t(x)).u8(uint8_t(x >> 8)); }
    Bytes& raw(const void* p, size_t n) {
        const uint8_t* b = static_cast<const uint8_t*>(p);
        v.insert(v.end(), b, b + n);
        return *this;
    }
    Bytes& zeros(size_t n) {
        v.insert(v.end(), n, 0);
        return *this;
    }
};

// The count includes the closing FF FF FF event. For {0, 60, 0xFF} it is 3 / 3 + 1 = 2, giving 02
// 00 00, the event and the end mark, 9 bytes in all. The events must come in whole groups of
// three.
std::vector<uint8_t> track(std::initializer_list<uint8_t> events) {
    std::vector<uint8_t> t;
    uint16_t count = uint16_t(events.size() / 3 + 1);
    t = {uint8_t(count), uint8_t(count >> 8), 0};
    t.insert(t.end(), events);
    t.insert(t.end(), {0xFF, 0xFF, 0xFF});
    return t;
}

// Keeps the sample pointer without copying, so the caller's array must outlive the instrument. A
// null sample marks it as unused.
Instrument instrument(const char* name, uint8_t* sample, uint16_t length) {
    Instrument ins;
    ins.used = sample ? 1 : 0;
    std::strncpy(ins.name, name, sizeof ins.name - 1);
    std::strncpy(ins.fileName, name, 12);
    ins.sample = sample;
    ins.length = length;
    ins.baseRate = 8448;
    ins.volume = 40;
    ins.loopStart = 2;
    ins.loopEnd = NO_LOOP;
    return ins;
}

// Writes a 59-byte record. The sample number is a separate argument because the writer assigns it
// and Instrument does not hold it; 0 means no sample.
void putInstrument(Bytes& b, const Instrument& ins, uint16_t sampleNumber) {
    b.u8(ins.used).raw(ins.name, 32).raw(ins.fileName, 13).u16(sampleNumber).u16(0).u16(ins.length);
    b.u16(ins.baseRate).u8(ins.volume).u16(ins.loopStart).u16(ins.loopEnd);
}

} // namespace

TEST(ZtrWriter, NumbersSharedTracksAndSamplesByFirstAppearance) {
    std::vector<uint8_t> a = track({0, 60, 0xFF}), b = track({5, CMD_SET_SPEED, 3}),
                         c = track({1, CMD_SET_INSTRUMENT, 2, 1, 48, 0x20});
    uint8_t s1[4] = {0x80, 0x90, 0xA0, 0xB0}, s2[3] = {1, 2, 3};

    Module m;
    m.type = MODULE_MOD;
    // A title whose bytes after an early NUL are not zero: the stored title keeps the 20 bytes only.
    std::memcpy(m.name, "tune\0junkjunkjunk123", 20);
    m.channelCount = 4;
    Instrument instruments[4] = {instrument("dropped", nullptr, 0), instrument("one", s1, 4),
                                 instrument("two", s2, 3), instrument("one again", s1, 4)};
    m.instrumentCount = 4;
    m.instruments = instruments;
    OrderEntry orders[2];
    // Orders refer to track slots, not stored tracks, so these numbers must reach the image
    // unchanged, including 7 and 0.
    const uint16_t numbers[2][4] = {{1, 2, 3, 4}, {5, 6, 7, 0}}; // 7 lies beyond the slots
    for (int i = 0; i < 2; ++i)
        std::memcpy(orders[i].trackNumbers, numbers[i], sizeof numbers[i]);
    m.orderCount = 2;
    m.orders = orders;
    // Slots 1..6: A, empty, A, B, empty, C.
    Track table[10] = {nullptr, a.data(), nullptr, a.data(), b.data(), nullptr, c.data()};
    m.trackCount = 6;
    m.trackTable = table;

    Bytes want;
    // The title starts at byte 4 and is followed by 12 zeros, which puts the counts at byte 36 and
    // ends the header at byte 40.
    want.raw("ZTR", 3).u8(8).raw("tune\0junkjunkjunk123", 20).zeros(12);
    want.u8(4).u8(2).u16(6);
    for (auto& row : numbers)
        for (uint16_t n : row)
            want.u16(n);
    // The dropped instrument takes no number, so s1 becomes 1 and s2 becomes 2; the last
    // instrument uses s1 again and gets 1.
    putInstrument(want, instruments[0], 0);
    putInstrument(want, instruments[1], 1);
    putInstrument(want, instruments[2], 2);
    putInstrument(want, instruments[3], 1);
    // Stored tracks in order of first appearance: A = 1, the empty track = 2 (at slot 2), B, C.
    for (uint16_t n : {1, 2, 1, 3, 2, 4})
        want.u16(n);
    // The three zeros are the whole empty track. A is written once although two slots use it.
    want.raw(a.data(), a.size()).zeros(3).raw(b.data(), b.size()).raw(c.data(), c.size());
    want.raw(s1, 4).raw(s2, 3);

    std::vector<uint8_t> image;
    ASSERT_EQ(cvtWriteZtrTo(&m, image), 0);
    EXPECT_EQ(image, want.v);
}

TEST(ZtrWriter, ModuleWithoutEmptySlotsStoresNoEmptyTrack) {
    std::vector<uint8_t> a = track({0, 60, 0xFF});
    Module m;
    m.type = MODULE_STM;
    OrderEntry order;
    for (uint16_t s = 0; s < 4; ++s)
        order.trackNumbers[s] = uint16_t(s + 1);
    m.orderCount = 1;
    m.orders = &order;
    Track table[8] = {nullptr, a.data(), a.data(), a.data(), a.data()};
    m.trackCount = 4;
    m.trackTable = table;

    std::vector<uint8_t> image;
    ASSERT_EQ(cvtWriteZtrTo(&m, image), 0);
    // The 40-byte header plus one order of four 16-bit numbers puts the track map at byte 48. With
    // 8 bytes of map and the 9-byte track the image has 65 bytes; an unneeded empty track would
    // add 3.
    const size_t map = 40 + 8;
    ASSERT_EQ(image.size(), map + 8 + a.size());
    for (int t = 0; t < 4; ++t)
        EXPECT_EQ(image[map + 2 * t] | image[map + 2 * t + 1] << 8, 1);
    EXPECT_TRUE(std::equal(a.begin(), a.end(), image.begin() + map + 8));
}
