// Reading module files: whole fields at known offsets from a DOS file, and decoding of the bytes
// read. A read that comes up short is reported as a failure; nothing is ever read past a buffer.
#pragma once

#include <cstdint>

// Reads exactly `bytes` bytes at `offset` (or at the current position when offset is
// MOD_HERE); false when the file ends first or cannot be read.
constexpr uint32_t MOD_HERE = 0xFFFFFFFF;
bool modReadAt(int file, uint32_t offset, void* buffer, uint32_t bytes);
// Reads at most `bytes` bytes at the current position; the count read (0 at the end or on error).
uint32_t modReadSome(int file, void* buffer, uint32_t bytes);
// Moves the file position to `offset`; seeking past the end is allowed (the next read fails).
bool modSeekTo(int file, uint32_t offset);

// A cursor over bytes already in memory. Reading past its end yields zeros and marks it short.
class ModCursor {
  public:
    ModCursor(const uint8_t* bytes, uint32_t size) : bytes_(bytes), size_(size) {}
    uint8_t u8() { return pos_ < size_ ? bytes_[pos_++] : fail(); }
    uint16_t le16() {
        uint8_t lo = u8();
        return uint16_t(lo | (u8() << 8));
    }
    uint16_t be16() {
        uint8_t hi = u8();
        return uint16_t((hi << 8) | u8());
    }
    void bytes(uint8_t* out, uint32_t count) {
        for (uint32_t i = 0; i < count; ++i)
            out[i] = u8();
    }
    void skip(uint32_t count) {
        for (uint32_t i = 0; i < count; ++i)
            u8();
    }
    bool isShort() const { return short_; }

  private:
    uint8_t fail() {
        short_ = true;
        return 0;
    }
    const uint8_t* bytes_;
    uint32_t size_;
    uint32_t pos_ = 0;
    bool short_ = false;
};
