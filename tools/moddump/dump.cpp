// moddump's JSON: every field of a loaded module, shared tracks and samples numbered once.
#include "tools/moddump/dump.h"

#include "pc/dos/dos.h"

#include <cstdio>
#include <utility>
#include <vector>

namespace {

// Collects the JSON text in s as the dump functions append to it piece by piece. The callers place
// the commas and braces themselves, and text adds its argument unescaped, so strings taken from a
// module go through string or utf8String instead.
struct Out {
    std::string s;
    void text(const char* t) { s += t; }
    void number(uint32_t v) { s += std::to_string(v); }
    // The bytes up to the first NUL (or `size`), each as the character of the same code point.
    void string(const char* bytes, size_t size) {
        s += '"';
        // The size is tested before the byte is read, so a fixed field filled to its last byte
        // needs no closing NUL.
        for (size_t i = 0; i < size && bytes[i]; ++i) {
            uint8_t b = uint8_t(bytes[i]);
            if (b == '"' || b == '\\') {
                s += '\\';
                s += char(b);
            } else if (b < 0x20 || b >= 0x7F) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", b);
                s += buf;
            } else {
                s += char(b);
            }
        }
        s += '"';
    }
    // UTF-8 text, each character as itself: beyond ASCII as its \u escape (two, a surrogate
    // pair, beyond U+FFFF), a byte that is no UTF-8 as U+FFFD.
    void utf8String(const std::string& text) {
        s += '"';
        for (size_t at = 0; at < text.size();) {
            // The loop has no increment of its own; conNextUtf8 moves at past the bytes it has
            // taken.
            const uint32_t code = conNextUtf8(text.data(), text.size(), at);
            if (code == '"' || code == '\\') {
                s += '\\';
                s += char(code);
            } else if (code >= 0x20 && code < 0x7F) {
                s += char(code);
            } else if (code > 0xFFFF) {
                // U+1F600 leaves 0xF600 after the subtraction: the upper bits give 0xD83D, the
                // lower ten 0xDE00.
                escape(0xD800 + ((code - 0x10000) >> 10));
                escape(0xDC00 + ((code - 0x10000) & 0x3FF));
            } else {
                escape(code);
            }
        }
        s += '"';
    }
    // Takes codes up to 0xFFFF, whose four digits fill buf to seven bytes with the NUL; utf8String
    // splits larger ones first.
    void escape(uint32_t code) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\u%04x", unsigned(code));
        s += buf;
    }
    void hex(const uint8_t* bytes, size_t size) {
        static const char digits[] = "0123456789abcdef";
        for (size_t i = 0; i < size; ++i) {
            s += digits[bytes[i] >> 4];
            s += digits[bytes[i] & 15];
        }
    }
};

// Distinct blocks in order of first appearance; the position is the block's number.
template <class T>
struct Numbering {
    std::vector<const T*> blocks;
    int find(const T* p) const {
        for (size_t i = 0; i < blocks.size(); ++i)
            if (blocks[i] == p) return int(i);
        return -1;
    }
    // Null pointers and blocks already listed are passed over, so a shared block keeps the number
    // of its first appearance.
    void add(const T* p) {
        if (p && find(p) < 0) blocks.push_back(p);
    }
    // A null pointer and a block that was never added both come out as null, so the numbering must
    // be complete before anything is written from it.
    void write(Out& o, const T* p) const {
        int n = p ? find(p) : -1;
        if (n < 0)
            o.text("null");
        else
            o.number(uint32_t(n));
    }
};

// A track's bytes: the header and every event up to and including the first end event.
size_t trackDumpBytes(const uint8_t* t) {
    // Starts behind the three header bytes and steps one event at a time. Only an end event stops
    // the walk, so the track must contain one. With two events before it, at goes 3, 6, 9 and the
    // result is 12.
    size_t at = 3;
    while (t[at] != END_ROW)
        at += 3;
    return at + 3;
}

// The 64-bit FNV-1a hash: the xor comes before the multiplication, which wraps modulo 2^64. No
// bytes at all give the starting value.
uint64_t fnv1a64(const uint8_t* bytes, size_t size) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (size_t i = 0; i < size; ++i) {
        h ^= bytes[i];
        h *= 0x100000001b3ull;
    }
    return h;
}

void dumpInstrument(Out& o, const Instrument& in, const Numbering<uint8_t>& samples) {
    o.text("{\"used\":");
    o.number(in.used);
    o.text(",\"name\":");
    o.string(in.name, sizeof in.name);
    o.text(",\"fileName\":");
    o.string(in.fileName, sizeof in.fileName);
    o.text(",\"sample\":");
    samples.write(o, in.sample);
    o.text(",\"length\":");
    o.number(in.length);
    o.text(",\"baseRate\":");
    o.number(in.baseRate);
    o.text(",\"volume\":");
    o.number(in.volume);
    o.text(",\"loopStart\":");
    o.number(in.loopStart);
    o.text(",\"loopEnd\":");
    o.number(in.loopEnd);
    o.text("}");
}

} // namespace

std::string dumpForeign(const DecoderInfo& info) {
    Out o;
    o.text("{\"format\":");
    o.string(info.type.c_str(), info.type.size());
    o.text(",\"title\":");
    o.utf8String(info.title);
    o.text(",\"tracker\":");
    o.utf8String(info.tracker);
    const std::pair<const char*, int32_t> counts[] = {
        {"channels", info.channels},       {"orders", info.orders},   {"patterns", info.patterns},
        {"instruments", info.instruments}, {"samples", info.samples}, {"subsongs", info.subsongs}};
    for (const auto& [name, value] : counts) {
        o.text(",\"");
        o.text(name);
        o.text("\":");
        // A negative count is written as 0; passed on unchanged, -1 would turn into 4294967295.
        o.number(value > 0 ? uint32_t(value) : 0);
    }
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.3f", info.durationSeconds);
    o.text(",\"durationSeconds\":");
    o.text(seconds);
    o.text("}\n");
    return o.s;
}

std::string dumpError(int16_t code) {
    return "{\"error\":" + std::to_string(code) + "}\n";
}

// Works in two passes: the distinct tracks and samples are numbered first, then the fields are
// written with those numbers in place of pointers. The "tracks" and "samples" arrays at the end
// follow the same order, so a number is an index into them.
std::string dumpModule(const Module& m, bool converterForm) {
    Numbering<uint8_t> tracks, samples;
    // Entry 0 is not numbered, though the table written below includes it: it shows null unless a
    // later entry holds the same block. With a trackCount of 8, entries 1 to 11 are visited.
    for (uint32_t j = 1; j < uint32_t(m.trackCount) + 4; ++j)
        tracks.add(m.trackTable[j]);
    for (uint32_t i = 0; i < m.instrumentCount; ++i)
        samples.add(m.instruments[i].sample);

    Out o;
    o.text("{\"error\":0, \"type\":");
    o.number(m.type);
    o.text(", \"name\":");
    o.string(m.name, sizeof m.name);
    o.text(", \"fileSize\":");
    o.number(converterForm ? 0 : m.fileSize);
    o.text(", \"memorySize\":");
    o.number(m.memorySize);
    o.text(", \"channelCount\":");
    o.number(m.channelCount);
    o.text(", \"channelOrder\":[");
    for (int i = 0; i < 16; ++i) {
        if (i) o.text(",");
        o.number(m.channelOrder[i]);
    }
    o.text("], \"instrumentCount\":");
    o.number(m.instrumentCount);
    o.text(", \"orderCount\":");
    o.number(m.orderCount);
    o.text(", \"trackCount\":");
    o.number(m.trackCount);
    o.text(", \"instruments\":[");
    for (uint32_t i = 0; i < m.instrumentCount; ++i) {
        if (i) o.text(",");
        dumpInstrument(o, m.instruments[i], samples);
    }
    o.text("], \"orders\":[");
    for (uint32_t i = 0; i < m.orderCount; ++i) {
        const OrderEntry& e = m.orders[i];
        o.text(i ? ",{\"rows\":" : "{\"rows\":");
        o.number(e.rows);
        o.text(",\"tracks\":[");
        // All MAX_VOICES slots are written, whatever the module's channelCount.
        for (int slot = 0; slot < MAX_VOICES; ++slot) {
            if (slot) o.text(",");
            if (converterForm)
                o.number(e.trackNumbers[slot]);
            else
                tracks.write(o, e.tracks[slot]);
        }
        o.text("]}");
    }
    o.text("], \"trackTable\":[");
    for (uint32_t j = 0; j < uint32_t(m.trackCount) + 4; ++j) {
        if (j) o.text(",");
        tracks.write(o, m.trackTable[j]);
    }
    o.text("], \"tracks\":[");
    for (size_t k = 0; k < tracks.blocks.size(); ++k) {
        o.text(k ? ",\"" : "\"");
        o.hex(tracks.blocks[k], trackDumpBytes(tracks.blocks[k]));
        o.text("\"");
    }
    o.text("], \"samples\":[");
    for (size_t k = 0; k < samples.blocks.size(); ++k) {
        // The length of the first instrument that carries the block.
        uint16_t length = 0;
        // A match is certain, as the blocks were gathered from these same instruments. If
        // instruments share a block but differ in length, the first one's length decides both the
        // number written and the bytes hashed.
        for (uint32_t i = 0; i < m.instrumentCount; ++i)
            if (m.instruments[i].sample == samples.blocks[k]) {
                length = m.instruments[i].length;
                break;
            }
        char hash[20];
        // Padded to 16 digits, so leading zeros of the hash are kept.
        std::snprintf(hash, sizeof hash, "%016llx", (unsigned long long)fnv1a64(samples.blocks[k], length));
        o.text(k ? ",{\"length\":" : "{\"length\":");
        o.number(length);
        o.text(",\"fnv1a64\":\"");
        o.text(hash);
        o.text("\"}");
    }
    o.text("]}\n");
    return o.s;
}
