// The audio builtins scripts call (audio_play_sound and the others over
// voices, gains, pitch and track positions), registered by InitSoundFunctions.
#pragma once

void InitSoundFunctions();
