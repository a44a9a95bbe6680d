// Damaged modules: the engine reads nothing outside the module's blocks and never hangs.
#include "enginetest.h"

// Plays modules whose tracks, tables or counts contradict each other and checks both the mixer
// requests and the position the engine reaches. Tests bend a built song through rawTrack or by
// editing its Module directly, then start it and advance it by ticks. At speed 6 the first row is
// read on tick 6, so 6 * 64 ticks end with the reading of row 63.
TEST_F(EngineTest, TrackWithoutItsEndEventIsReadOnlyAsFarAsItsCount) {
    SongBuilder song = fourChannelSong(1);
    // One counted event and no end event; the instrument and tone portamento look-ahead meet the end.
    song.rawTrack(0, 0, {1, 0, 0, 0, CMD_SET_VOLUME, 9});
    song.rawTrack(0, 1, {1, 0, 0, 0, CMD_SET_INSTRUMENT, 2});
    song.rawTrack(0, 2, {1, 0, 0, 0, CMD_TONE_PORTAMENTO, 2});
    // A header with a count of 0 and nothing behind it: reading even one event would leave the
    // block.
    song.rawTrack(0, 3, {0, 0, 0});
    play(song);
    ticks(6 * 64);
    EXPECT_EQ(valuesOn(MixOp::SetVolume, 0).front(), 9);
    EXPECT_EQ(mixCallsOf(MixOp::SetVoice).size(), 1u);
    EXPECT_EQ(engGetRow(), 63);
}

TEST_F(EngineTest, EventsOutOfRowOrderStopTheReading) {
    SongBuilder song = fourChannelSong(1);
    // Reading stops at the event for row 200, as it is not due, so the row 0 event behind it is
    // not reached either.
    song.track(0, 0, {{200, CMD_SET_VOLUME, 1}, {0, CMD_SET_VOLUME, 2}, {254, 60, 3}});
    play(song);
    ticks(6 * 64);
    for (uint16_t volume : valuesOn(MixOp::SetVolume, 0))
        EXPECT_EQ(volume, 0);
}

TEST_F(EngineTest, InstrumentBeyondTheModulesCountIsEmpty) {
    SongBuilder song = fourChannelSong(1);
    // The builder holds 31 instruments; lowering the count makes index 8 the first one beyond it,
    // although the memory is there.
    song.module().instrumentCount = 8;
    song.track(0, 0,
               {{0, CMD_SET_INSTRUMENT, 1}, {0, 60, VOLUME_NONE}, {1, CMD_SET_INSTRUMENT, 8}, {2, 62, 30}});
    play(song);
    ticks(18);
    std::vector<MixCall> voices = mixCallsOf(MixOp::SetVoice);
    ASSERT_EQ(voices.size(), 3u);
    uint16_t frequency = engNoteFrequency(60, 8100);
    // Row 1 drops the sample but keeps the position and the frequency note 60 had with instrument
    // 1, whose base rate is 8100.
    EXPECT_EQ(voices[1], callSetVoice(0, VoiceRecord{nullptr, 0, 0, 0, frequency, 0, VOICE_KEEP_POSITION}));
    // A note on the empty instrument has base rate 0, hence frequency 0, while its own volume 30
    // is still sent.
    EXPECT_EQ(voices[2], callSetVoice(0, VoiceRecord{nullptr, 0, 0, 0, 0, 30, 0}));
    EXPECT_EQ(valuesOn(MixOp::SetVolume, 0), (std::vector<uint16_t>{41, 0, 30}));
}

TEST_F(EngineTest, ModuleWithoutInstrumentOrOrderTables) {
    SongBuilder song = fourChannelSong(2);
    song.track(0, 0, {{0, CMD_SET_INSTRUMENT, 0}, {0, 60, VOLUME_NONE}});
    song.module().instruments = nullptr;
    play(song);
    ticks(6);
    EXPECT_EQ(mixCallsOf(MixOp::SetVoice), std::vector<MixCall>{callSetVoice(0, VoiceRecord{})});
    song.module().orders = nullptr;
    play(song);
    // Two orders of 64 rows at 6 ticks: the last tick reads row 63 of order 1, just before the
    // song would go on.
    ticks(2 * 6 * 64);
    EXPECT_TRUE(mixCallsOf(MixOp::SetVoice).empty());
    EXPECT_EQ(engGetOrder(), 1);
}

TEST_F(EngineTest, ChannelCountAndChannelOrderBeyondTheLimits) {
    SongBuilder song(16, 1);
    song.module().channelCount = 40;
    for (uint8_t& entry : song.module().channelOrder)
        entry = 15;
    song.module().channelOrder[3] = 200;
    song.track(0, 15, {{0, CMD_SET_VOLUME, 5}});
    mixerDouble.channelCount = 8;
    ASSERT_EQ(engPlay(&song.module(), 0), 0);
    EXPECT_EQ(mixerDouble.calls.front(), callSetChannels(16));
    // Drops the requests made by engPlay, so the total below counts only those of the six ticks.
    mixerDouble.calls.clear();
    ticks(6);
    // Fifteen entries name voice 15 (the first reads its event, the rest find it read); 200 is skipped.
    EXPECT_EQ(valuesOn(MixOp::SetVolume, 15).size(), 16u);
    EXPECT_EQ(mixerDouble.calls.size(), 16u);
    EXPECT_EQ(engGetChannelInfo(15)->volume, 5);
    // The count of 40 is cut to 16 voices, so 15 is the last valid index.
    EXPECT_EQ(engGetChannelInfo(16), nullptr);
}
