// "hiscore.dat" from outside: the reader must take any bytes, and the table it
// leaves must write a file that reads back to the same table.
#include "files/Run_Score.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Score_ResetRunState();
    Score_ReadData(data, size);
    const std::vector<uint8_t> bytes = Score_FileBytes();
    HighScoreTable first = g_HighScores;
    Score_ResetRunState();
    Score_ReadData(bytes.data(), bytes.size());
    for (int i = 0; i < kScorePlaces; ++i) {
        const ScoreEntry& a = first.places[i];
        const ScoreEntry& b = g_HighScores.places[i];
        // A place without a name is written as 0, 0 (its value lost); an
        // empty name as length 0 and the value, which reads as no name.
        const bool named = a.hasName && !a.name.empty();
        const int32_t value = a.hasName ? a.value : 0;
        if (b.hasName != named || b.value != value || (named && a.name != b.name)) __builtin_trap();
    }
    if (g_HighScores.changed) __builtin_trap();
    return 0;
}
