// Buffer sounds: their lengths and formats, the rate, offset and length
// rules, refusals, and the script buffer they keep in use.
#include "RuntimeSoundsFixture.h"

namespace {

// Makes sounds from script buffers and checks what reaches OpenAL: the size, channels, bits and
// rate of the AL buffer behind the sound id. Each test starts the loopback device, makes its
// script buffers and then creates sounds from them, either directly or through the builtins
// scripts call. A sound's id is the buffer base plus its slot in g_AudioBufferSounds, and a living
// sound holds one use of its script buffer. The tests therefore watch both the slots and the use
// count, which must drop again when a sound is freed or refused.
class BufferSoundsTest : public RuntimeSoundsTest {};

TEST_F(BufferSoundsTest, LengthFollowsFormatAndChannels)
{
    StartAudio();
    // The same 32000 bytes serve all the cases, so only type and channels change the length. As
    // 16-bit mono they are 16000 samples, 1 s at 16000 Hz; stereo halves that to 0.5 s and 8-bit
    // mono doubles it to 2 s. Channel values 0 and 2 both give one AL channel.
    const int buffer = MakeBuffer(std::vector<uint8_t>(32000, 0x80));
    const struct {
        int type, channels;
        float seconds;
        ALint alChannels, bits;
    } cases[] = {
        {buffer_s16, 0, 1.0f, 1, 16},
        {buffer_s16, 1, 0.5f, 2, 16},
        {buffer_s16, 2, 1.0f, 1, 16},
        {buffer_u8, 0, 2.0f, 1, 8},
        {buffer_u8, 1, 1.0f, 2, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " channels " << c.channels);
        const int id = Audio_CreateBufferSound(buffer, c.type, 16000, 0, 0, c.channels);
        ASSERT_GE(id, kSoundBufferBase);
        EXPECT_FLOAT_EQ(Audio_GetSoundLength(id), c.seconds);
        EXPECT_EQ(BufferInt(id, AL_SIZE), 32000);
        EXPECT_EQ(BufferInt(id, AL_CHANNELS), c.alChannels);
        EXPECT_EQ(BufferInt(id, AL_BITS), c.bits);
        EXPECT_EQ(BufferInt(id, AL_FREQUENCY), 16000);
        // Freed inside the loop, so each case gives back its use and the count after the loop must
        // be 0.
        EXPECT_EQ(Audio_FreeBufferSound(id), 1);
    }
    EXPECT_EQ(UseCount(buffer), 0);
}

TEST_F(BufferSoundsTest, IdsFromTheBufferBaseNeverNameAPackageSound)
{
    StartAudio();
    const int buffer = MakeBuffer(std::vector<uint8_t>(32000, 0));
    const int id = Audio_CreateBufferSound(buffer, buffer_s16, 16000, 0, 0, 0);
    const int queue = Audio_CreatePlayQueue(buffer_s16, 16000, 0);
    ASSERT_EQ(id, kSoundBufferBase);
    ASSERT_EQ(queue, kSoundQueueBase);
    CSoundAsset* const bufferSound = Audio_GetSound(id);
    CSoundAsset* const queueSound = Audio_GetSound(queue);
    ASSERT_NE(bufferSound, nullptr);
    ASSERT_NE(queueSound, nullptr);
    // A sound table that reaches past both bases changes nothing.
    const size_t sounds = g_AudioSounds.size();
    // Both ids are now valid indexes into the package table, and the entries there are null. A
    // lookup that tried this table before comparing the id with the bases would return null for
    // them.
    g_AudioSounds.resize(size_t(kSoundQueueBase) + 1, nullptr);
    EXPECT_EQ(Audio_GetSound(id), bufferSound);
    EXPECT_EQ(Audio_GetSound(queue), queueSound);
    EXPECT_FLOAT_EQ(Audio_GetSoundLength(id), 1.0f);
    EXPECT_EQ(Audio_FreeBufferSound(id), 1);
    EXPECT_EQ(Audio_GetSound(id), nullptr);
    EXPECT_EQ(Audio_FreePlayQueue(queue), 1);
    // The package table gets its old size back before the fixture tears down.
    g_AudioSounds.resize(sounds);
    EXPECT_EQ(UseCount(buffer), 0);
}

TEST_F(BufferSoundsTest, RatesAreHeldBetween1000And48000)
{
    StartAudio();
    const int buffer = MakeBuffer(std::vector<uint8_t>(1000, 0));
    const int slow = Audio_CreateBufferSound(buffer, buffer_s16, 500, 0, 0, 0);
    const int fast = Audio_CreateBufferSound(buffer, buffer_s16, 96000, 0, 0, 0);
    // Rates out of range are moved to the nearest limit, not refused: 500 becomes 1000 and 96000
    // becomes 48000.
    EXPECT_EQ(BufferInt(slow, AL_FREQUENCY), 1000);
    EXPECT_EQ(BufferInt(fast, AL_FREQUENCY), 48000);
    const int queueSlow = Audio_CreatePlayQueue(buffer_s16, 500, 0);
    const int queueFast = Audio_CreatePlayQueue(buffer_s16, 96000, 0);
    // For queues the held rate is read from the asset's own field instead of from an AL buffer.
    EXPECT_EQ(Audio_GetSound(queueSlow)->sampleRate, 1000);
    EXPECT_EQ(Audio_GetSound(queueFast)->sampleRate, 48000);
    EXPECT_NE(Debug().find("create queue 200000\n"), std::string::npos);
    EXPECT_NE(Debug().find("create queue 200001\n"), std::string::npos);
}

TEST_F(BufferSoundsTest, OffsetAndLengthChooseTheBytes)
{
    StartAudio();
    const int buffer = MakeBuffer(std::vector<uint8_t>(1000, 0));
    // Worked sizes: offset 1 leaves 999 of the 1000 bytes, which is 249 whole 4-byte frames or 996
    // bytes; length 999 as 16-bit mono is 499 frames or 998 bytes. A sum such as INT32_MAX - 10 +
    // 100 has to be compared in more than 32 bits, or it would wrap negative and look as if it
    // fitted.
    const struct {
        int offset, length, channels, type;
        ALint size;   // -1: refused
    } cases[] = {
        {-10, 0, 0, buffer_u8, 1000},          // a negative offset is 0
        {100, 0, 0, buffer_u8, 900},           // length 0 takes the rest
        {900, 100, 0, buffer_u8, 100},         // exactly to the end
        {900, 200, 0, buffer_u8, -1},          // past the end
        {0, 999, 0, buffer_s16, 998},          // whole frames only
        {1, 0, 1, buffer_s16, 996},            // 999 bytes of 4-byte frames
        {0, -1, 0, buffer_u8, -1},             // a negative length
        {0, INT32_MIN, 0, buffer_u8, -1},
        {INT32_MAX - 10, 100, 0, buffer_u8, -1},   // the sum passes 32 bits
        {1000, 0, 0, buffer_u8, 0},            // nothing left: an empty sound
        {1001, 0, 0, buffer_u8, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "offset " << c.offset << " length " << c.length);
        // Clears an error left by earlier AL calls, so the check after the create speaks for this
        // case alone.
        alGetError();
        const int id = Audio_CreateBufferSound(buffer, c.type, 16000, c.offset, c.length, c.channels);
        // Holds for refused cases too: a bad range has to be turned down before AL is given it.
        EXPECT_EQ(alGetError(), AL_NO_ERROR);
        // A refused case has no sound to measure or free.
        if (c.size < 0) {
            EXPECT_EQ(id, -1);
            continue;
        }
        ASSERT_GE(id, kSoundBufferBase);
        // Offset 1000 is exactly the buffer's end, so that case still gets a valid id with size 0,
        // while 1001 is refused.
        EXPECT_EQ(BufferInt(id, AL_SIZE), c.size);
        Audio_FreeBufferSound(id);
    }
    EXPECT_NE(Debug().find("audio_create_buffer_sound: not enough data in buffer to create sound with offset 900 "
                           "length 200"),
              std::string::npos);
    // Nothing refused kept a slot or a use of the buffer.
    EXPECT_EQ(UseCount(buffer), 0);
    // The table keeps its length when sounds are freed; a free slot is a null entry.
    for (CSoundAsset* s : g_AudioBufferSounds) EXPECT_EQ(s, nullptr);
}

TEST_F(BufferSoundsTest, RefusalsSayWhy)
{
    StartAudio();
    const int buffer = MakeBuffer(std::vector<uint8_t>(100, 0));
    // This buffer exists but holds no data, so it is refused for another reason than the unknown
    // id 77 below.
    const int empty = Buffer_Create(0, buffer_grow, 1);
    // Refusals take two routes: a wrong format or channel value raises an error, read by
    // LastError, while a missing or empty buffer only logs a line to the debug console. All of
    // them return -1.
    EXPECT_EQ(Audio_CreateBufferSound(buffer, 2, 16000, 0, 0, 0), -1);
    EXPECT_EQ(LastError().find("audio_create_buffer_sound: unsupported format (use buffer_u8,buffer_s16)") !=
                  std::string::npos,
              true);
    EXPECT_EQ(Audio_CreateBufferSound(buffer, buffer_u8, 16000, 0, 0, 3), -1);
    EXPECT_NE(LastError().find("audio_create_buffer_sound: channels should be audio_mono, audio_stereo, or audio_3d"),
              std::string::npos);
    EXPECT_EQ(Audio_CreateBufferSound(77, buffer_u8, 16000, 0, 0, 0), -1);
    EXPECT_EQ(Audio_CreateBufferSound(empty, buffer_u8, 16000, 0, 0, 0), -1);
    EXPECT_NE(Debug().find("audio_create_buffer_sound: Invalid buffer id: 77\n"), std::string::npos);
    EXPECT_NE(Debug().find("audio_create_buffer_sound: not queueing data, buffer " + std::to_string(empty) +
                           " is empty\n"),
              std::string::npos);
    EXPECT_EQ(Audio_CreatePlayQueue(buffer_u8, 16000, 5), -1);
    EXPECT_NE(LastError().find("audio_create_play_queue: channels should be audio_mono, audio_stereo, or audio_3d"),
              std::string::npos);
    EXPECT_EQ(Audio_CreatePlayQueue(buffer_s8, 16000, 0), -1);
    EXPECT_NE(LastError().find("audio_create_play_queue: unsupported format (use buffer_u8,buffer_s16)"),
              std::string::npos);
    // Every create above was refused, so 100000 names an empty slot; 5 lies below the base. Both
    // give 0, as does a queue id with no queue.
    EXPECT_EQ(Audio_FreeBufferSound(100000), 0);
    EXPECT_EQ(Audio_FreeBufferSound(5), 0);
    EXPECT_EQ(Audio_FreePlayQueue(200000), 0);
}

TEST_F(BufferSoundsTest, TheBufferCannotBeDeletedWhileASoundHoldsIt)
{
    StartAudio();
    const int buffer = MakeBuffer(std::vector<uint8_t>(1000, 0));
    const double id = CallBuiltinNumber("audio_create_buffer_sound", {buffer, buffer_u8, 8000, 0, 0, 0});
    ASSERT_EQ(id, kSoundBufferBase);
    EXPECT_EQ(UseCount(buffer), 1);
    // With one use held the delete leaves the buffer in place, and the lookup still finds it.
    CallBuiltin("buffer_delete", {buffer});
    EXPECT_NE(Buffer_Lookup(buffer), nullptr);
    EXPECT_EQ(CallBuiltinNumber("audio_free_buffer_sound", {id}), 1.0);
    // A second free finds no sound and reports 0. The first one already returned the buffer's use,
    // which is why the delete below succeeds.
    EXPECT_EQ(CallBuiltinNumber("audio_free_buffer_sound", {id}), 0.0);
    CallBuiltin("buffer_delete", {buffer});
    EXPECT_EQ(Buffer_Lookup(buffer), nullptr);
}

TEST_F(BufferSoundsTest, FreedSlotsAreTakenFirstAndTheTableGrowsBySixteen)
{
    StartAudio();
    const int buffer = MakeBuffer(std::vector<uint8_t>(10, 0));
    std::vector<int> ids;
    // Seventeen is one more than the first sixteen slots hold, so the last create makes the table
    // grow from 16 to 32.
    for (int i = 0; i < 17; ++i) ids.push_back(Audio_CreateBufferSound(buffer, buffer_u8, 8000, 0, 0, 0));
    EXPECT_EQ(ids.front(), 100000);
    EXPECT_EQ(ids.back(), 100016);
    EXPECT_EQ(g_AudioBufferSounds.size(), 32u);
    EXPECT_EQ(Audio_FreeBufferSound(100003), 1);
    // Slot 3 is the only gap below the ids in use, so it is filled before 100017 is handed out.
    // The uses come to 17 - 1 + 1 = 17.
    EXPECT_EQ(Audio_CreateBufferSound(buffer, buffer_u8, 8000, 0, 0, 0), 100003);
    EXPECT_EQ(UseCount(buffer), 17);
}

TEST_F(BufferSoundsTest, APlayingBufferSoundIsHeardAndStopsWhenFreed)
{
    StartAudio();
    // 44,100 Hz like the device, so what is heard is the bytes themselves.
    std::vector<int16_t> samples(4410);
    // The ramp runs from 1000 to 1990 and repeats every 100 samples. It never reaches zero, so
    // silence or a shifted start would show in the comparison.
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = int16_t(1000 + int(i % 100) * 10);
    const int buffer = MakeBuffer(samples);
    const int id = Audio_CreateBufferSound(buffer, buffer_s16, 44100, 0, 0, 0);
    const int voice = Audio_PlaySimpleSound(id, 1.0, 1);
    ASSERT_GE(voice, kFirstVoiceId);
    const std::vector<int16_t> heard = AudioLoopback_Render(1000);
    for (size_t i = 0; i < heard.size(); ++i) ASSERT_NEAR(heard[i], samples[i], 2) << i;
    EXPECT_TRUE(Audio_IsPlaying(voice));
    // Freed while its voice is still playing: the voice must stop with it, and the next 200
    // samples must be silent.
    EXPECT_EQ(Audio_FreeBufferSound(id), 1);
    EXPECT_FALSE(Audio_IsPlaying(voice));
    for (int16_t s : AudioLoopback_Render(200)) ASSERT_EQ(s, 0);
}

TEST_F(BufferSoundsTest, BuiltinsAreInertWithAudioOff)
{
    StartAudio();
    // The device is already running, so the undefined results come from this flag and not from a
    // missing device.
    g_AudioDisabled = true;
    const int buffer = MakeBuffer(std::vector<uint8_t>(10, 0));
    EXPECT_TRUE(CallBuiltin("audio_create_buffer_sound", {buffer, buffer_u8, 8000, 0, 0, 0}).IsUndefined());
    EXPECT_TRUE(CallBuiltin("audio_create_play_queue", {buffer_u8, 8000, 0}).IsUndefined());
    EXPECT_TRUE(CallBuiltin("audio_create_stream", {"x.ogg"}).IsUndefined());
    EXPECT_TRUE(CallBuiltin("audio_get_recorder_count").IsUndefined());
    // Stopping a recording answers -1 here, unlike the other builtins, which return undefined.
    EXPECT_EQ(CallBuiltinNumber("audio_stop_recording", {0}), -1.0);
    EXPECT_EQ(UseCount(buffer), 0);
}

} // namespace
