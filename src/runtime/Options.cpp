/*
 * Loads the game's options from the package and turns stored display codes into usable values.
 * Both chunk layouts share one bit numbering, which FlagTarget maps to members of g_GameOptions,
 * and both end at the same table of constants. OPTN_Load writes straight into g_GameOptions, so
 * Options_SetDefaults has to run first: whatever the load doesn't reach keeps the value it had.
 * The values that must outlast one load are carried over by hand, in the reset as well as in the
 * load.
 */
#include "runtime/Options.h"

#include "core/ByteReader.h"
#include "core/Console.h"
#include "runtime/LoadGameData.h"

#include <cstdlib>
#include <cstring>

GameOptions g_GameOptions;
int g_VersionMajor = 0;
int g_VersionMinor = 0;
bool g_bInAWindow = false;

void Options_SetDefaults()
{
    // The defaults are the member initialisers of GameOptions, so a new option needs its default
    // only there. The constant lists come out empty.
    GameOptions d;
    // The audio system and option flags 23 to 25 survive a reset.
    d.newAudio = g_GameOptions.newAudio;
    d.flag23 = g_GameOptions.flag23;
    d.flag24 = g_GameOptions.flag24;
    d.flag25 = g_GameOptions.flag25;
    g_GameOptions = std::move(d);
}

namespace {

// The option each bit of the new layout's flag word sets (null: not read).
bool* FlagTarget(GameOptions& o, int bit)
{
    // Bit 19 has no case and yields null, so both loading loops pass over it.
    switch (bit) {
    case 0: return &o.fullScreen;
    case 1: return &o.flag1;
    case 2: return &o.newAudio;
    case 3: return &o.flag3;
    case 4: return &o.showCursor;
    case 5: return &o.flag5;
    case 6: return &o.flag6;
    case 7: return &o.setDisplayMode;
    case 8: return &o.flag8;
    case 9: return &o.altEnterFullScreen;
    case 10: case 11: case 12: case 13: case 14: return &o.flags10to14[bit - 10];
    case 15: return &o.freezeOnLostFocus;
    case 16: return &o.flag16;
    case 17: return &o.flag17;
    case 18: return &o.flag18;
    case 20: return &o.flag20;
    case 21: return &o.errorsNeverAbort;
    case 22: return &o.unsetVariableIsError;
    case 23: return &o.flag23;
    case 24: return &o.flag24;
    case 25: return &o.flag25;
    default: return nullptr;
    }
}

// Word offset of each flag in the old layout (-1: the old layout has none).
const int kOldFlagOffset[26] = {0,  4,  8,  12, 16, 24, 28, 36, 52,  60,  64,  68, 72,
                                76, 80, 88, 92, 108, 116, -1, 124, 128, 132, 136, -1, -1};

} // namespace

bool OPTN_Load(const PackageChunk& chunk, uint8_t* package, uint32_t size)
{
    ByteReader r = ByteReader(package, size).at(chunk.offset, chunk.size);
    GameOptions& o = g_GameOptions;
    // Below bytecode version 5 the chunk's flag 23 must not count. The flag loops overwrite it
    // regardless, so the old value is saved here and put back after them.
    const bool keepFlag23 = g_GameHeader.bytecodeVersion < 5;
    const bool old23 = o.flag23;
    int32_t first = r.i32();
    if (!r.ok()) return Package_Fail("OPTN: chunk of %u bytes is too short", chunk.size);

    // The sign of the first word picks the layout. In the old layout that word is itself flag 0
    // (full screen), which is why it is read again from offset 0 below.
    if (first < 0) {
        // 64 bytes are the fifteen words up to offset 60 plus the constant count.
        if (chunk.size < 64) return Package_Fail("OPTN: %u bytes are too few for the new layout (64)", chunk.size);
        int32_t layout = r.i32();
        if (layout != 2) {
            g_DebugConsole->Output("OPTN: layout version %d is not read; the default options stay\n", layout);
            return true;
        }
        uint32_t flags = r.u32();
        r.u32();                           // high half of the flag word: not read
        for (int bit = 0; bit < 26; ++bit)
            if (bool* target = FlagTarget(o, bit)) *target = (flags & (1u << bit)) != 0;
        o.value16 = r.i32();
        o.windowColour = r.u32();
        o.colourDepth = r.i32();
        o.resolution = r.i32();
        o.frequency = r.i32();
        o.value36 = r.i32();
        o.value40 = r.i32();
        r.skip(8);
        o.packageOffset = r.u32();
        o.value56 = r.i32() != 0;
    } else {
        if (chunk.size < 144) return Package_Fail("OPTN: %u bytes are too few for the old layout (144)", chunk.size);
        // Copying the bytes allows offsets that are not aligned. The size check above covers the
        // offsets used here, the largest being 136.
        auto word = [&](uint32_t at) {
            uint32_t v;
            std::memcpy(&v, package + chunk.offset + at, 4);
            return v;
        };
        // A flag the old layout lacks is set to false, not left alone, so flags 24 and 25 lose the
        // values that Options_SetDefaults kept.
        for (int bit = 0; bit < 26; ++bit)
            if (bool* target = FlagTarget(o, bit)) *target = kOldFlagOffset[bit] >= 0 && word(uint32_t(kOldFlagOffset[bit])) != 0;
        o.value16 = int32_t(word(20));
        o.windowColour = word(32);
        o.colourDepth = int32_t(word(40));
        o.resolution = int32_t(word(44));
        o.frequency = int32_t(word(48));
        o.value36 = int32_t(word(56));
        o.value40 = int32_t(word(84));
        o.packageOffset = word(104);
        o.value56 = word(112) != 0;
        // The count of constants follows the last flag word (136 + 4 = 140).
        r.seek(140);
    }
    if (keepFlag23) o.flag23 = old23;
    // Done after either layout has set the flag, so the command line wins.
    if (g_bInAWindow) o.fullScreen = false;
    g_PackageHooks.setWindowColour(o.windowColour);

    uint32_t count = r.u32();
    // Each constant takes two 4-byte offsets. Checking the count before the lists are sized keeps
    // a damaged count from causing a huge allocation.
    if (!r.ok() || !r.fits(count, 8))
        return Package_Fail("OPTN: %u constants do not fit in a chunk of %u bytes", count, chunk.size);
    // Both lists get their full length first, so they stay equally long even if a text fails
    // part-way; the remaining entries are then empty.
    o.constantNames.assign(count, std::string());
    o.constantValues.assign(count, std::string());
    for (uint32_t i = 0; i < count; ++i) {
        const char* name = nullptr;
        const char* value = nullptr;
        uint32_t nameOff = r.u32(), valueOff = r.u32();
        if (!Package_ReadString(package, size, nameOff, name) || !Package_ReadString(package, size, valueOff, value))
            return Package_Fail("OPTN: constant %u names a text outside the package", i);
        o.constantNames[i] = name ? name : "";
        o.constantValues[i] = value ? value : "";
        // A text that doesn't start with a number gives 0, and the last of several constants with
        // the same name wins.
        if (o.constantNames[i] == "VersionMajor") g_VersionMajor = std::atoi(o.constantValues[i].c_str());
        if (o.constantNames[i] == "VersionMinor") g_VersionMinor = std::atoi(o.constantValues[i].c_str());
    }
    return true;
}

int Options_ColourDepthBits(int code)
{
    return code == 1 ? 16 : code == 2 ? 32 : 0;
}

void Options_Resolution(int code, int& width, int& height)
{
    static const int kSizes[7][2] = {{0, 0}, {320, 240}, {640, 480}, {800, 600}, {1024, 768}, {1280, 1024}, {1600, 1200}};
    // Unknown codes use row 0, so both sizes come back as 0.
    if (code < 1 || code > 6) code = 0;
    width = kSizes[code][0];
    height = kSizes[code][1];
}

int Options_FrequencyHz(int code)
{
    static const int kRates[6] = {0, 60, 70, 85, 100, 120};
    return code >= 1 && code <= 5 ? kRates[code] : 0;
}
