// The demo module's instruments, synthesised as signed 8-bit samples.
#include <cmath>

#include "demomod.h"

namespace demo {

namespace {

constexpr double PI = 3.14159265358979323846;
// Amiga rate of a sample played at C-2 (period 428): the rate the drums are drawn for.
constexpr double DRUM_RATE = 8287.0;

int8_t clip(double v) {
    if (v > 127) v = 127;
    if (v < -128) v = -128;
    return int8_t(std::lround(v));
}

// A single cycle repeated, so that the loop is seamless.
std::vector<int8_t> cycles(int count, double (*shape)(double)) {
    constexpr int CYCLE = 32;
    std::vector<int8_t> data;
    for (int c = 0; c < count; ++c)
        for (int i = 0; i < CYCLE; ++i)
            data.push_back(clip(shape(double(i) / CYCLE) * 110));
    return data;
}

double square(double t) {
    return t < 0.5 ? 0.8 : -0.8;
}
double soft(double t) {
    return std::sin(2 * PI * t) * 0.85 + std::sin(6 * PI * t) * 0.15;
}
double saw(double t) {
    return 1 - 2 * t;
}

// Noise that does not depend on the host: a small linear congruential generator.
struct Noise {
    uint32_t state = 12345;
    double next() {
        state = state * 1103515245u + 12345u;
        return double((state >> 16) & 0x7FFF) / 16384.0 - 1.0;
    }
};

std::vector<int8_t> kick() {
    std::vector<int8_t> data(2400);
    double phase = 0;
    for (size_t i = 0; i < data.size(); ++i) {
        double t = double(i) / DRUM_RATE;
        double hz = 50 + 110 * std::exp(-t * 25);
        phase += 2 * PI * hz / DRUM_RATE;
        data[i] = clip(std::sin(phase) * 125 * std::exp(-t * 9));
    }
    return data;
}

std::vector<int8_t> snare() {
    std::vector<int8_t> data(2000);
    Noise noise;
    for (size_t i = 0; i < data.size(); ++i) {
        double t = double(i) / DRUM_RATE;
        double tone = std::sin(2 * PI * 190 * t) * std::exp(-t * 30);
        data[i] = clip((noise.next() * 0.7 + tone * 0.5) * 120 * std::exp(-t * 14));
    }
    return data;
}

std::vector<int8_t> hat() {
    std::vector<int8_t> data(700);
    Noise noise;
    double last = 0;
    for (size_t i = 0; i < data.size(); ++i) {
        double t = double(i) / DRUM_RATE;
        double n = noise.next();
        data[i] = clip((n - last) * 70 * std::exp(-t * 45)); // the difference keeps the high end
        last = n;
    }
    return data;
}

} // namespace

std::vector<Sample> makeSamples() {
    return {
        {"square bass", cycles(2, square), 56, true}, {"soft lead", cycles(2, soft), 50, true},
        {"saw chord", cycles(2, saw), 36, true},      {"kick drum", kick(), 64, false},
        {"snare drum", snare(), 52, false},           {"closed hat", hat(), 40, false},
    };
}

} // namespace demo
