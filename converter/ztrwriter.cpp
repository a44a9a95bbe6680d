// The ZTR image of a module in the converter's form. Shared tracks and samples are found by
// pointer and numbered densely in order of first appearance, so each is stored once.
#include "converter/writer.h"

#include "pc/pc.h"

namespace {

struct CvtSample {
    const uint8_t* data;
    uint16_t length;
};

struct CvtLists {
    CvtSample* samples = nullptr; // instrumentCount entries at most
    uint16_t sampleCount = 0;
    const uint8_t** tracks = nullptr; // trackCount entries at most; null is an entry like any other
    uint16_t trackCount = 0;
};

uint16_t cvtTrackEventCount(const uint8_t* track) {
    return uint16_t(track[0] | (track[1] << 8));
}

// The number (from 1) of the sample, appending it when it is new; 0 for no sample.
uint16_t cvtSampleNumber(CvtLists& lists, const Instrument& ins) {
    if (!ins.sample) return 0;
    for (uint16_t k = 0; k < lists.sampleCount; ++k)
        if (lists.samples[k].data == ins.sample) return uint16_t(k + 1);
    lists.samples[lists.sampleCount] = {ins.sample, ins.length};
    return ++lists.sampleCount;
}

uint16_t cvtTrackNumber(CvtLists& lists, const uint8_t* track) {
    for (uint16_t k = 0; k < lists.trackCount; ++k)
        if (lists.tracks[k] == track) return uint16_t(k + 1);
    lists.tracks[lists.trackCount] = track;
    return ++lists.trackCount;
}

void cvtPutHeader(CvtSink& sink, const Module& m) {
    cvtSinkPutBytes(sink, "ZTR", 3);
    cvtSinkPut8(sink, CVT_ZTR_VERSION);
    // The 20 title bytes and their NUL; the rest of the field means nothing and is written as zeros.
    uint8_t title[32] = {};
    for (int i = 0; i < 20; ++i)
        title[i] = uint8_t(m.name[i]);
    cvtSinkPutBytes(sink, title, sizeof title);
    cvtSinkPut8(sink, m.instrumentCount);
    cvtSinkPut8(sink, m.orderCount);
    cvtSinkPut16(sink, m.trackCount);
}

void cvtPutOrders(CvtSink& sink, const Module& m) {
    for (uint16_t i = 0; i < m.orderCount; ++i)
        for (int slot = 0; slot < 4; ++slot)
            cvtSinkPut16(sink, m.orders[i].trackNumbers[slot]);
}

static_assert(1 + sizeof(Instrument::name) + sizeof(Instrument::fileName) + 2 + 2 + 2 + 2 + 1 + 2 + 2 ==
              MOD_INSTRUMENT_BYTES);

void cvtPutInstrument(CvtSink& sink, const Instrument& ins, uint16_t sampleNumber) {
    cvtSinkPut8(sink, ins.used);
    cvtSinkPutBytes(sink, ins.name, sizeof ins.name);
    cvtSinkPutBytes(sink, ins.fileName, sizeof ins.fileName);
    cvtSinkPut16(sink, sampleNumber);
    cvtSinkPut16(sink, 0);
    cvtSinkPut16(sink, ins.length);
    cvtSinkPut16(sink, ins.baseRate);
    cvtSinkPut8(sink, ins.volume);
    cvtSinkPut16(sink, ins.loopStart);
    cvtSinkPut16(sink, ins.loopEnd);
}

void cvtPutTracks(CvtSink& sink, const Module& m, CvtLists& lists) {
    for (uint16_t t = 1; t <= m.trackCount; ++t)
        cvtSinkPut16(sink, cvtTrackNumber(lists, m.trackTable[t]));
    static const uint8_t emptyTrack[3] = {0, 0, 0};
    for (uint16_t k = 0; k < lists.trackCount; ++k) {
        const uint8_t* track = lists.tracks[k];
        if (!track)
            cvtSinkPutBytes(sink, emptyTrack, sizeof emptyTrack);
        else
            cvtSinkPutBytes(sink, track, 3u + 3u * cvtTrackEventCount(track));
    }
}

} // namespace

int16_t cvtWriteZtrImage(const Module* module, CvtSink& sink) {
    if (!module) return -1;
    const Module& m = *module;
    if ((m.instrumentCount && !m.instruments) || (m.orderCount && !m.orders) || !m.trackTable) return -1;

    CvtLists lists;
    lists.samples = static_cast<CvtSample*>(pcAlloc(sizeof(CvtSample) * (m.instrumentCount + 1u)));
    lists.tracks = static_cast<const uint8_t**>(pcAlloc(sizeof(uint8_t*) * (m.trackCount + 1u)));
    if (!lists.samples || !lists.tracks) {
        pcFree(lists.samples);
        pcFree(lists.tracks);
        return -1;
    }

    cvtPutHeader(sink, m);
    cvtPutOrders(sink, m);
    for (uint16_t i = 0; i < m.instrumentCount; ++i)
        cvtPutInstrument(sink, m.instruments[i], cvtSampleNumber(lists, m.instruments[i]));
    cvtPutTracks(sink, m, lists);
    for (uint16_t k = 0; k < lists.sampleCount; ++k)
        cvtSinkPutBytes(sink, lists.samples[k].data, lists.samples[k].length);

    pcFree(lists.samples);
    pcFree(lists.tracks);
    return 0;
}

int16_t cvtWriteZtrTo(const Module* module, std::vector<uint8_t>& out) {
    out.clear();
    CvtSink sink;
    sink.memory = &out;
    return cvtWriteZtrImage(module, sink);
}
