// The font table: fonts indexed by id with a parallel table of names, filled
// from the package's FONT chunk. Empty slots (no font, no name) are never
// reused.
#pragma once
#include <cstdint>

#include "core/Package.h"

class CFontTQ;
struct FT_LibraryRec_;

extern CFontTQ** g_Fonts;
extern char**    g_FontNames;          // memory-manager blocks owned by the table
extern int       g_FontCount;
extern int       g_FontCapacity;
// The FONT chunk's character table (256 little-endian u16 codes) in the
// package, null before a package with fonts is loaded.
extern const uint8_t* g_FontCharTable;

// Starts FreeType once (logs "Error while initialising FreeType %d\n" when it
// cannot), then deletes every font and name and empties the table.
void Font_Init();
// The FreeType library, started on first need; null (with the line above)
// when it cannot be started.
FT_LibraryRec_* Font_FreeType();
// The FONT chunk loader. The offset list and the 512-byte character table
// must lie in the chunk and every record in the package (glyphs in ascending
// order); otherwise the package is refused.
bool Font_Load(const PackageChunk& chunk, uint8_t* package, uint32_t size);
int  Font_Count();
bool Font_Exists(int id);
// "<undefined>" for an id that holds no font.
const char* Font_GetName(int id);
// The lowest id holding a font of exactly that name; -1 when none.
int  Font_Find(const char* name);
// Null outside 0..count-1 and for empty slots.
CFontTQ* Font_Get(int id);
// Character code i of the character table ('?' past its 256 entries or when
// there is none).
uint16_t Font_TableChar(int i);
bool Font_Delete(int id);

// Fonts made at run time take a new id at the end of the table (it grows by
// 5 slots when full) and the name "__newfont<id>"; ids are never reused.
// Sprite fonts: Font_AddSprite maps frame i to the character table's entry
// first + i ('?' past the table); Font_AddSpriteExt to the i-th character of
// the UTF-8 text. A sprite that does not exist gives a font without glyphs
// (callers check first).
int  Font_AddSprite(int sprite, int first, bool proportional, int separation);
int  Font_AddSpriteExt(int sprite, const char* characters, bool proportional, int separation);
// In place of the font at id (its name stays): false for an id outside the
// table. Font_ReplaceSprite maps frame i to character first + i itself.
bool Font_ReplaceSprite(int id, int sprite, int first, bool proportional, int separation);
bool Font_ReplaceSpriteExt(int id, int sprite, const char* characters, bool proportional, int separation);
// A font file (see CFontTQ::CreateFromFile) at a new id, or in place of the
// font at id (false for an id outside the table).
int  Font_Add(const char* file, int size, bool bold, bool italic, int first, int last);
bool Font_Replace(int id, const char* file, int size, bool bold, bool italic, int first, int last);
// The runner's graphics start-up step: logs "Font_InitTextures()\n", then
// rebuilds the own texture of every font that is not a sprite font and has a
// face name.
void Font_InitTextures();
void Font_ReleaseTextures();
// Font_ReleaseTextures, then Font_Init.
void Font_Shutdown();
