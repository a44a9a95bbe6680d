// The module decoder through libopenmpt's C interface (the module that plays through its extended
// one, for the channels' mutes). Natively the library is loaded with dlopen, as the audio libraries
// are; the web page's library programs link it in (KLV_DECODER_LINKED) and take the same code
// paths through the same table of functions. Without the library's header or a dynamic loader (the
// page's first programs) the decoder is there but always missing.
#include "pc/host/decoder.h"

#if defined(KLV_DECODER_LINKED)
#define KLV_DECODER_LIBRARY 1
#include <libopenmpt/libopenmpt.h>
#include <libopenmpt/libopenmpt_ext.h>

#include <vector>
#elif __has_include(<libopenmpt/libopenmpt.h>) && __has_include(<dlfcn.h>) && !defined(__EMSCRIPTEN__)
// Even when the library is opened at run time its header is needed: the function table takes its
// pointer types from these declarations.
#define KLV_DECODER_LIBRARY 1
#include <libopenmpt/libopenmpt.h>
#include <libopenmpt/libopenmpt_ext.h>

#include "pc/host/audiobackends.h"

#include <vector>
#endif

#ifdef KLV_DECODER_LIBRARY

namespace {

// Every function the decoder calls: the member that holds it, and its name in the library.
#define KLV_DECODER_FUNCTIONS(F)                                                                             \
    F(create, openmpt_module_create_from_memory2)                                                            \
    F(destroy, openmpt_module_destroy)                                                                       \
    F(setRenderParam, openmpt_module_set_render_param)                                                       \
    F(ctlSetInteger, openmpt_module_ctl_set_integer)                                                         \
    F(ctlSetText, openmpt_module_ctl_set_text)                                                               \
    F(ctlGetBoolean, openmpt_module_ctl_get_boolean)                                                         \
    F(ctlSetBoolean, openmpt_module_ctl_set_boolean)                                                         \
    F(selectSubsong, openmpt_module_select_subsong)                                                          \
    F(setRepeatCount, openmpt_module_set_repeat_count)                                                       \
    F(readMono, openmpt_module_read_mono)                                                                    \
    F(readStereo, openmpt_module_read_interleaved_stereo)                                                    \
    F(duration, openmpt_module_get_duration_seconds)                                                         \
    F(position, openmpt_module_get_position_seconds)                                                         \
    F(seek, openmpt_module_set_position_seconds)                                                             \
    F(seekOrderRow, openmpt_module_set_position_order_row)                                                   \
    F(metadata, openmpt_module_get_metadata)                                                                 \
    F(freeString, openmpt_free_string)                                                                       \
    F(order, openmpt_module_get_current_order)                                                               \
    F(pattern, openmpt_module_get_current_pattern)                                                           \
    F(row, openmpt_module_get_current_row)                                                                   \
    F(speed, openmpt_module_get_current_speed)                                                               \
    F(tempo, openmpt_module_get_current_tempo)                                                               \
    F(channelVu, openmpt_module_get_current_channel_vu_mono)                                                 \
    F(channels, openmpt_module_get_num_channels)                                                             \
    F(orders, openmpt_module_get_num_orders)                                                                 \
    F(patterns, openmpt_module_get_num_patterns)                                                             \
    F(instruments, openmpt_module_get_num_instruments)                                                       \
    F(samples, openmpt_module_get_num_samples)                                                               \
    F(subsongs, openmpt_module_get_num_subsongs)                                                             \
    F(patternRows, openmpt_module_get_pattern_num_rows)                                                      \
    F(extCreate, openmpt_module_ext_create_from_memory)                                                      \
    F(extDestroy, openmpt_module_ext_destroy)                                                                \
    F(extModule, openmpt_module_ext_get_module)                                                              \
    F(extInterface, openmpt_module_ext_get_interface)

// The table of library pointers and the outcome of the one attempt to fill it. It is kept apart
// from DecoderState because closing a module must not forget the library.
struct OpenmptApi {
    bool tried = false;
    bool loaded = false;
    // Kept because the load is tried once: every later decoderAvailable gives the reason found
    // then.
    std::string why;
// decltype takes the exact pointer type from the header without evaluating the function, so no
// link-time reference arises. F(seek, openmpt_module_set_position_seconds), for one, becomes a
// member named seek of that function's pointer type.
#define KLV_DECODER_MEMBER(member, function) decltype(&function) member = nullptr;
    KLV_DECODER_FUNCTIONS(KLV_DECODER_MEMBER)
#undef KLV_DECODER_MEMBER
};

constexpr const char* DECODER_LIBRARY = "libopenmpt.so.0";

// A module that plays, through the extended interface for its mutes.
struct DecoderPlaying {
    // The extended module owns the plain one, through which everything but the mutes goes.
    openmpt_module_ext* ext = nullptr;
    // Borrowed from ext and gone with it, so it must not be passed to api.destroy. Null here is
    // how decoderCreatePlaying reports failure.
    openmpt_module* module = nullptr;
    openmpt_module_ext_interface_interactive interactive = {};
};

// The one open module, its stems and what was read from it at opening. ext and module are set
// together and cleared together, so testing either tells whether a module is open.
struct DecoderState {
    openmpt_module_ext* ext = nullptr;
    openmpt_module* module = nullptr;
    openmpt_module_ext_interface_interactive interactive = {};
    // The stems: more copies that play, each with every channel muted but its own, moved as the
    // one that plays is moved.
    std::vector<DecoderPlaying> stems;
    // Read by decoderLoad at its first try only, and left alone by decoderClose, which also runs
    // at the start of each decoderOpen and would otherwise undo a file name set by
    // decoderResetForTest.
    const char* libraryFile = DECODER_LIBRARY;
    DecoderInfo info;
    // Indexed by subsong number. Empty while nothing is open, and also when the second copy needed
    // to read the list could not be made.
    std::vector<DecoderSubsong> subsongs;
};

OpenmptApi api;
DecoderState decoder;

bool decoderLoad() {
    // A failure is remembered like a success: a library installed after the first try is not
    // noticed until the table is reset.
    if (api.tried) return api.loaded;
    api.tried = true;
#ifdef KLV_DECODER_LINKED
    // Linked into the program: every function is there.
#define KLV_DECODER_TAKE(member, function) api.member = &function;
    KLV_DECODER_FUNCTIONS(KLV_DECODER_TAKE)
#undef KLV_DECODER_TAKE
#else
    const char* LIBRARY = decoder.libraryFile;
    constexpr const char* ABOUT = "the module library";
    void* h = hostOpenLibrary(LIBRARY, ABOUT, api.why);
    if (!h) return false;
    bool ok = true;
// The && chain stops searching at the first name not found. Pointers found before it stay set, but
// loaded stays false, and no module can be created without it.
#define KLV_DECODER_FIND(member, function) ok = ok && hostFindFunction(h, #function, api.member);
    KLV_DECODER_FUNCTIONS(KLV_DECODER_FIND)
#undef KLV_DECODER_FIND
    if (!ok) return hostLibraryLacks(h, LIBRARY, ABOUT, api.why);
#endif
    // Set only once every pointer is filled, so code that has seen true may call any member
    // without testing it.
    api.loaded = true;
    return true;
}

// The library's messages about a file would land on standard error between the player's lines.
void decoderQuietLog(const char*, void*) {}
// With this result the library neither logs an error nor stores it, so failures show only in what
// each call returns.
int decoderQuietError(int, void*) {
    return OPENMPT_ERROR_FUNC_RESULT_NONE;
}

bool decoderAcceptable(const uint8_t* bytes, size_t size) {
    // The load comes first, so true also promises a filled function table. A null pointer, an
    // empty file or one above the size limit never reaches the library; a file of exactly the
    // limit does.
    return decoderLoad() && bytes && size != 0 && size <= DECODER_MAX_FILE_BYTES;
}

// The conversion is pinned: no interpolation, no ramps, full separation and gain, no dither, and
// the song stops at its end instead of fading out past it.
void decoderConfigure(openmpt_module* m, int32_t repeatCount) {
    // Both ways of creating a module end here, so the playing module, its stems and the probes
    // share one set of parameters. A setting changed for one of them alone would make a stem's
    // samples differ from the same channel in the full mix.
    api.setRenderParam(m, OPENMPT_MODULE_RENDER_INTERPOLATIONFILTER_LENGTH, 1);
    api.setRenderParam(m, OPENMPT_MODULE_RENDER_VOLUMERAMPING_STRENGTH, 0);
    api.setRenderParam(m, OPENMPT_MODULE_RENDER_STEREOSEPARATION_PERCENT, 100);
    api.setRenderParam(m, OPENMPT_MODULE_RENDER_MASTERGAIN_MILLIBEL, 0);
    api.ctlSetInteger(m, "dither", 0);
    api.ctlSetText(m, "play.at_end", "stop");
    // -1 asks for all subsongs one after another, which is how a module plays until
    // decoderSelectSubsong picks one.
    api.selectSubsong(m, -1);
    // Repeats are counted after the first pass: 0 plays the song once, 1 plays it twice, and -1
    // repeats it without end.
    api.setRepeatCount(m, repeatCount);
}

// A second copy of the module, for questions that would move the one that plays.
openmpt_module* decoderCreate(const uint8_t* bytes, size_t size, int32_t repeatCount) {
    // Refused bytes and bytes the library cannot read give the same null. On success the caller
    // owns the copy and must end it with api.destroy.
    if (!decoderAcceptable(bytes, size)) return nullptr;
    int error = 0;
    const char* message = nullptr;
    openmpt_module* m = api.create(bytes, size, decoderQuietLog, nullptr, decoderQuietError, nullptr, &error,
                                   &message, nullptr);
    // The message may be set whether or not a module came back, and it is the library's
    // allocation, so the library has to free it.
    if (message) api.freeString(message);
    if (m) decoderConfigure(m, repeatCount);
    return m;
}

// The module that plays, with the same parameters as any copy: the extended interface only adds
// the mutes, which leave every byte as it is while none is set.
DecoderPlaying decoderCreatePlaying(const uint8_t* bytes, size_t size, int32_t repeatCount) {
    DecoderPlaying playing;
    if (!decoderAcceptable(bytes, size)) return playing;
    int error = 0;
    const char* message = nullptr;
    openmpt_module_ext* ext = api.extCreate(bytes, size, decoderQuietLog, nullptr, decoderQuietError, nullptr,
                                            &error, &message, nullptr);
    if (message) api.freeString(message);
    if (!ext) return playing;
    openmpt_module_ext_interface_interactive interactive = {};
    openmpt_module* m = api.extModule(ext);
    // The mute function is demanded here, at creation, so that decoderSetChannelMute and
    // decoderOpenStems can call it unchecked. A library without it makes the file count as
    // unreadable rather than playing without mutes.
    if (!m ||
        !api.extInterface(ext, LIBOPENMPT_EXT_C_INTERFACE_INTERACTIVE, &interactive, sizeof interactive) ||
        !interactive.set_channel_mute_status) {
        api.extDestroy(ext);
        return playing;
    }
    decoderConfigure(m, repeatCount);
    // Filled in only after every check has passed; the earlier returns hand back null pointers
    // with nothing left to free. From here the caller owns ext.
    playing.ext = ext;
    playing.module = m;
    playing.interactive = interactive;
    return playing;
}

// The one that plays and every stem alike.
template <typename Move>
void decoderMoveAll(Move move) {
    // The move runs once per copy, so it must act on the module it is given and not on
    // decoder.module. Callers check beforehand that a module is open.
    move(decoder.module);
    for (DecoderPlaying& stem : decoder.stems)
        move(stem.module);
}

std::string decoderText(const char* key) {
    const char* text = api.metadata(decoder.module, key);
    // The text is copied before the library's string is freed. A null answer becomes an empty
    // string.
    std::string value = text ? text : "";
    if (text) api.freeString(text);
    return value;
}

// What the song is, asked of the library once when it opens: the status line wants some of it
// on every pass of the play loop.
DecoderInfo decoderReadInfo() {
    DecoderInfo info;
    // Reads decoder.module, so decoderOpen must store the new module before calling this.
    if (!decoder.module) return info;
    openmpt_module* m = decoder.module;
    info.type = decoderText("type");
    info.title = decoderText("title");
    info.tracker = decoderText("tracker");
    info.channels = api.channels(m);
    info.orders = api.orders(m);
    info.patterns = api.patterns(m);
    info.instruments = api.instruments(m);
    info.samples = api.samples(m);
    info.subsongs = api.subsongs(m);
    // Asked just after decoderConfigure, and not refreshed when a subsong is selected later; the
    // length of each subsong is in decoder.subsongs.
    info.durationSeconds = api.duration(m);
    return info;
}

// Where each subsong begins and how long it plays, asked of a second copy of the module: selecting
// one moves the copy that plays.
std::vector<DecoderSubsong> decoderReadSubsongs(const uint8_t* bytes, size_t size) {
    std::vector<DecoderSubsong> subsongs;
    // With a single subsong the answer is already known, order 0 and the whole duration, which
    // saves parsing the file a second time. This relies on decoder.info having been read first.
    if (decoder.info.subsongs <= 1) {
        subsongs.push_back({0, decoder.info.durationSeconds});
        return subsongs;
    }
    openmpt_module* probe = decoderCreate(bytes, size, 0);
    // The module still opens and plays without the list. decoderSubsong then returns defaults, and
    // decoderSelectSubsong accepts only -1.
    if (!probe) return subsongs;
    for (int32_t i = 0; i < decoder.info.subsongs; ++i) {
        // Selecting moves the probe to the subsong's start, so the order read next is its first
        // one, and the duration is that subsong's own.
        api.selectSubsong(probe, i);
        subsongs.push_back({api.order(probe), api.duration(probe)});
    }
    // The probe is a plain module from api.create, hence destroy; modules from extCreate go
    // through extDestroy.
    api.destroy(probe);
    return subsongs;
}

} // namespace

bool decoderAvailable(std::string& why) {
    bool ok = decoderLoad();
    if (!ok) why = api.why;
    return ok;
}

DecoderResult decoderOpen(const uint8_t* bytes, size_t size, int32_t repeatCount) {
    // The old module goes first, whatever becomes of the new one: after Missing or Unreadable
    // nothing is open.
    decoderClose();
    // Loading is tested apart from creating, because decoderCreatePlaying gives the same null for
    // a missing library as for a bad file.
    if (!decoderLoad()) return DecoderResult::Missing;
    const DecoderPlaying playing = decoderCreatePlaying(bytes, size, repeatCount);
    if (!playing.module) return DecoderResult::Unreadable;
    decoder.ext = playing.ext;
    decoder.module = playing.module;
    decoder.interactive = playing.interactive;
    // The order matters: the info is read from decoder.module, and the subsong list is built from
    // the info.
    decoder.info = decoderReadInfo();
    decoder.subsongs = decoderReadSubsongs(bytes, size);
    return DecoderResult::Ok;
}

// May be called with nothing open, even before the library is loaded: the stems are then empty and
// ext is null, so no unset pointer is called. The library itself stays loaded.
void decoderClose() {
    for (DecoderPlaying& stem : decoder.stems)
        api.extDestroy(stem.ext);
    decoder.stems.clear();
    if (decoder.ext) api.extDestroy(decoder.ext);
    decoder.ext = nullptr;
    decoder.module = nullptr;
    decoder.interactive = {};
    decoder.info = DecoderInfo();
    decoder.subsongs.clear();
}

bool decoderIsOpen() {
    return decoder.module != nullptr;
}

// Returns frames, not samples: out needs room for frames * 2 values when channels is 2, and for
// frames values otherwise, since any other count is read as mono. 0 comes back when nothing is
// open or nothing more is played.
uint32_t decoderRead(int16_t* out, uint32_t frames, uint8_t channels, uint32_t rateHz) {
    if (!decoder.module || frames == 0) return 0;
    size_t got = channels == 2 ? api.readStereo(decoder.module, int32_t(rateHz), frames, out)
                               : api.readMono(decoder.module, int32_t(rateHz), frames, out);
    return uint32_t(got);
}

DecoderInfo decoderInfo() {
    return decoder.info;
}

double decoderPositionSeconds() {
    return decoder.module ? api.position(decoder.module) : 0;
}

void decoderRestart() {
    // The stems go back as well, or they would no longer line up with the module that plays.
    if (decoder.module) decoderMoveAll([](openmpt_module* m) { api.seek(m, 0); });
}

double decoderSeekSeconds(double seconds) {
    if (!decoder.module) return 0;
    // Only this seek keeps the samples in step: the jumps by order stay as they always were.
    double landed = 0;
    // Each copy has its own setting, so it is read, switched on and put back module by module. The
    // position returned is that of the playing module; the stems' landings are not reported.
    decoderMoveAll([&](openmpt_module* m) {
        const int before = api.ctlGetBoolean(m, "seek.sync_samples");
        api.ctlSetBoolean(m, "seek.sync_samples", 1);
        // A negative time, or one that is not a number, fails the comparison and seeks to the
        // start.
        const double at = api.seek(m, seconds > 0 ? seconds : 0);
        if (m == decoder.module) landed = at;
        api.ctlSetBoolean(m, "seek.sync_samples", before);
    });
    return landed;
}

DecoderSubsong decoderSubsong(int32_t index) {
    if (index < 0 || size_t(index) >= decoder.subsongs.size()) return {};
    return decoder.subsongs[size_t(index)];
}

bool decoderSelectSubsong(int32_t subsong) {
    // The limit is the cached list, not a fresh question to the library. With three subsongs -1,
    // 0, 1 and 2 pass; -1 means all of them in turn.
    if (!decoder.module || subsong < -1 || subsong >= int32_t(decoder.subsongs.size())) return false;
    for (DecoderPlaying& stem : decoder.stems)
        api.selectSubsong(stem.module, subsong);
    // The result speaks for the playing module alone; what the stems answered is not looked at.
    return api.selectSubsong(decoder.module, subsong) != 0;
}

bool decoderJumpToOrder(int32_t order) {
    if (!decoder.module || order < 0 || order >= api.orders(decoder.module)) return false;
    // Row 0 of the order, in every copy. An order outside the song is refused above, before any
    // copy has moved.
    decoderMoveAll([&](openmpt_module* m) { api.seekOrderRow(m, order, 0); });
    return true;
}

DecoderPosition decoderPosition() {
    DecoderPosition p;
    if (!decoder.module) return p;
    openmpt_module* m = decoder.module;
    p.order = api.order(m);
    p.pattern = api.pattern(m);
    p.row = api.row(m);
    p.speed = api.speed(m);
    p.tempo = api.tempo(m);
    return p;
}

int32_t decoderPatternRows(int32_t pattern) {
    return decoder.module ? api.patternRows(decoder.module, pattern) : 0;
}

// Finds the order and pattern sounding just before a given time, on a probe, so the playing module
// does not move. order and pattern mean something only when it returns true: they may have been
// written even when it returns false.
bool decoderPositionAt(const uint8_t* bytes, size_t size, int32_t subsong, double seconds, int32_t& order,
                       int32_t& pattern) {
    openmpt_module* probe = decoderCreate(bytes, size, 0);
    if (!probe) return false;
    if (subsong >= 0 && !api.selectSubsong(probe, subsong)) {
        api.destroy(probe);
        return false;
    }
    // A seek lands on a row's start, the nearest one: farther back until it lands before the time.
    bool found = false;
    // The step back grows fourfold: 1, 4, 16, 64 ms. With rows at 9.9 and 10.0 s and a time of 10,
    // the tries at 9.999, 9.996 and 9.984 land on 10.0, and 9.936 lands on 9.9, which is taken.
    // The extra 0.001 in the limit lets a time of 0 have its one try.
    for (double back = 0.001; !found && back <= seconds + 0.001; back *= 4) {
        double at = seconds > back ? seconds - back : 0;
        // The microsecond of tolerance keeps a landing on the time itself, a rounding error away,
        // from passing as earlier. At 0 there is nothing farther back, so that landing is taken as
        // it is.
        if (api.seek(probe, at) < seconds - 1e-6 || at == 0) {
            order = api.order(probe);
            pattern = api.pattern(probe);
            found = order >= 0 && pattern >= 0;
            break;
        }
    }
    api.destroy(probe);
    return found;
}

uint8_t decoderChannelLevel(int32_t channel) {
    if (!decoder.module) return 0;
    float vu = api.channelVu(decoder.module, channel);
    // Written as a negation so that a value that is not a number gives 0 too; converting one to an
    // integer would be undefined.
    if (!(vu > 0)) return 0;
    // The scale is 0 to 64 and fractions are cut off: 0.5 gives 32, 0.99 gives 63, and 1 or louder
    // gives 64.
    return vu >= 1 ? 64 : uint8_t(vu * 64);
}

bool decoderSetChannelMute(int32_t channel, bool muted) {
    if (!decoder.ext || channel < 0 || channel >= decoder.info.channels) return false;
    // Only the playing module is changed; the stems keep the mutes they were opened with.
    return decoder.interactive.set_channel_mute_status(decoder.ext, channel, muted ? 1 : 0) != 0;
}

// The new copies start at the beginning with all subsongs chosen, wherever the playing module
// stands, so stems belong right after decoderOpen, before anything is read or moved. On failure
// the stems already made stay listed until decoderClose frees them.
bool decoderOpenStems(const uint8_t* bytes, size_t size, int32_t repeatCount, int32_t count) {
    if (!decoder.module) return false;
    for (int32_t k = 0; k < count; ++k) {
        DecoderPlaying stem = decoderCreatePlaying(bytes, size, repeatCount);
        if (!stem.module) return false;
        // Stem k leaves channel k alone audible: with four channels, stem 1 has 0, 2 and 3 muted.
        // A k beyond the last channel gives a silent stem.
        for (int32_t ch = 0; ch < decoder.info.channels; ++ch)
            stem.interactive.set_channel_mute_status(stem.ext, ch, ch != k ? 1 : 0);
        decoder.stems.push_back(stem);
    }
    return true;
}

// Each stem keeps its own place and advances only by what is read from it here. To stay aligned,
// every stem must be read for as many frames as the playing module.
uint32_t decoderReadStem(int32_t stem, int16_t* out, uint32_t frames, uint8_t channels, uint32_t rateHz) {
    if (stem < 0 || size_t(stem) >= decoder.stems.size() || frames == 0) return 0;
    openmpt_module* m = decoder.stems[size_t(stem)].module;
    size_t got = channels == 2 ? api.readStereo(m, int32_t(rateHz), frames, out)
                               : api.readMono(m, int32_t(rateHz), frames, out);
    return uint32_t(got);
}

void decoderResetForTest(const char* libraryFile) {
    // Closing has to come before the table is cleared, since it frees the modules through
    // api.extDestroy.
    decoderClose();
    api = OpenmptApi{};
    // Only the pointer is kept, so the caller's string must live until the next load has read it.
    // Null goes back to the usual name. In a linked build the name is not used.
    decoder.libraryFile = libraryFile ? libraryFile : DECODER_LIBRARY;
}

#else

// From here on are the same functions for a build without the library, so callers need no
// conditions of their own. They give what the real ones give when nothing is open.
bool decoderAvailable(std::string& why) {
    why = "this build has no module library";
    return false;
}
// The same result as a library that failed to load, so callers handle both cases alike.
DecoderResult decoderOpen(const uint8_t*, size_t, int32_t) {
    return DecoderResult::Missing;
}
void decoderClose() {}
bool decoderIsOpen() {
    return false;
}
uint32_t decoderRead(int16_t*, uint32_t, uint8_t, uint32_t) {
    return 0;
}
DecoderInfo decoderInfo() {
    return {};
}
double decoderPositionSeconds() {
    return 0;
}
void decoderRestart() {}
double decoderSeekSeconds(double) {
    return 0;
}
DecoderSubsong decoderSubsong(int32_t) {
    return {};
}
bool decoderSelectSubsong(int32_t) {
    return false;
}
bool decoderJumpToOrder(int32_t) {
    return false;
}
DecoderPosition decoderPosition() {
    return {};
}
int32_t decoderPatternRows(int32_t) {
    return 0;
}
// order and pattern are left untouched, so the caller must go by the result.
bool decoderPositionAt(const uint8_t*, size_t, int32_t, double, int32_t&, int32_t&) {
    return false;
}
uint8_t decoderChannelLevel(int32_t) {
    return 0;
}
bool decoderSetChannelMute(int32_t, bool) {
    return false;
}
bool decoderOpenStems(const uint8_t*, size_t, int32_t, int32_t) {
    return false;
}
uint32_t decoderReadStem(int32_t, int16_t*, uint32_t, uint8_t, uint32_t) {
    return 0;
}
// There is no table or module here, hence nothing to reset.
void decoderResetForTest(const char*) {}

#endif
