// What a whole run plays, recorded in step with the run's own clock: the
// sound system opens OpenAL Soft's loopback device (mono, 16-bit, 44,100 Hz)
// in place of a sound card, and after each frame the recorder renders the
// samples of the time that frame's clock reading has moved on, into a RIFF
// WAVE file. Between slices of at most 1,024 samples it lets every streaming
// worker run a whole cycle, so a stream never runs dry however slow the
// machine is: the file holds the same samples in every run of the same
// game, where a real-time device's file holds gaps when a thread is late.
#pragma once
#include <string>

// Points the sound system at the loopback device and starts the file (false
// when it cannot be written).
bool WaveRecorder_Start(const std::string& path);
// Renders up to the clock's present reading; nothing before the device is
// open (the first reading after it opens is the file's start).
void WaveRecorder_Frame();
