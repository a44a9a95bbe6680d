// What a row read does: note events, the instrument and tone-portamento look-ahead, and the
// commands that act when the row is read.
#include "enginetest.h"

namespace {

// Instrument i of fourChannelSong: length 1000 + 100 i, base rate 8000 + 100 i, volume 40 + i.
uint16_t baseRateOf(uint8_t i) {
    return uint16_t(8000 + 100 * i);
}

// Builds the expected record from the builder's own instrument. The song passed here must be the
// one being played, because records are compared by sample address.
VoiceRecord voiceOf(const SongBuilder& song, uint8_t i, uint16_t frequency, uint8_t volume, uint8_t flags) {
    const Instrument& instrument = song.instrumentAt(i);
    return VoiceRecord{instrument.sample,
                       instrument.length,
                       instrument.loopStart,
                       instrument.loopEnd,
                       frequency,
                       volume,
                       flags};
}

} // namespace

TEST_F(EngineTest, InstrumentWithANoteBehindItStartsTheSampleOnce) {
    SongBuilder song = fourChannelSong(1);
    // Replaces the default instrument 3 with one that has a loop, so that the loop fields of the
    // record are checked with distinct values.
    song.instrument(3, 1300, 8300, 43, 100, 900);
    song.track(0, 0, {{0, CMD_SET_INSTRUMENT, 3}, {0, 50, VOLUME_NONE}});
    play(song);
    ticks(6);
    EXPECT_EQ(callsOn(MixOp::SetVoice, 0, mixerDouble.calls),
              std::vector<MixCall>{callSetVoice(0, voiceOf(song, 3, engNoteFrequency(50, 8300), 43, 0))});
    // The note brings no volume of its own (VOLUME_NONE), so the instrument's 43 applies.
    EXPECT_EQ(valuesOn(MixOp::SetVolume, 0), std::vector<uint16_t>{43});
    EXPECT_EQ(engGetChannelInfo(0)->instrument, 3);
}

TEST_F(EngineTest, InstrumentAloneSwitchesTheSampleAtTheCurrentPositionAndFrequency) {
    SongBuilder song = fourChannelSong(1);
    // Based on instrument 1 (8100). It stays the expected frequency through rows 1 to 3, because
    // changing the instrument alone does not recompute the pitch.
    uint16_t oldFrequency = engNoteFrequency(60, baseRateOf(1));
    song.track(0, 0,
               {{0, CMD_SET_INSTRUMENT, 1},
                {0, 60, 30},
                {1, CMD_SET_INSTRUMENT, 3},
                {2, CMD_SET_INSTRUMENT, 4},
                {2, CMD_SET_VOLUME, 12},
                {3, CMD_SET_INSTRUMENT, 5},
                {4, 127, VOLUME_NONE}});
    play(song);
    // Row n is read on tick 6 * (n + 1) at the starting speed, so these six ticks end by reading
    // row 0.
    ticks(6);
    mixerDouble.calls.clear();
    ticks(6);
    EXPECT_EQ(callsOn(MixOp::SetVoice, 0, mixerDouble.calls),
              std::vector<MixCall>{callSetVoice(0, voiceOf(song, 3, oldFrequency, 43, VOICE_KEEP_POSITION))});
    // The new instrument's volume, 40 + 3, replaces the 30 set by the note on row 0.
    EXPECT_EQ(valuesOn(MixOp::SetVolume, 0), std::vector<uint16_t>{43});
    // A command behind the instrument, and a note on a later row, do not hold the start back.
    mixerDouble.calls.clear();
    // Reads rows 2 and 3.
    ticks(12);
    EXPECT_EQ(
        callsOn(MixOp::SetVoice, 0, mixerDouble.calls),
        (std::vector<MixCall>{callSetVoice(0, voiceOf(song, 4, oldFrequency, 44, VOICE_KEEP_POSITION)),
                              callSetVoice(0, voiceOf(song, 5, oldFrequency, 45, VOICE_KEEP_POSITION))}));
    // On row 2 the instrument's 44 appears only inside the voice record; the volume requests
    // already carry the 12 of the command behind it. Row 3 has no such command and sends 45.
    EXPECT_EQ(valuesOn(MixOp::SetVolume, 0), (std::vector<uint16_t>{12, 12, 45}));
    // The note then plays from the start with the new instrument's base rate and volume.
    mixerDouble.calls.clear();
    // Row 4 holds code 127, which repeats the current note 60 instead of naming a pitch of its
    // own.
    ticks(6);
    EXPECT_EQ(
        callsOn(MixOp::SetVoice, 0, mixerDouble.calls),
        std::vector<MixCall>{callSetVoice(0, voiceOf(song, 5, engNoteFrequency(60, baseRateOf(5)), 45, 0))});
}

TEST_F(EngineTest, NoteRetriggerRestartsTheCurrentNote) {
    SongBuilder song = fourChannelSong(1);
    song.track(0, 2, {{0, CMD_SET_INSTRUMENT, 0}, {0, 55, 20}, {1, NOTE_RETRIGGER, 32}});
    play(song);
    // Stops one tick before row 1 is read, so that the single engTick below isolates what the
    // retrigger sends.
    ticks(11);
    // The age is 1 on tick 6, where the note is read, and rises by one per tick up to tick 11.
    EXPECT_EQ(engGetChannelInfo(2)->noteAge, 6);
    mixerDouble.calls.clear();
    engTick();
    EXPECT_EQ(callsOn(MixOp::SetVoice, 2, mixerDouble.calls),
              std::vector<MixCall>{callSetVoice(2, voiceOf(song, 0, engNoteFrequency(55, 8000), 32, 0))});
    EXPECT_EQ(valuesOn(MixOp::SetVolume, 2), std::vector<uint16_t>{32});
    // The retrigger code is not stored as the note: 55 remains, so a later retrigger would still
    // find a pitch. Volume 32 came from the event, not from the original note's 20.
    EXPECT_EQ(engGetChannelInfo(2)->note, 55);
    EXPECT_EQ(engGetChannelInfo(2)->noteAge, 1);
}

TEST_F(EngineTest, NoteWithoutAnInstrumentSendsAnEmptyRecord) {
    SongBuilder song = fourChannelSong(1);
    song.track(0, 0, {{0, 60, 64}});
    play(song);
    ticks(6);
    // Without an instrument the base rate is 0 and so is the frequency, yet the record is still
    // sent and carries the note's volume 64.
    EXPECT_EQ(mixCallsOf(MixOp::SetVoice),
              std::vector<MixCall>{callSetVoice(0, VoiceRecord{nullptr, 0, 0, 0, 0, 64, 0})});
}

TEST_F(EngineTest, ToneportamentoTakesTheNoteBehindItAsTargetAndSlidesTo428) {
    SongBuilder song = fourChannelSong(1);
    std::vector<TrackEvent> events{
        {0, CMD_SET_INSTRUMENT, 0}, {0, 48, VOLUME_NONE}, {1, CMD_TONE_PORTAMENTO, 8}, {1, 60, VOLUME_NONE}};
    // Speed 0 keeps sliding at the remembered 8.
    for (uint8_t row = 2; row <= 12; ++row)
        events.push_back({row, CMD_TONE_PORTAMENTO, 0});
    song.track(0, 0, events);
    play(song);
    // Tick 12 reads row 1, the portamento and the note behind it.
    ticks(12);
    // Still only the start from row 0: the note on row 1 is consumed as a target and must not
    // restart the sample.
    EXPECT_EQ(mixCallsOf(MixOp::SetVoice).size(), 1u);
    EXPECT_EQ(engGetChannelInfo(0)->note, 60);
    // The age runs on from 1 on tick 6 to 7 on tick 12; a restarted note would show 1.
    EXPECT_EQ(engGetChannelInfo(0)->noteAge, 7);
    EXPECT_EQ(engGetChannelInfo(0)->effect, CMD_TONE_PORTAMENTO);
    // The speed 8 is not visible here. It is remembered apart from effectParam, which is why the
    // later rows can pass 0.
    EXPECT_EQ(engGetChannelInfo(0)->effectParam, 0);
    // Reads rows 2 to 13. Row 13 has no event, which ends the slide.
    ticks(6 * 12);
    EXPECT_EQ(mixCallsOf(MixOp::SetVoice).size(), 1u);

    std::vector<uint16_t> expected{engNoteFrequency(48, 8000)};
    // Twelve rows with five effect ticks give 60 steps. Step 53 reaches 856 - 424 = 432; step 54
    // would give 424 and is held at the target 428, which the remaining steps repeat.
    for (int step = 1; step <= 60; ++step) {
        int period = 856 - 8 * step;
        expected.push_back(engPeriodFrequency(uint16_t(period < 428 ? 428 : period), 8000));
    }
    // One more request when row 13 ends the effect, with the period already at its target.
    expected.push_back(engPeriodFrequency(428, 8000));
    EXPECT_EQ(valuesOn(MixOp::SetFrequency, 0), expected);
}

TEST_F(EngineTest, ToneportamentoSpeeds) {
    struct Case {
        const char* name;
        std::vector<TrackEvent> row1;
        std::vector<uint16_t> periods; // sent on the five effect ticks of row 1
    };
    // The cases start from note 48, period 856. With speed 100 toward period 56 the five ticks
    // give 756, 656, 556, 456 and 356, so the target is not reached within the row.
    const Case cases[] = {
        {"speed 0 with none remembered does nothing",
         {{1, CMD_TONE_PORTAMENTO, 0}, {1, 60, VOLUME_NONE}},
         {}},
        // 200 is a step of −56 as a signed byte; negated toward a lower target it is +56, and the
        // overshoot lands on the target at once.
        {"speed 200 lands at once",
         {{1, CMD_TONE_PORTAMENTO, 200}, {1, 60, VOLUME_NONE}},
         {428, 428, 428, 428, 428}},
        // Without a note the target stays the current period, where every step lands.
        {"no note keeps the old target", {{1, CMD_TONE_PORTAMENTO, 5}}, {856, 856, 856, 856, 856}},
        {"a note on the next row is not taken",
         {{1, CMD_TONE_PORTAMENTO, 5}, {2, 60, VOLUME_NONE}},
         {856, 856, 856, 856, 856}},
        {"note 127 aims at period 56",
         {{1, CMD_TONE_PORTAMENTO, 100}, {1, NOTE_RETRIGGER, VOLUME_NONE}},
         {756, 656, 556, 456, 356}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Called by hand because the fixture runs it only once per test, while each case needs a
        // fresh start.
        SetUp();
        SongBuilder song = fourChannelSong(1);
        std::vector<TrackEvent> events{{0, CMD_SET_INSTRUMENT, 0}, {0, 48, VOLUME_NONE}};
        events.insert(events.end(), c.row1.begin(), c.row1.end());
        song.track(0, 0, events);
        play(song);
        ticks(12);
        // Row 1 has just been read. The six ticks that follow are its five effect ticks and the
        // tick that reads row 2.
        mixerDouble.calls.clear();
        ticks(6);
        std::vector<uint16_t> expected;
        for (uint16_t period : c.periods)
            expected.push_back(engPeriodFrequency(period, 8000));
        // The last request is the re-send of the voice's frequency when row 2 ends the effect.
        std::vector<uint16_t> sent = valuesOn(MixOp::SetFrequency, 0);
        // Also guards pop_back, which is undefined on an empty vector. Even the case without any
        // slide sends the final request.
        ASSERT_FALSE(sent.empty());
        sent.pop_back();
        EXPECT_EQ(sent, expected);
    }
}

TEST_F(EngineTest, ToneportamentoTakesTheVolumeOfTheConsumedNote) {
    SongBuilder song = fourChannelSong(1);
    song.track(0, 0,
               {{0, CMD_SET_INSTRUMENT, 0}, {0, 48, VOLUME_NONE}, {1, CMD_TONE_PORTAMENTO, 8}, {1, 60, 20}});
    play(song);
    ticks(12);
    // First instrument 0's own 40, then the 20 of the note taken as target: its pitch is only slid
    // to, but its volume applies at once.
    EXPECT_EQ(valuesOn(MixOp::SetVolume, 0), (std::vector<uint16_t>{40, 20}));
}

TEST_F(EngineTest, SetSpeed) {
    SongBuilder song = fourChannelSong(1);
    // A parameter of 0 leaves the speed at 6 instead of stopping the song.
    song.track(0, 0, {{0, CMD_SET_SPEED, 0}, {1, CMD_SET_SPEED, 32}});
    play(song);
    ticks(6);
    EXPECT_EQ(engGetSpeed(), 6);
    ticks(6);
    EXPECT_EQ(engGetSpeed(), 32);
    // The new speed counts from the tick that read row 1: 31 ticks stay on it and the 32nd reads
    // row 2.
    ticks(31);
    EXPECT_EQ(engGetRow(), 1);
    engTick();
    EXPECT_EQ(engGetRow(), 2);
}

TEST_F(EngineTest, SampleOffset) {
    SongBuilder song = fourChannelSong(1);
    song.instrument(0, 2000, 8000, 40, 500, 1500);
    // Offsets are in units of 256. 0x10 gives 4096, beyond the length 2000, so the loop start 500
    // is used; 0x07 gives 1792, and the 0 on row 2 reuses it. 0x08 gives 2048, too far for
    // instrument 0 on row 3 but exactly the length of instrument 1 on row 4.
    song.track(0, 0,
               {{0, CMD_SET_INSTRUMENT, 0},
                {0, 60, VOLUME_NONE},
                {0, CMD_SAMPLE_OFFSET, 0x10},
                {1, 60, VOLUME_NONE},
                {1, CMD_SAMPLE_OFFSET, 0x07},
                {2, 60, VOLUME_NONE},
                {2, CMD_SAMPLE_OFFSET, 0},
                {3, CMD_SAMPLE_OFFSET, 0x08},
                {4, CMD_SET_INSTRUMENT, 1},
                {4, 60, VOLUME_NONE},
                {4, CMD_SAMPLE_OFFSET, 0x08}});
    song.instrument(1, 2048, 8000, 40, 300, 1500);
    play(song);
    ticks(6 * 5);
    // Only an offset beyond the length falls back to the loop start; one equal to it is passed on.
    EXPECT_EQ(valuesOn(MixOp::SetPosition, 0), (std::vector<uint16_t>{500, 1792, 1792, 500, 2048}));
    EXPECT_EQ(engGetChannelInfo(0)->effect, CMD_SAMPLE_OFFSET);
    // As with tone portamento, the parameter is not shown here, although an offset was just
    // applied.
    EXPECT_EQ(engGetChannelInfo(0)->effectParam, 0);
}

TEST_F(EngineTest, FinePortamentoActsOnceWithAnUnsignedLimit) {
    SongBuilder song = fourChannelSong(1);
    // 0xF8 is -8 as a signed byte. Note 94 lies less than 8 above the lowest period, so the step
    // is held at 56; row 1 then adds 3 and gives 59.
    song.track(0, 0,
               {{0, CMD_SET_INSTRUMENT, 0},
                {0, 94, VOLUME_NONE},
                {0, CMD_FINE_PORTAMENTO, 0xF8},
                {1, CMD_FINE_PORTAMENTO, 3},
                {2, CMD_SET_VOLUME, 1}});
    play(song);
    ticks(6 * 3);
    uint16_t at56 = engPeriodFrequency(56, 8000);
    uint16_t at59 = engPeriodFrequency(59, 8000);
    // The step as the row is read, and the re-send whenever the effect changes; nothing on later ticks.
    EXPECT_EQ(valuesOn(MixOp::SetFrequency, 0), (std::vector<uint16_t>{at56, at56, at59, at59}));
}

TEST_F(EngineTest, FineVolumeSlideActsOnceWhenTheRowIsRead) {
    SongBuilder song = fourChannelSong(1);
    // 62 + 5 would be 67 and is held at 64. 0xF0 is -16 as a signed byte and takes it to 48.
    song.track(0, 0,
               {{0, CMD_SET_INSTRUMENT, 0},
                {0, 60, 62},
                {0, CMD_FINE_VOLUME_SLIDE, 5},
                {1, CMD_FINE_VOLUME_SLIDE, 0xF0}});
    play(song);
    // Ends just before row 2, so the five ticks after row 1 are included and would reveal a slide
    // that kept acting.
    ticks(12 + 5);
    EXPECT_EQ(valuesOn(MixOp::SetVolume, 0), (std::vector<uint16_t>{64, 64, 48, 48}));
    EXPECT_EQ(engGetChannelInfo(0)->effect, CMD_FINE_VOLUME_SLIDE);
    EXPECT_EQ(engGetChannelInfo(0)->effectParam, 0xF0);
}

TEST_F(EngineTest, RememberedNibblesOfVibratoAndTremolo) {
    SongBuilder song = fourChannelSong(1);
    song.track(0, 0,
               {{0, CMD_VIBRATO, 0x44},
                {1, CMD_VIBRATO, 0x08},
                {2, CMD_VIBRATO, 0x90},
                {3, CMD_VIBRATO, 0},
                {4, CMD_TREMOLO, 0x48},
                {5, CMD_TREMOLO, 0x30}});
    play(song);
    // A zero nibble keeps the earlier one: 0x08 after 0x44 gives 0x48, 0x90 then gives 0x98, and 0
    // changes neither half.
    const uint8_t vibrato[] = {0x44, 0x48, 0x98, 0x98};
    for (uint8_t param : vibrato) {
        ticks(6);
        EXPECT_EQ(engGetChannelInfo(0)->effect, CMD_VIBRATO);
        EXPECT_EQ(engGetChannelInfo(0)->effectParam, param);
    }
    ticks(6);
    EXPECT_EQ(engGetChannelInfo(0)->effect, CMD_TREMOLO);
    EXPECT_EQ(engGetChannelInfo(0)->effectParam, 0x48);
    ticks(6);
    // Tremolo differs here: the zero low nibble of 0x30 is taken as it is, not filled in to 0x38.
    EXPECT_EQ(engGetChannelInfo(0)->effectParam, 0x30);
}

TEST_F(EngineTest, ZeroParametersAndUnknownCodesChangeNothing) {
    SongBuilder song = fourChannelSong(1);
    song.track(0, 0,
               {{0, CMD_SET_INSTRUMENT, 0},
                {0, 60, VOLUME_NONE},
                {1, CMD_PORTAMENTO, 0},
                {2, CMD_ARPEGGIO, 0},
                {3, CMD_RETRIGGER, 0},
                {4, 0x85, 7},
                {5, 0x93, 7},
                {6, 0xFF, 7},
                {7, 0xC4, 1}});
    play(song);
    ticks(6);
    mixerDouble.calls.clear();
    // Reads rows 1 to 7, the ones with the zero parameters and unknown codes.
    ticks(6 * 7);
    // Repeated volume requests are allowed as long as they carry the unchanged 40 of instrument 0.
    for (uint16_t volume : valuesOn(MixOp::SetVolume, 0))
        EXPECT_EQ(volume, 40);
    EXPECT_TRUE(mixCallsOf(MixOp::SetFrequency).empty());
    EXPECT_TRUE(mixCallsOf(MixOp::SetPosition).empty());
    EXPECT_EQ(engGetSpeed(), 6);
    EXPECT_EQ(engGetChannelInfo(0)->effect, 0x80);
}
