// The ten-place high-score table: (name, value) entries kept sorted by value,
// a default name for empty places, the table's display settings, and the file
// "hiscore.dat" in the save area that carries the table from run to run.
//
// "hiscore.dat", all numbers little-endian 32-bit: "HISC", the file's total
// size, then places 1 to 10, each either (name length n, n name bytes, 0xF0
// padding up to a multiple of 4, value) or, for a place without a name, the
// two words 0, 0.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr int kScorePlaces = 10;
// A name length above this in "hiscore.dat" ends the read at that place.
constexpr uint32_t kScoreMaxNameLength = 256;

struct ScoreEntry {
    bool hasName = false;
    std::string name;   // UTF-8; meaningful only with hasName
    int32_t value = 0;
};

struct HighScoreTable {
    ScoreEntry places[kScorePlaces];
    int lastInsert = 0;     // 0-based place of the last Score_Add insert
    bool changed = false;   // set by Score_Add; cleared when the file is written or read
};
extern HighScoreTable g_HighScores;

// What the highscore_set_* builtins write; nothing on this platform draws the
// table's own window, so only the default name (texts[1]) is read.
struct HighscoreSettings {
    int background = -1;
    bool border = true;
    int colourBack = 0xFFFFFF;
    int colourNew = 0x0000FF;
    int colourOther = 0x000000;
    std::string fontName;
    int fontSize = 10;
    std::string texts[3] = {"", "<nobody>", ""};
};
extern HighscoreSettings g_HighscoreSettings;

// Start-up hook: nothing to do.
void Score_Init();
// Every place gets the default name and 0 (Runner_Init).
void Score_Reset();
// Reads "hiscore.dat" from the save area (the registration's "HighScore.."
// step). The first registration of a run comes before the game's save folder
// is known: the load then waits for Score_CreateForm.
void Score_Load();
// The start-up step "Create Score Form": the table has no window of its own
// here; a load that found no save folder at "HighScore.." is made now.
void Score_CreateForm();
// Writes "hiscore.dat" to the save area when the table changed (shut-down).
void Score_Save();

// Inserts a score before the first place with a smaller value (an equal
// value stays ahead); a value no larger than every stored one changes
// nothing. Marks the table changed.
void Score_Add(const char* name, int32_t value);
// Replaces place 1..10 (a null name stores the empty text) without marking
// the table changed; other places are ignored.
void Score_SetEntry(int place, const char* name, int32_t value);
// Place 1..10; 0 and null outside the table. A place without a name gives null.
int32_t Score_GetValue(int place);
const char* Score_GetName(int place);
// Every place gets the default name and 0; not marked changed, so a clear
// alone is never saved.
void Score_Clear();
// The table's own window: nothing is shown on this platform.
void Score_ShowTable();

// The file's bytes for the table as it is.
std::vector<uint8_t> Score_FileBytes();
// Writes the table to name in the save area (replacing the file whole);
// clears the changed flag; a failed write logs one debug-console line.
bool Score_WriteFile(const char* name);
// Reads name (a plain file name) from the save folder; a missing file, one without "HISC" or one
// whose size field is larger than the file leaves the table as it is.
// Clears the changed flag in every case.
void Score_ReadFile(const char* name);
// The same over bytes already read (null: missing).
void Score_ReadData(const uint8_t* data, size_t size);

// The table and the settings as at program start.
void Score_ResetRunState();
