// The builtin variables of the running room's eight background records and
// eight view records (background_visible ... background_alpha, view_enabled,
// view_visible ... view_surface_id). Element i of an access addresses record
// i; an index outside 0..7, or an access without one, addresses record 0.
// Without a running room nothing is read or stored.
#include "core/ArgConvert.h"
#include "core/RValue.h"
#include "core/RealConvert.h"
#include "core/Variable.h"
#include "runtime/Room.h"
#include "runtime/Variable_Global.h"

namespace {

// Returns true without exception, so a getter can chain it behind its record test: with no record
// the chain gives false and out is not touched.
bool SetReal(RValue* out, double d)
{
    RValue_Release(*out);
    *out = RValue_MakeReal(d);
    return true;
}

int32_t Rounded(const RValue* v) { return Real_RoundToInt32(RValue_ToReal(*v)); }
// True from a rounded value of 1 upwards; 0.3 and negative numbers are false.
bool AsFlag(const RValue* v) { return Rounded(v) > 0.5; }

// Backgrounds and views share this one bound, so the room's view array must have at least
// kRoomBackgroundCount elements. Index 3 stays 3, while 8 and -1 both become 0.
int Record(int32_t index) { return index >= 0 && index < kRoomBackgroundCount ? index : 0; }

// The pointer leads into the running room itself and is looked up anew for each access; it must
// not be kept across a room change.
RoomBackground* Background(int32_t index) { return g_RunRoom ? &g_RunRoom->backgrounds[Record(index)] : nullptr; }
RoomView* View(int32_t index) { return g_RunRoom ? &g_RunRoom->views[Record(index)] : nullptr; }

// One accessor pair per kind of field: flags (truth values, set as a flag),
// single-precision numbers (stored as they come) and 32-bit integers (set
// rounded).
template <typename Rec, Rec* (*Find)(int32_t), bool Rec::*Field>
bool GetFlag(NXObjectBase*, int32_t index, RValue* out)
{
    // Find and Field are fixed at compile time, which lets one body serve both record types while
    // still fitting the plain function pointer the table takes.
    Rec* r = Find(index);
    return r && SetReal(out, (r->*Field) ? 1.0 : 0.0);
}
template <typename Rec, Rec* (*Find)(int32_t), bool Rec::*Field>
bool SetFlag(NXObjectBase*, int32_t index, const RValue* value)
{
    Rec* r = Find(index);
    // A write without a room returns false here, whereas the room setters in Variable_Global.cpp
    // drop it and return true.
    if (!r) return false;
    r->*Field = AsFlag(value);
    return true;
}
template <typename Rec, Rec* (*Find)(int32_t), float Rec::*Field>
bool GetFloat(NXObjectBase*, int32_t index, RValue* out)
{
    Rec* r = Find(index);
    return r && SetReal(out, double(r->*Field));
}
template <typename Rec, Rec* (*Find)(int32_t), float Rec::*Field>
bool SetFloat(NXObjectBase*, int32_t index, const RValue* value)
{
    Rec* r = Find(index);
    if (!r) return false;
    // Narrowing loses digits: 0.1 is stored as the nearest float and reads back as about
    // 0.1000000015, so a script's exact comparison with 0.1 can fail.
    r->*Field = float(RValue_ToReal(*value));
    return true;
}
template <typename Rec, Rec* (*Find)(int32_t), int32_t Rec::*Field>
bool GetInt(NXObjectBase*, int32_t index, RValue* out)
{
    Rec* r = Find(index);
    return r && SetReal(out, double(r->*Field));
}
template <typename Rec, Rec* (*Find)(int32_t), int32_t Rec::*Field>
bool SetInt(NXObjectBase*, int32_t index, const RValue* value)
{
    Rec* r = Find(index);
    if (!r) return false;
    // The fraction is lost on the way in: 10.2 is stored as 10 and reads back as 10.
    r->*Field = Rounded(value);
    return true;
}

// Each macro expands to two initialisers, the getter and the setter, and so fills the last two
// members of a Row. The field's type is part of the template parameter, so choosing the wrong kind
// for a field fails to compile.
#define BG_FLAG(f) GetFlag<RoomBackground, Background, &RoomBackground::f>, SetFlag<RoomBackground, Background, &RoomBackground::f>
#define BG_FLOAT(f) GetFloat<RoomBackground, Background, &RoomBackground::f>, SetFloat<RoomBackground, Background, &RoomBackground::f>
#define BG_INT(f) GetInt<RoomBackground, Background, &RoomBackground::f>, SetInt<RoomBackground, Background, &RoomBackground::f>
#define VIEW_FLAG(f) GetFlag<RoomView, View, &RoomView::f>, SetFlag<RoomView, View, &RoomView::f>
#define VIEW_FLOAT(f) GetFloat<RoomView, View, &RoomView::f>, SetFloat<RoomView, View, &RoomView::f>
#define VIEW_INT(f) GetInt<RoomView, View, &RoomView::f>, SetInt<RoomView, View, &RoomView::f>

// The size of the background resource the record names; 0 when it does not exist.
bool GV_BackgroundWidth(NXObjectBase*, int32_t index, RValue* out)
{
    RoomBackground* b = Background(index);
    int w = 0, h = 0;
    if (!b) return false;
    // Sets the width back to 0 in case the hook wrote to it before reporting failure. The record's
    // xscale plays no part in the result.
    if (!g_RoomHost.backgroundSize(b->index, &w, &h)) w = 0;
    return SetReal(out, w);
}
bool GV_BackgroundHeight(NXObjectBase*, int32_t index, RValue* out)
{
    RoomBackground* b = Background(index);
    int w = 0, h = 0;
    if (!b) return false;
    if (!g_RoomHost.backgroundSize(b->index, &w, &h)) h = 0;
    return SetReal(out, h);
}
// The blend colour reads as a signed 32-bit number.
bool GV_BackgroundBlend(NXObjectBase*, int32_t index, RValue* out)
{
    RoomBackground* b = Background(index);
    return b && SetReal(out, double(int32_t(b->blend)));
}
// Mirrors the signed read: -1 is stored as 4294967295 and comes back as -1, so a whole number in
// the signed 32-bit range reads back as it was written.
bool SV_BackgroundBlend(NXObjectBase*, int32_t index, const RValue* value)
{
    RoomBackground* b = Background(index);
    if (!b) return false;
    b->blend = uint32_t(Rounded(value));
    return true;
}
// The views-enabled flag belongs to the room, not to a record.
bool GV_ViewEnabled(NXObjectBase*, int32_t, RValue* out)
{
    return g_RunRoom && SetReal(out, g_RunRoom->viewsEnabled ? 1.0 : 0.0);
}
// The index is ignored, so writing any element of view_enabled switches the views of the whole
// room.
bool SV_ViewEnabled(NXObjectBase*, int32_t, const RValue* value)
{
    if (!g_RunRoom) return false;
    g_RunRoom->viewsEnabled = AsFlag(value);
    return true;
}

}  // namespace

// Called from Variable_BuiltIn_RegisterGlobal after its own rows, so code that registers the
// global variables need not call it separately.
void Variable_BuiltIn_RegisterRoomDraw()
{
    struct Row { const char* name; BuiltinGetter get; BuiltinSetter set; };
    // The names do not always match the fields: view_visible is the record's enabled field, while
    // view_enabled is the room's viewsEnabled. background_width and background_height have no
    // setter because they come from the resource, not from the record.
    const Row kRows[] = {
        {"background_visible", BG_FLAG(visible)},
        {"background_foreground", BG_FLAG(foreground)},
        {"background_index", BG_INT(index)},
        {"background_x", BG_FLOAT(x)},
        {"background_y", BG_FLOAT(y)},
        {"background_width", GV_BackgroundWidth, nullptr},
        {"background_height", GV_BackgroundHeight, nullptr},
        {"background_htiled", BG_FLAG(tileH)},
        {"background_vtiled", BG_FLAG(tileV)},
        {"background_xscale", BG_FLOAT(xscale)},
        {"background_yscale", BG_FLOAT(yscale)},
        {"background_hspeed", BG_FLOAT(hspeed)},
        {"background_vspeed", BG_FLOAT(vspeed)},
        {"background_blend", GV_BackgroundBlend, SV_BackgroundBlend},
        {"background_alpha", BG_FLOAT(alpha)},
        {"view_enabled", GV_ViewEnabled, SV_ViewEnabled},
        {"view_visible", VIEW_FLAG(enabled)},
        {"view_xview", VIEW_FLOAT(x)},
        {"view_yview", VIEW_FLOAT(y)},
        {"view_wview", VIEW_FLOAT(width)},
        {"view_hview", VIEW_FLOAT(height)},
        {"view_xport", VIEW_INT(portX)},
        {"view_yport", VIEW_INT(portY)},
        {"view_wport", VIEW_INT(portWidth)},
        {"view_hport", VIEW_INT(portHeight)},
        {"view_angle", VIEW_FLOAT(angle)},
        {"view_hborder", VIEW_INT(hborder)},
        {"view_vborder", VIEW_INT(vborder)},
        {"view_hspeed", VIEW_INT(hspeed)},
        {"view_vspeed", VIEW_INT(vspeed)},
        {"view_object", VIEW_INT(object)},
        {"view_surface_id", VIEW_INT(surface)},
    };
    // The rows are local and vanish on return; the names are string literals, so pointers to them
    // stay valid.
    for (const Row& r : kRows) Variable_BuiltIn_Add(r.name, r.get, r.set);
}
