/*
 * Keeps the fonts in two parallel arrays, one of fonts and one of names, which share an index, a
 * count and a capacity. Font_Load empties the table and sizes both arrays to the FONT chunk; fonts
 * made at run time are appended by AddFont or put into an existing slot by ReplaceFont. Deleting
 * clears a slot but leaves the count alone, so the ids of the other fonts hold. The character
 * table is read in place from the package, which must therefore outlive it. FreeType is kept when
 * the table is emptied.
 */
#include "graphics/Font_Main.h"

#include "core/RValue.h"
#include "core/ByteReader.h"
#include "core/Console.h"
#include "core/MemoryManager.h"
#include "graphics/Font.h"
#include "graphics/GR_Texture.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdio>
#include <cstring>
#include <string>

CFontTQ** g_Fonts = nullptr;
char**    g_FontNames = nullptr;
int       g_FontCount = 0;
int       g_FontCapacity = 0;
const uint8_t* g_FontCharTable = nullptr;

namespace {

constexpr uint32_t kCharTableBytes = 512;
FT_Library g_FreeType = nullptr;

// Works on a table that was never filled too: with a count of 0 the loop does not run, and null
// arrays are skipped. Deleted slots hold a null font, on which delete does nothing.
void FreeTable()
{
    for (int i = 0; i < g_FontCount; ++i) {
        delete g_Fonts[i];
        if (g_FontNames[i]) MEM_FREE(g_FontNames[i]);
    }
    if (g_Fonts) MEM_FREE(g_Fonts);
    if (g_FontNames) MEM_FREE(g_FontNames);
    g_Fonts = nullptr;
    g_FontNames = nullptr;
    g_FontCount = g_FontCapacity = 0;
    // Points into the package, so it is dropped and not freed.
    g_FontCharTable = nullptr;
}

} // namespace

FT_LibraryRec_* Font_FreeType()
{
    if (!g_FreeType) {
        // A failed start leaves the pointer null, so the next call tries, and logs, again.
        if (const FT_Error err = FT_Init_FreeType(&g_FreeType)) {
            g_DebugConsole->Output("Error while initialising FreeType %d\n", int(err));
            g_FreeType = nullptr;
        }
    }
    return g_FreeType;
}

void Font_Init()
{
    Font_FreeType();
    FreeTable();
}

bool Font_Load(const PackageChunk& chunk, uint8_t* package, uint32_t size)
{
    // With the table emptied first, the two refusals below, which return before anything is
    // allocated, leave no fonts of an earlier package behind.
    Font_Init();
    // Entry offsets are checked against the package's TPAG records.
    GR_TPE_RegisterPackage(package, size);
    ByteReader pkg(package, size);
    ByteReader whole = pkg.at(chunk.offset, chunk.size);
    // The 4 extra bytes are the font count, so the smallest accepted chunk has 516 bytes: a count
    // of 0 and the character table.
    if (!whole.ok() || chunk.size < kCharTableBytes + 4)
        return Package_Fail("FONT: chunk of %u bytes has no room for its character table", chunk.size);
    // The offset list must end before the character table begins.
    ByteReader r = whole.at(0, chunk.size - kCharTableBytes);
    const uint32_t count = r.u32();
    if (!r.fits(count, 4)) return Package_Fail("FONT: count %u larger than the chunk", count);
    const int n = int(count);
    // A count of 0 still allocates one slot, so no request is for zero bytes.
    g_Fonts = static_cast<CFontTQ**>(MEM_ALLOC(sizeof(CFontTQ*) * size_t(n ? n : 1)));
    g_FontNames = static_cast<char**>(MEM_ALLOC(sizeof(char*) * size_t(n ? n : 1)));
    std::memset(g_Fonts, 0, sizeof(CFontTQ*) * size_t(n ? n : 1));
    std::memset(g_FontNames, 0, sizeof(char*) * size_t(n ? n : 1));
    // Set before the loop, while the slots are all null, so that Font_Init can free a partly
    // filled table when a later font is refused.
    g_FontCount = g_FontCapacity = n;
    g_FontCharTable = package + chunk.offset + chunk.size - kCharTableBytes;
    // Fonts are found through offsets, so many may share one record; all of
    // them together list no more glyphs than the package has 4-byte words.
    uint64_t glyphsLeft = size / 4;
    for (int i = 0; i < n; ++i) {
        const uint32_t at = r.u32();
        // A zero offset leaves an empty slot, and the fonts after it keep their list position as
        // id.
        if (at == 0) continue;
        auto* font = new CFontTQ;
        // Put in the table before the record is checked, so the Font_Init calls on failure delete
        // this font too.
        g_Fonts[i] = font;
        ByteReader rec = pkg.at(at, 4);
        const char* name = nullptr;
        if (!rec.ok() || !Package_ReadString(package, size, rec.u32(), name) || !name) {
            Font_Init();
            return Package_Fail("FONT: font %d has no name inside the package", i);
        }
        if (!font->LoadFromChunk(package, size, at, &glyphsLeft)) {
            g_DebugConsole->Output("FONT: font %d refused\n", i);
            Font_Init();
            return false;
        }
        g_FontNames[i] = VM_StrDup(name);
    }
    return true;
}

int Font_Count() { return g_FontCount; }

bool Font_Exists(int id)
{
    return id >= 0 && id < g_FontCount && g_Fonts[id] != nullptr;
}

const char* Font_GetName(int id)
{
    return Font_Exists(id) && g_FontNames[id] ? g_FontNames[id] : "<undefined>";
}

int Font_Find(const char* name)
{
    if (!name) return -1;
    for (int i = 0; i < g_FontCount; ++i)
        if (g_Fonts[i] && g_FontNames[i] && std::strcmp(g_FontNames[i], name) == 0) return i;
    return -1;
}

CFontTQ* Font_Get(int id)
{
    return id >= 0 && id < g_FontCount ? g_Fonts[id] : nullptr;
}

uint16_t Font_TableChar(int i)
{
    if (!g_FontCharTable || i < 0 || i >= 256) return uint16_t('?');
    uint16_t c;
    // Copied bytewise because the table may start at an odd address; entry 65 is bytes 130 and
    // 131.
    std::memcpy(&c, g_FontCharTable + 2 * i, sizeof c);
    return c;
}

bool Font_Delete(int id)
{
    if (!Font_Exists(id)) return false;
    delete g_Fonts[id];
    g_Fonts[id] = nullptr;
    if (g_FontNames[id]) MEM_FREE(g_FontNames[id]);
    g_FontNames[id] = nullptr;
    return true;
}

namespace {

// Appends a font at a new id named "__newfont<id>".
int AddFont(CFontTQ* font)
{
    if (g_FontCount >= g_FontCapacity) {
        const int capacity = g_FontCapacity + 5;
        auto* fonts = static_cast<CFontTQ**>(MEM_ALLOC(sizeof(CFontTQ*) * size_t(capacity)));
        auto* names = static_cast<char**>(MEM_ALLOC(sizeof(char*) * size_t(capacity)));
        std::memset(fonts, 0, sizeof(CFontTQ*) * size_t(capacity));
        std::memset(names, 0, sizeof(char*) * size_t(capacity));
        // With nothing to copy, the old arrays may still be null, which memcpy must not be given.
        if (g_FontCount > 0) {
            std::memcpy(fonts, g_Fonts, sizeof(CFontTQ*) * size_t(g_FontCount));
            std::memcpy(names, g_FontNames, sizeof(char*) * size_t(g_FontCount));
        }
        if (g_Fonts) MEM_FREE(g_Fonts);
        if (g_FontNames) MEM_FREE(g_FontNames);
        g_Fonts = fonts;
        g_FontNames = names;
        g_FontCapacity = capacity;
    }
    const int id = g_FontCount++;
    g_Fonts[id] = font;
    char name[256];
    std::snprintf(name, sizeof name, "__newfont%d", id);
    g_FontNames[id] = VM_StrDup(name);
    return id;
}

// The slot's font replaced by a new empty one; null for an id outside the table.
// An emptied slot gets the name a new font would have.
CFontTQ* ReplaceFont(int id)
{
    if (id < 0 || id >= g_FontCount) return nullptr;
    // Pointers that Font_Get gave out for this id end here. The range test above, rather than
    // Font_Exists, lets a deleted slot be filled again.
    delete g_Fonts[id];
    g_Fonts[id] = new CFontTQ;
    if (!g_FontNames[id]) {
        char name[256];
        std::snprintf(name, sizeof name, "__newfont%d", id);
        g_FontNames[id] = VM_StrDup(name);
    }
    return g_Fonts[id];
}

int SpriteFrames(int sprite)
{
    int frames = 0, w = 0, h = 0;
    return g_FontSpriteHooks.size(sprite, frames, w, h) ? frames : 0;
}

// Characters first, first + 1, ... for each frame, through the character
// table or directly.
std::u16string FrameCharacters(int sprite, int first, bool throughTable)
{
    std::u16string out;
    const int frames = SpriteFrames(sprite);
    for (int i = 0; i < frames && i <= 0xFFFF; ++i) {
        // Summed in 64 bits so that a large first cannot overflow. Outside 0 to 65535 the table
        // path passes -1, which gives '?', while the direct path keeps the low 16 bits: 65536
        // becomes 0.
        const int64_t n = int64_t(first) + i;
        out.push_back(throughTable ? char16_t(Font_TableChar(n < 0 || n > 0xFFFF ? -1 : int(n)))
                                   : char16_t(uint16_t(n)));
    }
    return out;
}

} // namespace

int Font_AddSprite(int sprite, int first, bool proportional, int separation)
{
    auto* font = new CFontTQ;
    font->CreateFromSprite(sprite, FrameCharacters(sprite, first, true), proportional, separation);
    return AddFont(font);
}

int Font_AddSpriteExt(int sprite, const char* characters, bool proportional, int separation)
{
    auto* font = new CFontTQ;
    font->CreateFromSprite(sprite, characters, proportional, separation);
    return AddFont(font);
}

bool Font_ReplaceSprite(int id, int sprite, int first, bool proportional, int separation)
{
    CFontTQ* font = ReplaceFont(id);
    if (!font) return false;
    font->CreateFromSprite(sprite, FrameCharacters(sprite, first, false), proportional, separation);
    return true;
}

bool Font_ReplaceSpriteExt(int id, int sprite, const char* characters, bool proportional, int separation)
{
    CFontTQ* font = ReplaceFont(id);
    if (!font) return false;
    font->CreateFromSprite(sprite, characters, proportional, separation);
    return true;
}

int Font_Add(const char* file, int size, bool bold, bool italic, int first, int last)
{
    auto* font = new CFontTQ;
    font->CreateFromFile(file, size, bold, italic, first, last);
    return AddFont(font);
}

bool Font_Replace(int id, const char* file, int size, bool bold, bool italic, int first, int last)
{
    CFontTQ* font = ReplaceFont(id);
    if (!font) return false;
    font->CreateFromFile(file, size, bold, italic, first, last);
    return true;
}

void Font_InitTextures()
{
    g_DebugConsole->Output("Font_InitTextures()\n");
    for (int i = 0; i < g_FontCount; ++i)
        if (CFontTQ* f = g_Fonts[i]; f && !f->IsSpriteFont() && f->GetFaceName()[0] != '\0') f->CreateTexture();
}

void Font_ReleaseTextures()
{
    for (int i = 0; i < g_FontCount; ++i)
        if (g_Fonts[i]) g_Fonts[i]->ReleaseTexture();
}

void Font_Shutdown()
{
    // Textures are released while the fonts still exist, as Font_Init deletes them.
    Font_ReleaseTextures();
    Font_Init();
}
