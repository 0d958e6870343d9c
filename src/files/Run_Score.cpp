/*
 * Keeps the high-score table in one global and turns it into file bytes and back. Scores enter
 * through Score_Add, which keeps the order and raises the changed flag; Score_Save looks at that
 * flag and writes the bytes built by Score_FileBytes. Loading runs the other way, with
 * Score_ReadData overwriting places one by one, so the defaults should be filled in before a load.
 * A load tried without a save folder is remembered and repeated in Score_CreateForm.
 */
#include "files/Run_Score.h"

#include "core/ByteReader.h"
#include "core/Console.h"
#include "core/MemoryManager.h"
#include "files/LoadSave.h"

#include <cstring>

HighScoreTable g_HighScores;
HighscoreSettings g_HighscoreSettings;

namespace {

constexpr const char* kScoreFile = "hiscore.dat";

bool InTable(int place) { return place >= 1 && place <= kScorePlaces; }

void FillDefault()
{
    for (ScoreEntry& e : g_HighScores.places) {
        e.hasName = true;
        // The name is copied at this moment, so a later change of texts[1] does not rename places
        // already filled.
        e.name = g_HighscoreSettings.texts[1];
        e.value = 0;
    }
}

void PutU32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

} // namespace

void Score_Init() {}

void Score_Reset() { FillDefault(); }

void Score_Clear() { FillDefault(); }

void Score_ShowTable() {}

void Score_Add(const char* name, int32_t value)
{
    // Equal values are passed over: adding 30 to 50, 30, 30, 10 stops at index 3. The search
    // relies on descending order, which Score_SetEntry does not restore.
    int i = 0;
    while (i < kScorePlaces && g_HighScores.places[i].value >= value) ++i;
    if (i == kScorePlaces) return;
    g_HighScores.lastInsert = i;
    // Runs from the bottom up so that a place is moved on before it is overwritten; the last one
    // drops out.
    for (int j = kScorePlaces - 1; j > i; --j) g_HighScores.places[j] = std::move(g_HighScores.places[j - 1]);
    ScoreEntry& e = g_HighScores.places[i];
    e.hasName = true;
    e.name = name ? name : "";
    e.value = value;
    g_HighScores.changed = true;
}

void Score_SetEntry(int place, const char* name, int32_t value)
{
    if (!InTable(place)) return;
    ScoreEntry& e = g_HighScores.places[place - 1];
    e.hasName = true;
    e.name = name ? name : "";
    e.value = value;
}

int32_t Score_GetValue(int place) { return InTable(place) ? g_HighScores.places[place - 1].value : 0; }

const char* Score_GetName(int place)
{
    if (!InTable(place)) return nullptr;
    const ScoreEntry& e = g_HighScores.places[place - 1];
    return e.hasName ? e.name.c_str() : nullptr;
}

std::vector<uint8_t> Score_FileBytes()
{
    std::vector<uint8_t> out;
    out.insert(out.end(), {'H', 'I', 'S', 'C'});
    PutU32(out, 0);
    for (const ScoreEntry& e : g_HighScores.places) {
        // A place without a name is two zero words: its value is not kept.
        if (!e.hasName) {
            PutU32(out, 0);
            PutU32(out, 0);
            continue;
        }
        PutU32(out, uint32_t(e.name.size()));
        // Header and earlier places are multiples of 4 long, so padding the whole buffer also pads
        // this name: 5 bytes get 3 more.
        out.insert(out.end(), e.name.begin(), e.name.end());
        while (out.size() % 4 != 0) out.push_back(0xF0);
        PutU32(out, uint32_t(e.value));
    }
    const uint32_t total = uint32_t(out.size());
    for (int i = 0; i < 4; ++i) out[size_t(4 + i)] = uint8_t(total >> (8 * i));
    return out;
}

bool Score_WriteFile(const char* name)
{
    const std::vector<uint8_t> bytes = Score_FileBytes();
    const bool ok = LoadSave_WriteFile(name, bytes.data(), bytes.size());
    if (!ok) g_DebugConsole->Output("High scores not saved: cannot write %s\n", name ? name : "");
    g_HighScores.changed = false;
    return ok;
}

void Score_ReadData(const uint8_t* data, size_t size)
{
    g_HighScores.changed = false;
    if (!data || size < 8 || std::memcmp(data, "HISC", 4) != 0) return;
    ByteReader head(data, size);
    head.skip(4);
    const uint32_t total = head.u32();
    if (total > size) return;
    // The entries are read up to the size the file gives itself.
    ByteReader r(data, total);
    r.skip(8);
    for (ScoreEntry& place : g_HighScores.places) {
        const uint32_t n = r.u32();
        if (!r.ok() || n > kScoreMaxNameLength) return;
        const uint8_t* name = r.take(n);
        // The outer remainder turns 4 into 0: a length of 5 skips 3 bytes, a length of 8 none.
        r.skip((4 - n % 4) % 4);
        const int32_t value = r.i32();
        if (!r.ok()) return;   // the data ends inside this place
        // Stored once the whole place has been read, so a cut file leaves this place and the later
        // ones untouched.
        place.hasName = n > 0;
        place.name.assign(reinterpret_cast<const char*>(name), n);
        place.value = value;
    }
}

void Score_ReadFile(const char* name)
{
    // The save folder and the plain name: a read of a name the save area
    // would refuse (no save folder yet) finds nothing and logs nothing.
    const std::string& save = g_pfnLoadSaveRoots().save;
    size_t size = 0;
    uint8_t* bytes = nullptr;
    if (!save.empty() && name && *name && !std::strchr(name, '/'))
        bytes = LoadSave_ReadFile((save + name).c_str(), &size);
    Score_ReadData(bytes, bytes ? size : 0);
    if (bytes) MEM_FREE(bytes);
}

namespace {
// The registration step came before the save folder was known.
bool g_ScoreLoadPending = false;
} // namespace

void Score_Load()
{
    g_ScoreLoadPending = g_pfnLoadSaveRoots().save.empty();
    Score_ReadFile(kScoreFile);
}

void Score_CreateForm()
{
    if (g_ScoreLoadPending) Score_Load();
    // Cleared even if the folder is still unknown, so a pending load is repeated once.
    g_ScoreLoadPending = false;
}

void Score_Save()
{
    if (g_HighScores.changed) Score_WriteFile(kScoreFile);
}

void Score_ResetRunState()
{
    g_ScoreLoadPending = false;
    // The settings go first, since FillDefault takes the name from them.
    g_HighscoreSettings = HighscoreSettings();
    g_HighScores = HighScoreTable();
    FillDefault();
}
