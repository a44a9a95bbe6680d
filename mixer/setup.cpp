// Binding to the output driver, set-up and shut-down, rate and master volume.
#include <algorithm>
#include <cstring>

#include "mixer/devicelink.h"
#include "mixer/kernels.h"
#include "mixer/mixloops.h"

namespace {

bool mixInitialised() {
    return (mixState().state & MIX_INITIALISED) != 0;
}

bool mixRunning() {
    return (mixState().state & MIX_RUNNING) != 0;
}

// A driver may leave a slot empty (a test device does): an empty slot does nothing.
void mixCallDriver(void (*op)()) {
    if (op) op();
}

// Silence into the ring, and into every stem's shadow at the same place: a stem holds what its voice
// alone would have there.
void mixSilence(uint32_t offset, size_t bytes) {
    const MixerState& m = mixState();
    std::memset(mixRing() + offset, 0x80, bytes);
    for (uint16_t s = 0; s < m.stemCount; ++s)
        std::memset(m.stemShadows[s] + offset, 0x80, bytes);
}

void mixFillUsable() {
    MixerState& m = mixState();
    mixSilence(m.bufferStart, size_t(m.bufferSize / 2) * 2);
}

void mixFillWhole() {
    mixSilence(0, MIX_BUFFER_BYTES);
}

// Returns the rate the driver reports, which callers store in place of the requested one; with an
// empty slot the request itself stands.
uint16_t mixDriverSetRate(uint16_t rateHz) {
    MixerState& m = mixState();
    return m.ops.setRate ? m.ops.setRate(rateHz) : rateHz;
}

// The card's output: one byte a frame, or a stereo pair; anything else is not mixed for.
bool mixCardStereo(const CardInfo& device, bool& stereo) {
    stereo = device.channels == 2 && device.stereo == 1;
    return device.channels == 1 || stereo;
}

} // namespace

int16_t mixOpenDevice(DriverEntry entry, const CardInfo* card) {
    MixerState& m = mixState();
    if (!entry || entry(&m.ops) != 0) return -1;
    if (!m.ops.open || m.ops.open(card) != 0) return -1;
    // One byte per channel in a frame, read only after the driver's open has succeeded.
    m.frameBytes = m.device.channels;
    return 0;
}

int16_t mixGetDeviceInfo(CardInfo* out) {
    if (out) *out = mixState().device;
    return 0;
}

int16_t mixInit(uint16_t rateHz, uint16_t options, uint16_t limitBytes) {
    MixerState& m = mixState();
    if (!(m.state & MIX_DEVICE_OPEN)) return -1;
    if (rateHz < m.device.minRate) {
        rateHz = m.device.minRate;
    } else if (rateHz > m.device.maxRate) {
        rateHz = m.device.maxRate;
    }
    mixCallDriver(m.ops.speakerOn);
    m.options = options;
    m.channelCount = 0;
    for (MixChannel& channel : m.channels)
        channel = MixChannel{};
    m.mutedChannels = 0;
    bool stereo = false;
    if (!mixCardStereo(m.device, stereo)) return -1;
    m.kernels = mixChooseKernels(pcConfig().simd, (options & MIX_OPTION_32BIT) != 0);
    m.loop = stereo ? m.kernels.stereo : m.kernels.mono;
    m.stereo = stereo;
    if (m.ops.setBuffer) m.ops.setBuffer(SegOff{MIX_BUFFER_SEGMENT, 0}, MIX_BUFFER_BYTES, limitBytes);
    m.rateHz = mixDriverSetRate(rateHz);
    mixFillUsable();
    mixSetStateBits(MIX_INITIALISED);
    return 0;
}

int16_t mixClose() {
    MixerState& m = mixState();
    if (!mixInitialised()) return -1;
    // Called while MIX_INITIALISED is still set, because mixStop refuses without it. Its -1 for an
    // already stopped mixer is harmless here.
    mixStop();
    mixCallDriver(m.ops.restoreIrq);
    mixCallDriver(m.ops.speakerOff);
    m.state = uint8_t(m.state & ~(MIX_INITIALISED | MIX_RUNNING));
    return 0;
}

void mixSpeakerOn() {
    mixCallDriver(mixState().ops.speakerOn);
}

void mixSpeakerOff() {
    mixCallDriver(mixState().ops.speakerOff);
}

int16_t mixSetChannels(uint16_t count) {
    MixerState& m = mixState();
    if (!mixInitialised() || count < 1 || count > MIX_MAX_CHANNELS) return -1;
    m.channelCount = count;
    for (uint16_t ch = 0; ch < count; ++ch)
        m.channels[ch] = MixChannel{};
    // The tables are scaled by the channel count, so they are rebuilt with it: on a stereo card 5
    // channels count as 3 per side.
    mixBuildVolumeTables(count);
    return 0;
}

int16_t mixStart() {
    MixerState& m = mixState();
    if (!mixInitialised() || m.channelCount == 0 || mixRunning()) return -1;
    mixCallDriver(m.ops.start);
    m.writePosition = 0;
    mixFillWhole();
    // Set only after the write position is back at 0 and the whole ring is silent.
    mixSetStateBits(MIX_RUNNING);
    return 0;
}

int16_t mixStop() {
    MixerState& m = mixState();
    if (!mixInitialised() || m.channelCount == 0 || !mixRunning()) return -1;
    // Cleared before the card stops, so that its interrupt no longer restarts the transfer.
    m.state = uint8_t(m.state & ~MIX_RUNNING);
    // Silence goes in before the driver stops, so whatever the card still plays from the ring is
    // inaudible.
    mixFillWhole();
    mixCallDriver(m.ops.stop);
    return 0;
}

// MIX_RUNNING is left as it is, so a paused mixer still counts as running and mixStart still
// refuses.
int16_t mixPauseOutput() {
    if (!mixInitialised()) return -1;
    mixCallDriver(mixState().ops.pause);
    return 0;
}

int16_t mixResumeOutput() {
    if (!mixInitialised()) return -1;
    mixCallDriver(mixState().ops.resume);
    return 0;
}

void mixClearBuffer() {
    mixFillUsable();
}

void mixClearPlayed() {
    MixerState& m = mixState();
    if (m.bufferSize == 0 || !m.ops.getPosition) return;
    // The free room ends with the byte the card reads next, which stays as it is.
    uint16_t at = m.writePosition < m.bufferSize ? m.writePosition : 0;
    for (uint16_t left = uint16_t(mixFreeBytes() - 1); left > 0;) {
        const uint16_t n = std::min<uint16_t>(left, uint16_t(m.bufferSize - at));
        mixSilence(uint32_t(m.bufferStart) + at, n);
        left = uint16_t(left - n);
        at = uint16_t(at + n);
        if (at >= m.bufferSize) at = 0;
    }
}

uint16_t mixGetRate() {
    return mixState().rateHz;
}

int16_t mixSetRate(uint16_t rateHz) {
    MixerState& m = mixState();
    if (!mixInitialised() || rateHz < 4000 || rateHz > 22050) return -1;
    m.rateHz = mixDriverSetRate(rateHz);
    // Reapplies each active channel's stored frequency once the new output rate is in place.
    for (uint16_t ch = 0; ch < m.channelCount; ++ch)
        mixSetFrequency(ch, m.channels[ch].frequency);
    // Success gives the rate in use when no channels are set, otherwise 0: at 11025 Hz, 11025 or
    // 0.
    return m.channelCount == 0 ? int16_t(m.rateHz) : 0;
}

int16_t mixSetMasterVolume(uint16_t volume) {
    if (!mixInitialised() || volume > 64) return -1;
    mixState().masterVolume = uint8_t(volume);
    // Returns the accepted volume, so 0 means muted and only -1 is failure.
    return int16_t(volume);
}
