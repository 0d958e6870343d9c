/*
 * Script builtins for skeletal sprites, each unpacking its arguments and writing one result. One
 * group acts on the calling instance through StateOf, which finds its live skeleton; the other
 * looks up a sprite by index through SkeletonSprite and draws it or fills a list from it.
 * Arguments are converted before the skeleton is tested for null. A missing skeleton never reaches
 * the animation code: the handler gives a fallback result instead, which is -1, 0 or an empty
 * string depending on the builtin.
 */
#include "sprites/Function_Skeleton.h"

#include "core/ArgConvert.h"
#include "core/Error.h"
#include "graphics/GR_Primitives.h"
#include "runtime/Instance.h"
#include "sprites/Animation_Skeleton.h"
#include "sprites/Sprite.h"

#include <string>

// Gives the builtins one shared signature. The parameters carry maybe_unused because many bodies
// ignore argc, other or even args.
#define HANDLER(name) void name(RValue& result, [[maybe_unused]] CInstance* self, [[maybe_unused]] CInstance* other, \
                                [[maybe_unused]] int argc, [[maybe_unused]] RValue* args)

namespace {

void Real(RValue& result, double v) { result = RValue_MakeReal(v); }
void Text(RValue& result, const std::string& text) { RValue_SetString(result, text.c_str()); }

// Folds three cases into null: no calling instance, an instance without a skeleton, and a skeleton
// that is not valid. A non-null return therefore also proves that self is non-null.
CSkeletonInstance* StateOf(CInstance* self)
{
    CSkeletonInstance* st = self ? self->GetSkeletonInstance() : nullptr;
    return st && st->IsValid() ? st : nullptr;
}

// Names given as scripts give them: a string's text; anything else none.
const char* Name(const RValue* args, int n)
{
    return args[n].Kind() == VALUE_STRING ? Arg_GetString(args, n) : nullptr;
}

// Callers must test the result for null: List reports it as an error, while the draw handlers skip
// the drawing without a message.
CSkeletonSprite* SkeletonSprite(const RValue* args, int n) { return Skeleton_OfSprite(Sprite_Data(Arg_GetInt32(args, n))); }

// The list builtins: the sprite is tested first, then the list.
void List(const RValue* args, const char* message, void (CSkeletonSprite::*fill)(int) const, RValue& result)
{
    // Set up front and not changed again, so the script gets -1 after a successful fill too. The
    // outcome shows in the list's contents or in the error message.
    Real(result, -1);
    CSkeletonSprite* k = SkeletonSprite(args, 0);
    const int list = Arg_GetInt32(args, 1);
    if (!k) {
        Error_Show_Action(message, false);
        return;
    }
    // The fill member receives a bare index and returns nothing, so a bad list has to be caught
    // here.
    if (!g_SkeletonDs.listExists(list)) {
        Error_Show_Action("Data structure with index does not exist.", false);
        return;
    }
    (k->*fill)(list);
}

// BoneFn is deduced, so the getters and setters can share this body whether or not they are const.
// The result has three values: -1 without a skeleton, 0 when the member reports failure, 1 when it
// succeeds.
template <typename BoneFn>
void Bone(CInstance* self, const RValue* args, RValue& result, BoneFn fn)
{
    const char* bone = Arg_GetString(args, 0);
    const int map = Arg_GetInt32(args, 1);
    CSkeletonInstance* st = StateOf(self);
    // Real returns void, so returning its call stores the result and leaves in one statement. The
    // handlers below use the same form.
    if (!st) return Real(result, -1);
    Real(result, (st->*fn)(bone, map) ? 1 : 0);
}

}  // namespace

// Without a skeleton this gives 0, where F_SkeletonAnimationSetExt gives -1.
HANDLER(F_SkeletonAnimationSet)
{
    const char* name = Arg_GetString(args, 0);
    CSkeletonInstance* st = StateOf(self);
    if (!st) return Real(result, 0);
    st->SetAnimation(name);
    // Starts the new animation from frame 0 instead of the old one's position. Using self needs no
    // test, because StateOf returned a skeleton for it.
    self->image_index = 0.0f;
    Real(result, 1);
}

// skeleton_animation_get and skeleton_animation_get_ext: the track argument
// is read only when exactly one is given.
HANDLER(F_SkeletonAnimationGet)
{
    const int track = argc == 1 ? Arg_GetInt32(args, 0) : 0;
    CSkeletonInstance* st = StateOf(self);
    Text(result, st ? st->GetAnimation(track) : std::string());
}

HANDLER(F_SkeletonAnimationMix)
{
    const char* from = Arg_GetString(args, 0);
    const char* to = Arg_GetString(args, 1);
    const float duration = Arg_GetFloat(args, 2);
    CSkeletonInstance* st = StateOf(self);
    if (!st) return Real(result, -1);
    st->SetMix(from, to, duration);
    Real(result, 1);
}

// Unlike the plain setter, this leaves image_index alone, so the instance's frame position carries
// on.
HANDLER(F_SkeletonAnimationSetExt)
{
    const char* name = Arg_GetString(args, 0);
    const int track = Arg_GetInt32(args, 1);
    CSkeletonInstance* st = StateOf(self);
    if (!st) return Real(result, -1);
    st->SetAnimationExt(name, track);
    Real(result, 1);
}

HANDLER(F_SkeletonAnimationGetDuration)
{
    const char* name = Arg_GetString(args, 0);
    CSkeletonInstance* st = StateOf(self);
    // A missing skeleton gives 0, which a script cannot tell from an animation of zero length.
    Real(result, st ? double(st->GetAnimationDuration(name)) : 0.0);
}

HANDLER(F_SkeletonAnimationClear)
{
    const int track = Arg_GetInt32(args, 0);
    if (CSkeletonInstance* st = StateOf(self)) st->ClearTrack(track);
    // The result is 0 whether or not there was a skeleton to clear.
    Real(result, 0);
}

HANDLER(F_SkeletonSkinSet)
{
    const char* name = Arg_GetString(args, 0);
    CSkeletonInstance* st = StateOf(self);
    if (!st) return Real(result, -1);
    st->SetSkin(name);
    Real(result, 1);
}

HANDLER(F_SkeletonSkinGet)
{
    CSkeletonInstance* st = StateOf(self);
    Text(result, st ? st->GetSkin() : std::string());
}

HANDLER(F_SkeletonAttachmentSet)
{
    const char* slot = Arg_GetString(args, 0);
    // A number names a sprite: the attachment named after it (none when the
    // sprite does not exist).
    const char* name = args[1].Kind() == VALUE_STRING ? Arg_GetString(args, 1)
                                                      : (Sprite_Exists(Arg_GetInt32(args, 1))
                                                             ? Sprite_Name(Arg_GetInt32(args, 1))
                                                             : nullptr);
    CSkeletonInstance* st = StateOf(self);
    if (!st) return Real(result, -1);
    // The name may be null here, when the second argument was a number with no sprite behind it.
    // It is passed on as it is and the script still gets 1.
    st->SetAttachment(slot, name);
    Real(result, 1);
}

HANDLER(F_SkeletonAttachmentGet)
{
    const char* slot = Arg_GetString(args, 0);
    CSkeletonInstance* st = StateOf(self);
    Text(result, st ? st->GetAttachment(slot) : std::string());
}

HANDLER(F_SkeletonAttachmentCreate)
{
    const char* name = Arg_GetString(args, 0);
    const int sprite = Arg_GetInt32(args, 1);
    const int frame = Arg_GetInt32(args, 2);
    const float x = Arg_GetFloat(args, 3), y = Arg_GetFloat(args, 4);
    const float xs = Arg_GetFloat(args, 5), ys = Arg_GetFloat(args, 6), rot = Arg_GetFloat(args, 7);
    CSkeletonInstance* st = StateOf(self);
    const CSprite* s = Sprite_Data(sprite);
    // A missing skeleton, a missing sprite and a negative frame all give the same -1, and nothing
    // is created.
    if (!st || !s || frame < 0) return Real(result, -1);
    st->CreateAttachment(name, s, frame, x, y, xs, ys, rot);
    Real(result, 1);
}

HANDLER(F_SkeletonCollisionDrawSet)
{
    const bool on = Arg_GetBool(args, 0);
    CSkeletonInstance* st = StateOf(self);
    if (!st) return Real(result, -1);
    // Only stores the flag on the skeleton; nothing is drawn by this call.
    st->drawBounds = on;
    Real(result, 1);
}

HANDLER(F_SkeletonBoneDataGet) { Bone(self, args, result, &CSkeletonInstance::GetBoneData); }
HANDLER(F_SkeletonBoneDataSet) { Bone(self, args, result, &CSkeletonInstance::SetBoneData); }
HANDLER(F_SkeletonBoneStateGet) { Bone(self, args, result, &CSkeletonInstance::GetBoneState); }
HANDLER(F_SkeletonBoneStateSet) { Bone(self, args, result, &CSkeletonInstance::SetBoneState); }

HANDLER(F_DrawSkeleton)
{
    Real(result, -1);
    CSkeletonSprite* k = SkeletonSprite(args, 0);
    // Name gives null for a non-string, so a script can pass a number such as -1 to give no
    // animation or skin name. The null goes on to Draw.
    const char* anim = Name(args, 1);
    const char* skin = Name(args, 2);
    const int frame = Arg_GetInt32(args, 3);
    const float x = Arg_GetFloat(args, 4), y = Arg_GetFloat(args, 5);
    const float xs = Arg_GetFloat(args, 6), ys = Arg_GetFloat(args, 7), rot = Arg_GetFloat(args, 8);
    const uint32_t colour = Arg_GetUInt32(args, 9);
    const float alpha = Arg_GetFloat(args, 10);
    if (k) k->Draw(anim, skin, frame, x, y, xs, ys, rot, colour, alpha, self);
}

HANDLER(F_DrawSkeletonTime)
{
    Real(result, -1);
    CSkeletonSprite* k = SkeletonSprite(args, 0);
    const char* anim = Name(args, 1);
    const char* skin = Name(args, 2);
    // Kept as a float, so a fractional time survives, where F_DrawSkeleton converts its frame to
    // an integer. The calling instance is not passed on here either.
    const float time = Arg_GetFloat(args, 3);
    const float x = Arg_GetFloat(args, 4), y = Arg_GetFloat(args, 5);
    const float xs = Arg_GetFloat(args, 6), ys = Arg_GetFloat(args, 7), rot = Arg_GetFloat(args, 8);
    const uint32_t colour = Arg_GetUInt32(args, 9);
    const float alpha = Arg_GetFloat(args, 10);
    if (k) k->DrawTime(anim, skin, time, x, y, xs, ys, rot, colour, alpha);
}

// The outlines take the colour given; the drawing colour is left as it was.
HANDLER(F_DrawSkeletonCollision)
{
    Real(result, -1);
    CSkeletonSprite* k = SkeletonSprite(args, 0);
    const char* anim = Name(args, 1);
    const int frame = Arg_GetInt32(args, 2);
    const float x = Arg_GetFloat(args, 3), y = Arg_GetFloat(args, 4);
    const float xs = Arg_GetFloat(args, 5), ys = Arg_GetFloat(args, 6), rot = Arg_GetFloat(args, 7);
    const uint32_t colour = Arg_GetUInt32(args, 8);
    // Leaves before the drawing colour is touched, so there is nothing to restore on this path.
    if (!k) return;
    const uint32_t before = GR_Draw_GetColour();
    // DrawCollision takes no colour, so it is set as drawing state around the call. The mask keeps
    // the low 24 bits: 0x80FF8040 becomes 0xFF8040.
    GR_Draw_SetColour(colour & 0xFFFFFF);
    k->DrawCollision(anim, frame, x, y, xs, ys, rot);
    GR_Draw_SetColour(before);
}

// The three list builtins differ only in the message and the member handed to List; the sprite is
// argument 0 and the list argument 1.
HANDLER(F_SkeletonAnimationList)
{
    List(args, "skeleton_animation_list: Sprite is not a Skeleton", &CSkeletonSprite::ListAnimations, result);
}

HANDLER(F_SkeletonSkinList)
{
    List(args, "skeleton_skin_list: Sprite is not a Skeleton", &CSkeletonSprite::ListSkins, result);
}

HANDLER(F_SkeletonSlotData)
{
    List(args, "skeleton_slot_map: Sprite is not a Skeleton", &CSkeletonSprite::ListSlots, result);
}
