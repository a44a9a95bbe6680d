// The Sound Blaster Pro's mixer chip, by items: volumes, sources, filters, the stereo switch.
#include "sblaster/sblaster.h"
#include "sblaster/sbstate.h"

namespace {

// The chip's registers, by the item that sets them.
constexpr uint8_t REG_RESET = 0x00;
constexpr uint8_t REG_VOICE = 0x04;
constexpr uint8_t REG_FM_ROUTING = 0x06; // bits 5 and 6
constexpr uint8_t REG_MIC = 0x0A;
constexpr uint8_t REG_INPUT = 0x0C;  // source in bits 0-3, filter in bit 5
constexpr uint8_t REG_OUTPUT = 0x0E; // stereo in bit 1, filter in bit 5
constexpr uint8_t REG_MASTER = 0x22;
constexpr uint8_t REG_FM = 0x26;
constexpr uint8_t REG_CD = 0x28;
constexpr uint8_t REG_LINE = 0x2E;

constexpr uint8_t OUTPUT_STEREO_BIT = 0x02;
constexpr uint8_t FILTER_BYPASS_BIT = 0x20; // in the input and the output register alike
constexpr uint8_t INPUT_SOURCE_SET = 0x01;  // set with every source
constexpr uint8_t INPUT_CD_BITS = 0x02;
constexpr uint8_t INPUT_LINE_BITS = 0x06;
constexpr uint8_t INPUT_HIGH_FILTER_BIT = 0x08;
constexpr uint8_t FM_ROUTING_BITS = 0x60;

SblasterChip& chip() {
    return sbState().chip;
}

// The chip shows one register at a time: the index port selects it and the next port carries its
// data. Each access selects again, so callers need not know which register was used last.
uint8_t readReg(uint8_t reg) {
    outp(chip().indexPort, reg);
    return inp(uint16_t(chip().indexPort + 1));
}

void writeReg(uint8_t reg, uint8_t value) {
    outp(chip().indexPort, reg);
    outp(uint16_t(chip().indexPort + 1), value);
}

constexpr uint8_t BOTH = SBMIX_LEFT | SBMIX_RIGHT;

uint8_t channelFlags(uint8_t code) {
    const uint8_t flags = code & BOTH;
    return flags == 0 ? BOTH : flags; // set without flags changes both channels
}

// Left in the high nibble, right in the low nibble.
void setStereo(uint8_t reg, uint8_t flags, uint8_t value) {
    // Read first, so that a channel whose flag is absent keeps its volume. With 0x95 in the
    // register, setting only the left to 3 writes 0x35. Values are cut to four bits, so 16 becomes
    // 0.
    uint8_t r = readReg(reg);
    if (flags & SBMIX_LEFT) r = uint8_t((r & 0x0F) | ((value & 0x0F) << 4));
    if (flags & SBMIX_RIGHT) r = uint8_t((r & 0xF0) | (value & 0x0F));
    writeReg(reg, r);
}

uint8_t getStereo(uint8_t reg, uint8_t code) {
    const uint8_t r = readReg(reg);
    const uint8_t high = r >> 4;
    const uint8_t low = r & 0x0F;
    switch (code & BOTH) {
    // The average rounds down: 0x94 gives (9 + 4) / 2 = 6.
    case BOTH: return uint8_t((high + low) / 2);
    case SBMIX_RIGHT: return low;
    default: return high; // get without flags reports the left channel
    }
}

// The output register holds both the stereo switch and a filter bit, so one must be changed
// without disturbing the other.
void setBit(uint8_t reg, uint8_t bit, bool on) {
    const uint8_t r = readReg(reg);
    writeReg(reg, on ? uint8_t(r | bit) : uint8_t(r & ~bit));
}

void setReset(uint8_t, uint8_t) {
    writeReg(REG_RESET, 0);
}
// Reset has no state to report; this fills its place in the getter table.
uint8_t getReset(uint8_t) {
    return 0;
}

// The volume setters widen missing flags to both channels, while the getters pass the code on as
// it is, because getStereo has its own answer for no flags.
void setMaster(uint8_t code, uint8_t v) {
    setStereo(REG_MASTER, channelFlags(code), v);
}
uint8_t getMaster(uint8_t code) {
    return getStereo(REG_MASTER, code);
}
void setVoice(uint8_t code, uint8_t v) {
    setStereo(REG_VOICE, channelFlags(code), v);
}
uint8_t getVoice(uint8_t code) {
    return getStereo(REG_VOICE, code);
}
void setFm(uint8_t code, uint8_t v) {
    setStereo(REG_FM, channelFlags(code), v);
}
uint8_t getFm(uint8_t code) {
    return getStereo(REG_FM, code);
}
void setLine(uint8_t code, uint8_t v) {
    setStereo(REG_LINE, channelFlags(code), v);
}
uint8_t getLine(uint8_t code) {
    return getStereo(REG_LINE, code);
}

// The CD volume ignores the channel flags both ways.
void setCd(uint8_t, uint8_t v) {
    setStereo(REG_CD, BOTH, v);
}
uint8_t getCd(uint8_t) {
    return getStereo(REG_CD, BOTH);
}

void setMic(uint8_t, uint8_t value) {
    // The volume loses its lowest bit and goes into both nibbles: 9 becomes 4, is written as 0x44
    // and reads back as 8.
    const uint8_t v = value / 2;
    writeReg(REG_MIC, uint8_t(v * 16 + v % 16));
}
uint8_t getMic(uint8_t) {
    return uint8_t((readReg(REG_MIC) & 0x0F) * 2);
}

void setStereoSwitch(uint8_t, uint8_t v) {
    setBit(REG_OUTPUT, OUTPUT_STEREO_BIT, v != 0);
}
uint8_t getStereoSwitch(uint8_t) {
    return (readReg(REG_OUTPUT) & OUTPUT_STEREO_BIT) ? 1 : 0;
}

// Bit 5 set bypasses the filter; only the value 1 switches it in.
void setOutputFilter(uint8_t, uint8_t v) {
    setBit(REG_OUTPUT, FILTER_BYPASS_BIT, v != 1);
}
uint8_t getOutputFilter(uint8_t) {
    return (readReg(REG_OUTPUT) & FILTER_BYPASS_BIT) ? 0 : 1;
}
void setInputFilter(uint8_t, uint8_t v) {
    setBit(REG_INPUT, FILTER_BYPASS_BIT, v != 1);
}
uint8_t getInputFilter(uint8_t) {
    return (readReg(REG_INPUT) & FILTER_BYPASS_BIT) ? 0 : 1;
}

void setInputSource(uint8_t, uint8_t value) {
    // The high nibble, which holds the filter bypass, is kept; the low nibble is built anew. Value
    // 0x42 gives 0x01 | 0x02 | 0x08 = 0x0B there, and getInputSource turns that back into 0x42.
    uint8_t r = uint8_t((readReg(REG_INPUT) & 0xF0) | INPUT_SOURCE_SET);
    switch (value & 0x3F) {
    case 1: break;                        // microphone
    case 2: r |= INPUT_CD_BITS; break;    // CD
    default: r |= INPUT_LINE_BITS; break; // line
    }
    if (value & 0x40) r |= INPUT_HIGH_FILTER_BIT;
    writeReg(REG_INPUT, r);
}
uint8_t getInputSource(uint8_t) {
    const uint8_t r = readReg(REG_INPUT);
    // Bit 2 is tested first because line sets bits 1 and 2 together and would otherwise read as
    // CD.
    const uint8_t source = (r & 0x04) ? 3 : (r & 0x02) ? 2 : 1;
    return uint8_t(source | ((r & INPUT_HIGH_FILTER_BIT) ? 0x40 : 0));
}

// Writing the routing register can disturb the FM volume, so it is put back afterwards.
void setFmRouting(uint8_t, uint8_t v) {
    // Must be read before the routing register is written, while the volume is still intact.
    const uint8_t fmVolume = readReg(REG_FM);
    uint8_t r = uint8_t(readReg(REG_FM_ROUTING) & ~FM_ROUTING_BITS);
    if (v & 1) r |= 0x20;
    if (v & 2) r |= 0x40;
    writeReg(REG_FM_ROUTING, r);
    writeReg(REG_FM, fmVolume);
}
uint8_t getFmRouting(uint8_t) {
    const uint8_t r = readReg(REG_FM_ROUTING);
    // Bits 5 and 6 move down to bits 0 and 1, the reverse of setFmRouting: 0x40 reads as 2.
    return uint8_t(((r >> 5) & 1) | (((r >> 6) & 1) << 1));
}

using ItemSet = void (*)(uint8_t code, uint8_t value);
using ItemGet = uint8_t (*)(uint8_t code);
constexpr int ITEM_COUNT = 12;
// Indexed by item number. Both tables must keep the same order, or an item would be set through
// one register and read through another.
const ItemSet itemSet[ITEM_COUNT] = {setReset,        setMaster,      setVoice,       setFm,
                                     setCd,           setMic,         setLine,        setStereoSwitch,
                                     setOutputFilter, setInputFilter, setInputSource, setFmRouting};
const ItemGet itemGet[ITEM_COUNT] = {getReset,        getMaster,      getVoice,       getFm,
                                     getCd,           getMic,         getLine,        getStereoSwitch,
                                     getOutputFilter, getInputFilter, getInputSource, getFmRouting};

} // namespace

void sbMixerInit(uint8_t chipType, uint16_t port) {
    SblasterChip& c = chip();
    // Set and get do nothing with the chip unless this accepted it: type 1 at one of two base
    // ports. Base 0x220 puts the index port at 0x224 and the data port at 0x225.
    c.present = chipType == 1 && (port == 0x220 || port == 0x240);
    c.indexPort = c.present ? uint16_t(port + 4) : 0;
}

void sbMixerSet(uint8_t item, uint8_t value) {
    // The low six bits are the item number, and numbers from 12 up are ignored. The handler
    // receives the whole byte, since the volume items take their channel flags from it.
    const uint8_t number = item & 0x3F;
    if (!chip().present || number >= ITEM_COUNT) return;
    itemSet[number](item, value);
}

uint8_t sbMixerGet(uint8_t item) {
    const uint8_t number = item & 0x3F;
    // This 0 cannot be told from a real setting of 0.
    if (!chip().present || number >= ITEM_COUNT) return 0;
    return itemGet[number](item);
}
