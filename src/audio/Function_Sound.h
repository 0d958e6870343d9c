// The sound builtins scripts call, registered by InitSoundFunctions: the
// legacy sound_... builtins, the cd_... builtins and MCI_command, and the
// audio_... builtins over voices, emitters, the listener and groups.
#pragma once

void InitSoundFunctions();
