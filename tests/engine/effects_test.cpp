// The per-tick steps of the running effects and the end of an effect with its row.
#include "enginetest.h"

namespace {

// Row 0 of channel 0: instrument 0 (base rate 8000, volume 40), the note, then the events `more`.
SongBuilder songWithEffect(uint8_t note, uint8_t volume, std::vector<TrackEvent> more) {
    SongBuilder song = fourChannelSong(1);
    // The instrument and note go in ahead of the caller's events, so an effect on row 0 comes
    // after the note it works on. With VOLUME_NONE the instrument's 40 stays in force.
    std::vector<TrackEvent> events{{0, CMD_SET_INSTRUMENT, 0}, {0, note, volume}};
    events.insert(events.end(), more.begin(), more.end());
    song.track(0, 0, events);
    return song;
}

// Converts through the engine's own engPeriodFrequency, so the tests below pin the sequence of
// periods and not the conversion. The default rate is instrument 0's; a song with another base
// rate must pass its own.
std::vector<uint16_t> periodFrequencies(std::initializer_list<uint16_t> periods, uint16_t baseRate = 8000) {
    std::vector<uint16_t> result;
    for (uint16_t period : periods)
        result.push_back(engPeriodFrequency(period, baseRate));
    return result;
}

} // namespace

// The parameter is signed and the volume is held within 0 to 64: 62 + 5 stops at 64, 0xFB is -5
// and takes 3 to 0, 0xFE is -2 and takes 30 to 28. A step of 0 still sends the volume.
TEST_F(EngineTest, VolumeSlideLimits) {
    struct Case {
        uint8_t volume;
        uint8_t param;
        std::vector<uint16_t> steps;
    };
    const Case cases[] = {
        {62, 5, {64, 64, 64, 64, 64}},
        {3, 0xFB, {0, 0, 0, 0, 0}},
        {30, 0xFE, {28, 26, 24, 22, 20}},
        {10, 0, {10, 10, 10, 10, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.param));
        // GoogleTest runs SetUp once for the whole test, so it is called again to give each case a
        // fresh engine and an empty call list.
        SetUp();
        SongBuilder song = songWithEffect(60, c.volume, {{0, CMD_VOLUME_SLIDE, c.param}});
        play(song);
        // At the starting speed of 6 the sixth call reads row 0. Calls 7 to 11 make the five
        // effect steps and call 12 reads row 1, hence six volumes.
        ticks(6);
        mixerDouble.calls.clear();
        ticks(6);
        std::vector<uint16_t> sent = valuesOn(MixOp::SetVolume, 0);
        ASSERT_EQ(sent.size(), 6u);
        sent.pop_back(); // row 1's read sends the volume again
        EXPECT_EQ(sent, c.steps);
    }
}

TEST_F(EngineTest, PortamentoStopsAt56) {
    // 0xF8 is -8: the first step from note 94 already lands on the limit. Row 1 then climbs by 8
    // from 56 itself, so the limit applies to the stored period and not just to the frequency
    // sent.
    SongBuilder song = songWithEffect(94, VOLUME_NONE, {{0, CMD_PORTAMENTO, 0xF8}, {1, CMD_PORTAMENTO, 8}});
    play(song);
    ticks(12 + 6);
    std::vector<uint16_t> expected{engNoteFrequency(94, 8000)};
    for (uint16_t f : periodFrequencies({56, 56, 56, 56, 56, 64, 72, 80, 88, 96}))
        expected.push_back(f);
    // Row 2 has no effect; its read sends the last period once more, so a slide is kept where an
    // arpeggio or vibrato is taken back.
    expected.push_back(engPeriodFrequency(96, 8000));
    EXPECT_EQ(valuesOn(MixOp::SetFrequency, 0), expected);
}

TEST_F(EngineTest, PortamentoLimitIsASignedCompare) {
    // Sliding down by 127 from period 3424: the period passes 32767 on the 232nd step and, read
    // as a signed number, is then below 56.
    SongBuilder song = songWithEffect(0, VOLUME_NONE, {{0, CMD_SET_SPEED, 255}, {0, CMD_PORTAMENTO, 127}});
    play(song);
    // Speed 255 leaves 254 steps between two row reads, so all 240 steps fall in row 0.
    ticks(6 + 240);
    std::vector<uint16_t> sent = valuesOn(MixOp::SetFrequency, 0);
    ASSERT_GT(sent.size(), 233u);
    // Entry 0 is the note, so entry n is step n. Step 231 gives 3424 + 29337 = 32761; step 232
    // would give 32888, which reads as -32648 and becomes 56, and step 233 goes on from there to
    // 183.
    EXPECT_EQ(sent[231], engPeriodFrequency(3424 + 231 * 127, 8000));
    EXPECT_EQ(sent[232], engPeriodFrequency(56, 8000));
    EXPECT_EQ(sent[233], engPeriodFrequency(56 + 127, 8000));
}

TEST_F(EngineTest, ArpeggioCyclesThroughItsThreeFrequenciesAndIsTakenBackAfterItsRow) {
    SongBuilder song = fourChannelSong(1);
    song.instrument(0, 1000, 8457, 40);
    song.track(0, 0, {{0, CMD_SET_INSTRUMENT, 0}, {0, 60, VOLUME_NONE}, {0, CMD_ARPEGGIO, 0x37}});
    play(song);
    ASSERT_EQ(engNoteFrequency(60, 8457), 8448);
    ticks(12);
    // Row 0's read sends the note, five steps go on with +3, +7, 0, +3 and +7 semitones from 0x37,
    // and row 1's read sends the note again: seven values in twelve calls.
    EXPECT_EQ(valuesOn(MixOp::SetFrequency, 0),
              (std::vector<uint16_t>{8448, 10048, 12655, 8448, 10048, 12655, 8448}));
}

TEST_F(EngineTest, VibratoFromPhaseZeroAndTakenBackAfterItsRow) {
    // The parameter 0 on row 1 keeps the speed and depth of 0x44, and the phase runs on from 80,
    // so the ten steps form one unbroken wave.
    SongBuilder song = songWithEffect(60, VOLUME_NONE, {{0, CMD_VIBRATO, 0x44}, {1, CMD_VIBRATO, 0}});
    play(song);
    ticks(18);
    // Phases 0, 16, 32, ... give depths 0, 3, 5, 7, 7, then 7, 5, 3, 0 and, past phase 128, +3; the
    // period itself never changes.
    std::vector<uint16_t> expected{engNoteFrequency(60, 8000)};
    for (uint16_t f : periodFrequencies({428, 425, 423, 421, 421, 421, 423, 425, 428, 431}))
        expected.push_back(f);
    expected.push_back(engNoteFrequency(60, 8000));
    EXPECT_EQ(valuesOn(MixOp::SetFrequency, 0), expected);
}

TEST_F(EngineTest, VibratoPeriodIsLimitedUnsigned) {
    SongBuilder song = songWithEffect(95, VOLUME_NONE, {{0, CMD_VIBRATO, 0x4F}});
    play(song);
    ticks(12);
    std::vector<uint16_t> sent = valuesOn(MixOp::SetFrequency, 0);
    // The note, five vibrato steps and row 1's read. The steps are entries 1 to 5, held at 56
    // however far the depth of 15 would pull the period below it.
    ASSERT_EQ(sent.size(), 7u);
    for (int i = 1; i <= 5; ++i)
        EXPECT_EQ(sent[i], engPeriodFrequency(56, 8000)) << i;
}

TEST_F(EngineTest, TremoloLowersThenRaisesTheVolumeAndIsTakenBack) {
    struct Case {
        uint8_t param;
        std::vector<uint16_t> volumes;
    };
    // The high digit times 4 is the phase step, the low digit the depth. 0x48 walks phases 0, 16,
    // 32, 48 and 64. 0xF8 walks 0, 60, 120, 180 and 240: past 128 the wave raises the volume, so
    // the fourth value is capped at 64 and the fifth is 40 + 12.
    const Case cases[] = {
        {0x48, {40, 28, 18, 11, 9}},
        {0xF8, {40, 9, 34, 64, 52}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.param));
        SetUp();
        SongBuilder song = songWithEffect(60, VOLUME_NONE, {{0, CMD_TREMOLO, c.param}});
        play(song);
        ticks(6);
        mixerDouble.calls.clear();
        ticks(6);
        std::vector<uint16_t> expected = c.volumes;
        expected.push_back(40);
        EXPECT_EQ(valuesOn(MixOp::SetVolume, 0), expected);
        // Tremolo changes just the volume sent; the channel's own stays 40, which is what row 1's
        // read restores.
        EXPECT_EQ(engGetChannelInfo(0)->volume, 40);
    }
}

TEST_F(EngineTest, RetriggerRestartsOnTicksThatAreMultiples) {
    for (uint8_t every : {3, 2}) {
        SCOPED_TRACE(int(every));
        SetUp();
        SongBuilder song = songWithEffect(60, VOLUME_NONE, {{0, CMD_RETRIGGER, every}});
        play(song);
        ticks(7);
        std::string restarts;
        for (int tick = 1; tick <= 5; ++tick) {
            std::vector<MixCall> calls = tickCalls();
            // An 'R' needs exactly one position request for voice 0 in the tick, to position 0; a
            // second request or another position counts as '.'.
            restarts += callsOn(MixOp::SetPosition, 0, calls) == std::vector<MixCall>{callSetPosition(0, 0)}
                            ? 'R'
                            : '.';
        }
        EXPECT_EQ(restarts, every == 3 ? "..R.." : ".R.R.");
    }
}

TEST_F(EngineTest, EffectEndsWithItsRow) {
    SongBuilder song = songWithEffect(60, 30, {{0, CMD_VOLUME_SLIDE, 1}});
    play(song);
    ticks(12);
    mixerDouble.calls.clear();
    ticks(6);
    // Row 0's five steps take 30 to 35. The six calls after row 1's read request that value once,
    // so no slide step ran in row 1.
    EXPECT_EQ(valuesOn(MixOp::SetVolume, 0), std::vector<uint16_t>{35});
    EXPECT_TRUE(mixCallsOf(MixOp::SetFrequency).empty());
}

TEST_F(EngineTest, CombinedEffectsSlideThePitchThenTheVolume) {
    SongBuilder song = fourChannelSong(1);
    // A note beside a tone portamento sets the target: the period leaves 856 for note 60's 428 by
    // 4 a step. Row 2 carries that slide on while 0xFF lowers the volume by 1 a step.
    song.track(0, 0,
               {{0, CMD_SET_INSTRUMENT, 0},
                {0, 48, VOLUME_NONE},
                {1, CMD_TONE_PORTAMENTO, 4},
                {1, 60, VOLUME_NONE},
                {2, CMD_TONE_PORTA_VOLSLIDE, 0xFF},
                {3, CMD_VIBRATO, 0x44},
                {4, CMD_VIBRATO_VOLSLIDE, 2}});
    play(song);
    ticks(13 + 6);
    EXPECT_EQ(tickCalls(), (std::vector<MixCall>{callSetFrequency(0, engPeriodFrequency(856 - 4 * 6, 8000)),
                                                 callSetVolume(0, 39)}));
    ticks(3 + 6 + 2);
    EXPECT_EQ(engGetChannelInfo(0)->effect, CMD_VIBRATO_VOLSLIDE);
    // The vibrato ran five steps of 16 through row 3; at phase 80 its depth is 7.
    EXPECT_EQ(tickCalls(),
              (std::vector<MixCall>{callSetFrequency(0, engPeriodFrequency(856 - 4 * 10 - 7, 8000)),
                                    callSetVolume(0, 37)}));
}

TEST_F(EngineTest, EffectsRunInChannelIndexOrder) {
    SongBuilder song = fourChannelSong(1);
    for (uint8_t ch = 0; ch < 4; ++ch)
        song.track(0, ch, {{0, CMD_VOLUME_SLIDE, 1}});
    play(song);
    ticks(7);
    // Comparing whole vectors checks the channel order as well as the values, and that the tick
    // makes no other request.
    EXPECT_EQ(tickCalls(), (std::vector<MixCall>{callSetVolume(0, 1), callSetVolume(1, 1),
                                                 callSetVolume(2, 1), callSetVolume(3, 1)}));
}

TEST_F(EngineTest, FineAndTonePortamentoLimitsAreUnsigned) {
    // 256 fine steps of +127 from period 3424 leave 35936, negative as a signed number; the tone
    // portamento that follows (target 3424 kept from the note) then slides on from there.
    SongBuilder song = fourChannelSong(5);
    for (uint8_t order = 0; order < 4; ++order) {
        std::vector<TrackEvent> events;
        // Just order 0 has a note, since a later one would set the period anew and lose the sum of
        // the fine steps, which run once a row.
        if (order == 0) events = {{0, CMD_SET_INSTRUMENT, 0}, {0, 0, VOLUME_NONE}};
        for (uint8_t row = 0; row < 64; ++row)
            events.push_back({row, CMD_FINE_PORTAMENTO, 127});
        song.track(order, 0, events);
    }
    song.track(4, 0, {{0, CMD_TONE_PORTAMENTO, 8}});
    play(song);
    ticks(4 * 6 * 64);
    EXPECT_EQ(valuesOn(MixOp::SetFrequency, 0).back(), engPeriodFrequency(35936, 8000));
    mixerDouble.calls.clear();
    ticks(8);
    EXPECT_EQ(valuesOn(MixOp::SetFrequency, 0),
              (std::vector<uint16_t>{engPeriodFrequency(35936, 8000), engPeriodFrequency(35944, 8000)}));
}
