// Rendering: free space behind the card's play position, the render step with its wrap, and the
// chunk mixer that runs every channel through the kernels chosen at set-up. A silent run (a
// seek's) takes the same walk with Write false: the same chunks, passes and wraps, no kernel run
// and no byte written, so its channels end where a render's would; a muted channel takes that walk
// within a render.
#include <algorithm>
#include <cstring>

#include "mixer/mixloops.h"

namespace {

// A channel's step in its two encodings: the 4.12 one decides where a pass ends, the 16.16 one
// moves the position within it. Each constant is a step of one byte a frame.
constexpr uint32_t MIX_STEP412_ONE = 4096;
constexpr uint32_t MIX_STEP32_FRACTION_BITS = 16;
constexpr uint64_t MIX_STEP32_ONE = uint64_t(1) << MIX_STEP32_FRACTION_BITS;

// Same rule as mixSetVoice: a loop whose end is not above its start plays as no loop.
bool mixChannelLoops(const MixChannel& c) {
    return c.loopEnd != 0xFFFF && c.loopEnd > c.loopStart;
}

uint32_t mixStep32(const MixChannel& c) {
    return (uint32_t(c.stepInt) << MIX_STEP32_FRACTION_BITS) | c.stepFrac;
}

// The whole bytes `frames` frames move the position by.
uint64_t mixStepAdvance(const MixChannel& c, uint64_t frames) {
    return (frames * mixStep32(c)) >> MIX_STEP32_FRACTION_BITS;
}

// The frames of a pass over `avail` bytes, the one that wraps included.
uint32_t mixFramesToWrap(uint16_t avail, uint16_t step412) {
    return uint32_t(avail) * MIX_STEP412_ONE / step412 + 1;
}

// Frames, out of count, whose fetch index stays inside the sample's data.
uint32_t mixFramesInData(const MixChannel& c, uint32_t count) {
    if (c.position >= c.length) return 0;
    const uint64_t inData = c.length - c.position;
    const uint64_t step = mixStep32(c);
    // The last frame's index, (count - 1) x step, is usually inside: no division needed then.
    if (count == 0 || (((count - 1) * step) >> MIX_STEP32_FRACTION_BITS) < inData) return count;
    const uint64_t frames = (inData * MIX_STEP32_ONE + step - 1) / step;
    return frames < count ? uint32_t(frames) : count;
}

void mixFillSide(uint8_t* ring, uint16_t dst, int32_t frames, uint16_t stride) {
    if (frames <= 0) return;
    if (stride == 1) {
        std::memset(ring + dst, 0x80, size_t(frames));
        return;
    }
    for (int32_t i = 0; i < frames; ++i)
        ring[dst + i * stride] = 0x80;
}

// Runs count frames of one step through the mixing loop and moves the channel's position. The
// count can reach one frame past the chunk: that frame counts for the position but is never
// written, so nothing lands outside the ring. A fetch at or past the end of the sample's data
// reads its last byte, so samples need no spare byte after them. Where the loop ran every frame
// from the position, it moved the index by what mixStepAdvance gives for the count (every kernel's
// srcAdvance is that), and that is all a silent run computes.
template <bool Write>
uint16_t mixStep(MixLoop loop, MixChannel& c, uint8_t* ring, uint16_t dst, uint32_t count, int32_t remaining,
                 const MixVolume& volume, bool first, bool wrapped) {
    if constexpr (!Write) {
        c.position = wrapped ? c.loopStart : uint16_t(c.position + mixStepAdvance(c, count));
        return dst;
    }
    const uint32_t written = std::min<uint32_t>(count, uint32_t(std::max<int32_t>(remaining, 0)));
    const uint32_t inData = mixFramesInData(c, written);
    MixLoopResult result{0, dst};
    if (inData > 0) {
        result =
            loop(ring, dst, uint16_t(inData), c.sample + c.position, c.stepInt, c.stepFrac, volume, first);
    }
    if (written > inData) {
        result = loop(ring, result.dst, uint16_t(written - inData), c.sample + (c.length - 1), 0, 0, volume,
                      first);
    }
    if (wrapped) {
        c.position = c.loopStart;
    } else if (inData == count) {
        c.position = uint16_t(c.position + result.srcAdvance);
    } else {
        c.position = uint16_t(c.position + mixStepAdvance(c, count));
    }
    return result.dst;
}

// A loop's passes after a wrap all start at the loop start with a zero fraction and the same
// step, so frame k of each gets the same value: when a chunk holds two passes or more of a short
// loop, one pass is mixed into a pattern and the rest of the chunk repeats it, with the pass's
// length as its period. The pattern is followed by a copy of its first bytes, so that a block of
// 64 read from anywhere inside it is whole.
constexpr uint32_t MIX_PATTERN_FRAMES = 2048;
constexpr uint32_t MIX_PATTERN_TAIL = 64;
// Scratch only: each channel's chunk makes its own pattern before using it. The slack after the
// tail is there for the last vector of the kernel that mixes the pattern.
uint8_t mixPattern[MIX_PATTERN_FRAMES + MIX_PATTERN_TAIL + MIX_VECTOR_SLACK];

// The pattern's tail: its first bytes again, period after period. Copies of 16 where a period
// holds them, each reading bytes already in place; byte by byte for shorter patterns. (Copies of
// a varying length become string moves, whose start costs more than the whole tail.)
void mixRepeatTail(uint8_t* pattern, uint32_t period) {
    static_assert(MIX_PATTERN_TAIL % 16 == 0);
    if (period >= 16) {
        for (uint32_t i = 0; i < MIX_PATTERN_TAIL; i += 16)
            std::memcpy(pattern + period + i, pattern + i, 16);
        return;
    }
    for (uint32_t i = 0; i < MIX_PATTERN_TAIL; ++i)
        pattern[period + i] = pattern[i];
}

// Where the position ends after r frames of passes over a loop of avail bytes, each that wraps
// count frames long. Every pass that wraps has count frames; the first that does not ends the
// chunk and is no longer than the pattern. A pass of r frames wraps while
// floor(step412 x r / ONE) >= avail, that is while r > last = ceil(avail x ONE / step412) - 1:
// count - 1, or count - 2 where step412 divides avail x ONE (count is mixFramesToWrap). The
// passes that wrap are counted with one division instead of a test each (a loop whose exit was
// mispredicted); the chunk then ends at the loop start or in a last pass that does not wrap.
uint16_t mixPositionAfterPasses(const MixChannel& c, uint32_t count, uint32_t r, uint16_t avail) {
    const uint32_t scaled = uint32_t(avail) * MIX_STEP412_ONE;
    const uint32_t last = count - 1 - ((scaled - (count - 1) * c.step412) == 0 ? 1 : 0);
    const uint32_t wraps = r > last ? (r - last + count - 1) / count : 0;
    if (r <= wraps * count) return c.loopStart;
    return uint16_t(c.loopStart + mixStepAdvance(c, r - wraps * count));
}

// The rest of a chunk after a wrap, when it holds two passes or more of count frames: the
// pattern is mixed once and repeated, and the passes' bookkeeping is run without mixing.
template <bool Write>
void mixRepeatLoop(MixerState& m, MixChannel& c, uint8_t* ring, uint16_t dst, uint32_t count,
                   int32_t remaining, uint16_t avail, const MixVolume& volume, bool first) {
    if constexpr (Write) {
        const uint16_t stride = m.stereo ? 2 : 1;
        // The pattern holds one byte per frame whatever the output: the loop with a stride of one.
        mixStep<true>(m.kernels.mono, c, mixPattern, 0, count, int32_t(count), volume, true, true);
        mixRepeatTail(mixPattern, count);
        m.kernels.periodic(ring + dst, mixPattern, count, uint32_t(remaining), stride, first);
    }
    c.position = mixPositionAfterPasses(c, count, uint32_t(remaining), avail);
}

// Inlined by force into each loop over the channels: called from two of them (with mutes and
// without), it would otherwise be a call per channel and chunk, which costs the render a few percent.
template <bool Write>
[[gnu::always_inline]] inline void mixChannelChunk(MixerState& m, MixChannel& c, uint8_t* ring, uint16_t dst,
                                                   uint16_t frames, bool first) {
    const uint16_t stride = m.stereo ? 2 : 1;
    const uint8_t row = uint8_t(uint32_t(c.volume) * m.masterVolume * 4 / 256);
    const MixVolume volume = Write ? mixVolumeRow(row, first) : MixVolume{};
    const bool loops = mixChannelLoops(c);
    bool afterWrap = false;
    int32_t remaining = frames;
    for (;;) {
        // A position at or past the loop end (a sample offset can put it there) restarts the loop.
        if (loops && c.position >= c.loopEnd) c.position = c.loopStart;
        const uint16_t end = loops ? c.loopEnd : c.length;
        const uint16_t avail = c.position < end ? uint16_t(end - c.position) : 0;
        const uint32_t needed = uint32_t(c.step412) * uint32_t(remaining) / MIX_STEP412_ONE;
        uint32_t count = uint32_t(remaining);
        bool wrapped = false;
        if (avail <= needed) {
            c.flags = uint16_t(c.flags & ~CH_PLAYING);
            if (loops) {
                c.flags = uint16_t(c.flags | CH_PLAYING | CH_LOOPED);
                wrapped = true;
            }
            // A step of 0 cannot reach the end: it plays out the chunk.
            if (c.step412 != 0) count = mixFramesToWrap(avail, c.step412);
        }
        if (afterWrap && wrapped && count <= MIX_PATTERN_FRAMES && uint32_t(remaining) >= 2 * count) {
            mixRepeatLoop<Write>(m, c, ring, dst, count, remaining, avail, volume, first);
            return;
        }
        dst = mixStep<Write>(m.loop, c, ring, dst, count, remaining, volume, first, wrapped);
        remaining -= int32_t(count);
        if (remaining <= 0) return;
        if (!wrapped) {
            if (Write && first) mixFillSide(ring, dst, remaining, stride);
            return;
        }
        afterWrap = true;
    }
}

// Every channel's part of a chunk, counted on its side. With Muting, a muted channel is left out as a
// channel that does not play is, but walked on as a mixed one would be. (A silent chunk walks every
// channel alike, and a chunk without mutes takes the loop without the test.)
template <bool Write, bool Muting>
void mixChannelsWith(MixerState& m, uint8_t* ring, uint16_t base, uint16_t frames, uint16_t (&sideCount)[2]) {
    for (uint16_t i = 0; i < m.channelCount; ++i) {
        MixChannel& c = m.channels[i];
        if (!(c.flags & CH_PLAYING) || (c.flags & CH_PAUSED) || c.volume == 0) continue;
        if (!c.sample || c.length == 0) continue;
        if (Muting && (m.mutedChannels >> i & 1)) {
            mixChannelChunk<false>(m, c, ring, base, frames, true);
            continue;
        }
        const unsigned side = (m.stereo && (i & 1)) ? 1 : 0;
        mixChannelChunk<Write>(m, c, ring, uint16_t(base + side), frames, sideCount[side] == 0);
        ++sideCount[side];
    }
}

// Out of line: the chunk without mutes, what nearly every render mixes, keeps its code as it was.
[[gnu::noinline]] void mixChannelsMuting(MixerState& m, uint8_t* ring, uint16_t base, uint16_t frames,
                                         uint16_t (&sideCount)[2]) {
    mixChannelsWith<true, true>(m, ring, base, frames, sideCount);
}

// Bytes to whole frames, as the division does; asked on every pass, and a frame is one byte or two.
int32_t mixWholeFrames(int32_t bytes, int32_t frameBytes) {
    if (frameBytes == 1) return bytes;
    if (frameBytes == 2) return bytes / 2;
    return bytes / frameBytes;
}

// A chunk never runs past the usable buffer, whatever the caller asked for.
uint16_t mixFramesThatFit(const MixerState& m, uint16_t frames) {
    const uint16_t stride = m.stereo ? 2 : 1;
    const uint16_t room =
        m.writePosition < m.bufferSize ? uint16_t((m.bufferSize - m.writePosition) >> (stride - 1)) : 0;
    return std::min(frames, room);
}

// Mixes every channel into frames frames at the write position, without wrapping; a silent chunk
// (Write false) moves the channels alike and leaves the ring as it is.
template <bool Write>
void mixChunkWith(uint16_t frames) {
    MixerState& m = mixState();
    if (m.channelCount == 0 || !m.loop) return;
    uint8_t* ring = mixRing();
    frames = mixFramesThatFit(m, frames);
    const uint16_t base = uint16_t(m.bufferStart + m.writePosition);
    uint16_t sideCount[2] = {0, 0};
    if (Write && m.mutedChannels != 0)
        mixChannelsMuting(m, ring, base, frames, sideCount);
    else
        mixChannelsWith<Write, false>(m, ring, base, frames, sideCount);
    if constexpr (!Write) return;
    if (!m.stereo) {
        if (sideCount[0] == 0) mixFillSide(ring, base, frames, 1);
        return;
    }
    if (sideCount[0] == 0 && sideCount[1] == 0) {
        std::memset(ring + base, 0x80, size_t(frames) * 2);
    } else if (sideCount[1] == 0) {
        mixFillSide(ring, uint16_t(base + 1), frames, 2);
    } else if (sideCount[0] == 0) {
        mixFillSide(ring, base, frames, 2);
    }
}

// One channel alone into a stem's shadow, as a chunk with every other channel muted mixes it there.
void mixChunkAlone(uint16_t frames, uint8_t* shadow, uint16_t ch) {
    MixerState& m = mixState();
    frames = mixFramesThatFit(m, frames);
    const uint16_t base = uint16_t(m.bufferStart + m.writePosition);
    MixChannel* c = ch < m.channelCount ? &m.channels[ch] : nullptr;
    const unsigned side = (m.stereo && (ch & 1)) ? 1 : 0;
    const bool plays = c && m.loop && (c->flags & CH_PLAYING) && !(c->flags & CH_PAUSED) && c->volume != 0 &&
                       c->sample && c->length != 0;
    if (plays) mixChannelChunk<true>(m, *c, shadow, uint16_t(base + side), frames, true);
    if (!m.stereo) {
        if (!plays) mixFillSide(shadow, base, frames, 1);
        return;
    }
    if (!plays) {
        std::memset(shadow + base, 0x80, size_t(frames) * 2);
        return;
    }
    mixFillSide(shadow, uint16_t(base + (side ^ 1)), frames, 2);
}

// The render step, mixing or silent: where the ring splits a request and where it stops decide
// the chunks, and so the bytes and the positions, alike for both, and for a stem's shadow.
// Inlined by force: a mixRender that only called it was folded into its callers at link time,
// past the test that wraps mixRender by its linker name.
template <typename Chunk>
[[gnu::always_inline]] inline int16_t mixRenderSteps(uint16_t frames, Chunk chunk) {
    MixerState& m = mixState();
    if (!(m.state & MIX_INITIALISED)) return -1;
    if (m.frameBytes == 0) return 0;
    const int32_t fb = m.frameBytes;
    const int16_t bytes = int16_t(uint16_t(frames * fb));
    if (bytes < 32) return 0;
    const int32_t size = m.bufferSize;
    int32_t total = mixWholeFrames(bytes - 2, fb);
    if (m.writePosition + int32_t(bytes) > size) {
        const int32_t first = std::max<int32_t>(mixWholeFrames(size - m.writePosition, fb), 0);
        chunk(uint16_t(first));
        m.writePosition = 0;
        total -= first;
    }
    if (total < 32) return 0;
    // Only a request beyond the free space could run past the buffer end: it stops there.
    total = std::min<int32_t>(total, mixWholeFrames(size - m.writePosition, fb));
    chunk(uint16_t(total));
    m.writePosition = uint16_t(m.writePosition + total * fb);
    return 0;
}

template <bool Write>
[[gnu::always_inline]] inline int16_t mixRenderWith(uint16_t frames) {
    return mixRenderSteps(frames, [](uint16_t n) { mixChunkWith<Write>(n); });
}

// Each stem's channel through the same steps into its shadow, from where it stands; the channel
// and the write position are then put back for the render itself.
[[gnu::noinline]] void mixRenderStems(uint16_t frames) {
    MixerState& m = mixState();
    const uint16_t write = m.writePosition;
    for (uint16_t s = 0; s < m.stemCount; ++s) {
        const uint16_t ch = m.stemChannels[s];
        const MixChannel kept = ch < MIX_MAX_CHANNELS ? m.channels[ch] : MixChannel{};
        uint8_t* shadow = m.stemShadows[s];
        mixRenderSteps(frames, [&](uint16_t n) { mixChunkAlone(n, shadow, ch); });
        if (ch < MIX_MAX_CHANNELS) m.channels[ch] = kept;
        m.writePosition = write;
    }
}

} // namespace

// A kernel's slack after the buffer's last byte is still the machine's memory.
static_assert(uint32_t(MIX_BUFFER_SEGMENT) * 16 + MIX_BUFFER_BYTES + MIX_VECTOR_SLACK <=
              CONVENTIONAL_MEMORY_BYTES);

void mixChunk(uint16_t frames) {
    mixChunkWith<true>(frames);
}

uint16_t mixFreeBytes() {
    MixerState& m = mixState();
    const uint16_t play = m.ops.getPosition();
    int16_t d = int16_t(uint16_t(play - m.writePosition));
    if (d <= 0) d = int16_t(d + m.bufferSize);
    return uint16_t(d);
}

uint32_t mixGetFree() {
    MixerState& m = mixState();
    if (m.frameBytes == 0 || !m.ops.getPosition) return 0;
    return uint32_t(mixWholeFrames(mixFreeBytes(), m.frameBytes));
}

static_assert(MIX_STEM_SHADOW_BYTES == MIX_BUFFER_BYTES + MIX_VECTOR_SLACK);

int16_t mixRender(uint16_t frames) {
    if (mixState().stemCount != 0) mixRenderStems(frames);
    return mixRenderWith<true>(frames);
}

int16_t mixSetStems(uint8_t* const* shadows, const uint16_t* channels, uint16_t count) {
    MixerState& m = mixState();
    if (count > MIX_MAX_CHANNELS) return -1;
    for (uint16_t s = 0; s < count; ++s) {
        if (!shadows[s] || (channels[s] >= MIX_MAX_CHANNELS && channels[s] != MIX_NO_CHANNEL)) return -1;
        m.stemShadows[s] = shadows[s];
        m.stemChannels[s] = channels[s];
    }
    m.stemCount = count;
    return 0;
}

int16_t mixAdvance(uint16_t frames) {
    return mixRenderWith<false>(frames);
}
