// OpenAL Soft's loopback device in place of a sound card: the sound system
// opens it through its device hooks, and a test renders what it plays, 16-bit
// at 44,100 Hz, whenever it wants (one tick's worth after each tick), so what
// is heard does not depend on time or on the machine's sound setup.
#pragma once
#include <cstdint>
#include <vector>

// Points the sound system's device hooks at the loopback device (mono or
// stereo output); the reset of the run state puts the defaults back.
void AudioLoopback_Install(int channels = 1);
// Renders frames sample frames (channels interleaved).
std::vector<int16_t> AudioLoopback_Render(int frames);
// The sample frames one tick of a 60-frames-a-second game lasts.
constexpr int kLoopbackFramesPerTick = 735;
constexpr int kLoopbackRate = 44100;
