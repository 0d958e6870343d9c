// Play queues on the loopback device: buffers heard in order without gaps,
// one event 74 for each buffer played or let go, the queue's voice kept for
// it, and the queue surviving a change of the channel count.
#include "RuntimeSoundsFixture.h"

namespace {

// Follows script buffers through a play queue. Audio_QueueSound wraps a buffer in a buffer sound,
// which holds one use of it, and puts it on the queue's voice; nothing is heard until the queue id
// itself is played. Frame then renders a game frame, runs the sound tick, which retires finished
// buffers, and raises the posted events, which the fixture records. Buffers that never finish come
// back the same way with queue_shutdown set to 1. The tests compare samples, events and use
// counts, many of them with only two voices to force a contest.
constexpr int kPieceSamples = 2205;   // 0.05 s at 44,100 Hz: three frames

// Each piece has one constant value, so the level heard tells which buffer is playing.
class PlayQueuesTest : public RuntimeSoundsTest {
protected:
    // Three buffers of constant samples 1000, 2000 and 3000.
    void MakePieces()
    {
        for (int i = 0; i < 3; ++i) m_buffers.push_back(MakeBuffer(std::vector<int16_t>(kPieceSamples, int16_t(1000 * (i + 1)))));
    }
    // Returns the voice given for the last piece, or -1 if that one could not be queued or
    // MakePieces has not run.
    int QueueAll(int queue)
    {
        int voice = -1;
        for (int b : m_buffers) voice = Audio_QueueSound(queue, b, 0, 0);
        return voice;
    }
    // Script buffer ids in the order made: entry i holds samples of 1000 * (i + 1). Queueing does
    // not change the list, so events can be matched against it.
    std::vector<int> m_buffers;
};

TEST_F(PlayQueuesTest, ThreeBuffersAreHeardInOrderAndEachAnnouncedOnce)
{
    StartAudio();
    MakePieces();
    const int queue = Audio_CreatePlayQueue(buffer_s16, 44100, 0);
    ASSERT_EQ(queue, kSoundQueueBase);
    const int voice = QueueAll(queue);
    ASSERT_GE(voice, kFirstVoiceId);
    // Each waiting buffer is held by one use, which keeps a script from deleting it.
    for (int b : m_buffers) EXPECT_EQ(UseCount(b), 1);
    // Queueing plays nothing yet.
    for (int16_t s : AudioLoopback_Render(100)) ASSERT_EQ(s, 0);
    const int played = Audio_PlaySimpleSound(queue, 1.0, 0);
    ASSERT_GE(played, kFirstVoiceId);
    std::vector<int16_t> heard;
    // Twelve frames of 735 samples are 8820, more than the 6615 samples of the three pieces. The
    // three frames left over show the silence afterwards and give the tick time to retire the last
    // piece.
    for (int f = 0; f < 12; ++f) {
        const std::vector<int16_t> frame = Frame();
        heard.insert(heard.end(), frame.begin(), frame.end());
    }
    ASSERT_GE(heard.size(), size_t(3 * kPieceSamples));
    // Integer division picks the piece: sample 2204 gives 0 and expects 1000, sample 2205 gives 1
    // and expects 2000. A gap of even one sample between pieces would fail here.
    for (int i = 0; i < 3 * kPieceSamples; ++i) ASSERT_NEAR(heard[size_t(i)], 1000 * (i / kPieceSamples + 1), 2) << i;
    for (size_t i = 3 * kPieceSamples; i < heard.size(); ++i) ASSERT_EQ(heard[i], 0) << i;

    const std::vector<RaisedEvent> events = EventsOf(kAsyncEventPlayQueue);
    ASSERT_EQ(events.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(events[i].Get("queue_id"), queue);
        EXPECT_EQ(events[i].Get("buffer_id"), m_buffers[i]);
        EXPECT_EQ(events[i].Get("queue_shutdown"), 0.0);
    }
    for (int b : m_buffers) EXPECT_EQ(UseCount(b), 0);
    // Further ticks must not announce a buffer a second time.
    for (int f = 0; f < 5; ++f) Frame();
    EXPECT_EQ(EventsOf(kAsyncEventPlayQueue).size(), 3u);
    // Freeing the played-out queue has nothing left to announce.
    EXPECT_EQ(Audio_FreePlayQueue(queue), 1);
    HandleAsyncEvents();
    EXPECT_EQ(EventsOf(kAsyncEventPlayQueue).size(), 3u);
    // The queue is gone after the first free, so the second reports 0.
    EXPECT_EQ(Audio_FreePlayQueue(queue), 0);
}

TEST_F(PlayQueuesTest, FreeingEarlyHandsBackTheRestWithShutdown)
{
    StartAudio();
    MakePieces();
    const int queue = Audio_CreatePlayQueue(buffer_s16, 44100, 0);
    QueueAll(queue);
    ASSERT_GE(Audio_PlaySimpleSound(queue, 1.0, 0), kFirstVoiceId);
    // Four frames are 2940 samples, past the first piece's 2205 but short of the second's end at
    // 4410, so exactly one buffer has been retired.
    for (int f = 0; f < 4; ++f) Frame();   // the first piece has been played
    ASSERT_EQ(EventsOf(kAsyncEventPlayQueue).size(), 1u);
    EXPECT_EQ(Audio_FreePlayQueue(queue), 1);
    // Freeing the queue only posts the events; they are raised when the asynchronous phase runs.
    HandleAsyncEvents();
    const std::vector<RaisedEvent> events = EventsOf(kAsyncEventPlayQueue);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].Get("queue_shutdown"), 0.0);
    // The list still begins with the event of the piece that was played, so the two handed back
    // start at index 1.
    for (size_t i = 1; i < 3; ++i) {
        EXPECT_EQ(events[i].Get("queue_id"), queue);
        EXPECT_EQ(events[i].Get("buffer_id"), m_buffers[i]);
        EXPECT_EQ(events[i].Get("queue_shutdown"), 1.0);
    }
    for (int b : m_buffers) EXPECT_EQ(UseCount(b), 0);
    // The buffer sounds wrapped around the pieces must go as well, not only the uses of the script
    // buffers.
    for (CSoundAsset* s : g_AudioBufferSounds) EXPECT_EQ(s, nullptr);
    for (int16_t s : AudioLoopback_Render(200)) ASSERT_EQ(s, 0);
}

TEST_F(PlayQueuesTest, APlayingQueueIsNotStartedAgain)
{
    StartAudio();
    MakePieces();
    const int queue = Audio_CreatePlayQueue(buffer_s16, 44100, 0);
    QueueAll(queue);
    EXPECT_GE(CallBuiltinNumber("audio_play_sound", {queue, 1, 0}), kFirstVoiceId);
    // Renders a little, so the queue is in the middle of its first piece when the second play is
    // tried.
    AudioLoopback_Render(100);
    EXPECT_EQ(CallBuiltinNumber("audio_play_sound", {queue, 1, 0}), -1.0);
    // It goes on where it was.
    const std::vector<int16_t> next = AudioLoopback_Render(100);
    // Samples 100 to 199 still lie in the first piece of 2205, so the level is 1000.
    EXPECT_NEAR(next.front(), 1000, 2);
    EXPECT_TRUE(Audio_IsPlaying(queue));
    EXPECT_TRUE(Audio_IsPlayQueueId(queue));
    Audio_SetTrackPos(queue, 0.5f);
    EXPECT_NE(Debug().find("Error: audio_sound_set_track_position not supported on sound queues.\n"),
              std::string::npos);
}

TEST_F(PlayQueuesTest, TheQueueKeepsItsVoiceWhileBuffersWait)
{
    StartAudio();
    MakePieces();
    // Set before the queue exists, because a change of the channel count takes away the voices
    // queues already have.
    Audio_SetChannelCount(2);
    const int queue = Audio_CreatePlayQueue(buffer_s16, 44100, 0);
    const int first = Audio_QueueSound(queue, m_buffers[0], 0, 0);
    const int second = Audio_QueueSound(queue, m_buffers[1], 0, 0);
    EXPECT_EQ(first, second);   // the same voice plays every buffer
    // Two plain sounds want voices: the queue's is not one of them.
    const int sound = Audio_CreateBufferSound(m_buffers[2], buffer_s16, 44100, 0, 0, 0);
    // The queue holds one of the two voices although it has not been played yet. The first plain
    // sound takes the other, and the second, at priority 5, cannot displace priority 100 or take
    // the queue's, so it gets -1.
    EXPECT_GE(Audio_PlaySimpleSound(sound, 100.0, 1), kFirstVoiceId);
    EXPECT_EQ(Audio_PlaySimpleSound(sound, 5.0, 1), -1);
    ASSERT_NE(Audio_GetSound(queue)->queueVoice, nullptr);
    EXPECT_EQ(Audio_GetSound(queue)->queueVoice->soundId, queue);
}

TEST_F(PlayQueuesTest, AQueueWithoutAVoiceLetsItsBufferGo)
{
    StartAudio();
    MakePieces();
    Audio_SetChannelCount(2);
    const int sound = Audio_CreateBufferSound(m_buffers[2], buffer_s16, 44100, 0, 0, 0);
    // Two looping sounds at priority 100 fill both voices and keep them.
    ASSERT_GE(Audio_PlaySimpleSound(sound, 100.0, 1), kFirstVoiceId);
    ASSERT_GE(Audio_PlaySimpleSound(sound, 100.0, 1), kFirstVoiceId);
    const int queue = Audio_CreatePlayQueue(buffer_s16, 44100, 0);
    // The buffer sound is made before a voice is found, so a failure has to free it again.
    // Otherwise the use would remain and the delete below would do nothing.
    EXPECT_EQ(Audio_QueueSound(queue, m_buffers[0], 0, 0), -1);
    EXPECT_EQ(UseCount(m_buffers[0]), 0);
    CallBuiltin("buffer_delete", {m_buffers[0]});
    EXPECT_EQ(Buffer_Lookup(m_buffers[0]), nullptr);
    // A buffer sound that cannot be made is said so.
    EXPECT_EQ(Audio_QueueSound(queue, 999, 0, 0), -1);
    EXPECT_NE(Debug().find("audio_queue_buffer_sound : Invalid buffer sound id: -1\n"), std::string::npos);
    EXPECT_EQ(Audio_QueueSound(200009, m_buffers[1], 0, 0), -1);
    EXPECT_NE(Debug().find("audio_queue_buffer_sound : Invalid queue id: 200009\n"), std::string::npos);
    EXPECT_EQ(UseCount(m_buffers[1]), 0);
}

TEST_F(PlayQueuesTest, ChangingTheChannelCountLeavesNoQueueOnADeletedVoice)
{
    StartAudio();
    MakePieces();
    const int queue = Audio_CreatePlayQueue(buffer_s16, 44100, 0);
    ASSERT_GE(Audio_QueueSound(queue, m_buffers[0], 0, 0), kFirstVoiceId);
    CallBuiltin("audio_channel_num", {16});
    // A pointer left here would lead to a voice the change has deleted.
    EXPECT_EQ(Audio_GetSound(queue)->queueVoice, nullptr);
    // The buffer queued on the old voice was handed back with shutdown.
    HandleAsyncEvents();
    ASSERT_EQ(EventsOf(kAsyncEventPlayQueue).size(), 1u);
    EXPECT_EQ(EventsOf(kAsyncEventPlayQueue)[0].Get("queue_shutdown"), 1.0);
    EXPECT_EQ(UseCount(m_buffers[0]), 0);
    // Queueing again finds a new voice. The level of 2000 heard below shows that the old piece did
    // not come along.
    const double voice = CallBuiltinNumber("audio_queue_sound", {queue, m_buffers[1], 0, 0});
    EXPECT_GE(voice, kFirstVoiceId);
    ASSERT_GE(Audio_PlaySimpleSound(queue, 1.0, 0), kFirstVoiceId);
    const std::vector<int16_t> heard = AudioLoopback_Render(100);
    EXPECT_NEAR(heard.front(), 2000, 2);
}

TEST_F(PlayQueuesTest, ShuttingDownRetiresEveryQueuedBuffer)
{
    StartAudio();
    MakePieces();
    const int queue = Audio_CreatePlayQueue(buffer_s16, 44100, 0);
    QueueAll(queue);
    Audio_Shutdown();
    EXPECT_TRUE(g_AudioPlayQueues.empty());
    for (int b : m_buffers) EXPECT_EQ(UseCount(b), 0);
    // The events posted by the shutdown outlive it and are raised afterwards.
    HandleAsyncEvents();
    const std::vector<RaisedEvent> events = EventsOf(kAsyncEventPlayQueue);
    ASSERT_EQ(events.size(), 3u);
    for (const RaisedEvent& e : events) EXPECT_EQ(e.Get("queue_shutdown"), 1.0);
}

TEST_F(PlayQueuesTest, AVoiceTakenByAnotherSoundIsNotTheQueuesAnyMore)
{
    StartAudio();
    MakePieces();
    Audio_SetChannelCount(2);
    const int queue = Audio_CreatePlayQueue(buffer_s16, 44100, 0);
    Audio_QueueSound(queue, m_buffers[0], 0, 0);
    ASSERT_GE(Audio_PlaySimpleSound(queue, 1.0, 0), kFirstVoiceId);
    // Five frames are 3675 samples, more than the single piece of 2205. With nothing waiting, the
    // queue no longer has a claim on its voice.
    for (int f = 0; f < 5; ++f) Frame();   // played out and retired
    ASSERT_EQ(EventsOf(kAsyncEventPlayQueue).size(), 1u);
    // Both voices go to a plain sound: the queue's among them.
    const int sound = Audio_CreateBufferSound(m_buffers[2], buffer_s16, 44100, 0, 0, 0);
    ASSERT_GE(Audio_PlaySimpleSound(sound, 100.0, 1), kFirstVoiceId);
    ASSERT_GE(Audio_PlaySimpleSound(sound, 100.0, 1), kFirstVoiceId);
    // The queue needs a voice again, and none is free: it gives -1 and lets
    // its buffer go rather than queue onto the plain sound's source.
    EXPECT_EQ(Audio_QueueSound(queue, m_buffers[1], 0, 0), -1);
    EXPECT_EQ(UseCount(m_buffers[1]), 0);
    const std::vector<int16_t> heard = AudioLoopback_Render(100);
    // Two copies of the 3000 piece add up to 6000, and the tolerance doubles with them. Had the
    // queue's 2000 piece been put on one of these sources, it could have followed the plain sound
    // there.
    EXPECT_NEAR(heard.front(), 3000 * 2, 4);
}

} // namespace
