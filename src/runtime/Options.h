// The game's global options from the package's OPTN chunk (display, cursor,
// error behaviour, audio system, focus) and its user-defined constants.
// Options_SetDefaults runs at the start of the second pass over the package;
// OPTN_Load reads either layout of the chunk.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct PackageChunk;

struct GameOptions {
    bool fullScreen = false;          // forced off by "-inawindow"
    bool flag1 = false;
    bool newAudio = false;            // not reset by Options_SetDefaults
    bool flag3 = false;
    bool showCursor = true;
    int32_t value16 = 100;
    bool flag5 = false;
    bool flag6 = false;
    uint32_t windowColour = 0xFFFFFF;
    bool setDisplayMode = false;
    int32_t colourDepth = 0;          // 1: 16 bits, 2: 32 bits, else keep
    int32_t resolution = 0;           // 1..6: 320x240 .. 1600x1200, else keep
    int32_t frequency = 0;            // 1..5: 60, 70, 85, 100, 120 Hz, else keep
    bool flag8 = false;
    int32_t value36 = 0;
    bool altEnterFullScreen = true;
    bool flags10to14[5] = {true, true, true, true, true};
    int32_t value40 = 0;
    bool freezeOnLostFocus = false;
    bool flag16 = true;
    bool flag17 = false;
    bool flag20 = false;
    bool value56 = true;              // stored as value != 0
    bool flag18 = true;
    bool errorsNeverAbort = false;
    bool unsetVariableIsError = false; // unset variables read as 12345678.9
    bool flag23 = false;               // flags 23 to 25: not reset by Options_SetDefaults
    bool flag24 = false;
    bool flag25 = false;
    uint32_t packageOffset = 0;        // an offset into the package, stored only
    std::vector<std::string> constantNames;
    std::vector<std::string> constantValues;
};
extern GameOptions g_GameOptions;

// The values of the constants "VersionMajor" and "VersionMinor" (debug overlay).
extern int g_VersionMajor;
extern int g_VersionMinor;

// "-inawindow": the command line sets it; OPTN_Load then leaves full screen off.
extern bool g_bInAWindow;

void Options_SetDefaults();
// Reads the chunk (package-relative offsets); false refuses the package (the
// chunk does not hold what its layout needs). A new-layout chunk of a version
// other than 2 is ignored and counts as read.
bool OPTN_Load(const PackageChunk& chunk, uint8_t* package, uint32_t size);

// Display-mode codes turned into values; 0 means "keep the current one".
int Options_ColourDepthBits(int code);
void Options_Resolution(int code, int& width, int& height);
int Options_FrequencyHz(int code);
