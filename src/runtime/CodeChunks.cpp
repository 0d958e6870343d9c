/*
 * Links the names in a freshly read package to the running program by rewriting the package buffer
 * in place. Each loader reads its chunk through a bounded reader and stops at the first record
 * that does not fit. The variable and function loaders look each name up through g_PackageHooks,
 * then walk that name's occurrences inside the CODE chunk, so g_Package and g_GameHeader must be
 * filled beforehand. Because link distances, old instruction numbers and page indexes are
 * overwritten by their results, each loader may run only once on a given buffer.
 */
#include "runtime/CodeChunks.h"

#include "core/ByteReader.h"
#include "core/Console.h"
#include "core/MemoryManager.h"
#include "runtime/LoadGameData.h"

#include <cstdio>
#include <cstring>
#include <string>

uint32_t g_VariOffset = 0;
uint32_t g_VariWords = 0;
std::vector<int> g_TexturePageIds;

namespace {

// Copies through memcpy because offsets in a package need not be aligned for a 32-bit load.
uint32_t ReadU32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

void WriteU32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

// Drops everything above the low bits first, so flags stored there cannot disturb the result. With
// bits 28, 0xFFFFFFF8 is masked to 0x0FFFFFF8; flipping the sign bit gives 0x07FFFFF8, and
// subtracting 0x08000000 leaves -8.
int32_t SignExtend(uint32_t v, int bits)
{
    uint32_t sign = 1u << (bits - 1);
    v &= (sign << 1) - 1;
    return int32_t(v ^ sign) - int32_t(sign);
}

// The CODE chunk of the package being loaded: the only place chains patch.
bool CodeArea(uint32_t& begin, uint32_t& end)
{
    const PackageChunk* code = g_Package.Find(Package_Tag("CODE"));
    if (!code) return false;
    begin = code->offset;
    end = code->end();
    return true;
}

// Reports a name the runtime does not know. True when loading may go on (a
// run launched from another game: that game is ended instead).
bool ShowLoadError(const char* format, const char* name)
{
    char text[512];
    std::snprintf(text, sizeof text, format, name);
    g_DebugConsole->Output("%s", text);
    g_PackageHooks.loadError(text);
    // True makes the caller skip the entry and leave its occurrences unpatched, which is tolerable
    // only because the game is being ended.
    if (g_PackageHooks.launchedFromAnotherGame()) {
        g_PackageHooks.endGame();
        return true;
    }
    return false;
}

// Says how an operand word is shared: the two variable kinds keep its top four bits and differ in
// how wide the distance is, while a function's distance and id take the whole word.
enum class ChainKind { Vari15, VariOld, Func };

// Occurrences the chains of one VARI or FUNC chunk may still patch. Every
// occurrence is an instruction of at least 8 bytes and belongs to one chain,
// so the chunk's chains together take at most the code's size / 8 steps; a
// package whose chains all walk the same instructions would otherwise make
// loading take the entry count times the code size.
uint64_t g_ChainStepsLeft = 0;

// Must run before the first PatchChain of a chunk, as VARI_Load and FUNC_Load each get a fresh
// allowance. 4096 bytes of code allow 512 steps; without a CODE chunk the allowance is 0.
void StartChains()
{
    uint32_t begin = 0, end = 0;
    g_ChainStepsLeft = CodeArea(begin, end) ? (end - begin) / 8 : 0;
}

// Follows the occurrence chain that starts at `first` for `count` steps and
// writes id into each operand word. The distance to the next occurrence is
// read from the operand word before it is replaced.
bool PatchChain(uint8_t* package, uint32_t first, uint32_t count, int32_t id, ChainKind kind, const char* what,
                const char* name)
{
    // A name that is never used passes before its first offset is looked at, and even when the
    // package has no CODE chunk.
    if (count == 0) return true;
    uint32_t begin = 0, end = 0;
    if (!CodeArea(begin, end))
        return Package_Fail("%s %s: %u occurrences but the package has no CODE chunk", what, name, count);
    if (count > (end - begin) / 8)
        return Package_Fail("%s %s: %u occurrences cannot fit in %u bytes of code", what, name, count, end - begin);
    if (count > g_ChainStepsLeft)
        return Package_Fail("%s %s: %u occurrences are more than the code has instructions left for", what, name,
                            count);
    // The whole count is charged before the walk, so the loop below needs no budget test of its
    // own.
    g_ChainStepsLeft -= count;
    // Held in 64 bits so that a negative distance, or one added near the top of the 32-bit range,
    // gives an offset the range check can refuse instead of wrapping back into the code.
    int64_t o = first;
    for (uint32_t i = 0; i < count; ++i) {
        // All 8 bytes must fit because the operand is read and written at o + 4. The check comes
        // before each access, so the distance found in the last occurrence is never followed and
        // may hold anything.
        if (o < int64_t(begin) || o + 8 > int64_t(end))
            return Package_Fail("%s %s: occurrence %u at offset %lld lies outside the code", what, name, i,
                                static_cast<long long>(o));
        uint8_t* operand = package + o + 4;
        uint32_t word = ReadU32(operand);
        int32_t distance = 0;
        switch (kind) {
        case ChainKind::Vari15:
            distance = SignExtend(word, 28);
            // The top four bits belong to the instruction and survive. For id 5, the word
            // 0xA0000010 gives a distance of 16 and becomes 0xA0000005.
            WriteU32(operand, (word & 0xF0000000u) | (uint32_t(id) & 0x0FFFFFFFu));
            break;
        case ChainKind::VariOld:
            distance = SignExtend(word, 29);
            WriteU32(operand, (word & 0xF0000000u) | (uint32_t(id) & 0x0FFFFFFFu));
            break;
        case ChainKind::Func:
            distance = int32_t(word);
            WriteU32(operand, uint32_t(id));
            break;
        }
        // Distances run from instruction to instruction, not from operand to operand.
        o += distance;
    }
    return true;
}

bool Name(const uint8_t* package, uint32_t size, uint32_t offset, const char*& out, const char* what, uint32_t index)
{
    if (!Package_ReadString(package, size, offset, out) || !out)
        return Package_Fail("%s entry %u: name at offset %u is not a text inside the package", what, index, offset);
    return true;
}

// Operand bytes after an instruction word with bit 30 set, by its first type.
const uint32_t kOperandSize[16] = {8, 4, 4, 8, 4, 4, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0};

// Takes a five-bit number, 0 to 31. For example 3 becomes 7, 16 becomes 20 and 23 becomes 22. The
// six numbers 17 to 22 all become 21, so the caller has to record elsewhere in the word which one
// it was.
uint32_t RemapOldInstruction(uint32_t old)
{
    if (old == 0) return 0;
    if (old <= 16) return old + 4;
    if (old <= 22) return 21;
    if (old <= 30) return old - 1;
    return 31;
}

} // namespace

bool VARI_Load(const PackageChunk& chunk, uint8_t* package, uint32_t size)
{
    g_VariGlobalCount = g_VariInstanceCount = g_VariLocalCount = 0;
    // Recorded before any check, so these describe the chunk even when loading then fails; a
    // trailing part of a word is not counted.
    g_VariOffset = chunk.offset;
    g_VariWords = chunk.size / 4;
    ByteReader r = ByteReader(package, size).at(chunk.offset, chunk.size);
    const bool v15 = g_GameHeader.bytecodeVersion >= 15;
    if (v15) {
        g_VariGlobalCount = r.i32();
        g_VariInstanceCount = r.i32();
        g_VariLocalCount = r.i32();
        if (!r.ok()) return Package_Fail("VARI: chunk of %u bytes is too short for its header", chunk.size);
        // The package size bounds the counts, so a damaged header cannot ask for absurdly large
        // name tables below.
        if (g_VariGlobalCount < 0 || g_VariInstanceCount < 0 || g_VariLocalCount < 0 ||
            g_VariGlobalCount > int(size / 4) || g_VariInstanceCount > int(size / 4) ||
            g_VariLocalCount > int(size / 4))
            return Package_Fail("VARI: variable counts %d, %d, %d are not possible", g_VariGlobalCount,
                                g_VariInstanceCount, g_VariLocalCount);
        if (g_VariInstanceCount == 0) g_VariInstanceCount = 2;
        // Comes before the entry loop, which puts names into these tables.
        g_PackageHooks.variableAllocNameTables(g_VariGlobalCount, g_VariInstanceCount);
        g_DebugConsole->Output("got %d global variables\n", g_VariGlobalCount);
        g_DebugConsole->Output("got %d instance variables\n", g_VariInstanceCount);
        g_DebugConsole->Output("got %d local variables\n", g_VariLocalCount);
    }
    const size_t entrySize = v15 ? 20 : 12;
    StartChains();
    // There is no entry count, so the chunk size decides. An old chunk of 47 bytes holds three
    // 12-byte entries, and the 11 bytes left over are ignored.
    for (uint32_t i = 0; r.remaining() >= entrySize; ++i) {
        uint32_t nameOff = r.u32();
        int32_t slot = 0, scope = 0;
        if (v15) {
            slot = r.i32();
            scope = r.i32();
        }
        uint32_t count = r.u32();
        uint32_t first = r.u32();
        const char* name = nullptr;
        if (!Name(package, size, nameOff, name, "VARI", i)) return false;
        // From version 15 the file dictates scope and slot; older packages give only a name, and
        // the runtime picks the id.
        const int id =
            v15 ? g_PackageHooks.variableSetName(name, scope, slot) : g_PackageHooks.variableFindOrAdd(name);
        // Tested ahead of the general negative case, so that an absent table refuses the package
        // rather than being reported as an unknown name.
        if (id == kPackageNoNameTable) return Package_Fail("VARI: no variable table to name %s in", name);
        if (id < 0) {
            if (!ShowLoadError("Error on load\nUnable to find variable %s\n", name)) return false;
            continue;
        }
        if (!PatchChain(package, first, count, id, v15 ? ChainKind::Vari15 : ChainKind::VariOld, "VARI", name))
            return false;
    }
    return true;
}

bool FUNC_Load(const PackageChunk& chunk, uint8_t* package, uint32_t size)
{
    ByteReader r = ByteReader(package, size).at(chunk.offset, chunk.size);
    const bool v15 = g_GameHeader.bytecodeVersion >= 15;
    uint32_t count = 0;
    if (v15) {
        count = r.u32();
        // Checking the whole list here is what lets the loop read its three words per function
        // without testing the reader.
        if (!r.ok() || !r.fits(count, 12))
            return Package_Fail("FUNC: %u functions do not fit in a chunk of %u bytes", count, chunk.size);
    } else {
        // Older chunks carry no count: 100 bytes give 8 functions.
        count = uint32_t(r.remaining() / 12);
    }
    StartChains();
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t nameOff = r.u32();
        uint32_t occurrences = r.u32();
        uint32_t first = r.u32();
        const char* name = nullptr;
        if (!Name(package, size, nameOff, name, "FUNC", i)) return false;
        const int id = g_PackageHooks.functionFind(name);
        if (id == kPackageNoNameTable) return Package_Fail("FUNC: no function table to find %s in", name);
        if (id < 0) {
            if (!ShowLoadError("Error on load\nUnable to find function %s\n", name)) return false;
            continue;
        }
        if (!PatchChain(package, first, occurrences, id, ChainKind::Func, "FUNC", name)) return false;
    }
    // The local tables follow directly after the last function record, so the reader already
    // stands at their count.
    if (!v15) return true;

    // The code-local table: per code unit its locals' slots and names.
    uint32_t units = r.u32();
    // Eight bytes is the least a table can take, its name count and code name, so this only bounds
    // the number of tables; each table's names are checked once its header is read.
    if (!r.ok() || !r.fits(units, 8))
        return Package_Fail("FUNC: %u local tables do not fit in the chunk", units);
    for (uint32_t u = 0; u < units; ++u) {
        uint32_t n = r.u32();
        uint32_t codeNameOff = r.u32();
        if (!r.ok() || !r.fits(n, 8))
            return Package_Fail("FUNC: local table %u with %u names does not fit in the chunk", u, n);
        const char* codeName = nullptr;
        if (!Name(package, size, codeNameOff, codeName, "FUNC local table", u)) return false;
        for (uint32_t k = 0; k < n; ++k) {
            int32_t slot = r.i32();
            uint32_t localOff = r.u32();
            const char* localName = nullptr;
            if (!Name(package, size, localOff, localName, "FUNC local", k)) return false;
            g_PackageHooks.codeLocal(codeName, slot, localName);
        }
    }
    return r.ok() || Package_Fail("FUNC: local tables run past the chunk");
}

// Not repeatable: a second pass would renumber instructions that are already current, turning 3
// into 7 and then 11.
void CODE_ConvertOldBytecode(uint8_t* code, uint32_t length)
{
    uint32_t pc = 0;
    while (pc + 4 <= length) {
        uint32_t w = ReadU32(code + pc);
        uint32_t top = w >> 24;
        uint32_t next = RemapOldInstruction(top & 0x1F);
        // Only the low five bits of the top byte are the instruction number; the three flag bits
        // above it and the lower 24 bits carry over.
        uint32_t out = (w & 0xE0FFFFFFu) | (next << 24);
        // Keeps the distinction lost in the renumbering by storing the old number less 16 in bits
        // 8 to 15. A top byte of 0x13 becomes 0x15, with 3 in that byte.
        if (next == 21) out = (out & 0xFFFF00FFu) | (((top - 16) & 0xFF) << 8);
        WriteU32(code + pc, out);
        pc += 4;
        // Operands are data and must be stepped over, or they would be renumbered as instructions.
        // With bit 30 set and type 0, the next instruction lies 12 bytes on. An operand reaching
        // past length simply ends the loop.
        if (top & 0x40) pc += kOperandSize[(w >> 16) & 0x0F];
    }
}

bool CODE_Load(const PackageChunk& chunk, uint8_t* package, uint32_t size)
{
    g_CodeEntries.clear();
    ByteReader pkg(package, size);
    ByteReader r = pkg.at(chunk.offset, chunk.size);
    uint32_t count = r.u32();
    // Also bounds the reserve below, since the count comes straight from the file.
    if (!r.ok() || !r.fits(count, 4))
        return Package_Fail("CODE: list of %u entries does not fit in a chunk of %u bytes", count, chunk.size);
    const bool v15 = g_GameHeader.bytecodeVersion >= 15;
    const uint32_t recordSize = v15 ? 20 : 8;
    g_CodeEntries.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t at = r.u32();
        // The order matters: the unsigned subtraction is meaningful only once the offset is known
        // not to exceed the chunk's end.
        if (at < chunk.offset || at > chunk.end() || chunk.end() - at < recordSize)
            return Package_Fail("CODE: entry %u at offset %u lies outside the chunk", i, at);
        ByteReader e = pkg.at(at, recordSize);
        CodeEntry ce;
        if (!Name(package, size, e.u32(), ce.name, "CODE", i)) return false;
        ce.length = e.u32();
        if (v15) {
            ce.locals = e.u16();
            ce.arguments = e.u16();
            // The stored offset is signed and relative to its own field, 12 bytes into the record,
            // so bytecode may lie before its record. A record at 1000 holding -500 points to 512.
            int64_t bc = int64_t(at) + 12 + int64_t(e.i32());
            ce.startOffset = e.u32();
            if (bc < chunk.offset || bc > chunk.end() || ce.length > chunk.end() - bc ||
                ce.startOffset > chunk.end() - bc)
                return Package_Fail("CODE: bytecode of %s (%u bytes at offset %lld) lies outside the chunk", ce.name,
                                    ce.length, static_cast<long long>(bc));
            ce.bytecode = uint32_t(bc);
            // Counted from the start position to the end of the chunk, not to the end of this
            // unit. With the chunk ending at 2000, bytecode at 512 and a start offset of 88, it is
            // 1400.
            ce.available = chunk.end() - ce.bytecode - ce.startOffset;
        } else {
            // In old packages the bytecode follows its 8-byte record directly.
            ce.bytecode = at + 8;
            if (ce.length > chunk.end() - ce.bytecode)
                return Package_Fail("CODE: bytecode of %s (%u bytes) runs past the chunk", ce.name, ce.length);
            ce.available = chunk.end() - ce.bytecode;
            CODE_ConvertOldBytecode(package + ce.bytecode, ce.length);
        }
        g_CodeEntries.push_back(ce);
    }
    return true;
}

bool TXTR_Load(const PackageChunk& chunk, uint8_t* package, uint32_t size)
{
    ByteReader pkg(package, size);
    ByteReader r = pkg.at(chunk.offset, chunk.size);
    uint32_t count = r.u32();
    if (!r.ok() || !r.fits(count, 4))
        return Package_Fail("TXTR: list of %u pages does not fit in a chunk of %u bytes", count, chunk.size);
    // Pages not yet loaded read as -1, also when a later page makes the load fail.
    g_TexturePageIds.assign(count, -1);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t at = r.u32();
        if (at < chunk.offset || at > chunk.end() || chunk.end() - at < 8)
            return Package_Fail("TXTR: page %u entry at offset %u lies outside the chunk", i, at);
        ByteReader e = pkg.at(at, 8);
        uint32_t flags = e.u32();
        uint32_t image = e.u32();
        if (image < chunk.offset || image >= chunk.end())
            return Package_Fail("TXTR: page %u image at offset %u lies outside the chunk", i, image);
        // The decoder is given the bytes from the image to the end of the
        // chunk and finds the image's own end.
        size_t available = chunk.end() - image;
        // Only the lowest flag bit is passed on.
        const int id = g_PackageHooks.textureLoad(package + image, available, flags & 1);
        // Without a texture store a page keeps its own index.
        g_TexturePageIds[i] = id == kPackageNoTextureStore ? int(i) : id;
    }

    // Done after every page is loaded, because the entries' page indexes are replaced by the ids
    // gathered above.
    const PackageChunk* tpag = g_Package.Find(Package_Tag("TPAG"));
    if (!tpag || tpag->size == 0) return true;
    ByteReader t = pkg.at(tpag->offset, tpag->size);
    uint32_t entries = t.u32();
    if (!t.ok() || !t.fits(entries, 4))
        return Package_Fail("TPAG: list of %u entries does not fit in a chunk of %u bytes", entries, tpag->size);
    for (uint32_t i = 0; i < entries; ++i) {
        uint32_t at = t.u32();
        // An entry must reach 22 bytes, as its 16-bit page number sits at byte 20.
        if (at < tpag->offset || at > tpag->end() || tpag->end() - at < 22)
            return Package_Fail("TPAG: entry %u at offset %u lies outside the chunk", i, at);
        int16_t page;
        std::memcpy(&page, package + at + 20, 2);
        // A page number outside the list is logged and left as it is; it does not refuse the
        // package.
        if (page >= 0 && uint32_t(page) < count) {
            // The field keeps only the low 16 bits of an id, so -1 is stored as 0xFFFF and reads
            // back as -1 when taken as signed.
            uint16_t id = uint16_t(g_TexturePageIds[size_t(page)]);
            std::memcpy(package + at + 20, &id, 2);
        } else {
            g_DebugConsole->Output("what!!!!\n");
        }
    }
    return true;
}


// The chain allowance needs no reset here, since each chunk that uses it sets it at the start.
void CodeChunks_Reset()
{
    g_CodeEntries.clear();
    g_VariGlobalCount = g_VariInstanceCount = g_VariLocalCount = 0;
    g_VariOffset = g_VariWords = 0;
    g_TexturePageIds.clear();
}
