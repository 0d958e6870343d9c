/*
 * Gets a game's package into memory and turns its chunks into runtime state. RunnerLoadGame picks
 * the embedded block or the game file and leaves the bytes in g_Package. LoadGameData_FirstPass
 * then reads the header, code count, strings and variables, and LoadGameData walks the same chunks
 * again, passing them to their loaders. That second pass sizes the global object from the variable
 * counts, so it has to come after the first. A compiled game's name references are resolved last.
 * Failures return false at once and do not undo the globals set up to then.
 */
#include "runtime/LoadGameData.h"

#include "core/Console.h"
#include "core/FileRead.h"
#include "core/MemoryManager.h"
#include "core/NXObjectBase.h"
#include "core/StartTrace.h"
#include "runtime/CodeChunks.h"
#include "core/CompiledGame.h"
#include "core/Code_Variable.h"
#include "runtime/Options.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <unistd.h>

GameHeader g_GameHeader;
// Package_Reset leaves the hooks alone, so modules that filled them stay connected across a reset.
PackageHooks g_PackageHooks;

int g_FormatLevel = 800;
bool g_bBytecode15 = false;
// Loading only ever turns this on. A value set before the load survives a header without the flag,
// and Package_Reset clears it.
bool g_bSteamEnabled = false;
std::string g_GameFileName;
// Set once, by the first load with a non-empty path. Later loads and Package_Reset keep it.
std::string g_FirstGameFileName;

namespace {

// A debug file larger than this is not one the tools write.
constexpr size_t kDebugFileMaxBytes = size_t(256) << 20;

// Tags the second pass knows. Those whose owner has not installed a loader
// are passed over; only a tag outside this list fails the pass.
const uint32_t kKnownTags[] = {
    Package_Tag("GEN8"), Package_Tag("GEN7"), Package_Tag("GENL"), Package_Tag("OPTN"), Package_Tag("EXTN"),
    Package_Tag("SOND"), Package_Tag("AGRP"), Package_Tag("SPRT"), Package_Tag("BGND"), Package_Tag("PATH"),
    Package_Tag("SCPT"), Package_Tag("SHDR"), Package_Tag("FONT"), Package_Tag("TMLN"), Package_Tag("OBJT"),
    Package_Tag("ROOM"), Package_Tag("TPAG"), Package_Tag("CODE"), Package_Tag("FUNC"), Package_Tag("TXTR"),
    Package_Tag("AUDO"), Package_Tag("STRG"), Package_Tag("VARI"), Package_Tag("DAFL"), Package_Tag("HELP"),
    Package_Tag("STAT"),
};

bool IsKnownTag(uint32_t tag)
{
    return std::find(std::begin(kKnownTags), std::end(kKnownTags), tag) != std::end(kKnownTags);
}

// The three tags share one record layout and go through Gen8_Parse alike. They differ only in the
// format level that GEN8_Load sets.
bool IsGeneralTag(uint32_t tag)
{
    return tag == Package_Tag("GEN8") || tag == Package_Tag("GEN7") || tag == Package_Tag("GENL");
}

// Walks the package again (it was checked when adopted) and refuses it when
// its container is bad; both passes begin with it.
bool CheckContainer(const uint8_t* package, uint32_t size, std::vector<PackageChunk>& chunks)
{
    std::string error;
    if (!Package_Walk(package, size, chunks, error)) return Package_Fail("%s", error.c_str());
    return true;
}

// Reads the entry count that opens a list chunk and checks that a 4-byte entry for each can
// follow. A chunk of 12 bytes holds the count and at most two entries, so a count of 3 is refused.
// The count is stored before the check, so it is meaningful only when the result is true.
bool ReadList(const uint8_t* package, uint32_t size, const PackageChunk& c, uint32_t& count, const char* what)
{
    ByteReader r = ByteReader(package, size).at(c.offset, c.size);
    count = r.u32();
    if (!r.ok() || !r.fits(count, 4))
        return Package_Fail("%s: list of %u entries does not fit in a chunk of %u bytes", what, count, c.size);
    return true;
}

// Every string entry points at a length word inside the package, followed
// by exactly that many bytes and a terminator: code reads them by index.
bool CheckStrings(const uint8_t* package, uint32_t size, const PackageChunk& c)
{
    // ReadList must have accepted this chunk first: it sets g_StringCount and proves there are at
    // least 4 bytes, without which size - 4 would wrap around.
    ByteReader r = ByteReader(package, size).at(c.offset + 4, c.size - 4);
    for (uint32_t i = 0; i < g_StringCount; ++i) {
        const uint32_t record = r.u32();
        const char* text = nullptr;
        // The text starts 4 bytes after its record. Above 0xFFFFFFFB that sum would wrap:
        // 0xFFFFFFFC + 4 is 0 and would pass for an offset at the package's start. A null text is
        // refused even when the read itself succeeds.
        if (record > 0xFFFFFFFBu || !Package_ReadString(package, size, record + 4, text) || !text)
            return Package_Fail("STRG: entry %u at offset %u is not a text inside the package", i, record);
        // The length word is little-endian and is put together byte by byte, so the record needs
        // no alignment: bytes 05 00 00 00 give 5.
        const uint32_t length = uint32_t(package[record]) | uint32_t(package[record + 1]) << 8 |
                                uint32_t(package[record + 2]) << 16 | uint32_t(package[record + 3]) << 24;
        // This also refuses a text with a zero byte inside: length word 5 over "ab", zero, "cd"
        // measures 2.
        if (std::strlen(text) != length)
            return Package_Fail("STRG: entry %u at offset %u has length word %u for a text of %zu bytes", i, record,
                                length, std::strlen(text));
    }
    return true;
}

} // namespace

// Fills a local header and moves it into out only at the very end, so a refused record leaves the
// caller's header as it was.
bool Gen8_Parse(const uint8_t* package, size_t size, const PackageChunk& chunk, GameHeader& out)
{
    ByteReader r = ByteReader(package, size).at(chunk.offset, chunk.size);
    GameHeader h;
    h.present = true;
    h.gen8Offset = chunk.offset;
    h.debugFlag = r.u8();
    h.bytecodeVersion = r.u8();
    if (!r.ok()) return Package_Fail("%s: chunk of %u bytes is too short", chunk.name, chunk.size);
    const int v = h.bytecodeVersion;
    // The bytes needed, indexed by versions 0 to 14; later ones need 132. From version 8 on this
    // is the room count's offset plus its 4 bytes: version 10 has the count at 104 and needs 108.
    // The floor of 60 covers the four version words at 44 to 59, which are read for every version.
    static const uint32_t kNeeded[] = {40, 40, 40, 40, 40, 40, 40, 40, 104, 104, 108, 116, 124, 128, 132};
    uint32_t roomAt = v < 8 ? 36 : v < 10 ? 100 : v == 10 ? 104 : v == 11 ? 112 : v == 12 ? 120 : v == 13 ? 124 : 128;
    uint32_t needed = std::max<uint32_t>(v < 15 ? kNeeded[v] : 132, 60);
    if (chunk.size < needed)
        return Package_Fail("%s: %u bytes are too few for bytecode version %d (%u needed)", chunk.name, chunk.size, v,
                            needed);

    // The field position counts from the start of the chunk, but the offset stored there counts
    // from the start of the package. A null text becomes an empty string.
    auto str = [&](uint32_t at, std::string& dst, const char* field) {
        r.seek(at);
        uint32_t off = r.u32();
        const char* s = nullptr;
        if (!Package_ReadString(package, size, off, s))
            return Package_Fail("%s: %s text at offset %u lies outside the package", chunk.name, field, off);
        dst = s ? s : "";
        return true;
    };
    if (!str(4, h.fileName, "file name") || !str(8, h.configName, "configuration name") ||
        !str(40, h.gameName, "game name"))
        return false;
    // These fields run without a gap from byte 12 up to 40. The game name's offset sits there and
    // has been read already, so the next seek goes past it to 44.
    r.seek(12);
    h.lastInstanceId = r.i32();
    h.lastTileId = r.i32();
    h.gameId = r.i32();
    h.runValues[0] = r.i64();
    h.runValues[1] = r.i64();
    r.seek(44);
    for (uint32_t& x : h.version) x = r.u32();
    if (v >= 8) {
        h.windowWidth = r.i32();
        h.windowHeight = r.i32();
        h.infoFlags = r.u32();
        r.seek(92);
        h.timestamp = r.u32();
    }
    // Versions below 10 have no display name field, and the game name stands in for it.
    if (v >= 10 && !str(100, h.displayName, "display name")) return false;
    if (v < 10) h.displayName = h.gameName;
    if (v >= 12) {
        r.seek(112);
        h.capabilities = r.u64();
    }
    if (v >= 13) {
        r.seek(120);
        h.steamAppId = r.u32();
    }
    r.seek(roomAt);
    uint32_t rooms = r.u32();
    // Checked before the resize, so that a damaged count such as 0xFFFFFFFF is refused instead of
    // asking for 16 GB.
    if (!r.ok() || !r.fits(rooms, 4))
        return Package_Fail("%s: room order of %u rooms does not fit in the chunk", chunk.name, rooms);
    h.roomOrder.resize(rooms);
    for (int32_t& room : h.roomOrder) room = r.i32();
    if (!r.ok()) return Package_Fail("%s: record out of bounds", chunk.name);
    out = std::move(h);
    return true;
}

bool RunnerLoadGame(const CompiledGameDescriptor* compiled, const std::string& gameFile)
{
    g_DebugConsole->Output("RunnerLoadGame: %s\n", gameFile.c_str());
    CompiledGame_CreateFrom(compiled);
    // Provisional: a CODE chunk in the package replaces this count during the first pass.
    if (g_CompiledGame) g_CodeCount = g_CompiledGame->compiledScriptCount;

    std::string path = gameFile;
    const bool embedded = g_CompiledGame && g_CompiledGame->package;
    if (embedded) {
        char exe[4096];
        // readlink writes no terminator, so the string is built from the returned length. If the
        // call fails, the given game file name is used. For an embedded package this path only
        // names things; the bytes come from memory.
        ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
        path = n > 0 ? std::string(exe, size_t(n)) : gameFile;
    } else if (!path.empty()) {
        g_DebugConsole->Output("RunnerLoadGame() - %s\n", path.c_str());
    }

    // The debug-information file: the game file with its extension replaced.
    size_t dot = path.rfind('.');
    size_t slash = path.find_last_of('/');
    // The dot counts only after the last slash. "/opt/a.win" gives "/opt/a.nxdebug", while
    // "/opt/my.game/run" has no extension and no debug file is looked for.
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
        std::string dbg = path.substr(0, dot) + ".nxdebug";
        std::vector<uint8_t> bytes;
        // Debug information is optional: a missing file is passed over silently, any other read
        // failure is logged, and loading goes on either way.
        const FileReadResult r = File_ReadRegular(dbg, kDebugFileMaxBytes, bytes);
        if (r == FileReadResult::Ok) DebugInfo_Load(bytes.data(), bytes.size());
        else if (r != FileReadResult::Missing)
            g_DebugConsole->Output("Debug file %s ignored: %s\n", dbg.c_str(), File_ReadResultText(r));
    }

    g_GameFileName = path;
    if (g_FirstGameFileName.empty()) g_FirstGameFileName = path;
    g_DebugConsole->Output("Reading File %s\n", path.c_str());
    bool have = false;
    if (embedded) {
        // A fresh writable copy for every load: loading patches the package,
        // and a restart must start from the bytes the game was built with.
        if (g_CompiledGame->packageSize <= 0)
            return Package_Fail("embedded package has size %d", g_CompiledGame->packageSize);
        // The size is known to be positive here; a negative one cast to size_t would become a huge
        // length.
        have = Package_Adopt(g_CompiledGame->package, size_t(g_CompiledGame->packageSize));
    } else if (!path.empty()) {
        // Checked before reading: a folder, a device or a FIFO is no game,
        // and a file beyond the format's limit is refused unread.
        std::vector<uint8_t> bytes;
        const FileReadResult r = File_ReadRegular(path, kPackageMaxBytes, bytes);
        if (r == FileReadResult::Ok) {
            g_DebugConsole->Output("Loaded File %s(%d)\n", path.c_str(), int(bytes.size()));
            have = Package_Adopt(bytes.data(), bytes.size());
        } else if (r == FileReadResult::Missing) {
            g_DebugConsole->Output("FAILED to load File %s\n", path.c_str());
        } else {
            return Package_Fail("%s: %s", path.c_str(), File_ReadResultText(r));
        }
    }
    // Accepts the tag in either byte order. The size test comes first because memcmp reads 4
    // bytes.
    if (have && g_Package.size >= 4 &&
        (std::memcmp(g_Package.data, "FORM", 4) == 0 || std::memcmp(g_Package.data, "MROF", 4) == 0)) {
        g_DebugConsole->Output("IFF wad found\n");
        return true;
    }
    if (have) return Package_Fail("%s does not start with FORM", path.c_str());
    g_DebugConsole->Output("Unable to find game!!: %s\n", path.c_str());
    return false;
}

bool LoadGameData_FirstPass(uint8_t* package, uint32_t size)
{
    std::vector<PackageChunk> chunks;
    if (!CheckContainer(package, size, chunks)) return false;
    // Compared first because LoadGameData_FirstPass is normally given g_Package's own block, and
    // freeing that would destroy the bytes about to be read.
    if (package != g_Package.data) {
        if (g_Package.data && g_Package.owned) MEM_FREE(g_Package.data);
        g_Package.data = package;      // a caller-owned block (tests); not freed here
        g_Package.size = size;
        g_Package.owned = false;
    }
    g_Package.chunks = chunks;

    for (const PackageChunk& c : chunks) {
        if (c.size == 0) continue;
        if (IsGeneralTag(c.tag)) {
            g_DebugConsole->Output("Get Header Information\n");
            if (!Gen8_Parse(package, size, c, g_GameHeader)) return false;
            g_bBytecode15 = g_GameHeader.bytecodeVersion >= 15;
            if (g_GameHeader.infoFlags & kInfoFlagSteam) g_bSteamEnabled = true;
            // Set to 800 even for GEN7 and GENL; GEN8_Load lowers it to 700 for those in the
            // second pass.
            g_FormatLevel = 800;
            g_DebugConsole->Output("InitTQLFunctions\n");
            // Runs once the header is parsed, so registration can already rely on g_GameHeader,
            // g_bBytecode15 and g_bSteamEnabled.
            g_PackageHooks.registerBuiltins();
        } else if (c.tag == Package_Tag("CODE")) {
            g_DebugConsole->Output("Code_Load()\n");
            uint32_t count = 0;
            if (!ReadList(package, size, c, count, "CODE")) return false;
            g_bCodePresent = true;
            g_CodeCount = int(count);
        } else if (c.tag == Package_Tag("STRG")) {
            g_DebugConsole->Output("ID_STRG\n");
            if (!ReadList(package, size, c, g_StringCount, "STRG")) return false;
            // Skips the count word, so the offset is that of the first entry.
            g_StringListOffset = c.offset + 4;
            if (!CheckStrings(package, size, c)) return false;
        } else if (c.tag == Package_Tag("VARI")) {
            g_DebugConsole->Output("VARI_Load()\n");
            if (!VARI_Load(c, package, size)) return false;
        }
    }
    return true;
}

// Parses the header a second time, replacing the first pass's copy with one read from the same
// chunk. Object mode is switched on here and not in the first pass, so the object runtime starts
// when this chunk's turn comes, after the resource tables were emptied.
bool GEN8_Load(const PackageChunk& chunk, uint8_t* package, uint32_t size)
{
    if (chunk.tag != Package_Tag("GEN8")) g_FormatLevel = 700;
    if (!Gen8_Parse(package, size, chunk, g_GameHeader)) return false;
    g_bBytecode15 = g_GameHeader.bytecodeVersion >= 15;
    if (g_GameHeader.infoFlags & kInfoFlagObjectRuntime) {
        g_ObjectMode = true;
        g_PackageHooks.objectRuntimeStart();
    }
    return true;
}

bool LoadGameData_ProcessChunks(uint8_t* package, uint32_t size)
{
    g_DebugConsole->Output("initialise everything!\n");
    // Must come before the chunk loop, or the tables would lose what the loaders had just put in
    // them.
    g_PackageHooks.resetResources.Run();
    Options_SetDefaults();

    // Positive descriptor counts take precedence over the VARI counts, each on its own. With VARI
    // counts of 10 and 40 and descriptor counts of 25 and 0, globals is 25, instances stays 40,
    // and the object gets 40 slots.
    int globals = g_VariGlobalCount, instances = g_VariInstanceCount;
    if (g_CompiledGame) {
        if (g_CompiledGame->globalVariableCount > 0) globals = g_CompiledGame->globalVariableCount;
        if (g_CompiledGame->instanceVariableCount > 0) instances = g_CompiledGame->instanceVariableCount;
    }
    g_PackageHooks.createGlobalObject(std::max(globals, instances));

    std::vector<PackageChunk> chunks;
    if (!CheckContainer(package, size, chunks)) return false;
    if (package != g_Package.data) {
        if (g_Package.data && g_Package.owned) MEM_FREE(g_Package.data);
        g_Package.data = package;
        g_Package.size = size;
        g_Package.owned = false;
    }
    g_Package.chunks = chunks;

    bool ok = true;
    for (const PackageChunk& c : chunks) {
        g_DebugConsole->Output("Process Chunk: %s   %d\n", c.name, int(c.size));
        if (c.size == 0) continue;
        ChunkLoaderFn loader = nullptr;
        // The five loaders named here win over anything installed under the same tag;
        // Package_GetChunkLoader is asked only about the rest.
        if (IsGeneralTag(c.tag)) loader = GEN8_Load;
        else if (c.tag == Package_Tag("OPTN")) loader = OPTN_Load;
        else if (c.tag == Package_Tag("CODE")) loader = CODE_Load;
        else if (c.tag == Package_Tag("FUNC")) loader = FUNC_Load;
        else if (c.tag == Package_Tag("TXTR")) loader = TXTR_Load;
        else loader = Package_GetChunkLoader(c.tag);
        if (loader) {
            StartTrace_Mark(c.name);
            if (!loader(c, package, size)) {
                g_DebugConsole->Output("Failed loading chunk %s\n", c.name);
                return false;
            }
        } else if (!IsKnownTag(c.tag)) {
            g_DebugConsole->Output("unknown Chunk %s:%d\n", c.name, int(c.tag));
            ok = false;
        }
    }

    if (g_ObjectMode) g_PackageHooks.objectRuntimeResources();
    // Done after the loop, so that names added by the chunk loaders are already there to be found.
    if (g_CompiledGame && !CompiledGame_ResolveReferences(g_CompiledGame)) return false;
    return ok;
}

// Needs a package in g_Package, put there by RunnerLoadGame or by LoadGameData_FirstPass.
bool LoadGameData()
{
    g_DebugConsole->Output("LoadGameData()\n");
    if (!g_Package.data) return Package_Fail("no package is loaded");
    return LoadGameData_ProcessChunks(g_Package.data, g_Package.size);
}

// Both reference lists are arrays of pointers ended by a null one. Ids are written as the walk
// goes, so after a false return the earlier references already have theirs, and unresolvedBuiltins
// is not written.
bool CompiledGame_ResolveReferences(CompiledGameDescriptor* d, int* unresolvedBuiltins)
{
    int unresolved = 0;
    if (d && d->variableRefs) {
        // Variables kept in fixed slots are named in the separate global and
        // instance tables at those slots, so that access by name reaches the
        // slots the code uses. Without a VARI chunk the tables take the
        // descriptor's counts.
        bool slotted = false;
        // Looks through the whole list first, because the name tables must exist before the second
        // walk puts the first name into a slot.
        for (CompiledVarRef** p = d->variableRefs; *p; ++p)
            slotted = slotted || ((*p)->slot >= 0 && ((*p)->scope == kScopeGlobal || (*p)->scope == kScopeSelf));
        if (slotted && g_VariGlobalCount <= 0 && g_VariInstanceCount <= 0)
            g_PackageHooks.variableAllocNameTables(std::max(d->globalVariableCount, 0),
                                                   std::max(d->instanceVariableCount, 0));
        for (CompiledVarRef** p = d->variableRefs; *p; ++p) {
            const char* name = (*p)->name;
            const bool inSlot = (*p)->slot >= 0 && ((*p)->scope == kScopeGlobal || (*p)->scope == kScopeSelf);
            // Three cases: a reference without a name gets -1, a global or self reference with a
            // slot names that slot, and any other is looked up by name and added if new.
            const int id = !name ? -1
                           : inSlot ? g_PackageHooks.variableSetName(name, (*p)->scope, (*p)->slot)
                                    : g_PackageHooks.variableFindOrAdd(name);
            if (id == kPackageNoNameTable) return Package_Fail("no variable table to resolve %s in", name);
            (*p)->id = id;
        }
    }
    if (d && d->builtinRefs) {
        for (CompiledFuncRef** p = d->builtinRefs; *p; ++p) {
            const char* name = (*p)->name;
            // An unknown function does not fail the load. It is marked -1 and counted, and
            // CompiledGame_FirstMissingBuiltin can name it later. Only a missing function table is
            // refused.
            const int id = name ? g_PackageHooks.functionFind(name) : -1;
            if (id == kPackageNoNameTable) return Package_Fail("no function table to resolve %s in", name);
            (*p)->id = id;
            if ((*p)->id < 0) {
                (*p)->id = -1;
                ++unresolved;
            }
        }
    }
    if (unresolvedBuiltins) *unresolvedBuiltins = unresolved;
    return true;
}

// Useful only after CompiledGame_ResolveReferences has written the ids. A missing reference that
// has no name gives an empty string, so that null always means none is missing.
const char* CompiledGame_FirstMissingBuiltin(const CompiledGameDescriptor* d)
{
    if (!d || !d->builtinRefs) return nullptr;
    for (CompiledFuncRef** p = d->builtinRefs; *p; ++p)
        if ((*p)->id < 0) return (*p)->name ? (*p)->name : "";
    return nullptr;
}

void LoadGameData_Free()
{
    // Paths and timelines are freed by their own modules' shut-down. Our copy
    // of the package goes too: nothing reads it after shut-down, and the next
    // load makes a fresh one.
    CompiledGame_Free();
    DebugInfo_Free();
    // A block handed in by a caller is marked as not owned and is left for the caller to free.
    if (g_Package.data && g_Package.owned) MEM_FREE(g_Package.data);
    g_Package = {};
}

// Goes further than LoadGameData_Free: the header, format level, flags and counts return to their
// starting values too. The two game file names are kept.
void Package_Reset()
{
    DebugInfo_Free();
    CompiledGame_Free();
    CodeChunks_Reset();
    if (g_Package.data && g_Package.owned) MEM_FREE(g_Package.data);
    g_Package = {};
    g_GameHeader = {};
    g_FormatLevel = 800;
    g_bBytecode15 = g_bSteamEnabled = g_ObjectMode = g_bCodePresent = false;
    g_CodeCount = 0;
    g_StringCount = g_StringListOffset = 0;
}
