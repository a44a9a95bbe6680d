// Engine set-up, the tick driver's timing, order sequencing, jumps, breaks, pause and the queries.
#include "enginetest.h"

namespace {

// Drives the engine one tick at a time against a mixer double that records every call, then
// compares those calls and the engine's queries with exact values. Songs come from SongBuilder,
// and most tests start one, advance it by a counted number of ticks and look at order, row and
// volumes. At the starting speed of 6 the first row is read on tick 6 and row r of the first order
// on tick 6 × (r + 1), so 384 ticks end with row 63 just read. The recorded calls accumulate until
// a test clears them.
constexpr int TICKS_PER_PATTERN = 6 * 64;

// Set-volume events mark which order's row a read came from (value = 10 + order).
SongBuilder markedSong(uint8_t orders) {
    SongBuilder song = fourChannelSong(orders);
    // Voice 1 is set aside for the marks; tests that add events of their own put them on other
    // voices.
    for (uint8_t o = 0; o < orders; ++o)
        song.track(o, 1, {{0, CMD_SET_VOLUME, uint8_t(10 + o)}});
    return song;
}

// The voice-1 volume the last row read sent, i.e. 10 + the order whose row 0 set it.
uint16_t lastMark() {
    // Needs at least one recorded volume call on voice 1, because back() has no meaning on an
    // empty list. Rows without an event send the voice's volume again, so the mark stays readable
    // throughout the order.
    return valuesOn(MixOp::SetVolume, 1).back();
}

} // namespace

TEST(EngineInit, RefusesAnUninitialisedMixerAndWidensTheMixerToFourVoices) {
    mixerDoubleReset();
    engResetForTest();
    mixerDouble.state = MIX_DEVICE_OPEN;
    // A mixer that is open but not initialised is refused, and nothing may be sent to it.
    EXPECT_EQ(engInit(0), -1);
    EXPECT_EQ(engGetStatus(), -1);
    EXPECT_TRUE(mixerDouble.calls.empty());

    mixerDouble.state = MIX_DEVICE_OPEN | MIX_INITIALISED;
    mixerDouble.channelCount = 2;
    EXPECT_EQ(engInit(0), 0);
    EXPECT_EQ(mixerDouble.calls, std::vector<MixCall>{callSetChannels(4)});
    EXPECT_EQ(engGetStatus(), 0);

    mixerDouble.calls.clear();
    // A repeated init succeeds without sending the mixer anything.
    EXPECT_EQ(engInit(0), 0);
    EXPECT_TRUE(mixerDouble.calls.empty());
    engResetForTest();
}

TEST(EngineInit, EveryOperationRefusesBeforeInitAndAfterClose) {
    mixerDoubleReset();
    engResetForTest();
    SongBuilder song = fourChannelSong(2);
    // The first pass runs before any init and the second after engClose, so both states have to
    // give the same refusals.
    for (int pass = 0; pass < 2; ++pass) {
        EXPECT_EQ(engPlay(&song.module(), 0), -1);
        EXPECT_EQ(engPlayPattern(&song.module(), 0, 0), -1);
        EXPECT_EQ(engStop(), -1);
        EXPECT_EQ(engPause(), -1);
        EXPECT_EQ(engResume(), -1);
        EXPECT_EQ(engGetStatus(), -1);
        EXPECT_EQ(engGetChannelFlags(0), -1);
        EXPECT_EQ(engPauseChannel(0), -1);
        EXPECT_EQ(engResumeChannel(0), -1);
        EXPECT_EQ(engGetOrder(), -1);
        EXPECT_EQ(engGetRow(), -1);
        EXPECT_EQ(engGetMarker(), -1);
        EXPECT_EQ(engGetSpeed(), -1);
        EXPECT_EQ(engGetTick(), -1);
        EXPECT_EQ(engSetSpeed(3), -1);
        EXPECT_EQ(engGetChannelInfo(0), nullptr);
        EXPECT_EQ(engBreakPattern(1), -1);
        engTick();
        EXPECT_TRUE(mixerDouble.calls.empty());
        ASSERT_EQ(engInit(0), 0);
        // A song is started so that engClose has to end a playing engine, not just an idle one.
        ASSERT_EQ(engPlay(&song.module(), 0), 0);
        engClose();
        // Drops the calls made by init and play; otherwise the second pass would not find the list
        // empty.
        mixerDouble.calls.clear();
    }
    engResetForTest();
}

// The mixer has 4 voices and the song needs 8, so it is widened first. The voices are then resumed
// in ascending order, and the mixer starts last.
TEST_F(EngineTest, StartResumesEveryVoiceThenStartsTheMixer) {
    SongBuilder song(8, 1);
    mixerDouble.channelCount = 4;
    ASSERT_EQ(engPlay(&song.module(), 0), 0);
    std::vector<MixCall> expected{callSetChannels(8)};
    for (uint16_t ch = 0; ch < 8; ++ch)
        expected.push_back(callResumeChannel(ch));
    expected.push_back(callStart());
    EXPECT_EQ(mixerDouble.calls, expected);
    EXPECT_EQ(engGetStatus(), ENG_PLAYING);
    EXPECT_EQ(engGetSpeed(), 6);
    EXPECT_EQ(engGetOrder(), 0);
    EXPECT_EQ(engGetRow(), 0);
}

TEST_F(EngineTest, RefusedStartsLeaveThePlayingSongAlone) {
    SongBuilder song = markedSong(3);
    play(song);
    ticks(6);
    mixerDouble.calls.clear();
    Module nothing;
    EXPECT_EQ(engPlay(&nothing, 0), -1);
    EXPECT_EQ(engPlay(nullptr, 0), -1);
    SongBuilder empty(4, 0);
    // A module without orders has its own code, -2, while a blank or null module gives -1.
    EXPECT_EQ(engPlay(&empty.module(), 0), -2);
    // An order beyond the song starts nothing (only the low 8 bits of the order count) and hands
    // the order argument back unchanged.
    EXPECT_EQ(engPlayPattern(&song.module(), 0x103, 0), 0x103);
    EXPECT_EQ(engPlayPattern(&song.module(), 3, 0), 3);
    // The argument comes back as a signed 16-bit value, so 0xFFFF reads as -1.
    EXPECT_EQ(engPlayPattern(&song.module(), 0xFFFF, 0), -1);
    EXPECT_EQ(engPlayPattern(&empty.module(), 7, 0), 7);
    EXPECT_TRUE(mixerDouble.calls.empty());
    EXPECT_EQ(engGetStatus(), ENG_PLAYING);
    // With the 6 ticks before, 390 ticks have read 65 rows; the 65th is row 0 of order 1, whose
    // mark is 11. A refused start that had disturbed the position would show here.
    ticks(TICKS_PER_PATTERN);
    EXPECT_EQ(engGetOrder(), 1);
    EXPECT_EQ(lastMark(), 11);
}

TEST_F(EngineTest, FirstRowIsReadOnTheSixthTickInChannelOrder) {
    SongBuilder song = fourChannelSong(1);
    song.track(0, 0, {{0, CMD_SET_INSTRUMENT, 0}, {0, 60, VOLUME_NONE}});
    song.track(0, 3, {{0, CMD_SET_VOLUME, 7}, {1, CMD_SET_VOLUME, 8}});
    play(song);
    EXPECT_EQ(engGetTick(), 0);
    // Until the first row is read the row query already gives 0, so only the tick count and the
    // silent mixer show that nothing has been read.
    for (int call = 1; call <= 5; ++call) {
        EXPECT_TRUE(tickCalls().empty()) << "call " << call;
        EXPECT_EQ(engGetRow(), 0);
        EXPECT_EQ(engGetTick(), call);
    }
    const Instrument& instrument = song.instrumentAt(0);
    VoiceRecord voice{instrument.sample, instrument.length, 0, NO_LOOP, engNoteFrequency(60, 8000), 40, 0};
    // Voices are served in the order 0, 1, 3, 2. The note has no volume of its own and takes the
    // instrument's 40. Voice 3 appears twice because a set-volume event sends at once and the end
    // of the row sends the volume again.
    std::vector<MixCall> expected{callSetVoice(0, voice), callSetVolume(0, 40), callSetVolume(1, 0),
                                  callSetVolume(3, 7),    callSetVolume(3, 7),  callSetVolume(2, 0)};
    EXPECT_EQ(tickCalls(), expected);
    EXPECT_EQ(engGetRow(), 0);
    EXPECT_EQ(engGetTick(), 0);
    ticks(5);
    EXPECT_EQ(engGetRow(), 0);
    // One volume call for each of the four voices, plus the immediate one from voice 3's event on
    // row 1.
    EXPECT_EQ(tickCalls().size(), 5u);
    EXPECT_EQ(engGetRow(), 1);
}

TEST_F(EngineTest, RowsFallDueEverySixthCallAndEffectsRunOnTheCallsBetween) {
    SongBuilder song = fourChannelSong(1);
    song.track(0, 0, {{0, CMD_VOLUME_SLIDE, 1}, {1, CMD_VOLUME_SLIDE, 1}, {2, CMD_VOLUME_SLIDE, 1}});
    play(song);
    std::string pattern;
    for (int call = 1; call <= 18; ++call) {
        std::vector<MixCall> calls = tickCalls();
        // Voice 1 has no events, so a volume call on it can only come from a row being read.
        bool rowRead = !callsOn(MixOp::SetVolume, 1, calls).empty();
        // The row's own volume call on voice 0 is taken off, which leaves the calls made by the
        // slide.
        size_t steps = callsOn(MixOp::SetVolume, 0, calls).size() - (rowRead ? 1 : 0);
        pattern += rowRead ? 'R' : (steps == 1 ? 'e' : '.');
    }
    // The effect of the row read on call 6 runs on calls 8 to 12; call 12 runs it before its row read.
    EXPECT_EQ(pattern, ".....R.eeeeR.eeeeR");
    EXPECT_EQ(valuesOn(MixOp::SetVolume, 0),
              (std::vector<uint16_t>{0, 1, 2, 3, 4, 5, 5, 6, 7, 8, 9, 10, 10}));
}

TEST_F(EngineTest, RowSixtyThreeIsFollowedByRowZeroOfTheNextOrderInOneCall) {
    SongBuilder song = markedSong(2);
    song.track(0, 0, {{63, CMD_SET_VOLUME, 63}});
    play(song);
    ticks(TICKS_PER_PATTERN);
    // Tick 384 is 6 × 64, the moment row 63 is read; it then lasts its full six ticks like any
    // other row.
    EXPECT_EQ(engGetRow(), 63);
    EXPECT_EQ(valuesOn(MixOp::SetVolume, 0).back(), 63);
    ticks(5);
    EXPECT_EQ(engGetOrder(), 0);
    std::vector<MixCall> calls = tickCalls();
    EXPECT_EQ(engGetOrder(), 1);
    EXPECT_EQ(engGetRow(), 0);
    EXPECT_EQ(callsOn(MixOp::SetVolume, 1, calls),
              (std::vector<MixCall>{callSetVolume(1, 11), callSetVolume(1, 11)}));
}

TEST_F(EngineTest, SongWithoutLoopStopsAfterItsLastOrder) {
    SongBuilder song = markedSong(3);
    play(song);
    // 3 × 384 + 5 = 1157 ticks leave the last row one tick short of its end, so the song still
    // counts as playing.
    ticks(3 * TICKS_PER_PATTERN + 5);
    EXPECT_EQ(engGetStatus(), ENG_PLAYING);
    EXPECT_EQ(engGetOrder(), 2);
    EXPECT_EQ(tickCalls(), (std::vector<MixCall>{callStopChannel(0), callStopChannel(1), callStopChannel(2),
                                                 callStopChannel(3)}));
    EXPECT_EQ(engGetStatus(), 0);
    // After the end the order equals the number of orders and the row stays at 63.
    EXPECT_EQ(engGetOrder(), 3);
    EXPECT_EQ(engGetRow(), 63);
    EXPECT_TRUE(tickCalls().empty());
}

TEST_F(EngineTest, SongWithLoopContinuesAtItsFirstOrderKeepingTheChannels) {
    SongBuilder song = markedSong(3);
    song.track(2, 2, {{5, CMD_SET_VOLUME, 50}});
    play(song, 1);
    // Tick 1158 is the one that would stop the song without the loop; here it reads row 0 of order
    // 0.
    ticks(3 * TICKS_PER_PATTERN + 6);
    EXPECT_EQ(engGetStatus(), ENG_PLAYING);
    EXPECT_EQ(engGetOrder(), 0);
    EXPECT_EQ(engGetRow(), 0);
    EXPECT_EQ(lastMark(), 10);
    // Order 0 has no event on voice 2, which keeps the volume order 2 gave it.
    EXPECT_EQ(valuesOn(MixOp::SetVolume, 2).back(), 50);
    EXPECT_TRUE(mixCallsOf(MixOp::StopChannel).empty());
}

// An accepted jump sets the order to one below its target, and the normal advance on the next row
// brings it to the target: a jump to 2 shows 1 at first, then 2. An ignored jump leaves order 5 to
// go on with row 11.
TEST_F(EngineTest, PositionJumps) {
    struct Case {
        const char* name;
        uint8_t target;
        uint16_t loop;
        int orderRightAfter; // engGetOrder once the jump's row is read
        int nextOrder;       // the order of the next row read (row 0 after a jump, else row 11)
    };
    const Case cases[] = {
        {"back to 2 with loop", 2, 1, 1, 2},     {"without loop ignored", 2, 0, 5, 5},
        {"target 0 ignored", 0, 1, 5, 5},        {"to 9", 9, 1, 8, 9},
        {"end order restarts", 10, 1, 9, 0},     {"end order + 1 restarts", 11, 1, 10, 0},
        {"beyond the end ignored", 12, 1, 5, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture is set up once per test, so each case resets the engine and the recorded
        // calls itself.
        SetUp();
        SongBuilder song = markedSong(10);
        song.track(5, 0, {{10, CMD_POSITION_JUMP, c.target}, {10, CMD_VOLUME_SLIDE, 1}});
        song.track(5, 3, {{10, CMD_SET_VOLUME, 33}});
        play(song, c.loop);
        // 5 × 64 + 11 = 331 rows have been read by now, the last being row 10 of order 5 with the
        // jump.
        ticks(5 * TICKS_PER_PATTERN + 6 * 11);
        EXPECT_EQ(engGetOrder(), c.orderRightAfter);
        // The rest of the row is read and its effects run until the next row falls due.
        EXPECT_EQ(valuesOn(MixOp::SetVolume, 3).back(), 33);
        ticks(5);
        // The first tick after a row runs no effect, so five ticks give four slide steps and the
        // volume goes from 0 to 4.
        EXPECT_EQ(valuesOn(MixOp::SetVolume, 0).back(), 4);
        engTick();
        EXPECT_EQ(engGetOrder(), c.nextOrder);
        if (c.nextOrder != 5) {
            EXPECT_EQ(engGetRow(), 0);
            EXPECT_EQ(lastMark(), 10 + c.nextOrder);
        } else {
            EXPECT_EQ(engGetRow(), 11);
        }
    }
}

TEST_F(EngineTest, OfTwoJumpsOnARowTheLaterInChannelOrderWins) {
    SongBuilder song = markedSong(10);
    // Voices are read in the order 0, 1, 3, 2: voice 2 comes last.
    song.track(0, 2, {{0, CMD_POSITION_JUMP, 4}});
    song.track(0, 3, {{0, CMD_POSITION_JUMP, 8}});
    // Voice 0 is read first, so its break must not keep the later jumps from taking effect.
    song.track(0, 0, {{0, CMD_PATTERN_BREAK, 0}});
    play(song, 1);
    ticks(12);
    EXPECT_EQ(engGetOrder(), 4);
    EXPECT_EQ(engGetRow(), 0);
    EXPECT_EQ(lastMark(), 14);
}

// The parameter 0x25 selects no row: the next order begins at row 0. Row 3 is read on tick 24 and
// plays out before the break shows on tick 30.
TEST_F(EngineTest, PatternBreakStartsTheNextOrderWhenTheNextRowFallsDue) {
    SongBuilder song = markedSong(3);
    song.track(0, 0, {{3, CMD_PATTERN_BREAK, 0x25}});
    play(song);
    ticks(6 * 4);
    EXPECT_EQ(engGetOrder(), 0);
    EXPECT_EQ(engGetRow(), 3);
    ticks(6);
    EXPECT_EQ(engGetOrder(), 1);
    EXPECT_EQ(engGetRow(), 0);
    EXPECT_EQ(lastMark(), 11);
}

TEST_F(EngineTest, BreakPatternMovesAtOnceButKeepsTheTick) {
    SongBuilder song = markedSong(3);
    play(song);
    // There is no order before the first, so the move is refused and the position stays.
    EXPECT_EQ(engBreakPattern(-1), -1);
    EXPECT_EQ(engGetOrder(), 0);
    ticks(6 * 3 + 2);
    // After 20 ticks the tick count is 2. The order changes at once but the count runs on, so
    // three silent ticks follow and the fourth reads row 0.
    EXPECT_EQ(engBreakPattern(1), 0);
    EXPECT_EQ(engGetOrder(), 1);
    size_t before = mixerDouble.calls.size();
    ticks(3);
    EXPECT_EQ(mixerDouble.calls.size(), before);
    engTick();
    EXPECT_EQ(engGetRow(), 0);
    EXPECT_EQ(lastMark(), 11);
    // From order 1 back to order 0 (1 − 2 wraps to 255, which the advance turns into 0).
    EXPECT_EQ(engBreakPattern(-1), 0);
    EXPECT_EQ(engGetOrder(), 0);
    ticks(6);
    EXPECT_EQ(lastMark(), 10);
    EXPECT_EQ(engBreakPattern(1), 0);
    EXPECT_EQ(engBreakPattern(1), 0);
    EXPECT_EQ(engGetOrder(), 2);
    mixerDouble.calls.clear();
    // Moving past the last order of a song without loop ends it: the call gives -1, the voices are
    // stopped and the order shows 3.
    EXPECT_EQ(engBreakPattern(1), -1);
    EXPECT_EQ(engGetStatus(), 0);
    EXPECT_EQ(engGetOrder(), 3);
    EXPECT_EQ(mixCallsOf(MixOp::StopChannel).size(), 4u);
}

TEST_F(EngineTest, PlayPatternPlaysOneOrderOnceOrForEver) {
    for (uint16_t loop : {0, 1}) {
        SCOPED_TRACE(loop);
        SetUp();
        SongBuilder song = markedSong(5);
        // Only the low byte selects the order: 0x302 plays order 2, whose mark is 12.
        ASSERT_EQ(engPlayPattern(&song.module(), 0x302, loop), 0);
        ticks(6);
        EXPECT_EQ(lastMark(), 12);
        ticks(TICKS_PER_PATTERN);
        // Without the loop, the end of the pattern advances the order to 3 and stops there instead
        // of playing it.
        EXPECT_EQ(engGetOrder(), loop ? 2 : 3);
        EXPECT_EQ(engGetStatus(), loop ? ENG_PLAYING : 0);
        if (loop) {
            EXPECT_EQ(engGetRow(), 0);
            ticks(3 * TICKS_PER_PATTERN);
            EXPECT_EQ(engGetOrder(), 2);
            EXPECT_EQ(lastMark(), 12);
            EXPECT_EQ(engGetRow(), 0);
        }
    }
}

TEST_F(EngineTest, PauseAndResume) {
    SongBuilder song = fourChannelSong(2);
    play(song);
    ticks(7);
    mixerDouble.calls.clear();
    // -2 means that the request does not fit the current state, as with resuming a song that is
    // not paused.
    EXPECT_EQ(engResume(), -2);
    EXPECT_EQ(engPause(), 0);
    EXPECT_EQ(engPause(), -2);
    EXPECT_EQ(engGetStatus(), ENG_PLAYING | ENG_PAUSED);
    // While the whole song is paused, single channels can be neither paused nor resumed.
    EXPECT_EQ(engPauseChannel(1), -2);
    EXPECT_EQ(engResumeChannel(1), -2);
    EXPECT_EQ(engGetChannelFlags(3), CHAN_PAUSED);
    // Ticks during the pause neither advance the row nor reach the mixer, so the four pause calls
    // remain the only ones.
    ticks(50);
    EXPECT_EQ(engGetRow(), 0);
    EXPECT_EQ(mixerDouble.calls, (std::vector<MixCall>{callPauseChannel(0), callPauseChannel(1),
                                                       callPauseChannel(2), callPauseChannel(3)}));
    mixerDouble.calls.clear();
    EXPECT_EQ(engResume(), 0);
    EXPECT_EQ(mixerDouble.calls, (std::vector<MixCall>{callResumeChannel(0), callResumeChannel(1),
                                                       callResumeChannel(2), callResumeChannel(3)}));
    EXPECT_EQ(engGetChannelFlags(3), 0);
    // The row resumes where it stood: 4 of its ticks remain.
    ticks(4);
    EXPECT_EQ(engGetRow(), 0);
    engTick();
    EXPECT_EQ(engGetRow(), 1);
}

TEST_F(EngineTest, SingleChannelPauseAndResume) {
    SongBuilder song = fourChannelSong(1);
    play(song);
    // Pausing accepts channel numbers up to 15.
    EXPECT_EQ(engPauseChannel(16), -1);
    EXPECT_EQ(engGetChannelFlags(16), -1);
    EXPECT_EQ(engPauseChannel(2), 0);
    EXPECT_EQ(engPauseChannel(2), -2);
    EXPECT_EQ(engGetChannelFlags(2), CHAN_PAUSED);
    EXPECT_EQ(engResumeChannel(2), 0);
    // The mixer is asked to resume the voice even when the engine did not pause it.
    EXPECT_EQ(engResumeChannel(2), -2);
    EXPECT_EQ(engGetChannelFlags(2), 0);
    // For channels 16 and 20 the result is the mixer's own answer, set here through resumeResult.
    mixerDouble.resumeResult = -2;
    EXPECT_EQ(engResumeChannel(16), -2);
    mixerDouble.resumeResult = 0;
    EXPECT_EQ(engResumeChannel(20), 0);
    EXPECT_EQ(mixerDouble.calls,
              (std::vector<MixCall>{callPauseChannel(2), callResumeChannel(2), callResumeChannel(2),
                                    callResumeChannel(16), callResumeChannel(20)}));
    // A global pause also holds the channels paused one by one; the resume frees them all.
    EXPECT_EQ(engPauseChannel(1), 0);
    EXPECT_EQ(engPause(), 0);
    EXPECT_EQ(engResume(), 0);
    EXPECT_EQ(engGetChannelFlags(1), 0);
}

TEST_F(EngineTest, PausedChannelReadsItsRowsButStartsNoSample) {
    SongBuilder song = fourChannelSong(1);
    song.track(0, 0, {{0, CMD_SET_INSTRUMENT, 1}, {0, 60, 20}, {1, 62, VOLUME_NONE}});
    play(song);
    EXPECT_EQ(engPauseChannel(0), 0);
    ticks(6);
    // The paused voice still takes over note, instrument and volume from its row; only the call
    // that would start the sample is held back.
    EXPECT_TRUE(mixCallsOf(MixOp::SetVoice).empty());
    EXPECT_EQ(valuesOn(MixOp::SetVolume, 0), std::vector<uint16_t>{20});
    EXPECT_EQ(engGetChannelInfo(0)->note, 60);
    EXPECT_EQ(engResumeChannel(0), 0);
    ticks(6);
    ASSERT_EQ(mixCallsOf(MixOp::SetVoice).size(), 1u);
    // The next note after the resume uses the instrument chosen during the pause, whose base rate
    // is 8100.
    EXPECT_EQ(mixCallsOf(MixOp::SetVoice)[0].voice.frequency, engNoteFrequency(62, 8100));
}

TEST_F(EngineTest, StopSilencesTheVoicesAndKeepsThePause) {
    SongBuilder song = fourChannelSong(1);
    play(song);
    EXPECT_EQ(engPause(), 0);
    mixerDouble.calls.clear();
    EXPECT_EQ(engStop(), 0);
    EXPECT_EQ(mixerDouble.calls, (std::vector<MixCall>{callStopChannel(0), callStopChannel(1),
                                                       callStopChannel(2), callStopChannel(3)}));
    // Stopping clears only the playing flag. The pause flag lasts until the next start, which also
    // clears the channel flags.
    EXPECT_EQ(engGetStatus(), ENG_PAUSED);
    play(song);
    EXPECT_EQ(engGetStatus(), ENG_PLAYING);
    EXPECT_EQ(engGetChannelFlags(0), 0);
}

TEST_F(EngineTest, MarkerIsReadOnce) {
    SongBuilder song = fourChannelSong(1);
    song.track(0, 2, {{0, CMD_MARKER, 0x42}});
    play(song);
    ticks(6);
    EXPECT_EQ(engGetMarker(), 0x42);
    // Reading the marker resets it to 0, so a caller must keep the value it gets.
    EXPECT_EQ(engGetMarker(), 0);
}

TEST_F(EngineTest, SpeedOneReadsARowOnEveryCallAndRunsNoEffect) {
    SongBuilder song = fourChannelSong(1);
    std::vector<TrackEvent> slides;
    for (uint8_t row = 0; row < 64; ++row)
        slides.push_back({row, CMD_VOLUME_SLIDE, 1});
    song.track(0, 0, slides);
    for (uint16_t speed : {1, 0}) {
        SCOPED_TRACE(speed);
        play(song);
        // The call returns its whole argument but keeps only the low byte: 0x7701 gives speed 1.
        // Speed 0 must behave like speed 1.
        EXPECT_EQ(engSetSpeed(uint16_t(0x7700 | speed)), int16_t(0x7700 | speed));
        EXPECT_EQ(engGetSpeed(), speed);
        // The first row read re-sends the frequency for the new effect; the others find it running.
        engTick();
        EXPECT_EQ(engGetRow(), 0);
        for (int call = 1; call < 10; ++call) {
            // The volume stays 0 although every row holds a slide, because effects run on the
            // ticks between rows and at this speed there are none. The row number equals the calls
            // made after the first.
            EXPECT_EQ(tickCalls(), (std::vector<MixCall>{callSetVolume(0, 0), callSetVolume(1, 0),
                                                         callSetVolume(3, 0), callSetVolume(2, 0)}));
            EXPECT_EQ(engGetRow(), call);
        }
    }
}

TEST_F(EngineTest, ChannelInfo) {
    SongBuilder song = fourChannelSong(1);
    song.track(0, 1, {{0, CMD_SET_INSTRUMENT, 2}, {0, 50, 33}, {0, CMD_VOLUME_SLIDE, 0xFE}});
    play(song);
    EXPECT_EQ(engGetChannelInfo(4), nullptr);
    const ChannelInfo* info = engGetChannelInfo(1);
    ASSERT_NE(info, nullptr);
    // 0x80 stands for no effect; it is there before the first row is read and stays on voices
    // without one.
    EXPECT_EQ(info->effect, 0x80);
    ticks(6 + 3);
    info = engGetChannelInfo(1);
    EXPECT_EQ(info->note, 50);
    EXPECT_EQ(info->instrument, 2);
    // The parameter 0xFE counts as -2. The row is read on tick 6, tick 7 runs no effect, and ticks
    // 8 and 9 each take 2 off: 33 - 4 = 29.
    EXPECT_EQ(info->volume, 33 - 2 * 2);
    // The age is 1 on the tick that reads the note, so tick 9 gives 4.
    EXPECT_EQ(info->noteAge, 4);
    EXPECT_EQ(info->effect, CMD_VOLUME_SLIDE);
    EXPECT_EQ(info->effectParam, 0xFE);
    EXPECT_EQ(info->flags, 0);
    EXPECT_EQ(engGetChannelInfo(0)->effect, 0x80);
}

TEST_F(EngineTest, NoteAgeSaturates) {
    // About 65800 ticks at speed 255 read 258 rows, which reach into the fifth order, so six
    // orders keep the song from ending during the test.
    SongBuilder song = fourChannelSong(6);
    song.track(0, 0, {{0, 60, VOLUME_NONE}});
    play(song);
    engSetSpeed(255);
    ticks(255);
    EXPECT_EQ(engGetChannelInfo(0)->noteAge, 1);
    ticks(65534);
    EXPECT_EQ(engGetChannelInfo(0)->noteAge, 65535);
    engTick();
    // A full counter steps back by one and then up again, alternating between 65535 and 65534. It
    // does not wrap to 0, so an old note cannot pass for a new one.
    EXPECT_EQ(engGetChannelInfo(0)->noteAge, 65534);
    engTick();
    EXPECT_EQ(engGetChannelInfo(0)->noteAge, 65535);
}

TEST_F(EngineTest, ResetForTestReturnsToProgramStart) {
    SongBuilder song = fourChannelSong(1);
    play(song);
    engResetForTest();
    EXPECT_EQ(engGetStatus(), -1);
    ASSERT_EQ(engInit(0), 0);
    EXPECT_EQ(engGetStatus(), 0);
    // Speed 6 comes from starting a song, so after a reset and a new init it is 0, and no channel
    // has information to give.
    EXPECT_EQ(engGetSpeed(), 0);
    EXPECT_EQ(engGetChannelInfo(0), nullptr);
}
