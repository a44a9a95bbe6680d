// The recording stand-in for the mixer: every channel request the engine makes, in order.
#include "mixerdouble.h"

#include <cstring>

// Implements the mixer functions for the engine tests without producing sound. The request
// functions pass their arguments through mixRecord into one shared mixerDouble, and the two
// getters for state and channel count answer from the same object. Tests build expected entries
// with the call... functions and compare them with the recorded list, whole, filtered by kind
// through mixCallsOf, or from an index through mixCallsSince. Because that object is global,
// values a test sets in it carry over into later code until mixerDoubleReset.
MixerDouble mixerDouble;

namespace {

void mixRecord(MixOp op, uint16_t ch, uint16_t value, const VoiceRecord* voice = nullptr) {
    // Counted before the recording check, so requestCount also covers requests that leave no entry
    // in calls.
    ++mixerDouble.requestCount;
    if (!mixerDouble.recording) return;
    MixCall call{op, ch, value, {}};
    // Copied by value: the caller may reuse its record afterwards without changing the log. A null
    // pointer leaves the default voice.
    if (voice != nullptr) call.voice = *voice;
    mixerDouble.calls.push_back(call);
}

const char* mixOpName(MixOp op) {
    switch (op) {
    case MixOp::SetChannels: return "SetChannels";
    case MixOp::Start: return "Start";
    case MixOp::StopChannel: return "StopChannel";
    case MixOp::PauseChannel: return "PauseChannel";
    case MixOp::ResumeChannel: return "ResumeChannel";
    case MixOp::SetVoice: return "SetVoice";
    case MixOp::SetVolume: return "SetVolume";
    case MixOp::SetFrequency: return "SetFrequency";
    case MixOp::SetPosition: return "SetPosition";
    }
    return "?";
}

} // namespace

bool MixCall::operator==(const MixCall& other) const {
    if (op != other.op || ch != other.ch || value != other.value) return false;
    // The other kinds carry no voice data, so their voice member takes no part in the comparison.
    if (op != MixOp::SetVoice) return true;
    // The sample is compared by address, not by content: two instruments with identical bytes
    // still count as different.
    return voice.sample == other.voice.sample && voice.length == other.voice.length &&
           voice.loopStart == other.voice.loopStart && voice.loopEnd == other.voice.loopEnd &&
           voice.frequency == other.voice.frequency && voice.volume == other.voice.volume &&
           voice.flags == other.voice.flags;
}

std::ostream& operator<<(std::ostream& out, const MixCall& call) {
    out << mixOpName(call.op) << "(" << call.ch << ", " << call.value;
    if (call.op == MixOp::SetVoice) {
        // The pointer cast prints the address; a byte pointer would be streamed as a C string and
        // read up to a zero byte.
        out << ", sample " << static_cast<const void*>(call.voice.sample) << " len " << call.voice.length
            << " loop " << call.voice.loopStart << ".." << call.voice.loopEnd << " hz "
            << call.voice.frequency << " vol " << int(call.voice.volume) << " flags "
            << int(call.voice.flags);
    }
    return out << ")";
}

MixCall callSetVolume(uint16_t ch, uint16_t volume) {
    return {MixOp::SetVolume, ch, volume, {}};
}
MixCall callSetFrequency(uint16_t ch, uint16_t hz) {
    return {MixOp::SetFrequency, ch, hz, {}};
}
MixCall callSetPosition(uint16_t ch, uint16_t position) {
    return {MixOp::SetPosition, ch, position, {}};
}
MixCall callStopChannel(uint16_t ch) {
    return {MixOp::StopChannel, ch, 0, {}};
}
MixCall callPauseChannel(uint16_t ch) {
    return {MixOp::PauseChannel, ch, 0, {}};
}
MixCall callResumeChannel(uint16_t ch) {
    return {MixOp::ResumeChannel, ch, 0, {}};
}
MixCall callSetChannels(uint16_t count) {
    return {MixOp::SetChannels, 0, count, {}};
}
MixCall callStart() {
    return {MixOp::Start, 0, 0, {}};
}
MixCall callSetVoice(uint16_t ch, const VoiceRecord& voice) {
    return {MixOp::SetVoice, ch, 0, voice};
}

void mixerDoubleReset() {
    // Replaces the whole object, so channelCount returns to 8, resumeResult to 0 and recording to
    // on, besides emptying the calls.
    mixerDouble = MixerDouble{};
}

std::vector<MixCall> mixCallsOf(MixOp op) {
    std::vector<MixCall> result;
    for (const MixCall& call : mixerDouble.calls)
        if (call.op == op) result.push_back(call);
    return result;
}

std::vector<MixCall> mixCallsSince(size_t from) {
    // A start at or past the end gives an empty list. With five calls recorded, from = 2 returns
    // the last three.
    if (from >= mixerDouble.calls.size()) return {};
    return std::vector<MixCall>(mixerDouble.calls.begin() + long(from), mixerDouble.calls.end());
}

uint8_t mixGetState() {
    return mixerDouble.state;
}
uint16_t mixGetChannelCount() {
    return mixerDouble.channelCount;
}

int16_t mixSetChannels(uint16_t count) {
    mixRecord(MixOp::SetChannels, 0, count);
    // Stored as given, without a range check, and reported back by mixGetChannelCount.
    mixerDouble.channelCount = count;
    return 0;
}

int16_t mixStart() {
    mixRecord(MixOp::Start, 0, 0);
    return 0;
}

int16_t mixStopChannel(uint16_t ch) {
    mixRecord(MixOp::StopChannel, ch, 0);
    return 0;
}

int16_t mixPauseChannel(uint16_t ch) {
    mixRecord(MixOp::PauseChannel, ch, 0);
    return 0;
}

int16_t mixResumeChannel(uint16_t ch) {
    mixRecord(MixOp::ResumeChannel, ch, 0);
    // The request is recorded whatever this answer is, so a test can return an error and still see
    // the attempt.
    return mixerDouble.resumeResult;
}

int16_t mixSetVoice(uint16_t ch, const VoiceRecord* voice) {
    mixRecord(MixOp::SetVoice, ch, 0, voice);
    return 0;
}

int16_t mixSetVolume(uint16_t ch, uint16_t volume) {
    mixRecord(MixOp::SetVolume, ch, volume);
    return 0;
}

int16_t mixSetFrequency(uint16_t ch, uint16_t frequencyHz) {
    mixRecord(MixOp::SetFrequency, ch, frequencyHz);
    return 0;
}

int16_t mixSetPosition(uint16_t ch, uint16_t position) {
    mixRecord(MixOp::SetPosition, ch, position);
    return 0;
}

// The timer mode renders through these; foreground tests never reach them.
uint32_t mixGetFree() {
    return 0;
}
int16_t mixRender(uint16_t) {
    return 0;
}
