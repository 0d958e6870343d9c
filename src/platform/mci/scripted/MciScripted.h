// A scripted media-command backend for tests: it logs every command it is
// sent and answers from a fake CD drive and fake music aliases, so that the
// command sequences of the CD and music code can be checked word for word.
//
// The drive: "status cdaudio media present" answers "true" or "false";
// "number of tracks", "mode", "length wait" and "length track N" answer from
// the drive's fields; "position" answers the tmsf text or the milliseconds,
// as the last "set cdaudio time format" chose; play, stop and pause change
// the mode. Aliases: "open ... alias A" makes A (mode "stopped"; an open whose
// path holds the failing text fails), play, stop and close act on it, and
// "status A mode" answers its mode. Any other command succeeds with an empty
// reply, unless it names an alias that is not open.
#pragma once
#include "platform/mci/Mci.h"

#include <string>
#include <vector>

struct MciScriptedDrive {
    bool present = true;
    int tracks = 10;
    std::string mode = "stopped";
    std::string tmsfPosition = "01:00:00:00";
    int msPosition = 0;
    int msLength = 0;
    std::vector<int> msTrackLengths;   // track n at n - 1
};

// Makes the scripted backend the one in use, with a fresh drive, no aliases
// and an empty log. MCI_ResetRunState puts the runner's back.
void MciScripted_Install();
MciScriptedDrive& MciScripted_Drive();
const std::vector<std::string>& MciScripted_Log();
void MciScripted_ClearLog();
// The mode an alias reports (a file that played to its end reads "stopped").
void MciScripted_SetAliasMode(const std::string& alias, const std::string& mode);
std::vector<std::string> MciScripted_Aliases();
// Opens whose path contains text fail (empty: none fails).
void MciScripted_FailOpensOf(const std::string& text);
// The last time format set on the drive ("tmsf", "ms", "milliseconds").
const std::string& MciScripted_TimeFormat();
