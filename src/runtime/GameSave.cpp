/*
 * Turns the running game into one byte sequence and back. Writing runs straight from the live
 * globals, rooms and instances into a ValueWriter. Loading goes through a GameSaveImage:
 * GameSave_Read decodes and checks all of it, and GameSave_Apply then replaces the live state, so
 * a refused save leaves the game as it was. Values carry no field tags, so each writer and its
 * reader must list the same fields in the same order and width. Loads requested by scripts wait in
 * a one-entry queue until GameLoad_ApplyQueued consumes it.
 */
#include "runtime/GameSave.h"

#include "core/Code_Variable.h"
#include "core/Console.h"
#include "core/Error.h"
#include "core/MemoryManager.h"
#include "core/RealConvert.h"
#include "runtime/Layer.h"
#include "runtime/Object_Class.h"
#include "runtime/Room.h"
#include "runtime/Run.h"
#include "runtime/StepPhases.h"

#include <cmath>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

// Starts out with the stub functions of GameSaveHost, so until the wiring replaces them every save
// returns false and every file or buffer lookup reports that nothing was found.
GameSaveHost g_GameSaveHost;

namespace {

// The queued load: one buffer at most, and whether game_load made it (it is
// then deleted once applied).
int s_QueuedBuffer = -1;
// Has meaning only while s_QueuedBuffer is 0 or more; the two are set and cleared together.
bool s_QueuedOwned = false;

// An absent text is saved as the one-byte text 0x04.
constexpr char kAbsentText[] = "\x04";

// Null and empty stay distinct: an empty text is written as it is, only null becomes the marker. A
// real text made of the single byte 0x04 would therefore come back as absent.
void WriteText(ValueWriter& out, const char* text) { out.WriteString(text ? text : kAbsentText); }

// A flag takes a full 32-bit value, which the byte minimums below count on: each flag is 4 bytes
// like the numbers around it.
void WriteFlag(ValueWriter& out, bool flag) { out.WriteS32(flag ? 1 : 0); }

// Reads a text; false (reader bad) when it does not end inside the bytes.
// The absent marker reads as no text.
bool ReadText(ValueReader& in, std::string& text, bool& present)
{
    // n is the length that goes with the returned text. A length of 1 with the byte 0x04 gives
    // present = false and an empty string; a length of 0 gives present = true with an empty
    // string, so the caller can tell the two apart.
    size_t n = 0;
    const char* t = in.ReadString(&n);
    if (!t) return false;
    present = !(n == 1 && t[0] == kAbsentText[0]);
    text.assign(present ? t : "", present ? n : 0);
    return true;
}

// View positions and sizes are floats in the room but whole numbers in the save. Cutting the
// fraction off first means Real_ToInt32 only sees whole values and its own rounding has no say:
// 12.9 is saved as 12 and -3.7 as -3.
int32_t Truncated(float v) { return Real_ToInt32(std::trunc(double(v))); }

// The smallest number of bytes each repeated record can take: the counts of
// a save are checked against what is left before anything is reserved.
constexpr size_t kTileBytes = 14 * 4;
// A lower bound, not the real size: property entries and variable slots come on top. If a fixed
// field is added to or removed from the record, this number must follow, as too large a value
// would refuse sound saves.
constexpr size_t kInstanceBytes = 64 * 4;   // 63 fixed values and the property count

// State of the reading pass that spans records.
struct ReadContext {
    // Instance ids seen so far in the whole save. The set is shared by both lists of every room,
    // so an id may not appear in two rooms either.
    std::unordered_set<int32_t> ids;
    // Whether each instance record ends with a slot list. The save does not say so itself;
    // GameSave_Read sets this from the running game by the same test that SaveToBuffer uses.
    bool instanceSlots = false;
    std::string* why = nullptr;
};

// A record count at the cursor: false when the bytes end, when it is
// negative, or when that many records of at least itemBytes each cannot fit
// in what is left.
bool ReadCount(ValueReader& in, size_t itemBytes, int32_t& count)
{
    // The sign is tested before the cast to uint64_t, which would turn -1 into a huge count.
    // Bounding the count by the bytes left keeps a few edited bytes from causing a giant
    // allocation: 1000 tiles of 56 bytes are accepted only if 56000 bytes remain.
    count = in.ReadS32();
    return in.ok() && count >= 0 && in.fits(uint64_t(count), itemBytes);
}

// Records why the read failed and returns false, so that callers can return its result directly.
// Only the first reason is kept, which is the innermost and most exact one.
bool Damaged(ReadContext& cx, const std::string& what)
{
    if (cx.why && cx.why->empty()) *cx.why = what;
    return false;
}

// Decodes one record into r, in the field order of CInstance::SaveToBuffer. It touches no live
// instance; the object table and the variable names are only looked up.
bool ReadInstance(ValueReader& in, GameSaveInstance& r, ReadContext& cx)
{
    // The fixed fields are read without a check after each one. The single ok() test after them
    // covers the whole block, and nothing read here is used before that test.
    r.id = in.ReadS32();
    r.deactivated = in.ReadFlag();
    r.objectIndex = in.ReadS32();
    r.spriteIndex = in.ReadS32();
    r.imageIndex = in.ReadF32();
    r.imageSpeed = in.ReadF32();
    r.imageXScale = in.ReadF32();
    r.imageYScale = in.ReadF32();
    r.imageAngle = in.ReadF32();
    r.imageAlpha = in.ReadF32();
    r.imageBlend = in.ReadU32();
    r.maskIndex = in.ReadS32();
    r.depth = in.ReadF32();
    r.precise = in.ReadFlag();
    r.x = in.ReadF32();
    r.y = in.ReadF32();
    r.xstart = in.ReadF32();
    r.ystart = in.ReadF32();
    r.xprevious = in.ReadF32();
    r.yprevious = in.ReadF32();
    r.direction = in.ReadF32();
    r.speed = in.ReadF32();
    r.friction = in.ReadF32();
    r.gravityDirection = in.ReadF32();
    r.gravity = in.ReadF32();
    r.hspeed = in.ReadF32();
    r.vspeed = in.ReadF32();
    r.bboxLeft = in.ReadS32();
    r.bboxRight = in.ReadS32();
    r.bboxTop = in.ReadS32();
    r.bboxBottom = in.ReadS32();
    r.visible = in.ReadFlag();
    r.solid = in.ReadFlag();
    r.persistent = in.ReadFlag();
    for (int32_t& a : r.alarm) a = in.ReadS32();
    r.destroyed = in.ReadFlag();
    r.pathIndex = in.ReadS32();
    r.pathPosition = in.ReadF32();
    r.pathPositionPrevious = in.ReadF32();
    r.pathSpeed = in.ReadF32();
    r.pathScale = in.ReadF32();
    r.pathOrientation = in.ReadF32();
    r.pathEndAction = in.ReadS32();
    r.pathXStart = in.ReadF32();
    r.pathYStart = in.ReadF32();
    r.timelineIndex = in.ReadS32();
    r.timelinePrevious = in.ReadF32();
    r.timelinePosition = in.ReadF32();
    r.timelineSpeed = in.ReadF32();
    r.timelineRunning = in.ReadFlag();
    r.timelineLoop = in.ReadFlag();
    r.outsideRoom = in.ReadFlag();
    if (!in.ok()) return Damaged(cx, "an instance record is cut short");
    // LoadState builds an instance from this index later, when the old game is already gone, so an
    // unknown object has to be refused here.
    if (!Object_Exists(r.objectIndex))
        return Damaged(cx, "instance " + std::to_string(r.id) + " names object " + std::to_string(r.objectIndex) +
                               ", which does not exist");
    if (!cx.ids.insert(r.id).second) return Damaged(cx, "instance id " + std::to_string(r.id) + " is saved twice");

    // Named properties: each needs at least a name terminator and a kind.
    int32_t count = 0;
    // The 5 bytes are the 1-byte name terminator plus 4 bytes for the kind, the least that an
    // entry with an empty name can take.
    if (!ReadCount(in, 5, count))
        return Damaged(cx, "instance " + std::to_string(r.id) + " has an impossible property count");
    // With the full capacity reserved, the pushes below never move entries already decoded. Array
    // values note where their owner is, so they must stay at the address they were decoded into.
    r.named.reserve(size_t(count));
    for (int32_t i = 0; i < count; ++i) {
        size_t n = 0;
        const char* name = in.ReadString(&n);
        if (!name) return Damaged(cx, "a property name runs past the end");
        // The entry is stored as undefined first and then decoded in place. If decoding fails, the
        // record's destructor still finds a value there that it can release.
        r.named.push_back({Code_Variable_FindName(name), std::string(name, n), RValue_MakeUndefined()});
        if (!RValue_Deserialise(r.named.back().value, in))
            return Damaged(cx, "the value of property \"" + r.named.back().name + "\" is damaged");
    }
    if (cx.instanceSlots) {
        int32_t slots = 0;
        // A slot has no name, so its minimum is the 4 bytes of its kind.
        if (!ReadCount(in, 4, slots))
            return Damaged(cx, "instance " + std::to_string(r.id) + " has an impossible variable count");
        r.hasSlots = true;
        // Reserved for the same reason as the named entries: a slot must keep its address once its
        // value is decoded.
        r.slots.reserve(size_t(slots));
        for (int32_t i = 0; i < slots; ++i) {
            r.slots.push_back(RValue_MakeUndefined());
            if (!RValue_Deserialise(r.slots.back(), in))
                return Damaged(cx, "a variable of instance " + std::to_string(r.id) + " is damaged");
        }
    }
    return true;
}

// Reads one count and that many records. A failed record stays in the list half filled, which is
// harmless because the caller gives up the whole image and the destructor releases what was
// decoded.
bool ReadInstanceList(ValueReader& in, std::vector<GameSaveInstance>& list, ReadContext& cx)
{
    int32_t count = 0;
    if (!ReadCount(in, kInstanceBytes, count))
        return Damaged(cx, "an instance count is larger than the save");
    list.reserve(size_t(count));
    for (int32_t i = 0; i < count; ++i) {
        // The record is created in the list and filled there, so the values it decodes already
        // have their final owner.
        list.emplace_back();
        if (!ReadInstance(in, list.back(), cx)) return false;
    }
    return true;
}

// Mirrors CRoom::SaveState field by field. Backgrounds and views have no count in the save; their
// number is fixed by the array sizes, so changing kRoomBackgroundCount or kRoomViewCount changes
// the format.
bool ReadRoom(ValueReader& in, GameSaveRoom& r, ReadContext& cx)
{
    if (!ReadText(in, r.caption, r.hasCaption)) return Damaged(cx, "a room caption runs past the end");
    r.width = in.ReadS32();
    r.height = in.ReadS32();
    r.speed = in.ReadS32();
    r.persistent = in.ReadFlag();
    r.colour = in.ReadU32();
    r.showColour = in.ReadFlag();
    if (!ReadText(in, r.codeName, r.hasCodeName)) return Damaged(cx, "a room's code name runs past the end");
    for (RoomBackground& b : r.backgrounds) {
        b.visible = in.ReadFlag();
        b.foreground = in.ReadFlag();
        b.index = in.ReadS32();
        b.x = in.ReadF32();
        b.y = in.ReadF32();
        b.tileH = in.ReadFlag();
        b.tileV = in.ReadFlag();
        b.hspeed = in.ReadF32();
        b.vspeed = in.ReadF32();
        b.xscale = in.ReadF32();
        b.yscale = in.ReadF32();
        // The colour passes through a signed value without losing bits: 0xFFFFFFFF is written as
        // -1 and the cast brings it back.
        b.blend = uint32_t(in.ReadS32());
        b.alpha = in.ReadF32();
    }
    r.viewsEnabled = in.ReadFlag();
    for (RoomView& v : r.views) {
        v.enabled = in.ReadFlag();
        // The first four view fields were saved as whole numbers, so they are read as such and
        // widened. Reading them as floats would take the same 4 bytes but reinterpret their bits.
        v.x = float(in.ReadS32());
        v.y = float(in.ReadS32());
        v.width = float(in.ReadS32());
        v.height = float(in.ReadS32());
        v.portX = in.ReadS32();
        v.portY = in.ReadS32();
        v.portWidth = in.ReadS32();
        v.portHeight = in.ReadS32();
        v.angle = in.ReadF32();
        v.hborder = in.ReadS32();
        v.vborder = in.ReadS32();
        v.hspeed = in.ReadS32();
        v.vspeed = in.ReadS32();
        v.object = in.ReadS32();
        v.surface = in.ReadS32();
    }
    // This one test of ok() covers everything since the code name, including the backgrounds and
    // views. The count is judged separately after it, so the message tells a short save from an
    // impossible count.
    int32_t tiles = in.ReadS32();
    if (!in.ok()) return Damaged(cx, "a room state is cut short");
    if (tiles < 0 || !in.fits(uint64_t(tiles), kTileBytes)) return Damaged(cx, "a tile count is larger than the save");
    // The tiles are created at once because the count has been bounded; the loop then only fills
    // them in.
    r.tiles.resize(size_t(tiles));
    for (RoomTile& t : r.tiles) {
        t.x = in.ReadF32();
        t.y = in.ReadF32();
        t.background = in.ReadS32();
        t.left = in.ReadS32();
        t.top = in.ReadS32();
        t.width = in.ReadS32();
        t.height = in.ReadS32();
        t.depth = in.ReadF32();
        t.id = in.ReadS32();
        t.xscale = in.ReadF32();
        t.yscale = in.ReadF32();
        t.blend = uint32_t(in.ReadS32());
        t.alpha = in.ReadF32();
        t.visible = in.ReadFlag();
    }
    if (!in.ok()) return Damaged(cx, "a tile is cut short");
    // The active list comes first, as in SaveState. Both calls share cx, so an id that stands in
    // both lists is refused.
    return ReadInstanceList(in, r.active, cx) && ReadInstanceList(in, r.deactivated, cx);
}

// The count is taken from the list itself, which is what the records follow.
void WriteInstanceList(ValueWriter& out, CInstance* head)
{
    int32_t n = 0;
    for (CInstance* i = head; i; i = i->next) ++n;
    out.WriteS32(n);
    for (CInstance* i = head; i; i = i->next) i->SaveToBuffer(out);
}

// Layer ids of the instances a room's layer descriptions list.
std::unordered_map<int32_t, int> LayerIds(const CRoom& room)
{
    // emplace keeps the first entry for a key, so an instance listed in two layers belongs to the
    // earlier one.
    std::unordered_map<int32_t, int> ids;
    for (const LayerDesc& d : room.layers) {
        if (d.type != kLayerInstances) continue;
        for (const LayerElementDesc& e : d.elements) ids.emplace(e.instanceId, d.id);
    }
    return ids;
}

void SetCaption(CountedString*& caption, const std::string& text, bool present)
{
    // The new string starts with a reference held here. Run_SetCaption has to take its own, since
    // the local one is given up right after; a null string clears the caption.
    CountedString* s = present ? CountedString_NewLength(text.data(), text.size()) : nullptr;
    Run_SetCaption(caption, s);
    if (s) CountedString_Release(s);
}

const char* CaptionText(const CountedString* s) { return s ? s->text : nullptr; }

} // namespace

// ---------------------------------------------------------------------------
// Instance records

void CInstance::SaveToBuffer(ValueWriter& out)
{
    // The four box values below are written raw, and loading installs them as they stand, so a
    // stale box has to be recomputed before it is saved.
    if (bboxDirty) g_StepHooks.computeBoundingBox(this);
    out.WriteS32(id);
    WriteFlag(out, deactivated);
    out.WriteS32(object_index);
    out.WriteS32(sprite_index);
    out.WriteF32(image_index);
    out.WriteF32(image_speed);
    out.WriteF32(image_xscale);
    out.WriteF32(image_yscale);
    out.WriteF32(image_angle);
    out.WriteF32(image_alpha);
    out.WriteU32(image_blend);
    out.WriteS32(mask_index);
    out.WriteF32(depth);
    WriteFlag(out, precise != 0);
    out.WriteF32(x);
    out.WriteF32(y);
    out.WriteF32(xstart);
    out.WriteF32(ystart);
    out.WriteF32(xprevious);
    out.WriteF32(yprevious);
    out.WriteF32(direction);
    out.WriteF32(speed);
    out.WriteF32(friction);
    out.WriteF32(gravity_direction);
    out.WriteF32(gravity);
    out.WriteF32(hspeed);
    out.WriteF32(vspeed);
    out.WriteS32(bbox_left);
    out.WriteS32(bbox_right);
    out.WriteS32(bbox_top);
    out.WriteS32(bbox_bottom);
    WriteFlag(out, visible);
    WriteFlag(out, solid);
    WriteFlag(out, persistent);
    for (int32_t a : alarm) out.WriteS32(a);
    WriteFlag(out, destroyed);
    out.WriteS32(path_index);
    out.WriteF32(path_position);
    out.WriteF32(path_positionprevious);
    out.WriteF32(path_speed);
    out.WriteF32(path_scale);
    out.WriteF32(path_orientation);
    out.WriteS32(path_endaction);
    out.WriteF32(path_xstart);
    out.WriteF32(path_ystart);
    out.WriteS32(timeline_index);
    out.WriteF32(timeline_prevposition);
    out.WriteF32(timeline_position);
    out.WriteF32(timeline_speed);
    WriteFlag(out, timeline_running);
    WriteFlag(out, timeline_loop);
    WriteFlag(out, outsideRoom);
    if (vars) {
        vars->Save(out);
    } else {
        // An instance without a property table still writes a count of 0, because the reader
        // expects a count in every record.
        out.WriteS32(0);
    }
    // The slots go whenever the game numbers instance variables, which is
    // also when the reader expects them; each instance writes its own count.
    if (Code_Variable_InstanceCount() > 0) {
        out.WriteS32(slotCount);
        for (int i = 0; i < slotCount; ++i) RValue_Serialise(slots[i], out);
    }
}

// Overwrites an instance that has just been constructed from the same record. object_index is not
// set here since the constructor got it. The values are moved out of r, which is why r is not
// const and can be applied only once.
void CInstance::LoadFromBuffer(GameSaveInstance& r)
{
    id = r.id;
    deactivated = r.deactivated;
    sprite_index = r.spriteIndex;
    image_index = r.imageIndex;
    image_speed = r.imageSpeed;
    image_xscale = r.imageXScale;
    image_yscale = r.imageYScale;
    image_angle = r.imageAngle;
    image_alpha = r.imageAlpha;
    image_blend = r.imageBlend;
    mask_index = r.maskIndex;
    depth = r.depth;
    precise = r.precise ? 1 : 0;
    x = r.x;
    y = r.y;
    xstart = r.xstart;
    ystart = r.ystart;
    xprevious = r.xprevious;
    yprevious = r.yprevious;
    direction = r.direction;
    speed = r.speed;
    friction = r.friction;
    gravity_direction = r.gravityDirection;
    gravity = r.gravity;
    hspeed = r.hspeed;
    vspeed = r.vspeed;
    // The saved box was brought up to date before it was written.
    SetBox(r.bboxLeft, r.bboxTop, r.bboxRight, r.bboxBottom);
    visible = r.visible;
    solid = r.solid;
    persistent = r.persistent;
    for (int i = 0; i < kAlarmCount; ++i) alarm[i] = r.alarm[i];
    destroyed = r.destroyed;
    path_index = r.pathIndex;
    path_position = r.pathPosition;
    path_positionprevious = r.pathPositionPrevious;
    path_speed = r.pathSpeed;
    path_scale = r.pathScale;
    path_orientation = r.pathOrientation;
    path_endaction = r.pathEndAction;
    path_xstart = r.pathXStart;
    path_ystart = r.pathYStart;
    timeline_index = r.timelineIndex;
    timeline_prevposition = r.timelinePrevious;
    timeline_position = r.timelinePosition;
    timeline_speed = r.timelineSpeed;
    timeline_running = r.timelineRunning;
    timeline_loop = r.timelineLoop;
    outsideRoom = r.outsideRoom;

    if (vars) vars->Clear();
    for (GameSaveInstance::Named& n : r.named) {
        // The id is -1 when this game does not know the saved name. The value is dropped with a
        // warning and the rest of the instance still loads.
        if (n.id < 0 || !vars) {
            g_DebugConsole->Output("WARNING: Load game failed to find variable \"%s\"\n", n.name.c_str());
            RValue_Release(n.value);
            continue;
        }
        // The entry found may already hold a value, for instance when a save lists a name twice,
        // so it is released before the move. The last entry wins.
        RValue* target = vars->FindOrAdd(n.id);
        RValue_Release(*target);
        RValue_Move(*target, n.value);
    }
    if (r.hasSlots) {
        // A save of another build may number more or fewer variables: the
        // instance keeps its own slots and the surplus is dropped.
        const size_t saved = r.slots.size();
        if (saved != size_t(slotCount))
            g_DebugConsole->Output("WARNING! game_load variable mismatch - unpredictable results!\n");
        // Goes over the saved slots, not the instance's own. With 7 saved and slotCount 5, slots 0
        // to 4 are moved and 5 and 6 released; with 3 saved, slots 3 and 4 keep what the
        // constructor gave them.
        for (size_t i = 0; i < saved; ++i) {
            if (i < size_t(slotCount)) {
                RValue_Release(slots[i]);
                RValue_Move(slots[i], r.slots[i]);
            } else {
                RValue_Release(r.slots[i]);
            }
        }
    }
}

// Releases whatever was never moved into an instance, as in a refused save or a room state that
// was dropped. It also runs over records that were applied, so it relies on RValue_Move and
// RValue_Release leaving nothing behind to free twice. A record that was itself moved from has
// empty vectors.
GameSaveInstance::~GameSaveInstance()
{
    for (Named& n : named) RValue_Release(n.value);
    for (RValue& v : slots) RValue_Release(v);
}

// ---------------------------------------------------------------------------
// Room states

void CRoom::SaveState(ValueWriter& out)
{
    // A world made by physics_world_create counts as much as one from the
    // room's settings.
    if (physics || physicsWorld)
        Error_Show_Action("ERROR: game_save unavailable for rooms using physics", false);
    WriteText(out, caption);
    out.WriteS32(width);
    out.WriteS32(height);
    out.WriteS32(speed);
    WriteFlag(out, persistent);
    out.WriteU32(colour);
    WriteFlag(out, showColour);
    WriteText(out, codeName);
    for (const RoomBackground& b : backgrounds) {
        WriteFlag(out, b.visible);
        WriteFlag(out, b.foreground);
        out.WriteS32(b.index);
        out.WriteF32(b.x);
        out.WriteF32(b.y);
        WriteFlag(out, b.tileH);
        WriteFlag(out, b.tileV);
        out.WriteF32(b.hspeed);
        out.WriteF32(b.vspeed);
        out.WriteF32(b.xscale);
        out.WriteF32(b.yscale);
        out.WriteS32(int32_t(b.blend));
        out.WriteF32(b.alpha);
    }
    WriteFlag(out, viewsEnabled);
    for (const RoomView& v : views) {
        WriteFlag(out, v.enabled);
        out.WriteS32(Truncated(v.x));
        out.WriteS32(Truncated(v.y));
        out.WriteS32(Truncated(v.width));
        out.WriteS32(Truncated(v.height));
        out.WriteS32(v.portX);
        out.WriteS32(v.portY);
        out.WriteS32(v.portWidth);
        out.WriteS32(v.portHeight);
        out.WriteF32(v.angle);
        out.WriteS32(v.hborder);
        out.WriteS32(v.vborder);
        out.WriteS32(v.hspeed);
        out.WriteS32(v.vspeed);
        out.WriteS32(v.object);
        out.WriteS32(v.surface);
    }
    out.WriteS32(tileCount);
    for (int i = 0; i < tileCount; ++i) {
        const RoomTile& t = tiles[i];
        out.WriteF32(t.x);
        out.WriteF32(t.y);
        out.WriteS32(t.background);
        out.WriteS32(t.left);
        out.WriteS32(t.top);
        out.WriteS32(t.width);
        out.WriteS32(t.height);
        out.WriteF32(t.depth);
        out.WriteS32(t.id);
        out.WriteF32(t.xscale);
        out.WriteF32(t.yscale);
        out.WriteS32(int32_t(t.blend));
        out.WriteF32(t.alpha);
        WriteFlag(out, t.visible);
    }
    WriteInstanceList(out, activeHead);
    WriteInstanceList(out, deactivatedHead);
}

// Expects a room already filled from its room data: the strings and tiles that came with it are
// freed here, and its layer descriptions are needed for the instances. current is true for the
// running room alone, the only one whose instances are registered for lookup.
void CRoom::LoadState(GameSaveRoom& s, bool current)
{
    if (caption) MEM_FREE(caption);
    // An empty caption is turned into no caption, whereas an empty code name further down is kept
    // as an empty text.
    caption = s.hasCaption && !s.caption.empty() ? VM_StrDup(s.caption.c_str()) : nullptr;
    width = s.width;
    height = s.height;
    speed = s.speed;
    persistent = s.persistent;
    colour = s.colour;
    showColour = s.showColour;
    if (codeName) MEM_FREE(codeName);
    codeName = s.hasCodeName ? VM_StrDup(s.codeName.c_str()) : nullptr;
    for (int i = 0; i < kRoomBackgroundCount; ++i) backgrounds[i] = s.backgrounds[i];
    viewsEnabled = s.viewsEnabled;
    for (int i = 0; i < kRoomViewCount; ++i) views[i] = s.views[i];

    // Tiles keep their saved ids: each is added as a new tile, then given its
    // id back and the counter set back by one.
    FreeTiles();
    for (const RoomTile& t : s.tiles) {
        int at = AddTileRecord(t);
        tiles[at].id = t.id;
        // GameSave_Apply has already set the counter from the save, so it must come out of this
        // loop unchanged. With the counter at 120, adding a tile makes it 121, the tile gets back
        // its own id, say 37, and the counter returns to 120.
        --g_LastTileId;
    }

    // Built once per room, so that each instance needs only one lookup instead of a search through
    // all layer elements.
    const std::unordered_map<int32_t, int> layerIds = LayerIds(*this);
    auto make = [&](GameSaveInstance& r) {
        CInstance* inst = new CInstance(r.x, r.y, r.id, r.objectIndex, false);
        // The fields must be in place before the instance is linked, since InsertByDepth orders by
        // the depth restored here.
        inst->LoadFromBuffer(r);
        const auto layer = layerIds.find(r.id);
        // An id that no layer description lists, such as that of an instance created while the
        // game ran, gets -1.
        inst->layerId = layer == layerIds.end() ? -1 : layer->second;
        return inst;
    };
    for (GameSaveInstance& r : s.active) {
        CInstance* inst = make(r);
        InsertByDepth(inst);
        // The object's list and the id table describe the running room only. Instances of other
        // kept states would otherwise be found by lookups although their room is not running.
        if (current) {
            if (inst->object) inst->object->AddInstance(inst);
            InstanceIdHash_Add(inst);
        }
    }
    // Deactivated instances are in no object's lists; those of the current
    // room are in the id table, as when the room runs.
    for (GameSaveInstance& r : s.deactivated) {
        CInstance* inst = make(r);
        AppendDeactivated(inst);
        if (current) InstanceIdHash_Add(inst);
    }
}

// ---------------------------------------------------------------------------
// Writing

void GameSave_WriteRunState(ValueWriter& out)
{
    // The tag goes first so that the reader can refuse foreign bytes before it interprets anything
    // else.
    out.WriteS32(kGameSaveTag);
    out.WriteS32(g_GameId);
    out.WriteS32(g_RoomIndex);
    out.WriteS32(g_NewRoom);
    out.WriteS32(g_TransitionKind);
    out.WriteS32(g_Score);
    WriteFlag(out, g_ShowScore);
    WriteFlag(out, g_ScoreCaptionSet);
    WriteText(out, CaptionText(g_CaptionScore));
    out.WriteS32(g_Lives);
    WriteFlag(out, g_ShowLives);
    WriteText(out, CaptionText(g_CaptionLives));
    out.WriteF64(g_Health);
    WriteFlag(out, g_ShowHealth);
    WriteText(out, CaptionText(g_CaptionHealth));
    out.WriteS32(g_CursorSprite);
    out.WriteS32(int32_t(g_StepCount));
    WriteFlag(out, g_DrawEnabled);
}

// Writes one flag per slot of the state table, followed by the room when there is one. The slot
// number is not stored but follows from the position, so empty slots have to be written too: for
// states in slots 0 and 2, slot 1 contributes a single 0.
void GameSave_WriteRooms(ValueWriter& out)
{
    out.WriteS32(g_RoomStateCount);
    out.WriteS32(g_LastInstanceId);
    out.WriteS32(g_LastTileId);
    for (int i = 0; i < g_RoomStateCount; ++i) {
        CRoom* room = g_RoomStates[i];
        WriteFlag(out, room != nullptr);
        if (room) room->SaveState(out);
    }
}

// The four parts follow each other without separators or lengths. A reader can reach a part only
// by decoding all those before it.
void GameSave_Write(ValueWriter& out)
{
    GameSave_WriteRunState(out);
    Variable_Global_Save(out);
    GameSave_WriteRooms(out);
    IO_SaveVirtualKeys(out);
}

// ---------------------------------------------------------------------------
// Reading

namespace {

// A pending room the main loop can act on: a room of the table, or one of the
// codes (none, end, restart, load, switch). Any other would leave the current
// room for nowhere.
bool PendingRoomKnown(int32_t room)
{
    switch (room) {
    case kRoomNoChange: case kRoomEndGame: case kRoomRestartGame: case kRoomLoadGame: case kRoomSwitchGame:
        return true;
    default:
        return Room_Exists(room);
    }
}

} // namespace

// Fills im as it goes, so im is only partly filled unless the result is kOk and must not be
// applied then. On success the reader stands just behind the save, which GameLoad_FromBytes
// reports as the end.
GameSaveRead GameSave_Read(ValueReader& in, GameSaveImage& im, std::string* why)
{
    std::string scratch;
    // With a local string in place of a null pointer, the code below can write a reason without
    // testing for null each time.
    if (!why) why = &scratch;
    why->clear();
    ReadContext cx;
    cx.why = why;
    // Must stay the same condition that SaveToBuffer uses for writing slots. If the two differed,
    // the first slot count would be taken for the start of the next record.
    cx.instanceSlots = Code_Variable_InstanceCount() > 0;

    int32_t tag = in.ReadS32();
    if (!in.ok()) {
        *why = "the save is empty";
        return GameSaveRead::kDamaged;
    }
    if (tag != kGameSaveTag) {
        *why = "the save does not start with 851";
        return GameSaveRead::kNotASave;
    }
    im.gameId = in.ReadS32();
    im.roomIndex = in.ReadS32();
    im.newRoom = in.ReadS32();
    im.transitionKind = in.ReadS32();
    im.score = in.ReadS32();
    im.showScore = in.ReadFlag();
    im.captionSet = in.ReadFlag();
    // After one bad text the later ones are skipped by the && while the numbers are still read.
    // That does no harm, because the test after the block refuses the save before any of these
    // values is used.
    bool good = ReadText(in, im.captionScore, im.hasCaptionScore);
    im.lives = in.ReadS32();
    im.showLives = in.ReadFlag();
    good = good && ReadText(in, im.captionLives, im.hasCaptionLives);
    im.health = in.ReadF64();
    im.showHealth = in.ReadFlag();
    good = good && ReadText(in, im.captionHealth, im.hasCaptionHealth);
    im.cursorSprite = in.ReadS32();
    im.stepCount = in.ReadS32();
    im.drawEnabled = in.ReadFlag();
    if (!good || !in.ok()) {
        *why = "the run state is cut short";
        return GameSaveRead::kDamaged;
    }

    switch (Variable_Global_Read(in, im.globals)) {
    case GlobalsRead::kOk:
        break;
    case GlobalsRead::kCountMismatch:
        *why = "the number of globals differs";
        return GameSaveRead::kFormatChanged;
    case GlobalsRead::kDamaged:
        *why = "the global variables are damaged";
        return GameSaveRead::kDamaged;
    }

    int32_t slots = in.ReadS32();
    im.lastInstanceId = in.ReadS32();
    im.lastTileId = in.ReadS32();
    // Each slot has at least its 4-byte flag, which bounds the count before the loop.
    if (!in.ok() || slots < 0 || !in.fits(uint64_t(slots), 4)) {
        *why = "the room slot count is larger than the save";
        return GameSaveRead::kDamaged;
    }
    // Sized by this game's room table, not by the save. GameSave_Apply indexes it by room number,
    // and slots that the save lacks stay null.
    im.rooms.resize(size_t(g_RoomCount > 0 ? g_RoomCount : 0));
    for (int32_t i = 0; i < slots; ++i) {
        bool held = in.ReadFlag();
        if (!in.ok()) {
            *why = "the room states are cut short";
            return GameSaveRead::kDamaged;
        }
        if (!held) continue;
        auto room = std::make_unique<GameSaveRoom>();
        if (!ReadRoom(in, *room, cx)) {
            *why = "room " + std::to_string(i) + ": " + *why;
            return GameSaveRead::kDamaged;
        }
        // A state beyond the table had to be decoded all the same, since that is the only way to
        // reach what follows it. With 5 rooms and 7 saved slots, states 5 and 6 are read and
        // checked, then only their numbers are kept for the warning.
        if (i < g_RoomCount) im.rooms[size_t(i)] = std::move(room);
        else im.droppedStates.push_back(i);
    }
    // The range tests stand before the lookup they protect. Passing them also means g_RoomCount is
    // at least 1, so GameSave_Apply finds a state to run.
    if (im.roomIndex < 0 || im.roomIndex >= g_RoomCount || !im.rooms[size_t(im.roomIndex)]) {
        *why = "the current room " + std::to_string(im.roomIndex) + " has no saved state";
        return GameSaveRead::kDamaged;
    }

    if (!PendingRoomKnown(im.newRoom)) {
        *why = "the pending room " + std::to_string(im.newRoom) + " is neither a room nor a room code";
        return GameSaveRead::kDamaged;
    }

    if (!IO_ReadVirtualKeys(in, im.keys)) {
        *why = "the virtual keys are damaged";
        return GameSaveRead::kDamaged;
    }
    return GameSaveRead::kOk;
}

// Replaces the live game and has no way back, as the old state is freed halfway through. It
// consumes im: the instances take their values out of it.
void GameSave_Apply(GameSaveImage& im)
{
    // 1. The run state.
    g_GameId = im.gameId;
    g_RoomIndex = im.roomIndex;
    g_NewRoom = im.newRoom;
    g_TransitionKind = im.transitionKind;
    g_Score = im.score;
    g_ShowScore = im.showScore;
    g_ScoreCaptionSet = im.captionSet;
    SetCaption(g_CaptionScore, im.captionScore, im.hasCaptionScore);
    g_Lives = im.lives;
    g_ShowLives = im.showLives;
    SetCaption(g_CaptionLives, im.captionLives, im.hasCaptionLives);
    g_Health = im.health;
    g_ShowHealth = im.showHealth;
    SetCaption(g_CaptionHealth, im.captionHealth, im.hasCaptionHealth);
    g_CursorSprite = im.cursorSprite;
    g_StepCount = im.stepCount;
    g_DrawEnabled = im.drawEnabled;

    // 2. The globals.
    Variable_Global_Apply(im.globals);

    // 3. The rooms. Everything of the old game goes first: the layers (while
    // their instances still exist), the pending changes (which may name the
    // instances), the objects' lists (emptied first, so that no deletion
    // searches them), every room state with its instances and whatever the
    // id table still holds.
    Layer_FreeRoomLayers();
    Instance_ClearPending();
    Object_ClearAllInstanceLists();
    Room_FreeStates();
    InstanceIdHash_Clear(1);

    const int count = g_RoomCount > 0 ? g_RoomCount : 0;
    if (count > 0) {
        MemoryManager_SetLengthT(g_RoomStates, size_t(count), __FILE__, __LINE__);
        // Clears the whole table, so that rooms without a saved state read as null rather than as
        // pointers left from the old game.
        std::memset(static_cast<void*>(g_RoomStates), 0, sizeof(CRoom*) * size_t(count));
    }
    g_RoomStateCount = count;
    // Both counters are set before any room is loaded, because CRoom::LoadState adds tiles and
    // takes the tile counter back by one for each.
    g_LastInstanceId = im.lastInstanceId;
    g_LastTileId = im.lastTileId;
    for (int i = 0; i < count && size_t(i) < im.rooms.size(); ++i) {
        if (!im.rooms[size_t(i)]) continue;
        // The room's data gives what a save does not hold: its creation
        // code, entries, layer descriptions and physics settings.
        CRoom* room = new CRoom();
        // Copying the room data has to come before LoadState, which overwrites part of it and uses
        // the copied layer descriptions to place the instances.
        room->CopyFrom(Room_Data(i), false);
        g_RoomStates[i] = room;
        room->LoadState(*im.rooms[size_t(i)], i == im.roomIndex);
    }
    for (int32_t dropped : im.droppedStates)
        g_DebugConsole->Output("WARNING: Load game dropped the state of room %d, which is not in the room table\n",
                               dropped);
    // GameSave_Read made sure that this slot holds a state. Layers are built for the running room
    // only, and only now that its instances exist and know their layer.
    g_RunRoom = g_RoomStates[g_RoomIndex];
    Layer_BuildRoomLayers(g_RunRoom);
    g_RoomHost.windowFitToRoom();

    // 4. The virtual keys.
    IO_ApplyVirtualKeys(im.keys);
}

// Decodes into a local image, so whatever was not applied is released on every way out. end is
// left untouched unless the load succeeded.
bool GameLoad_FromBytes(const uint8_t* data, size_t size, size_t start, int alignment, size_t* end)
{
    ValueReader in(data, size, start, alignment);
    GameSaveImage image;
    std::string why;
    switch (GameSave_Read(in, image, &why)) {
    case GameSaveRead::kOk:
        GameSave_Apply(image);
        if (end) *end = in.pos();
        return true;
    case GameSaveRead::kFormatChanged:
        Runtime_Error("Save game format has changed");
        return false;
    case GameSaveRead::kNotASave:
    case GameSaveRead::kDamaged:
        break;
    }
    g_DebugConsole->Output("WARNING: Game load failed, nothing was changed: %s\n", why.c_str());
    return false;
}

// ---------------------------------------------------------------------------
// The builtins' operations and the queue

bool GameSave_ToBuffer(int buffer) { return g_GameSaveHost.writeToBuffer(buffer, GameSave_Write); }

bool GameSave_ToFile(const char* name)
{
    if (!name) return false;
    return g_GameSaveHost.writeToFile(name, GameSave_Write);
}

// The file is read before the queue is looked at, so a missing file is reported even when another
// load is waiting.
bool GameLoad_File(const char* name)
{
    if (!name) {
        g_DebugConsole->Output("WARNING: Game load failed, null filename passed\n");
        return false;
    }
    std::string path;
    const int buffer = g_GameSaveHost.readFileToBuffer(name, &path);
    if (buffer < 0) {
        g_DebugConsole->Output("WARNING: Game load failed, %s not found\n", path.c_str());
        return false;
    }
    if (s_QueuedBuffer >= 0) {
        g_DebugConsole->Output("WARNING: Load game being ignored due to load game already queued\n");
        // Nothing else knows the id of the buffer just made, so it would stay allocated if it were
        // not deleted here.
        g_GameSaveHost.deleteBuffer(buffer);
        return false;
    }
    s_QueuedBuffer = buffer;
    s_QueuedOwned = true;
    return true;
}

// Queues the id, not a copy of the bytes. They are looked up here only to see that the buffer
// exists; content and position are those found when the load is applied, so changes made in
// between count.
bool GameLoad_Queue(int buffer)
{
    GameSaveBytes bytes;
    if (!g_GameSaveHost.bufferBytes(buffer, &bytes)) {
        g_DebugConsole->Output("WARNING: No buffer available for %d\n", buffer);
        return false;
    }
    if (s_QueuedBuffer >= 0) {
        g_DebugConsole->Output("WARNING: Load game being ignored due to load game already queued\n");
        return false;
    }
    s_QueuedBuffer = buffer;
    s_QueuedOwned = false;
    return true;
}

bool GameLoad_ApplyQueued()
{
    if (s_QueuedBuffer < 0) return false;
    const int buffer = s_QueuedBuffer;
    const bool owned = s_QueuedOwned;
    // The queue is emptied before the load runs, so a save that fails is not tried again at every
    // step, and a load queued in the meantime is not wiped out afterwards.
    s_QueuedBuffer = -1;
    s_QueuedOwned = false;
    bool applied = false;
    GameSaveBytes bytes;
    if (g_GameSaveHost.bufferBytes(buffer, &bytes)) {
        size_t end = 0;
        applied = GameLoad_FromBytes(bytes.data, bytes.size, bytes.position, bytes.alignment, &end);
        // A script's own buffer is moved past the save, so that it can go on reading what follows.
        // After a failed load its position stays where it was; a buffer made by GameLoad_File is
        // about to be deleted and needs no position.
        if (applied && !owned) g_GameSaveHost.setBufferPosition(buffer, end);
    } else {
        // The script deleted the buffer after queueing it.
        g_DebugConsole->Output("WARNING: No buffer available for %d\n", buffer);
    }
    // Deleting waits until here because bytes.data refers to the buffer's memory during the load.
    // It happens whether or not the load succeeded.
    if (owned) g_GameSaveHost.deleteBuffer(buffer);
    return applied;
}

int GameLoad_QueuedBuffer() { return s_QueuedBuffer; }

void GameSave_ResetRunState()
{
    s_QueuedBuffer = -1;
    s_QueuedOwned = false;
}
