// The resource builtins of the image, sound and font tables: sprite_*,
// background_*, sound_* and font_*. Each handler converts its arguments,
// looks the resource up, refuses what the resource's kind cannot serve with
// a fixed message and hands the work to the table's own operations.
//
// Some builtins had an older argument layout; a package generation below 800
// registers those counts, and the handlers choose the layout by the count of
// the call. A handler never reads an argument the call did not pass: a
// missing argument reads as 0, false or no text.
#include "sprites/Function_Resource.h"

#include "core/ArgConvert.h"
#include "core/Code_Function.h"
#include "core/Console.h"
#include "core/Error.h"
#include "core/MemoryManager.h"
#include "core/RValue.h"
#include "graphics/Bitmap32.h"
#include "graphics/Font.h"
#include "graphics/Font_Main.h"
#include "graphics/GR_Frame.h"
#include "graphics/GR_ReadBack.h"
#include "graphics/GR_Surface.h"
#include "graphics/GR_Texture.h"
#include "graphics/Image_Decode.h"
#include "graphics/Image_PNG.h"
#include "runtime/Instance.h"
#include "runtime/LoadGameData.h"
#include "runtime/Options.h"
#include "runtime/Room.h"
#include "sprites/Background.h"
#include "sprites/Sprite.h"
#include "sprites/Sprite_Runtime.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// ---- arguments and results ----

int Int(const RValue* args, int argc, int n) { return n < argc ? Arg_GetInt32(args, n) : 0; }
// A flag read as an integer: true above 0 (0.7 is false).
bool IntFlag(const RValue* args, int argc, int n) { return Int(args, argc, n) > 0; }
// A flag read as a bool: true above 0.5 (0.7 is true).
bool BoolFlag(const RValue* args, int argc, int n) { return n < argc && Arg_GetBool(args, n); }
// Null means the call did not pass the argument. The handlers of files that may lack a name test
// for it, and the font handlers replace it with an empty string before they call the table.
const char* Text(const RValue* args, int argc, int n) { return n < argc ? Arg_GetString(args, n) : nullptr; }

void SetReal(RValue& result, double d)
{
    // The old value is released before it is overwritten, because a handler may write its result
    // twice. F_SpritePrefetchMulti, for one, stores -1 at its start and 0 at its end.
    RValue_Release(result);
    result = RValue_MakeReal(d);
}
void SetFlag(RValue& result, bool b) { SetReal(result, b ? 1.0 : 0.0); }
// A null name, such as a lookup may give for a missing resource, becomes an empty string, so the
// script receives text in either case.
void SetText(RValue& result, const char* text) { RValue_SetString(result, text ? text : ""); }

// Read on each call by the sound handlers that must choose between the audio table and the legacy
// one, or that do nothing while the new audio is on.
bool NewAudio() { return g_GameOptions.newAudio; }

// The shared answer of builtins whose names are registered but which do no work: one console line
// and -1, whatever the arguments were.
void Unsupported(RValue& result)
{
    g_DebugConsole->Output("unsupported function\n");
    SetReal(result, -1.0);
}

// ---- prefetching ----

CTexture* TextureOfValue(int64_t value)
{
    // A negative value stands for no texture. It has to be refused here, because the next test
    // would let it through as an index.
    if (value < 0) return nullptr;
    // One number carries two kinds of value. Below the texture count it is a texture index; from
    // there on it is decoded to a page entry whose tp is the index. With 10 textures, 3 means
    // texture 3, while 10 and above go to GR_TPE_FromValue.
    if (value < g_TextureCount) return GR_Texture_Get(int(value));
    const TPageEntry* e = GR_TPE_FromValue(value);
    return e ? GR_Texture_Get(e->tp) : nullptr;
}

// A value that leads to no texture is passed over silently, so callers need not check what
// GetTexture gave them.
void Prefetch(int64_t value)
{
    if (CTexture* t = TextureOfValue(value)) GR_D3D_PrefetchTexture(t);
}

// Makes one request per frame. Frames that share a texture page ask for the same texture again,
// since nothing here remembers what was already requested.
void PrefetchSprite(const CSprite& s)
{
    for (int i = 0; i < s.frameCount; ++i) Prefetch(s.GetTexture(i));
}

// The elements of a one-row array argument, or null after the console line.
const ArrayRow* PrefetchRow(const RValue* args, int argc, const char* builtin)
{
    // The count is tested first, so that args[0] is not touched when the call passed nothing.
    if (argc < 1 || args[0].Kind() != VALUE_ARRAY) {
        g_DebugConsole->Output("%s: parameter should be array of sprite indices\n", builtin);
        return nullptr;
    }
    const CountedArray* a = args[0].pArr;
    // Arrays of two or more rows are refused, as is an array with no rows. A single row of length
    // 0 passes: the caller's loop then does nothing and the builtin reports 0.
    if (!a || !a->rows || a->rowCount != 1) {
        g_DebugConsole->Output("%s: array parameter invalid\n", builtin);
        return nullptr;
    }
    // This points into the script's own array and is no copy, so it must not be kept beyond the
    // call that received the argument.
    return &a->rows[0];
}

// ---- captures ----

// The screen rectangle, or the surface's, as a new bitmap; null (with one
// console line naming the builtin) when it cannot be read.
CBitmap32* Capture(const char* builtin, int surface, bool fromSurface, int x, int y, int w, int h)
{
    // The surface number is ignored for a screen capture. The bitmap belongs to the caller, and
    // the callers here hold it in a unique_ptr so that each return path frees it.
    CBitmap32* b = fromSurface ? GR_Surface_ToBitmap(surface, x, y, w, h) : GR_Screen_ToBitmap(x, y, w, h);
    // The wording relies on the callers having added their empty resource before they capture.
    // That resource and its index survive the failure.
    if (!b) g_DebugConsole->Output("%s: the image could not be read, the new resource stays empty\n", builtin);
    return b;
}

// ---- sprites ----

CSprite* SpriteArg(const RValue* args, int argc, int n = 0) { return Sprite_Data(Int(args, argc, n)); }
// The gate for operations that need pixels per frame. Vector and skeleton sprites both fail it, so
// where a handler makes no separate skeleton test, a skeleton sprite gets the message about vector
// sprites.
bool IsBitmap(const CSprite& s) { return s.kind == kSpriteBitmap; }

void F_SpriteExists(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    SetFlag(result, Sprite_Exists(Int(args, argc, 0)));
}

void F_SpriteGetName(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    SetText(result, Sprite_Name(Int(args, argc, 0)));
}

// The field is a template argument, so each table row names the member it reads and gets its own
// handler without a switch. A missing sprite gives -1.
template <int32_t CSprite::*Field>
void F_SpriteGetInt(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const CSprite* s = SpriteArg(args, argc);
    SetReal(result, s ? double(s->*Field) : -1.0);
}

void F_SpriteGetBBoxMode(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const CSprite* s = SpriteArg(args, argc);
    SetReal(result, s ? double(s->bboxMode) : -1.0);
}

// There are three answers here: 1 or 0 for the flag of an existing sprite, and -1 for a missing
// one. That is why it does not go through SetFlag, which knows two.
template <bool CSprite::*Field>
void F_SpriteGetFlag(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const CSprite* s = SpriteArg(args, argc);
    SetReal(result, s ? (s->*Field ? 1.0 : 0.0) : -1.0);
}

// Argument 1 is a flag, 2 an integer, 3 to 6 the four numbers of the box, and 7 and 8 two more
// integers, which makes the nine of its table row. A missing sprite is ignored without a message.
void F_SpriteCollisionMask(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    CSprite* s = SpriteArg(args, argc);
    if (!s) return;
    if (!IsBitmap(*s)) {
        Error_Show_Action("sprite_collision_mask: not supported for vector sprites", false);
        return;
    }
    // Set ahead of the call below, so the sprite already counts as precise while SetCollisionMask
    // runs.
    s->precise = true;
    const SpriteRect box{Int(args, argc, 3), Int(args, argc, 4), Int(args, argc, 5), Int(args, argc, 6)};
    s->SetCollisionMask(IntFlag(args, argc, 1), Int(args, argc, 2), box, Int(args, argc, 7), Int(args, argc, 8));
    // The box may have changed with the mode: instances read it again.
    Sprite_MarkInstancesDirty(Int(args, argc, 0));
}

// Serves several registered names, one of them a font builtin. It looks at no argument and answers
// 0, so scripts that call those names keep running.
void F_SpriteStub(RValue& result, CInstance*, CInstance*, int, RValue*) { SetReal(result, 0.0); }

void F_SpriteSetOffset(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    CSprite* s = SpriteArg(args, argc);
    if (!s) return;
    s->originX = Int(args, argc, 1);
    s->originY = Int(args, argc, 2);
    // The radius is derived from the size and the origin together, so it must be computed after
    // both origin fields hold their new values. Leaving it out would keep a radius measured from
    // the old origin.
    s->boundingRadius = CSprite::ComputeRadius(s->width, s->height, s->originX, s->originY);
    // Instances keep a box of their own that depends on this origin. Without the mark they would
    // go on using the one worked out from the old origin.
    Sprite_MarkInstancesDirty(Int(args, argc, 0));
}

void F_SpriteSetBBoxMode(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    CSprite* s = SpriteArg(args, argc);
    if (!s) return;
    s->SetBBoxMode(Int(args, argc, 1));
    // A new mode can give the sprite another box, so instances showing it have to work theirs out
    // again.
    Sprite_MarkInstancesDirty(Int(args, argc, 0));
}

void F_SpriteSetBBox(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    CSprite* s = SpriteArg(args, argc);
    if (!s) return;
    // The four numbers are handed over unchecked and in the order of the call; any correction of
    // them is left to SetBoundingBox.
    s->SetBoundingBox(Int(args, argc, 1), Int(args, argc, 2), Int(args, argc, 3), Int(args, argc, 4));
    Sprite_MarkInstancesDirty(Int(args, argc, 0));
}

void F_SpriteSetPrecise(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    CSprite* s = SpriteArg(args, argc);
    if (!s) return;
    const bool precise = IntFlag(args, argc, 1);
    // Three conditions must meet for a refusal. Turning precision off passes for each kind of
    // sprite, and turning it on passes for a vector sprite whose masks are already built.
    if (precise && !IsBitmap(*s) && !s->masksBuilt) {
        Error_Show_Action(
            "sprite_set_precise: can't set precise collision on vector sprite with no collision masks generated",
            false);
        return;
    }
    s->SetPrecise(precise);
    Sprite_MarkInstancesDirty(Int(args, argc, 0));
}

void F_SpriteSetAlphaFromSprite(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    CSprite* s = SpriteArg(args, argc, 0);
    CSprite* source = SpriteArg(args, argc, 1);
    // Both sprites must exist, and a missing one ends the call without a message. The kinds are
    // tested afterwards, the sprite to change first, so when neither is a bitmap it is the one
    // reported.
    if (!s || !source) return;
    if (!IsBitmap(*s)) {
        Error_Show_Action("sprite_set_alpha_from_sprite: not supported with vector sprites - sprite to change is a "
                          "vector sprite",
                          false);
        return;
    }
    if (!IsBitmap(*source)) {
        Error_Show_Action("sprite_set_alpha_from_sprite: not supported with vector sprites - sprite to derive "
                          "transparency from is a vector sprite",
                          false);
        return;
    }
    s->SetAlphaFromSprite(*source);
}

void F_SpriteAdd(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const char* file = Text(args, argc, 0);
    const int frames = Int(args, argc, 1);
    int index;
    // The count picks the layout. With 6 arguments the removal flag is argument 2 and the two
    // flags this form lacks are passed as false. Otherwise four flags sit at 2 to 5, with the
    // removal flag at 3, and the two closing integers move from 4 and 5 to 6 and 7.
    if (argc == 6) {
        const bool removeBack = IntFlag(args, argc, 2);
        index = Sprite_Add(file, frames, false, removeBack, IntFlag(args, argc, 3), false, Int(args, argc, 4),
                           Int(args, argc, 5));
    } else {
        index = Sprite_Add(file, frames, IntFlag(args, argc, 2), IntFlag(args, argc, 3), IntFlag(args, argc, 4),
                           IntFlag(args, argc, 5), Int(args, argc, 6), Int(args, argc, 7));
    }
    SetReal(result, index);
}

// Shared by the screen and surface forms of sprite_create_from_*: first is
// the position of x in the arguments, older the older layout.
void CreateSpriteFrom(RValue& result, const RValue* args, int argc, bool fromSurface, bool older)
{
    // The empty sprite is added and its index stored before anything is captured. A failed capture
    // therefore still returns a valid index, that of a sprite with no image.
    const int index = Sprite_AddEmpty();
    SetReal(result, index);
    // The surface form carries the surface number in argument 0, which pushes x and all that
    // follows back by one.
    const int first = fromSurface ? 1 : 0;
    const char* builtin = fromSurface ? "sprite_create_from_surface" : "sprite_create_from_screen";
    // In the screen form argument 0 is x, so the value passed here as the surface is meaningless;
    // Capture does not look at it when fromSurface is false.
    std::unique_ptr<CBitmap32> b(Capture(builtin, Int(args, argc, 0), fromSurface, Int(args, argc, first),
                                         Int(args, argc, first + 1), Int(args, argc, first + 2),
                                         Int(args, argc, first + 3)));
    CSprite* s = Sprite_Data(index);
    if (!b || !s) return;
    // The first argument after x, y, w and h: 4 for the screen and 5 for a surface. The older
    // layout has six from here on, making 10 and 11 arguments, and the newer has four, making 8
    // and 9. These are the counts in kSpriteGeneration.
    const int f = first + 4;
    if (older) {
        // Kept in a variable because it is used twice: as the removal flag and, inverted, as the
        // last argument of CreateFromBitmap.
        const bool transparent = IntFlag(args, argc, f + 1);
        s->CreateFromBitmap(*b, IntFlag(args, argc, f), transparent, IntFlag(args, argc, f + 2),
                            IntFlag(args, argc, f + 3), Int(args, argc, f + 4), Int(args, argc, f + 5), !transparent);
    } else {
        // The newer layout has no place for two of the flags. The first is fixed to true, and the
        // fourth is true for a screen capture and false for a surface.
        const bool removeBack = IntFlag(args, argc, f);
        s->CreateFromBitmap(*b, true, removeBack, IntFlag(args, argc, f + 1), !fromSurface, Int(args, argc, f + 2),
                            Int(args, argc, f + 3), !removeBack);
    }
}

void F_SpriteCreateFromScreen(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // Any count other than 8 is read in the older layout. With the registered counts that means
    // 10.
    CreateSpriteFrom(result, args, argc, false, argc != 8);
}

void F_SpriteCreateFromSurface(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // The test runs the other way round from the screen form: 11 alone selects the older layout,
    // and any other count is read as the newer one.
    CreateSpriteFrom(result, args, argc, true, argc == 11);
}

// sprite_add_from_screen and _surface: (sprite, [surface,] x, y, w, h,
// remove background, smooth); the older layout stops after h.
void AddSpriteFrom(const RValue* args, int argc, bool fromSurface)
{
    CSprite* s = SpriteArg(args, argc);
    if (!s) return;
    if (!IsBitmap(*s)) {
        Error_Show_Action(fromSurface ? "sprite_add_from_surface: not supported with vector sprites"
                                      : "sprite_add_from_screen: not supported with vector sprites",
                          false);
        return;
    }
    // The position of x, after the sprite and, in the surface form, the surface number. The
    // handler counts all later arguments from it.
    const int x = fromSurface ? 2 : 1;
    // The bitmap is read directly and not through Capture, so a failed read adds no frame and
    // prints no line here; the sprite stays as it was.
    CBitmap32* raw = fromSurface ? GR_Surface_ToBitmap(Int(args, argc, 1), Int(args, argc, x), Int(args, argc, x + 1),
                                                       Int(args, argc, x + 2), Int(args, argc, x + 3))
                                 : GR_Screen_ToBitmap(Int(args, argc, x), Int(args, argc, x + 1),
                                                      Int(args, argc, x + 2), Int(args, argc, x + 3));
    std::unique_ptr<CBitmap32> b(raw);
    if (!b) return;
    // The older layout ends before this argument and needs no branch of its own. With 5 arguments
    // for the screen, x is 1 and x + 4 is 5, which is past the end and reads as false. The colour
    // is then not removed, and the last argument of AddFromBitmap is true.
    const bool removeBack = IntFlag(args, argc, x + 4);
    s->AddFromBitmap(*b, removeBack, IntFlag(args, argc, x + 5), !removeBack);
}

void F_SpriteAddFromScreen(RValue&, CInstance*, CInstance*, int argc, RValue* args) { AddSpriteFrom(args, argc, false); }
void F_SpriteAddFromSurface(RValue&, CInstance*, CInstance*, int argc, RValue* args) { AddSpriteFrom(args, argc, true); }

void F_SpriteReplace(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const int index = Int(args, argc, 0);
    // A missing sprite or a count that fits neither layout gives -1 and changes nothing. Beyond
    // this point the result is 1 or 0, as Sprite_Replace succeeded or failed.
    if (!Sprite_Exists(index) || (argc != 7 && argc != 9)) {
        SetReal(result, -1.0);
        return;
    }
    const char* file = Text(args, argc, 1);
    const int frames = Int(args, argc, 2);
    bool ok;
    // As in F_SpriteAdd, the shorter form lacks two of the four flags, but here they are passed as
    // true instead of false. In the longer form the flags are arguments 3 to 6.
    if (argc == 7) {
        const bool removeBack = IntFlag(args, argc, 3);
        ok = Sprite_Replace(index, file, frames, true, removeBack, IntFlag(args, argc, 4), true, Int(args, argc, 5),
                            Int(args, argc, 6));
    } else {
        ok = Sprite_Replace(index, file, frames, IntFlag(args, argc, 3), IntFlag(args, argc, 4),
                            IntFlag(args, argc, 5), IntFlag(args, argc, 6), Int(args, argc, 7), Int(args, argc, 8));
    }
    SetFlag(result, ok);
}

void F_SpriteAddAlpha(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const char* file = Text(args, argc, 0);
    // The null test must stand before the URL test, which reads the text. URLs are refused with -1
    // here. The two flags round differently: 0.7 is false as argument 2 but true as argument 3.
    const int index = file && !Sprite_IsUrl(file)
                          ? Sprite_AddAlpha(file, Int(args, argc, 1), IntFlag(args, argc, 2), BoolFlag(args, argc, 3),
                                            Int(args, argc, 4), Int(args, argc, 5))
                          : -1;
    SetReal(result, index);
}

void F_SpriteReplaceAlpha(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const char* file = Text(args, argc, 1);
    // A missing file name or a URL skips the replacement altogether, and the sprite keeps its
    // images.
    if (file && !Sprite_IsUrl(file))
        Sprite_ReplaceAlpha(Int(args, argc, 0), file, Int(args, argc, 2), IntFlag(args, argc, 3),
                            IntFlag(args, argc, 4), Int(args, argc, 5), Int(args, argc, 6));
    SetReal(result, -1.0);
}

// This and the next builtin are registered from level 800 on, where their names exist for scripts
// but lead to the console line and -1.
void F_SpriteAddSprite(RValue& result, CInstance*, CInstance*, int, RValue*) { Unsupported(result); }
void F_SpriteReplaceSprite(RValue& result, CInstance*, CInstance*, int, RValue*) { Unsupported(result); }

// The pixels of a bitmap written as the PNG writer's red, green, blue, alpha
// rows (the bitmap holds 0xAARRGGBB words: red and blue trade places).
bool WriteBitmapPng(const char* file, const CBitmap32& b)
{
    const std::vector<uint8_t> rgba = b.ToRGBA();
    return write_png_file(file, rgba.data(), b.GetWidth(), b.GetHeight());
}

void F_SpriteSaveStrip(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    const CSprite* s = SpriteArg(args, argc);
    const char* file = Text(args, argc, 1);
    if (!s || !file) return;
    if (!IsBitmap(*s)) {
        Error_Show_Action("sprite_save_strip: not supported for vector sprites", false);
        return;
    }
    // A sprite without frames would make a strip of zero width, so no file is written for it.
    if (s->frameCount <= 0) return;
    const int w = s->width, h = s->height;
    // The frames stand side by side, each in a cell of the sprite's width. Four frames of 32 x 16
    // pixels make a strip of 128 x 16.
    CBitmap32 strip(w * s->frameCount, h, 0x000000);
    for (int i = 0; i < s->frameCount; ++i) {
        // The list of bitmaps can be shorter than frameCount, so the index is checked before use.
        // One missing frame abandons the whole strip, and as the file is written after the loop,
        // no partial file results.
        const CBitmap32* frame = size_t(i) < s->bitmaps.size() ? s->bitmaps[size_t(i)] : nullptr;
        if (!frame || !frame->IsValid()) {
            g_DebugConsole->Output("sprite_save_strip() failed - Missing bitmap data\n");
            return;
        }
        // A frame's bitmap may differ in size from the sprite, so the copy is limited to what both
        // have. With a sprite width of 32, a 40-pixel frame is cut to 32, and a 20-pixel frame
        // fills just the first 20 columns of its cell.
        const int cw = std::min(w, frame->GetWidth()), ch = std::min(h, frame->GetHeight());
        // Rows are copied one at a time because strip and frame have different row lengths. In a
        // strip of four 32-pixel frames, row 2 of frame 3 starts at pixel 2 * 128 + 3 * 32 = 352.
        // Offsets count pixels, while the length is in bytes, hence the factor 4.
        for (int y = 0; y < ch; ++y)
            std::memcpy(strip.GetData() + size_t(y) * size_t(strip.GetWidth()) + size_t(i) * size_t(w),
                        frame->GetData() + size_t(y) * size_t(frame->GetWidth()), size_t(cw) * 4);
    }
    WriteBitmapPng(file, strip);
}

void F_SpriteDelete(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const int index = Int(args, argc, 0);
    // The result separates the cases: -1 for a sprite that does not exist, 0 for a deletion that
    // failed and 1 for one that was done.
    if (!Sprite_Exists(index)) {
        SetReal(result, -1.0);
        return;
    }
    SetFlag(result, Sprite_Delete(index));
}

void F_SpriteDuplicate(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const int index = Int(args, argc, 0);
    const CSprite* s = Sprite_Data(index);
    if (!s) {
        SetReal(result, -1.0);
        return;
    }
    // This test has to come before the one for bitmaps. A skeleton sprite fails that one too and
    // would be reported as a vector sprite.
    if (s->kind == kSpriteSkeleton) {
        Error_Show_Action("sprite_duplicate: not supported for skeleton based sprites", false);
        return;
    }
    if (!IsBitmap(*s)) {
        Error_Show_Action("sprite_duplicate: not supported for vector sprites", false);
        return;
    }
    SetReal(result, Sprite_Duplicate(index));
}

// The checks of sprite_assign and sprite_merge, in their order; the first
// that applies is reported.
bool CopyChecks(const CSprite* destination, const CSprite* source, bool merge)
{
    // Stays null when no check applies. The null test leads the chain because the later ones read
    // the kinds. Both vector tests come before both skeleton tests, so a skeleton destination with
    // a vector source is reported for its vector source.
    const char* msg = nullptr;
    if (!destination || !source)
        msg = merge ? "Cannot merge to or from non-existing sprite" : "Cannot assign to or from non-existing sprite";
    else if (destination->kind == kSpriteVector)
        msg = merge ? "sprite_merge: not supported for vector sprites - destination sprite is a vector sprite"
                    : "sprite_assign: not supported for vector sprites - destination sprite is a vector sprite";
    else if (source->kind == kSpriteVector)
        msg = merge ? "sprite_merge: not supported for vector sprites - source sprite is a vector sprite"
                    : "sprite_assign: not supported for vector sprites - source sprite is a vector sprite";
    else if (destination->kind == kSpriteSkeleton)
        msg = merge ? "sprite_merge: not supported for skeleton based sprites - destination sprite is a skeleton "
                      "sprite"
                    : "sprite_assign: not supported for skeleton based sprites - destination sprite is a skeleton "
                      "sprite";
    else if (source->kind == kSpriteSkeleton)
        msg = merge ? "sprite_merge: not supported for skeleton based sprites - source sprite is a skeleton sprite"
                    : "sprite_assign: not supported for skeleton based sprites - source sprite is a skeleton sprite";
    // Any other kind a later package might carry is refused as a vector one.
    else if (!IsBitmap(*destination))
        msg = merge ? "sprite_merge: not supported for vector sprites - destination sprite is a vector sprite"
                    : "sprite_assign: not supported for vector sprites - destination sprite is a vector sprite";
    else if (!IsBitmap(*source))
        msg = merge ? "sprite_merge: not supported for vector sprites - source sprite is a vector sprite"
                    : "sprite_assign: not supported for vector sprites - source sprite is a vector sprite";
    if (msg) Error_Show_Action(msg, false);
    // True means that both sprites exist and are bitmap sprites, so the callers can use them
    // without further tests.
    return !msg;
}

void F_SpriteAssign(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    const int destination = Int(args, argc, 0), source = Int(args, argc, 1);
    if (!CopyChecks(Sprite_Data(destination), Sprite_Data(source), false)) return;
    // The checks have already reported what they refuse, so this message is left for failures
    // inside Sprite_Assign.
    if (!Sprite_Assign(destination, source)) Error_Show_Action("Error assigning a sprite.", false);
}

void F_SpriteMerge(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    CSprite* destination = SpriteArg(args, argc, 0);
    const CSprite* source = SpriteArg(args, argc, 1);
    // After this line both pointers are known to be non-null, which the call below depends on.
    if (!CopyChecks(destination, source, true)) return;
    destination->Merge(*source);
}

void F_SpriteSave(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    const CSprite* s = SpriteArg(args, argc);
    if (!s) return;
    if (!IsBitmap(*s)) {
        Error_Show_Action("sprite_save: not supported for vector sprites", false);
        return;
    }
    // The bitmap is owned here and freed on return, unlike the one F_BackgroundSave looks at. The
    // strip builtin in turn reads the sprite's own bitmaps.
    std::unique_ptr<CBitmap32> b(s->GetFrameBitmap(Int(args, argc, 1)));
    const char* file = Text(args, argc, 2);
    if (!b || !b->IsValid()) {
        g_DebugConsole->Output("sprite_save() failed - no bitmap data available\n");
        return;
    }
    // The name is tested last: a call without one still reports missing pixels, but otherwise ends
    // without a file or a message.
    if (file) WriteBitmapPng(file, *b);
}

void F_SpritePrefetch(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const int index = Int(args, argc, 0);
    const CSprite* s = Sprite_Data(index);
    // A missing sprite gives 0, the same as a prefetch that was done; just the console line tells
    // them apart. The -1 below is kept for sprites that are not bitmaps.
    if (!s) {
        g_DebugConsole->Output("sprite_prefetch: Sprite id %d not found\n", index);
        SetReal(result, 0.0);
        return;
    }
    if (!IsBitmap(*s)) {
        g_DebugConsole->Output("sprite_prefetch: not supported for vector sprites (sprite id %d)\n", index);
        SetReal(result, -1.0);
        return;
    }
    PrefetchSprite(*s);
    SetReal(result, 0.0);
}

void F_SpritePrefetchMulti(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // The failure value is stored first, so that the early returns below can simply leave. It is
    // overwritten once the loop has run to its end.
    SetReal(result, -1.0);
    const ArrayRow* row = PrefetchRow(args, argc, "sprite_prefetch_multi");
    if (!row) return;
    for (int i = 0; i < row->length; ++i) {
        const RValue& e = row->items[i];
        // The entry must be a real; any other kind is reported by its position and skipped, and
        // the loop goes on.
        if (e.Kind() != VALUE_REAL) {
            g_DebugConsole->Output("sprite_prefetch_multi: array entry %d has wrong type\n", i);
            continue;
        }
        // The entry is treated as an argument list of one, which gives it the same conversion as
        // an index passed directly.
        const int index = Arg_GetInt32(&e, 0);
        const CSprite* s = Sprite_Data(index);
        if (!s) {
            g_DebugConsole->Output("sprite_prefetch_multi: Sprite id %d not found\n", index);
            continue;
        }
        if (!IsBitmap(*s)) {
            g_DebugConsole->Output("sprite_prefetch_multi: not supported for vector sprites (sprite id %d)\n",
                                   index);
            // Unlike a wrong type or an unknown index, a sprite that is not a bitmap ends the call
            // with -1. Sprites earlier in the array have already been prefetched, and those after
            // it are not looked at.
            return;
        }
        PrefetchSprite(*s);
    }
    SetReal(result, 0.0);
}

// ---- backgrounds ----

CBackground* BackgroundArg(const RValue* args, int argc, int n = 0) { return Background_Data(Int(args, argc, n)); }

void F_BackgroundExists(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    SetFlag(result, Background_Exists(Int(args, argc, 0)));
}

void F_BackgroundGetName(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    SetText(result, Background_Name(Int(args, argc, 0)));
}

// The background counterpart of F_SpriteGetInt. The template argument is a getter here, not a
// field, so the size is asked for on each call. A missing background gives -1.
template <int (CBackground::*Get)() const>
void F_BackgroundGetSize(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const CBackground* b = BackgroundArg(args, argc);
    SetReal(result, b ? double((b->*Get)()) : -1.0);
}

// As with the sprite flags, -1 marks a missing background and stays distinct from a flag that is
// 0.
template <bool (CBackground::*Get)() const>
void F_BackgroundGetFlag(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const CBackground* b = BackgroundArg(args, argc);
    SetReal(result, b ? ((b->*Get)() ? 1.0 : 0.0) : -1.0);
}

void F_BackgroundSetAlphaFromBackground(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    CBackground* b = BackgroundArg(args, argc, 0);
    const CBackground* source = BackgroundArg(args, argc, 1);
    if (b && source) b->SetAlphaFrom(*source);
}

// Whether a made background of this size can be held: its bitmap (at least
// one pixel each way) within the pixel bound every image reader keeps.
// Otherwise a runtime error naming the builtin, and no background is made.
bool MadeBackgroundSizeAccepted(int width, int height)
{
    // Sizes below 1 are raised to 1 for the test, so 0 x 100 is judged as 1 x 100 and accepted.
    // The caller still passes on its original numbers, and the message prints them too.
    if (Image_SizeAccepted(width < 1 ? 1 : width, height < 1 ? 1 : height)) return true;
    // The name comes from the running builtin because several share this check: the two spellings
    // of background_create_color and the gradient. The fixed name serves when no builtin is
    // current.
    Runtime_Error("%s: a background of %d x %d pixels is larger than an image can be (%d pixels a side, %lld in all)",
                  g_CurrentBuiltin ? g_CurrentBuiltin->name : "background_create", width, height, kImageMaxSide,
                  static_cast<long long>(kImageMaxPixels));
    return false;
}

void F_BackgroundCreateColor(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const int width = Int(args, argc, 0), height = Int(args, argc, 1);
    // The size is tested before a background is added, so a refused call leaves no empty entry in
    // the table.
    if (!MadeBackgroundSizeAccepted(width, height)) {
        SetReal(result, -1.0);
        return;
    }
    const int index = Background_AddEmpty();
    // Preload is the fourth argument and exists in the older layout. A call with three arguments
    // counts as true.
    const bool preload = argc == 4 ? BoolFlag(args, argc, 3) : true;
    if (CBackground* b = Background_Data(index))
        b->CreateColour(width, height, uint32_t(Int(args, argc, 2)), preload);
    SetReal(result, index);
}

void F_BackgroundReplace(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const int index = Int(args, argc, 0);
    // A background that does not exist is reported and gives 0, the same number as a replacement
    // that failed.
    if (!Background_Exists(index)) {
        Error_Show_Action("Trying to replace non-existing background.", false);
        SetReal(result, 0.0);
        return;
    }
    // The fifth argument is part of the older layout; without it preload counts as true.
    const bool preload = argc == 5 ? BoolFlag(args, argc, 4) : true;
    SetFlag(result, Background_Replace(index, Text(args, argc, 1), BoolFlag(args, argc, 2), BoolFlag(args, argc, 3),
                                       preload));
}

// The background made from a captured bitmap; keeps the image's alpha when
// the background colour is not removed.
void BackgroundFromBitmap(int index, const CBitmap32& bitmap, bool transparent, bool smooth, bool preload)
{
    // The pixels go over as a pointer with width and height, and the caller keeps the bitmap alive
    // until the call returns. The index is looked up here, so if no background stands behind it
    // nothing happens.
    if (CBackground* b = Background_Data(index))
        b->CreateFromPixels(bitmap.GetData(), bitmap.GetWidth(), bitmap.GetHeight(), transparent, smooth, preload,
                            !transparent);
}

void F_BackgroundCreateFromScreen(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const int index = Background_AddEmpty();
    SetReal(result, index);
    // The background was added before this test. A call with another count therefore still returns
    // a new index, whose background stays empty.
    if (argc != 6 && argc != 7) return;
    std::unique_ptr<CBitmap32> b(Capture("background_create_from_screen", 0, false, Int(args, argc, 0),
                                         Int(args, argc, 1), Int(args, argc, 2), Int(args, argc, 3)));
    if (!b) return;
    // Without a seventh argument preload is false. The other makers and loaders of backgrounds
    // take true in that case, so this default must not be merged with theirs.
    const bool preload = argc == 7 ? IntFlag(args, argc, 6) : false;
    BackgroundFromBitmap(index, *b, IntFlag(args, argc, 4), IntFlag(args, argc, 5), preload);
}

void F_BackgroundCreateFromSurface(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const int index = Background_AddEmpty();
    SetReal(result, index);
    std::unique_ptr<CBitmap32> b(Capture("background_create_from_surface", Int(args, argc, 0), true,
                                         Int(args, argc, 1), Int(args, argc, 2), Int(args, argc, 3),
                                         Int(args, argc, 4)));
    if (!b) return;
    // With 7 arguments preload is true, and with 8 it is argument 7. A shorter call also takes the
    // first branch, where the missing argument reads as false.
    const bool preload = argc != 7 ? BoolFlag(args, argc, 7) : true;
    BackgroundFromBitmap(index, *b, BoolFlag(args, argc, 5), BoolFlag(args, argc, 6), preload);
}

void F_BackgroundCreateGradient(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const int width = Int(args, argc, 0), height = Int(args, argc, 1);
    // Tested ahead of Background_AddEmpty, as for a single colour: a size that is refused gives -1
    // and adds nothing.
    if (!MadeBackgroundSizeAccepted(width, height)) {
        SetReal(result, -1.0);
        return;
    }
    const int index = Background_AddEmpty();
    // Argument 5 is present in the older layout of six. The newer one, with five, counts as true.
    const bool preload = argc != 5 ? BoolFlag(args, argc, 5) : true;
    if (CBackground* b = Background_Data(index))
        b->CreateGradient(width, height, uint32_t(Int(args, argc, 2)),
                          uint32_t(Int(args, argc, 3)), Int(args, argc, 4), preload);
    SetReal(result, index);
}

void F_BackgroundAdd(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // Three arguments mean that preload is true; the older layout passes it as the fourth.
    const bool preload = argc != 3 ? BoolFlag(args, argc, 3) : true;
    const char* file = Text(args, argc, 0);
    // Only a missing name is refused at this point. URLs go on to Background_Add, whereas the
    // alpha forms below turn them away.
    SetReal(result, file ? Background_Add(file, BoolFlag(args, argc, 1), BoolFlag(args, argc, 2), preload) : -1);
}

void F_BackgroundAddAlpha(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const char* file = Text(args, argc, 0);
    // The null test protects the URL test. A refused name gives -1 in place of an index.
    SetReal(result, file && !Sprite_IsUrl(file) ? Background_AddAlpha(file, BoolFlag(args, argc, 1)) : -1);
}

void F_BackgroundReplaceAlpha(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const int index = Int(args, argc, 0);
    if (!Background_Exists(index)) {
        Error_Show_Action("Trying to replace non-existing background.", false);
        SetReal(result, 0.0);
        return;
    }
    const char* file = Text(args, argc, 1);
    // The tests run from left to right, so Background_ReplaceAlpha is not reached without a file
    // name or with a URL. Both cases give 0, like a replacement that failed.
    SetFlag(result, file && !Sprite_IsUrl(file) && Background_ReplaceAlpha(index, file, BoolFlag(args, argc, 2)));
}

void F_BackgroundAddBackground(RValue& result, CInstance*, CInstance*, int, RValue*) { Unsupported(result); }
void F_BackgroundReplaceBackground(RValue& result, CInstance*, CInstance*, int, RValue*) { Unsupported(result); }

void F_BackgroundDelete(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const int index = Int(args, argc, 0);
    if (!Background_Exists(index)) {
        Error_Show_Action("Trying to delete non-existing background.", false);
        SetReal(result, 0.0);
        return;
    }
    SetFlag(result, Background_Delete(index));
}

void F_BackgroundDuplicate(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const int index = Int(args, argc, 0);
    // The result of this builtin is an index, so a missing background gives -1, where deleting or
    // replacing one gives 0.
    if (!Background_Exists(index)) {
        Error_Show_Action("Trying to duplicate non-existing background.", false);
        SetReal(result, -1.0);
        return;
    }
    SetReal(result, Background_Duplicate(index));
}

void F_BackgroundAssign(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    // No existence test is made here. Background_Assign decides, and one message covers all the
    // reasons it may have for returning false.
    if (!Background_Assign(Int(args, argc, 0), Int(args, argc, 1)))
        Error_Show_Action("Error assigning a background.", false);
}

void F_BackgroundSave(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    const CBackground* b = BackgroundArg(args, argc);
    const char* file = Text(args, argc, 1);
    // A missing file name is reported with the same words as a missing background, so the message
    // alone does not tell which of them was the cause.
    if (!b || !file) {
        Error_Show_Action("Trying to save non-existing background bitmap.", false);
        return;
    }
    // The bitmap still belongs to the background: it is looked at and written out, and must not be
    // freed here.
    const CBitmap32* bitmap = b->GetBitmap();
    if (!bitmap || !bitmap->IsValid()) {
        g_DebugConsole->Output("background_save() failed - no bitmap data available\n");
        return;
    }
    WriteBitmapPng(file, *bitmap);
}

void F_BackgroundPrefetch(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const int index = Int(args, argc, 0);
    const CBackground* b = Background_Data(index);
    // As in sprite_prefetch, a missing background gives 0 and the console line is the sole
    // difference. There is no refusal by kind, so no path here gives -1.
    if (!b) {
        g_DebugConsole->Output("background_prefetch: Background id %d not found\n", index);
        SetReal(result, 0.0);
        return;
    }
    Prefetch(b->GetTexture());
    SetReal(result, 0.0);
}

void F_BackgroundPrefetchMulti(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // Holds for the returns on a bad array argument. Once the array is accepted no entry can end
    // the loop early, so the result is then 0, even if each entry was skipped.
    SetReal(result, -1.0);
    const ArrayRow* row = PrefetchRow(args, argc, "background_prefetch_multi");
    if (!row) return;
    for (int i = 0; i < row->length; ++i) {
        const RValue& e = row->items[i];
        if (e.Kind() != VALUE_REAL) {
            g_DebugConsole->Output("background_prefetch_multi: array entry %d has wrong type\n", i);
            continue;
        }
        const int index = Arg_GetInt32(&e, 0);
        const CBackground* b = Background_Data(index);
        if (!b) {
            g_DebugConsole->Output("background_prefetch_multi: Background id %d not found\n", index);
            continue;
        }
        Prefetch(b->GetTexture());
    }
    SetReal(result, 0.0);
}

// ---- sounds ----

void F_SoundExists(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const int index = Int(args, argc, 0);
    // The two audio systems have separate tables, so an index is looked up in the one in use.
    SetFlag(result, NewAudio() ? g_ResourceSounds.audioExists(index) : g_ResourceSounds.legacyExists(index));
}

void F_SoundGetName(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const int index = Int(args, argc, 0);
    SetText(result, NewAudio() ? g_ResourceSounds.audioName(index) : g_ResourceSounds.legacyName(index));
}

void F_SoundGetKind(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // Read from the legacy table without asking which audio system is on; sound_get_preload does
    // the same.
    SetReal(result, g_ResourceSounds.legacyKind(Int(args, argc, 0)));
}

void F_SoundGetPreload(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    SetFlag(result, g_ResourceSounds.legacyPreload(Int(args, argc, 0)) > 0);
}

void F_SoundDiscard(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    // Discarding and restoring act on the legacy table. With the new audio both are accepted and
    // do nothing, and neither writes a result.
    if (!NewAudio()) g_ResourceSounds.legacyDiscard(Int(args, argc, 0));
}

void F_SoundRestore(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!NewAudio()) g_ResourceSounds.legacyRestore(Int(args, argc, 0));
}

void F_SoundAdd(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // With the new audio nothing is added and the result is left as the caller set it up.
    // Otherwise it is the new index, or -1 when no file was named.
    if (NewAudio()) return;
    const char* file = Text(args, argc, 0);
    SetReal(result, file ? g_ResourceSounds.legacyAdd(file, Int(args, argc, 1), BoolFlag(args, argc, 2)) : -1);
}

void F_SoundReplace(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (NewAudio()) return;
    const int index = Int(args, argc, 0);
    const char* file = Text(args, argc, 1);
    // A missing sound or file name gives 0 without a message, unlike sound_delete, which reports
    // the missing sound.
    if (!g_ResourceSounds.legacyExists(index) || !file) {
        SetReal(result, 0.0);
        return;
    }
    SetFlag(result, g_ResourceSounds.legacyReplace(index, file, Int(args, argc, 2), BoolFlag(args, argc, 3)));
}

void F_SoundDelete(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (NewAudio()) return;
    const int index = Int(args, argc, 0);
    if (!g_ResourceSounds.legacyExists(index)) {
        Error_Show_Action("Trying to delete non-existing sound.", false);
        SetReal(result, 0.0);
        return;
    }
    SetFlag(result, g_ResourceSounds.legacyDelete(index));
}

// ---- fonts ----

CFontTQ* FontArg(const RValue* args, int argc) { return Font_Get(Int(args, argc, 0)); }

void F_FontExists(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    SetFlag(result, Font_Exists(Int(args, argc, 0)));
}

void F_FontGetName(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    SetText(result, Font_GetName(Int(args, argc, 0)));
}

void F_FontGetFontName(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const CFontTQ* f = FontArg(args, argc);
    // A missing font gives an empty name, and SetText turns a null name into the same.
    SetText(result, f ? f->GetFaceName() : "");
}

void F_FontGetSize(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const CFontTQ* f = FontArg(args, argc);
    // A missing font has the size 0 here, while the queries for the first and last character
    // answer -1.
    SetReal(result, f ? double(f->GetSize()) : 0.0);
}

template <bool (CFontTQ::*Get)() const>
void F_FontGetFlag(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const CFontTQ* f = FontArg(args, argc);
    // The font is tested before its getter is called. A missing font reads as not bold and not
    // italic, where the sprite and background flags would give -1.
    SetFlag(result, f && (f->*Get)());
}

// Serves font_get_first and font_get_last, with -1 for a missing font.
template <int (CFontTQ::*Get)() const>
void F_FontGetCode(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const CFontTQ* f = FontArg(args, argc);
    SetReal(result, f ? double((f->*Get)()) : -1.0);
}

void F_FontAdd(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // Font_Add receives a string in each case: a call that passed no name hands over an empty one.
    const char* face = Text(args, argc, 0);
    SetReal(result, Font_Add(face ? face : "", Int(args, argc, 1), BoolFlag(args, argc, 2), BoolFlag(args, argc, 3),
                             Int(args, argc, 4), Int(args, argc, 5)));
}

void F_FontReplace(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const int index = Int(args, argc, 0);
    if (!Font_Exists(index)) {
        Error_Show_Action("Trying to replace non-existing font.", false);
        SetReal(result, 0.0);
        return;
    }
    const char* face = Text(args, argc, 1);
    SetFlag(result, Font_Replace(index, face ? face : "", Int(args, argc, 2), BoolFlag(args, argc, 3),
                                 BoolFlag(args, argc, 4), Int(args, argc, 5), Int(args, argc, 6)));
}

void F_FontAddSprite(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const int sprite = Int(args, argc, 0);
    // Existence is all that is tested here. Whether the kind of sprite can serve as a font is left
    // to Font_AddSprite.
    if (!Sprite_Exists(sprite)) {
        Error_Show_Action("Trying to create font from non-existing sprite.", false);
        SetReal(result, -1.0);
        return;
    }
    SetReal(result, Font_AddSprite(sprite, Int(args, argc, 1), BoolFlag(args, argc, 2), Int(args, argc, 3)));
}

void F_FontAddSpriteExt(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const int sprite = Int(args, argc, 0);
    if (!Sprite_Exists(sprite)) {
        Error_Show_Action("Trying to create font from non-existing sprite.", false);
        SetReal(result, -1.0);
        return;
    }
    // This form names its characters in a string, where font_add_sprite passes an integer in the
    // same position. Missing text becomes an empty string.
    const char* chars = Text(args, argc, 1);
    SetReal(result,
            Font_AddSpriteExt(sprite, chars ? chars : "", BoolFlag(args, argc, 2), Int(args, argc, 3)));
}

// Both replace forms: a missing font is reported and the slot filled anyway;
// a missing sprite is reported and gives 0.
bool FontReplaceChecks(RValue& result, const RValue* args, int argc)
{
    // There is deliberately no return here. With both the font and the sprite missing, two
    // messages appear and the sprite decides the refusal.
    if (!Font_Exists(Int(args, argc, 0))) Error_Show_Action("Trying to replace non-existing font.", false);
    if (!Sprite_Exists(Int(args, argc, 1))) {
        Error_Show_Action("Trying to replace font from non-existing sprite.", false);
        SetReal(result, 0.0);
        return false;
    }
    return true;
}

void F_FontReplaceSprite(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // On a refusal the check has already written the result, so the handler must leave without
    // touching it.
    if (!FontReplaceChecks(result, args, argc)) return;
    SetFlag(result, Font_ReplaceSprite(Int(args, argc, 0), Int(args, argc, 1), Int(args, argc, 2),
                                       BoolFlag(args, argc, 3), Int(args, argc, 4)));
}

void F_FontReplaceSpriteExt(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!FontReplaceChecks(result, args, argc)) return;
    const char* chars = Text(args, argc, 2);
    SetFlag(result, Font_ReplaceSpriteExt(Int(args, argc, 0), Int(args, argc, 1), chars ? chars : "",
                                          BoolFlag(args, argc, 3), Int(args, argc, 4)));
}

void F_FontDelete(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const int index = Int(args, argc, 0);
    if (!Font_Exists(index)) {
        Error_Show_Action("Trying to delete non-existing font.", false);
        SetReal(result, 0.0);
        return;
    }
    SetFlag(result, Font_Delete(index));
}

// ---- registration ----

struct Row {
    const char* name;
    BuiltinHandler handler;
    // The argument count registered for the name. The handlers that choose a layout by count
    // depend on it.
    int argc;
    // Handed to Code_Function_Add as it stands; no code here reads it.
    bool flag;
};

// clang-format off
const Row kSpriteQueries[] = {
    {"sprite_exists", F_SpriteExists, 1, false},
    {"sprite_name", F_SpriteGetName, 1, false},
    {"sprite_get_name", F_SpriteGetName, 1, false},
    {"sprite_get_number", F_SpriteGetInt<&CSprite::frameCount>, 1, false},
    {"sprite_get_width", F_SpriteGetInt<&CSprite::width>, 1, false},
    {"sprite_get_height", F_SpriteGetInt<&CSprite::height>, 1, false},
    {"sprite_get_transparent", F_SpriteGetFlag<&CSprite::transparent>, 1, false},
    {"sprite_get_smooth", F_SpriteGetFlag<&CSprite::smooth>, 1, false},
    {"sprite_get_preload", F_SpriteGetFlag<&CSprite::preload>, 1, false},
    {"sprite_get_precise", F_SpriteGetFlag<&CSprite::precise>, 1, false},
    {"sprite_get_xoffset", F_SpriteGetInt<&CSprite::originX>, 1, false},
    {"sprite_get_yoffset", F_SpriteGetInt<&CSprite::originY>, 1, false},
    {"sprite_get_bbox_mode", F_SpriteGetBBoxMode, 1, false},
    {"sprite_get_bbox_left", F_SpriteGetInt<&CSprite::bboxLeft>, 1, false},
    {"sprite_get_bbox_right", F_SpriteGetInt<&CSprite::bboxRight>, 1, false},
    {"sprite_get_bbox_top", F_SpriteGetInt<&CSprite::bboxTop>, 1, false},
    {"sprite_get_bbox_bottom", F_SpriteGetInt<&CSprite::bboxBottom>, 1, false},
    {"sprite_collision_mask", F_SpriteCollisionMask, 9, false},
    {"sprite_set_cache_size", F_SpriteStub, 2, false},
    {"sprite_set_cache_size_ext", F_SpriteStub, 3, false},
    {"font_set_cache_size", F_SpriteStub, 2, false},
    {"sprite_get_tpe", F_SpriteStub, 2, false},
    {"sprite_set_offset", F_SpriteSetOffset, 3, true},
    {"sprite_set_bbox_mode", F_SpriteSetBBoxMode, 2, true},
    {"sprite_set_bbox", F_SpriteSetBBox, 5, true},
    {"sprite_set_precise", F_SpriteSetPrecise, 2, true},
    {"sprite_set_alpha_from_sprite", F_SpriteSetAlphaFromSprite, 2, true},
};

// Rows whose count depends on the generation: (name, handler, count at 800,
// count below 800, flag).
struct GenRow {
    const char* name;
    BuiltinHandler handler;
    // Used from level 800 on; olderArgc is used below that.
    int argc;
    // Equal to argc in rows whose layout did not change, which lets such rows stand in the same
    // table.
    int olderArgc;
    bool flag;
};
// These counts must agree with the numbers the handlers compare with: 6 in F_SpriteAdd, 8 for the
// screen, 11 for a surface, 7 and 9 in F_SpriteReplace. A change on one side alone would make a
// handler read its arguments from the wrong positions.
const GenRow kSpriteGeneration[] = {
    {"sprite_add", F_SpriteAdd, 6, 8, true},
    {"sprite_create_from_screen", F_SpriteCreateFromScreen, 8, 10, true},
    {"sprite_add_from_screen", F_SpriteAddFromScreen, 7, 5, true},
    {"sprite_create_from_surface", F_SpriteCreateFromSurface, 9, 11, true},
    {"sprite_add_from_surface", F_SpriteAddFromSurface, 8, 6, true},
    {"sprite_replace", F_SpriteReplace, 7, 9, true},
};
// Registered from level 800 on and not below, so an older package does not get these names from
// here.
const Row kSpriteNewer[] = {
    {"sprite_add_sprite", F_SpriteAddSprite, 1, true},
    {"sprite_replace_sprite", F_SpriteReplaceSprite, 2, true},
    {"sprite_save_strip", F_SpriteSaveStrip, 2, true},
};
// The counterpart for packages below 800; a newer package gets no builtins for separate alpha
// handling from this table.
const Row kSpriteOlder[] = {
    {"sprite_add_alpha", F_SpriteAddAlpha, 6, true},
    {"sprite_replace_alpha", F_SpriteReplaceAlpha, 7, true},
};
const Row kSpriteRest[] = {
    {"sprite_delete", F_SpriteDelete, 1, true},
    {"sprite_duplicate", F_SpriteDuplicate, 1, true},
    {"sprite_assign", F_SpriteAssign, 2, true},
    {"sprite_merge", F_SpriteMerge, 2, true},
    {"sprite_save", F_SpriteSave, 3, true},
    {"sprite_prefetch", F_SpritePrefetch, 1, true},
    {"sprite_prefetch_multi", F_SpritePrefetchMulti, 1, true},
};

// Most rows have equal counts. Where they differ, the older layout has one more argument at its
// end, the preload flag, and the handlers recognise it by the count.
const GenRow kBackgrounds[] = {
    {"background_exists", F_BackgroundExists, 1, 1, false},
    {"background_name", F_BackgroundGetName, 1, 1, false},
    {"background_get_name", F_BackgroundGetName, 1, 1, false},
    {"background_get_width", F_BackgroundGetSize<&CBackground::GetWidth>, 1, 1, false},
    {"background_get_height", F_BackgroundGetSize<&CBackground::GetHeight>, 1, 1, false},
    {"background_get_transparent", F_BackgroundGetFlag<&CBackground::GetTransparent>, 1, 1, false},
    {"background_get_smooth", F_BackgroundGetFlag<&CBackground::GetSmooth>, 1, 1, false},
    {"background_get_preload", F_BackgroundGetFlag<&CBackground::GetPreload>, 1, 1, false},
    {"background_set_alpha_from_background", F_BackgroundSetAlphaFromBackground, 2, 2, true},
    {"background_create_color", F_BackgroundCreateColor, 3, 4, true},
    {"background_create_colour", F_BackgroundCreateColor, 3, 4, true},
    {"background_replace", F_BackgroundReplace, 4, 5, true},
    {"background_create_from_screen", F_BackgroundCreateFromScreen, 6, 7, true},
    {"background_create_from_surface", F_BackgroundCreateFromSurface, 7, 8, true},
    {"background_create_gradient", F_BackgroundCreateGradient, 5, 6, true},
    {"background_add", F_BackgroundAdd, 3, 4, true},
};
const Row kBackgroundNewer[] = {
    {"background_add_background", F_BackgroundAddBackground, 1, true},
    {"background_replace_background", F_BackgroundReplaceBackground, 2, true},
};
// Registered below level 800, in place of the two rows above.
const Row kBackgroundOlder[] = {
    {"background_add_alpha", F_BackgroundAddAlpha, 2, true},
    {"background_replace_alpha", F_BackgroundReplaceAlpha, 3, true},
};
const Row kBackgroundRest[] = {
    {"background_delete", F_BackgroundDelete, 1, true},
    {"background_duplicate", F_BackgroundDuplicate, 1, true},
    {"background_assign", F_BackgroundAssign, 2, true},
    {"background_save", F_BackgroundSave, 2, true},
    {"background_prefetch", F_BackgroundPrefetch, 1, true},
    {"background_prefetch_multi", F_BackgroundPrefetchMulti, 1, true},
};

// The same rows serve both generations and both audio systems. The handlers that care about the
// audio system ask for it on each call, so the registration need not know it.
const Row kSounds[] = {
    {"sound_exists", F_SoundExists, 1, false},
    {"sound_name", F_SoundGetName, 1, false},
    {"sound_get_name", F_SoundGetName, 1, false},
    {"sound_get_kind", F_SoundGetKind, 1, false},
    {"sound_get_preload", F_SoundGetPreload, 1, false},
    {"sound_discard", F_SoundDiscard, 1, false},
    {"sound_restore", F_SoundRestore, 1, false},
    {"sound_add", F_SoundAdd, 3, true},
    {"sound_replace", F_SoundReplace, 4, true},
    {"sound_delete", F_SoundDelete, 1, true},
};

// Independent of the generation, with one count per name. font_set_cache_size is not here but
// among the sprite queries, where it shares the stub.
const Row kFonts[] = {
    {"font_exists", F_FontExists, 1, false},
    {"font_name", F_FontGetName, 1, false},
    {"font_get_name", F_FontGetName, 1, false},
    {"font_get_fontname", F_FontGetFontName, 1, false},
    {"font_get_size", F_FontGetSize, 1, false},
    {"font_get_bold", F_FontGetFlag<&CFontTQ::IsBold>, 1, false},
    {"font_get_italic", F_FontGetFlag<&CFontTQ::IsItalic>, 1, false},
    {"font_get_first", F_FontGetCode<&CFontTQ::GetFirst>, 1, false},
    {"font_get_last", F_FontGetCode<&CFontTQ::GetLast>, 1, false},
    {"font_add", F_FontAdd, 6, true},
    {"font_replace", F_FontReplace, 7, true},
    {"font_add_sprite", F_FontAddSprite, 4, true},
    {"font_add_sprite_ext", F_FontAddSpriteExt, 4, true},
    {"font_replace_sprite", F_FontReplaceSprite, 5, true},
    {"font_replace_sprite_ext", F_FontReplaceSpriteExt, 5, true},
    {"font_delete", F_FontDelete, 1, true},
};
// clang-format on

template <size_t N>
void AddRows(const Row (&rows)[N])
{
    // The length is deduced from the array, so a row can be added to a table without keeping a
    // count anywhere.
    for (const Row& r : rows) Code_Function_Add(r.name, r.handler, r.argc, r.flag);
}

template <size_t N>
void AddGenRows(const GenRow (&rows)[N], bool newer)
{
    // One choice for the whole table: with sprite_add, newer registers 6 arguments and older 8.
    // The handler is the same in both cases.
    for (const GenRow& r : rows) Code_Function_Add(r.name, r.handler, newer ? r.argc : r.olderArgc, r.flag);
}

} // namespace

// Defined outside the unnamed namespace so that other files can reach it. The sound handlers above
// go through this object for both the audio and the legacy table.
ResourceSoundHost g_ResourceSounds;

void Sprite_MarkInstancesDirty(int sprite)
{
    CRoom* room = g_RunRoom;
    // With no room running there are no lists of instances to walk.
    if (!room) return;
    for (CInstance* i = room->activeHead; i; i = i->next)
        if (i->sprite_index == sprite) i->MarkBoxStale();
    // Deactivated instances are marked as well. They keep their state while they are out of play
    // and would otherwise come back with a box from before the change.
    for (CInstance* i = room->deactivatedHead; i; i = i->next)
        if (i->sprite_index == sprite) i->MarkBoxStale();
}

void InitMediaResourceFunctions()
{
    // The level is read once, here, so it must be set before this function runs. Exactly 800
    // counts as newer.
    const bool newer = g_FormatLevel >= 800;
    AddRows(kSpriteQueries);
    AddGenRows(kSpriteGeneration, newer);
    if (newer)
        AddRows(kSpriteNewer);
    else
        AddRows(kSpriteOlder);
    AddRows(kSpriteRest);
    AddGenRows(kBackgrounds, newer);
    if (newer)
        AddRows(kBackgroundNewer);
    else
        AddRows(kBackgroundOlder);
    AddRows(kBackgroundRest);
    AddRows(kSounds);
    AddRows(kFonts);
}
