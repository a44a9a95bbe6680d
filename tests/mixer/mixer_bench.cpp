// Mixing speed with the 32-bit loops: 4 and 8 looping channels, mono and stereo, at 22050 Hz,
// rendered tick by tick as the player does, on the scalar path and on every vector path this
// processor runs (KLV_SIMD names one alone). Prints each set-up's median and, last, the best.
// A last line has 4 mono channels with loops of 60 to 200 bytes, as many modules' instruments
// are: a tick then makes several passes per channel, so the cost of each pass shows. The silent
// run a seek makes (mixAdvance, the same channels, no kernel) has a line of its own, kept out of
// the best.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "mixer/devicelink.h"
#include "testdevice.h"

using namespace mixtest;

namespace {

constexpr uint16_t RATE_HZ = 22050;
constexpr uint16_t TICK_FRAMES = RATE_HZ / 50;
constexpr int TICKS_PER_REP = 100;
constexpr int WARMUP_REPS = 5;
constexpr int REPS = 51;

double medianNsPerChannelFrame(SimdPath path, bool stereo, uint16_t channels,
                               const std::vector<std::vector<uint8_t>>& samples, bool shortLoops = false,
                               bool silent = false) {
    setUpMixer(stereo, true, channels, RATE_HZ, path);
    mixStart();
    const uint16_t frequencies[] = {8363, 11175, 14080, 16726, 6271, 9956, 12544, 4186};
    for (uint16_t ch = 0; ch < channels; ++ch) {
        const std::vector<uint8_t>& s = samples[ch % samples.size()];
        VoiceRecord voice;
        voice.sample = s.data();
        voice.length = uint16_t(s.size());
        voice.loopStart = shortLoops ? uint16_t(voice.length - 60 - 47 * ch) : 2000;
        voice.loopEnd = voice.length;
        voice.frequency = frequencies[ch % 8];
        voice.volume = uint8_t(64 - 4 * ch);
        mixSetVoice(ch, &voice);
    }
    const uint16_t frameBytes = stereo ? 2 : 1;
    std::vector<double> perFrame;
    for (int rep = 0; rep < WARMUP_REPS + REPS; ++rep) {
        uint64_t frames = 0;
        const auto begin = std::chrono::steady_clock::now();
        for (int tick = 0; tick < TICKS_PER_REP; ++tick) {
            const uint16_t before = mixWritePosition();
            silent ? mixAdvance(TICK_FRAMES + 2) : mixRender(TICK_FRAMES + 2);
            frames += uint16_t(mixWritePosition() - before + mixBufferSize()) % mixBufferSize() / frameBytes;
        }
        const auto end = std::chrono::steady_clock::now();
        if (rep < WARMUP_REPS) continue;
        const double ns = std::chrono::duration<double, std::nano>(end - begin).count();
        perFrame.push_back(ns / double(frames * channels));
    }
    std::sort(perFrame.begin(), perFrame.end());
    return perFrame[perFrame.size() / 2];
}

} // namespace

int main() {
    std::mt19937 random(2024);
    std::vector<std::vector<uint8_t>> samples(8);
    for (std::vector<uint8_t>& s : samples) {
        s.resize(30000 + random() % 20000);
        for (uint8_t& b : s)
            b = uint8_t(random());
    }
    std::vector<SimdPath> paths = {SimdPath::Scalar};
    for (SimdPath path : vectorPathsHere())
        paths.push_back(path);
    if (const char* only = std::getenv("KLV_SIMD")) {
        std::string message;
        MachineConfig config;
        if (!configParse("KLV_SIMD", only, config, message)) {
            std::fprintf(stderr, "%s\n", message.c_str());
            return 2;
        }
        paths = {config.simd};
    }
    double best = 1e9;
    for (SimdPath path : paths) {
        const char* name = configSimdName(path);
        for (bool stereo : {false, true}) {
            for (uint16_t channels : {4, 8}) {
                const double ns = medianNsPerChannelFrame(path, stereo, channels, samples);
                std::printf("%s: %s, %u channels: %.3f ns per channel-frame (median of %d)\n", name,
                            stereo ? "stereo" : "mono", unsigned(channels), ns, REPS);
                best = std::min(best, ns);
            }
        }
        std::printf("%s: mono, 4 channels, short loops: %.3f ns per channel-frame (median of %d)\n", name,
                    medianNsPerChannelFrame(path, false, 4, samples, true), REPS);
    }
    std::printf("silent run: stereo, 8 channels: %.3f ns per channel-frame (median of %d)\n",
                medianNsPerChannelFrame(paths.back(), true, 8, samples, false, true), REPS);
    std::printf("ns per channel-frame: %.3f\n", best);
    return 0;
}
