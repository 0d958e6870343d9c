/*
 * Connects the instance variables that scripts name to the fields of a CInstance. Each row pairs a
 * getter, and for writable variables a setter, and Variable_BuiltIn_RegisterInstance hands them
 * over in a fixed order. A setter turns the incoming RValue into a number, narrows or rounds it to
 * the field's type, then either stores it directly or calls an instance method where other state
 * depends on the field. Getters send their result through Out, so ids, flags and colours too reach
 * the script as reals. Accessors that work on an instance return false when self is not one; the
 * few global rows ignore self.
 */
#include "runtime/Variable_Instance.h"

#include "core/RValue.h"
#include "core/RealConvert.h"
#include "core/Variable.h"
#include "runtime/AsyncRequests.h"
#include "runtime/Instance.h"
#include "runtime/Run.h"
#include "runtime/StepPhases.h"

#include <cmath>
#include <cstdint>

// Both hooks start with a do-nothing default and are called without a null test, so a module that
// replaces one must install a real function and never null. The defaults are constant-initialised,
// so they cannot overwrite a hook that another module installs during its own static
// initialisation.
uint32_t (*g_pfnDisplayAntialiasMask)() = Variable_NoAntialiasLevels;
// Called once, from inside Variable_BuiltIn_RegisterInstance, so a physics module has to install
// its function before that runs; a later change adds no rows.
void (*g_pfnRegisterPhysicsVariables)() = Variable_NoPhysicsRows;

// A null pointer and a non-numeric kind both give 0 instead of an error, so assigning a string to
// a numeric variable stores 0 and the setter still reports success.
double Variable_SetterNumber(const RValue* v)
{
    if (!v) return 0.0;
    switch (v->Kind()) {
    case VALUE_REAL:
    // A bool keeps its number in val just as a real does, so the two kinds share a case, and a
    // bool is not forced to 0 or 1 here.
    case VALUE_BOOL: return v->val;
    case VALUE_INT32: return v->v32;
    // A double holds integers exactly only up to 2^53, so a larger int64 may be rounded:
    // 9007199254740993 arrives as 9007199254740992.
    case VALUE_INT64: return double(v->v64);
    default: return 0.0;
    }
}

namespace {

// The kind is tested before the downcast because self may be another sort of object, for which the
// cast would be invalid. Callers take null as their signal to return false, leaving both the
// output value and the object untouched.
CInstance* AsInstance(NXObjectBase* self)
{
    return self && self->objectKind == kObjectInstance ? static_cast<CInstance*>(self) : nullptr;
}

double NumberOf(const RValue* v)
{
    return Variable_SetterNumber(v);
}

// Fields are floats, so a script value loses precision on its way in: 0.1 is stored as about
// 0.10000000149, and the getter returns that number, not 0.1.
float Single(const RValue* v)
{
    return float(NumberOf(v));
}

// Narrowed to single precision, then the nearest integer (halves to even).
int32_t RoundedSingle(const RValue* v)
{
    // The narrowing comes first and can change an integer: 16777217 has no float of its own and
    // becomes 16777216. Halves go to the even neighbour, so 2.5 gives 2 and 3.5 gives 4.
    return Real_RoundToInt32(double(Single(v)));
}

// Always returns true, so that a getter can be written as "i && Out(...)": without an instance the
// right side never runs and the getter returns false.
bool Out(RValue* out, double d)
{
    // The slot may still own a string or another counted value, which must be let go before it is
    // overwritten. For the same reason out has to point to an initialised RValue.
    RValue_Release(*out);
    *out = RValue_MakeReal(d);
    return true;
}

// Element i of alarm: 0 when the access has none or lies outside 0..11.
int AlarmIndex(int32_t arrayIndex)
{
    return arrayIndex >= 0 && arrayIndex < kAlarmCount ? arrayIndex : 0;
}

// Getters and setters of plain single-precision fields.
#define FLOAT_FIELD(Name, field)                                                                                       \
    bool GV_##Name(NXObjectBase* self, int32_t, RValue* out)                                                           \
    {                                                                                                                  \
        CInstance* i = AsInstance(self);                                                                               \
        return i && Out(out, i->field);                                                                                \
    }                                                                                                                  \
    bool SV_##Name(NXObjectBase* self, int32_t, const RValue* v)                                                       \
    {                                                                                                                  \
        CInstance* i = AsInstance(self);                                                                               \
        if (!i) return false;                                                                                          \
        i->field = Single(v);                                                                                          \
        return true;                                                                                                   \
    }

// Getters and setters whose setter is an instance operation on a float.
#define FLOAT_OP(Name, field, op)                                                                                      \
    bool GV_##Name(NXObjectBase* self, int32_t, RValue* out)                                                           \
    {                                                                                                                  \
        CInstance* i = AsInstance(self);                                                                               \
        return i && Out(out, i->field);                                                                                \
    }                                                                                                                  \
    bool SV_##Name(NXObjectBase* self, int32_t, const RValue* v)                                                       \
    {                                                                                                                  \
        CInstance* i = AsInstance(self);                                                                               \
        if (!i) return false;                                                                                          \
        i->op(Single(v));                                                                                              \
        return true;                                                                                                   \
    }

// For values without a plain setter, and as the getter half of the flag and integer macros below.
// expr refers to the instance as i, and the && keeps it from being evaluated when i is null, so it
// may dereference i or call functions on it.
#define GETTER(Name, expr)                                                                                             \
    bool GV_##Name(NXObjectBase* self, int32_t, RValue* out)                                                           \
    {                                                                                                                  \
        CInstance* i = AsInstance(self);                                                                               \
        return i && Out(out, double(expr));                                                                            \
    }

bool GV_X(NXObjectBase* self, int32_t, RValue* out)
{
    CInstance* i = AsInstance(self);
    return i && Out(out, i->x);
}
// Goes through SetPosition with the current y instead of writing x, so that whatever depends on
// the position, such as the bounding box's dirty mark, follows the move. SV_Y does the same with
// the axes swapped.
bool SV_X(NXObjectBase* self, int32_t, const RValue* v)
{
    CInstance* i = AsInstance(self);
    if (!i) return false;
    i->SetPosition(Single(v), i->y);
    return true;
}
bool GV_Y(NXObjectBase* self, int32_t, RValue* out)
{
    CInstance* i = AsInstance(self);
    return i && Out(out, i->y);
}
bool SV_Y(NXObjectBase* self, int32_t, const RValue* v)
{
    CInstance* i = AsInstance(self);
    if (!i) return false;
    i->SetPosition(i->x, Single(v));
    return true;
}

// The rows made with FLOAT_FIELD store the number and touch nothing else. hspeed, vspeed and speed
// use FLOAT_OP because they describe one motion together with direction: changing one has to
// update the others, so they must not become plain fields.
FLOAT_FIELD(Xprevious, xprevious)
FLOAT_FIELD(Yprevious, yprevious)
FLOAT_FIELD(Xstart, xstart)
FLOAT_FIELD(Ystart, ystart)
FLOAT_OP(Hspeed, hspeed, SetHSpeed)
FLOAT_OP(Vspeed, vspeed, SetVSpeed)
FLOAT_OP(Speed, speed, SetSpeed)
FLOAT_FIELD(Friction, friction)
FLOAT_FIELD(Gravity, gravity)
FLOAT_FIELD(GravityDirection, gravity_direction)

bool GV_Direction(NXObjectBase* self, int32_t, RValue* out)
{
    CInstance* i = AsInstance(self);
    return i && Out(out, i->direction);
}
bool SV_Direction(NXObjectBase* self, int32_t, const RValue* v)
{
    CInstance* i = AsInstance(self);
    if (!i) return false;
    // The full double is passed on, unlike the speed setters, which narrow to float before the
    // call. SetDirection also has to keep hspeed and vspeed in step, hence no direct store.
    i->SetDirection(NumberOf(v));
    return true;
}

// object_index and id have only a getter; their rows are registered with a null setter.
GETTER(ObjectIndex, i->object_index)
GETTER(Id, i->id)

bool GV_Alarm(NXObjectBase* self, int32_t index, RValue* out)
{
    CInstance* i = AsInstance(self);
    return i && Out(out, i->alarm[AlarmIndex(index)]);
}
bool SV_Alarm(NXObjectBase* self, int32_t index, const RValue* v)
{
    CInstance* i = AsInstance(self);
    if (!i) return false;
    // An alarm counts in whole numbers, so 29.6 is stored as 30. An index outside 0..11 falls back
    // to element 0, which means that writing alarm[12] changes alarm[0].
    i->alarm[AlarmIndex(index)] = RoundedSingle(v);
    return true;
}

// A flag reads back as exactly 1 or 0, whatever number was written. The setter rounds first and
// then tests for non-zero: 0.5 rounds to 0 and clears the flag, 0.6 sets it, and so does -1. The
// timeline flags further down use TRUTH_FIELD instead, where -1 means false, so the two macros are
// not interchangeable.
#define FLAG_FIELD(Name, field)                                                                                        \
    GETTER(Name, i->field ? 1 : 0)                                                                                     \
    bool SV_##Name(NXObjectBase* self, int32_t, const RValue* v)                                                       \
    {                                                                                                                  \
        CInstance* i = AsInstance(self);                                                                               \
        if (!i) return false;                                                                                          \
        i->field = RoundedSingle(v) != 0;                                                                              \
        return true;                                                                                                   \
    }

FLAG_FIELD(Solid, solid)
FLAG_FIELD(Visible, visible)
FLAG_FIELD(Persistent, persistent)

FLOAT_OP(Depth, depth, SetDepth)

bool GV_SpriteIndex(NXObjectBase* self, int32_t, RValue* out)
{
    CInstance* i = AsInstance(self);
    return i && Out(out, i->sprite_index);
}
bool SV_SpriteIndex(NXObjectBase* self, int32_t, const RValue* v)
{
    CInstance* i = AsInstance(self);
    if (!i) return false;
    // Uses the instance's method because another sprite can also change the bounding box. The
    // index is rounded but not checked here, so a negative or unknown one is passed on;
    // SpriteMeasureOf copes with a sprite that does not exist.
    i->SetSpriteIndex(RoundedSingle(v));
    return true;
}

// Stored as given, including fractions and negative numbers; nothing here wraps it to the range of
// image_number.
FLOAT_FIELD(ImageIndex, image_index)

GETTER(ImageSingle, i->image_speed != 0.0f ? -1.0 : double(i->image_index))
bool SV_ImageSingle(NXObjectBase* self, int32_t, const RValue* v)
{
    CInstance* i = AsInstance(self);
    if (!i) return false;
    double d = NumberOf(v);
    // image_single is not a field of its own but a view of image_index and image_speed. Writing 3
    // shows frame 3 and stops the animation, and it then reads back as 3. Writing any negative
    // number sets the speed to 1 and leaves the frame alone, and it then reads as -1, as it does
    // whenever image_speed is not 0.
    if (d < 0.0) {
        i->image_speed = 1.0f;
    } else {
        i->image_index = float(d);
        i->image_speed = 0.0f;
    }
    return true;
}

GETTER(ImageNumber, i->GetImageNumber())

// The sprite's size and origin times the instance's scales (in single
// precision, as the fields are); 0 when the sprite does not exist.
enum SpriteMeasure { kSpriteWidth, kSpriteHeight, kSpriteXOffset, kSpriteYOffset };
// Serves the four sprite size and origin getters, so they agree on the rounding and on the answer
// for a missing sprite.
double SpriteMeasureOf(const CInstance* i, SpriteMeasure what)
{
    int w = 0, h = 0, ox = 0, oy = 0;
    // The host fills in the unscaled size and origin through the pointers and returns false for an
    // unknown sprite, in which case the scales do not matter.
    if (!g_InstanceSpriteHost.spriteGeometry(i->sprite_index, &w, &h, &ox, &oy)) return 0.0;
    switch (what) {
    // The product is taken in float and only then widened: a width of 10 at scale 0.1 gives
    // exactly 1, while a double product would give about 1.000000015. The sign of the scale is
    // kept, so a width of 32 at scale -1 reads as -32.
    case kSpriteWidth: return double(float(w) * i->image_xscale);
    case kSpriteHeight: return double(float(h) * i->image_yscale);
    case kSpriteXOffset: return double(float(ox) * i->image_xscale);
    case kSpriteYOffset: return double(float(oy) * i->image_yscale);
    }
    // Reached only if what is none of the four enumerators; it gives every path a return value.
    return 0.0;
}
// The bounding box sides, recomputed first when the box is dirty.
int32_t BoxSide(CInstance* i, BoxInput<int32_t> CInstance::*side)
{
    // Setters merely mark the box, and the work is done at the first read, so several moves in a
    // row cost one recomputation. Reading a bbox variable can therefore modify the instance, and
    // the side must be fetched after this call, not before.
    if (i->bboxDirty) g_StepHooks.computeBoundingBox(i);
    return i->*side;
}
// The member pointer chooses the side, so all four getters share the same dirty check and none can
// return a stale edge.
GETTER(BboxLeft, BoxSide(i, &CInstance::bbox_left))
GETTER(BboxTop, BoxSide(i, &CInstance::bbox_top))
GETTER(BboxRight, BoxSide(i, &CInstance::bbox_right))
GETTER(BboxBottom, BoxSide(i, &CInstance::bbox_bottom))

GETTER(SpriteWidth, SpriteMeasureOf(i, kSpriteWidth))
GETTER(SpriteHeight, SpriteMeasureOf(i, kSpriteHeight))
GETTER(SpriteXoffset, SpriteMeasureOf(i, kSpriteXOffset))
GETTER(SpriteYoffset, SpriteMeasureOf(i, kSpriteYOffset))

FLOAT_OP(ImageXscale, image_xscale, SetImageXScale)
FLOAT_OP(ImageYscale, image_yscale, SetImageYScale)
FLOAT_OP(ImageAngle, image_angle, SetImageAngle)
FLOAT_FIELD(ImageAlpha, image_alpha)

GETTER(ImageBlend, i->image_blend)
bool SV_ImageBlend(NXObjectBase* self, int32_t, const RValue* v)
{
    CInstance* i = AsInstance(self);
    if (!i) return false;
    // Colours pass through float as well: 16777215, the largest 24-bit value, survives exactly,
    // but above 2^24 the low bits may be lost.
    i->image_blend = uint32_t(RoundedSingle(v));
    return true;
}

// Stored directly, yet it also decides what image_single reads: any speed other than 0 turns that
// into -1.
FLOAT_FIELD(ImageSpeed, image_speed)

GETTER(MaskIndex, i->mask_index)
bool SV_MaskIndex(NXObjectBase* self, int32_t, const RValue* v)
{
    CInstance* i = AsInstance(self);
    if (!i) return false;
    // Like the sprite index, the mask is changed through the instance's method instead of a bare
    // store, because the collision shape follows from it.
    i->SetMaskIndex(RoundedSingle(v));
    return true;
}

// Scripts can read path_index but not assign it. The position and previous position go through
// instance methods, while speed, scale and orientation are plain stores.
GETTER(PathIndex, i->path_index)
FLOAT_OP(PathPosition, path_position, SetPathPosition)
FLOAT_OP(PathPositionprevious, path_positionprevious, SetPathPositionPrevious)
FLOAT_FIELD(PathSpeed, path_speed)
FLOAT_FIELD(PathScale, path_scale)
FLOAT_FIELD(PathOrientation, path_orientation)

#define INT_FIELD(Name, field)                                                                                         \
    GETTER(Name, i->field)                                                                                             \
    bool SV_##Name(NXObjectBase* self, int32_t, const RValue* v)                                                       \
    {                                                                                                                  \
        CInstance* i = AsInstance(self);                                                                               \
        if (!i) return false;                                                                                          \
        i->field = RoundedSingle(v);                                                                                   \
        return true;                                                                                                   \
    }

INT_FIELD(PathEndaction, path_endaction)
INT_FIELD(TimelineIndex, timeline_index)
FLOAT_FIELD(TimelinePosition, timeline_position)
FLOAT_FIELD(TimelineSpeed, timeline_speed)

// "As a flag": rounded, then true above 0.5.
#define TRUTH_FIELD(Name, field)                                                                                       \
    GETTER(Name, i->field ? 1 : 0)                                                                                     \
    bool SV_##Name(NXObjectBase* self, int32_t, const RValue* v)                                                       \
    {                                                                                                                  \
        CInstance* i = AsInstance(self);                                                                               \
        if (!i) return false;                                                                                          \
        i->field = std::nearbyint(NumberOf(v)) > 0.5;                                                                  \
        return true;                                                                                                   \
    }

TRUTH_FIELD(TimelineRunning, timeline_running)
TRUTH_FIELD(TimelineLoop, timeline_loop)

// Global values registered among the instance variables (self is ignored).
bool GV_AsyncLoad(NXObjectBase*, int32_t, RValue* out)
{
    return Out(out, g_AsyncLoad);
}
bool GV_DisplayAA(NXObjectBase*, int32_t, RValue* out)
{
    // The hook is called at each read, so a graphics device connected after registration is still
    // seen. With support for 2 and 4 samples, bits 2 and 4 are set and the script reads 4 + 16 =
    // 20.
    return Out(out, double(g_pfnDisplayAntialiasMask()));
}
bool GV_DeltaTime(NXObjectBase*, int32_t, RValue* out)
{
    return Out(out, double(g_DeltaTime));
}
bool GV_WebglEnabled(NXObjectBase*, int32_t, RValue* out)
{
    // A constant: it reads as 1 whatever the platform or graphics state.
    return Out(out, 1.0);
}

} // namespace

// The order of these calls is part of the contract, since ids follow registration: a row inserted
// or moved shifts the ids of the rows after it. A null third argument registers a variable without
// a setter.
void Variable_BuiltIn_RegisterInstance()
{
    Variable_BuiltIn_Add("x", GV_X, SV_X);
    Variable_BuiltIn_Add("y", GV_Y, SV_Y);
    Variable_BuiltIn_Add("xprevious", GV_Xprevious, SV_Xprevious);
    Variable_BuiltIn_Add("yprevious", GV_Yprevious, SV_Yprevious);
    Variable_BuiltIn_Add("xstart", GV_Xstart, SV_Xstart);
    Variable_BuiltIn_Add("ystart", GV_Ystart, SV_Ystart);
    Variable_BuiltIn_Add("hspeed", GV_Hspeed, SV_Hspeed);
    Variable_BuiltIn_Add("vspeed", GV_Vspeed, SV_Vspeed);
    Variable_BuiltIn_Add("direction", GV_Direction, SV_Direction);
    Variable_BuiltIn_Add("speed", GV_Speed, SV_Speed);
    Variable_BuiltIn_Add("friction", GV_Friction, SV_Friction);
    Variable_BuiltIn_Add("gravity", GV_Gravity, SV_Gravity);
    Variable_BuiltIn_Add("gravity_direction", GV_GravityDirection, SV_GravityDirection);
    Variable_BuiltIn_Add("object_index", GV_ObjectIndex, nullptr);
    Variable_BuiltIn_Add("id", GV_Id, nullptr);
    Variable_BuiltIn_Add("alarm", GV_Alarm, SV_Alarm);
    Variable_BuiltIn_Add("solid", GV_Solid, SV_Solid);
    Variable_BuiltIn_Add("visible", GV_Visible, SV_Visible);
    Variable_BuiltIn_Add("persistent", GV_Persistent, SV_Persistent);
    Variable_BuiltIn_Add("depth", GV_Depth, SV_Depth);
    Variable_BuiltIn_Add("sprite_index", GV_SpriteIndex, SV_SpriteIndex);
    Variable_BuiltIn_Add("image_index", GV_ImageIndex, SV_ImageIndex);
    Variable_BuiltIn_Add("image_single", GV_ImageSingle, SV_ImageSingle);
    Variable_BuiltIn_Add("image_number", GV_ImageNumber, nullptr);
    // The box sides and sprite measures are derived from other state when read, so there is
    // nothing to assign and they have no setter.
    Variable_BuiltIn_Add("bbox_left", GV_BboxLeft, nullptr);
    Variable_BuiltIn_Add("bbox_right", GV_BboxRight, nullptr);
    Variable_BuiltIn_Add("bbox_top", GV_BboxTop, nullptr);
    Variable_BuiltIn_Add("bbox_bottom", GV_BboxBottom, nullptr);
    Variable_BuiltIn_Add("sprite_width", GV_SpriteWidth, nullptr);
    Variable_BuiltIn_Add("sprite_height", GV_SpriteHeight, nullptr);
    Variable_BuiltIn_Add("sprite_xoffset", GV_SpriteXoffset, nullptr);
    Variable_BuiltIn_Add("sprite_yoffset", GV_SpriteYoffset, nullptr);
    Variable_BuiltIn_Add("image_xscale", GV_ImageXscale, SV_ImageXscale);
    Variable_BuiltIn_Add("image_yscale", GV_ImageYscale, SV_ImageYscale);
    Variable_BuiltIn_Add("image_angle", GV_ImageAngle, SV_ImageAngle);
    Variable_BuiltIn_Add("image_alpha", GV_ImageAlpha, SV_ImageAlpha);
    Variable_BuiltIn_Add("image_blend", GV_ImageBlend, SV_ImageBlend);
    Variable_BuiltIn_Add("image_speed", GV_ImageSpeed, SV_ImageSpeed);
    Variable_BuiltIn_Add("mask_index", GV_MaskIndex, SV_MaskIndex);
    Variable_BuiltIn_Add("path_index", GV_PathIndex, nullptr);
    Variable_BuiltIn_Add("path_position", GV_PathPosition, SV_PathPosition);
    Variable_BuiltIn_Add("path_positionprevious", GV_PathPositionprevious, SV_PathPositionprevious);
    Variable_BuiltIn_Add("path_speed", GV_PathSpeed, SV_PathSpeed);
    Variable_BuiltIn_Add("path_scale", GV_PathScale, SV_PathScale);
    Variable_BuiltIn_Add("path_orientation", GV_PathOrientation, SV_PathOrientation);
    Variable_BuiltIn_Add("path_endaction", GV_PathEndaction, SV_PathEndaction);
    Variable_BuiltIn_Add("timeline_index", GV_TimelineIndex, SV_TimelineIndex);
    Variable_BuiltIn_Add("timeline_position", GV_TimelinePosition, SV_TimelinePosition);
    Variable_BuiltIn_Add("timeline_speed", GV_TimelineSpeed, SV_TimelineSpeed);
    Variable_BuiltIn_Add("timeline_running", GV_TimelineRunning, SV_TimelineRunning);
    Variable_BuiltIn_Add("timeline_loop", GV_TimelineLoop, SV_TimelineLoop);
    Variable_BuiltIn_Add("async_load", GV_AsyncLoad, nullptr);
    // The physics rows, before these three.
    g_pfnRegisterPhysicsVariables();
    // The ids of these last three rows depend on how many rows the physics hook has just added.
    Variable_BuiltIn_Add("display_aa", GV_DisplayAA, nullptr);
    Variable_BuiltIn_Add("delta_time", GV_DeltaTime, nullptr);
    Variable_BuiltIn_Add("webgl_enabled", GV_WebglEnabled, nullptr);
}
