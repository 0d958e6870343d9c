/*
 * Gives scripts their builtins for scripts, paths, timelines, objects, rooms and named assets, as
 * thin handlers over each resource's own module. A handler converts its arguments by position,
 * looks the resource up by index, then writes a real or a text into the result or edits the
 * resource in place. InitResourceFunctions puts the handlers in reach by walking one table of
 * names, after the media builtins have been registered. Running a script by index has a quick
 * route for the plain case and a converting route for the rest, and both report a failed run
 * through the VM's shared error state. Changing an object's parent must be followed by a rebuild
 * of the event lists, so that path does both together.
 */
#include "sprites/Function_Resource.h"

#include "core/ArgConvert.h"
#include "core/Code_Constant.h"
#include "core/Code_Function.h"
#include "core/Console.h"
#include "core/Error.h"
#include "core/MemoryManager.h"
#include "core/RValue.h"
#include "core/RealConvert.h"
#include "core/Script.h"
#include "core/VM.h"
#include "runtime/Object_Class.h"
#include "runtime/Path_Main.h"
#include "runtime/Room.h"
#include "runtime/Timeline.h"

#include <cmath>
#include <cstring>

namespace {

// Arguments past the limit are dropped without a report: a call with 20 values is cut to 16, so
// the script gets 15 of them and the last 4 are lost.
constexpr int kScriptExecuteMaxArgs = 16; // the index and at most 15 arguments

// The old value is released before the overwrite, or a string or reference it held would be lost.
// Callers pass an already computed double, so their arguments have been read by the time the
// release happens.
void SetReal(RValue& result, double d)
{
    RValue_Release(result);
    result = RValue_MakeReal(d);
}

void SetText(RValue& result, const char* text) { RValue_SetString(result, text); }

// Replaces a memory-manager text copy (a missing text, as a refused argument
// gives, is the empty one).
void ReplaceText(char*& slot, const char* text)
{
    // This has to come before the length is taken, since strlen of a null pointer is undefined.
    if (!text) text = "";
    // The old block goes before the new text is read, so text must not point into the slot being
    // replaced. The slot must hold either null or a block from the memory manager.
    if (slot) MEM_FREE(slot);
    // The block has room for the terminator, which the copy brings along: "abc" takes 4 bytes. An
    // empty text still gets a block of 1 byte, so the slot owns a block whatever the text was.
    size_t n = std::strlen(text);
    slot = static_cast<char*>(MemoryManager_Alloc(n + 1, __FILE__, __LINE__, false));
    std::memcpy(slot, text, n + 1);
}

// The argument as a real truncated toward zero, as a 32-bit integer.
int TruncatedInt(const RValue* args, int n) { return Real_ToInt32(std::trunc(Arg_GetReal(args, n))); }

// ---- scripts ----

void F_ScriptExists(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetReal(result, Script_Exists(Arg_GetInt32(args, 0)) ? 1.0 : 0.0);
}

void F_ScriptGetName(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetText(result, Script_GetName(Arg_GetInt32(args, 0)));
}

void F_ScriptGetText(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    CScript* script = Script_GetByIndex(Arg_GetInt32(args, 0));
    // An index without a script gives the empty text, with no error raised, so a script cannot
    // tell it from a script whose text is empty.
    SetText(result, script ? script->GetText().c_str() : "");
}

// ---- paths ----

CPath* PathArg(const RValue* args) { return Path_Data(Arg_GetInt32(args, 0)); }

void F_PathExists(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetReal(result, Path_Exists(Arg_GetInt32(args, 0)) ? 1.0 : 0.0);
}

void F_PathGetName(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetText(result, Path_Name(Arg_GetInt32(args, 0)));
}

void F_PathGetLength(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    CPath* p = PathArg(args);
    // A missing path answers -1 without a report, and the numeric path getters below follow the
    // same rule.
    SetReal(result, p ? double(p->GetLength()) : -1.0);
}

void F_PathGetTime(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    CPath* p = PathArg(args);
    // The path's own time value acts as a factor on argument 1: with a factor of 0.25 and an
    // argument of 40 the result is 10. Argument 1 is converted only when the path exists.
    SetReal(result, p ? Arg_GetReal(args, 1) * double(p->GetTime()) : -1.0);
}

void F_PathGetKind(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    CPath* p = PathArg(args);
    SetReal(result, p ? double(p->GetKind()) : -1.0);
}

void F_PathGetClosed(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    CPath* p = PathArg(args);
    // The answer here is yes or no, so a missing path reads as 0, just like an open one;
    // path_exists tells the two apart.
    SetReal(result, p && p->GetClosed() ? 1.0 : 0.0);
}

void F_PathGetPrecision(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    CPath* p = PathArg(args);
    SetReal(result, p ? double(p->GetPrecision()) : -1.0);
}

void F_PathGetNumber(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    CPath* p = PathArg(args);
    SetReal(result, p ? double(p->GetNumber()) : -1.0);
}

// One body serves the x, y and speed getters. The field is a template argument because a handler
// has a fixed signature with no room for it, and each instance in the table becomes a plain
// function pointer.
template <float PathPoint::*Field>
void F_PathGetPointField(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    CPath* p = PathArg(args);
    SetReal(result, p ? double(p->GetPoint(Arg_GetInt32(args, 1)).*Field) : -1.0);
}

// Unlike the point getters, which take a whole point index, these take a position along the path.
// It is narrowed to float before being widened again, so 0.1 arrives as about 0.1000000015;
// comparing with a value computed in doubles needs some tolerance.
template <float PathPoint::*Field>
void F_PathGetPositionField(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    CPath* p = PathArg(args);
    SetReal(result, p ? double(p->GetPosition(double(Arg_GetFloat(args, 1))).*Field) : -1.0);
}

// The setters leave their result parameter unnamed and write nothing to it, so the caller sees
// whatever it held before the call. A missing path is skipped in silence.
void F_PathSetKind(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (CPath* p = PathArg(args)) p->SetKind(Arg_GetInt32(args, 1));
}

void F_PathSetClosed(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (CPath* p = PathArg(args)) p->SetClosed(Arg_GetBool(args, 1));
}

void F_PathSetPrecision(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (CPath* p = PathArg(args)) p->SetPrecision(Arg_GetInt32(args, 1));
}

void F_PathAdd(RValue& result, CInstance*, CInstance*, int, RValue*) { SetReal(result, Path_Add()); }

void F_PathDuplicate(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    int index = Arg_GetInt32(args, 0);
    // Checked up front so that a missing path gets its own message. The result is still set, so a
    // script that goes on after the error holds -1 and not a stale value.
    if (!Path_Exists(index)) {
        Error_Show_Action("Trying to duplicate non-existing path.", false);
        SetReal(result, -1.0);
        return;
    }
    SetReal(result, Path_Duplicate(index));
}

void F_PathAssign(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // No existence check is made here: the module's own answer covers every way the assignment can
    // fail, and they all share one message.
    if (!Path_Assign(Arg_GetInt32(args, 0), Arg_GetInt32(args, 1)))
        Error_Show_Action("Error assigning a path.", false);
}

void F_PathAppend(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // The target is looked up first, so when neither path exists only the message about the target
    // appears. Nothing is appended unless both are found.
    CPath* target = PathArg(args);
    if (!target) {
        Error_Show_Action("Appending to non-existing path.", false);
        return;
    }
    CPath* source = Path_Data(Arg_GetInt32(args, 1));
    if (!source) {
        Error_Show_Action("Appending a non-existing path.", false);
        return;
    }
    target->Append(*source);
}

void F_PathDelete(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    int index = Arg_GetInt32(args, 0);
    if (!Path_Exists(index)) {
        Error_Show_Action("Trying to delete non-existing path.", false);
        SetReal(result, 0.0);
        return;
    }
    // A path that exists can still answer 0, when the module declines to delete it; no message is
    // shown in that case.
    SetReal(result, Path_Delete(index) ? 1.0 : 0.0);
}

void F_PathAddPoint(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // Inserting at the current count appends: a path with 3 points, numbered 0 to 2, gets the new
    // one as number 3.
    if (CPath* p = PathArg(args))
        p->InsertPoint(p->GetNumber(), Arg_GetFloat(args, 1), Arg_GetFloat(args, 2), Arg_GetFloat(args, 3));
}

void F_PathInsertPoint(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    CPath* p = PathArg(args);
    int n = Arg_GetInt32(args, 1);
    // The count itself is allowed here, since inserting there means appending. With 3 points the
    // valid positions are 0 to 3; anything else is ignored without a report. The null test comes
    // first because the count is read through p.
    if (p && n >= 0 && n <= p->GetNumber())
        p->InsertPoint(n, Arg_GetFloat(args, 2), Arg_GetFloat(args, 3), Arg_GetFloat(args, 4));
}

void F_PathChangePoint(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    CPath* p = PathArg(args);
    int n = Arg_GetInt32(args, 1);
    // Only a point that is already there can be changed, so the upper bound is exclusive: with 3
    // points, 0 to 2. An empty path accepts no index at all.
    if (p && n >= 0 && n < p->GetNumber())
        p->ChangePoint(n, Arg_GetFloat(args, 2), Arg_GetFloat(args, 3), Arg_GetFloat(args, 4));
}

void F_PathDeletePoint(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    CPath* p = PathArg(args);
    int n = Arg_GetInt32(args, 1);
    // The same exclusive bound as for changing a point, as the number must name an existing one.
    if (p && n >= 0 && n < p->GetNumber()) p->DeletePoint(n);
}

// Covers the edits that take nothing but the path: clear, reverse, mirror and flip. An edit with
// further arguments needs a handler of its own, as rotate, rescale and shift have.
template <void (CPath::*Edit)()>
void F_PathEdit(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // The inner parentheses are required, because a call binds tighter than the member pointer
    // operator.
    if (CPath* p = PathArg(args)) (p->*Edit)();
}

void F_PathRotate(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (CPath* p = PathArg(args)) p->Rotate(Arg_GetFloat(args, 1));
}

void F_PathRescale(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (CPath* p = PathArg(args)) p->Rescale(Arg_GetFloat(args, 1), Arg_GetFloat(args, 2));
}

void F_PathShift(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (CPath* p = PathArg(args)) p->Shift(Arg_GetFloat(args, 1), Arg_GetFloat(args, 2));
}

// ---- timelines ----

CTimeLine* TimeLineArg(const RValue* args) { return TimeLine_Data(Arg_GetInt32(args, 0)); }

void F_TimelineExists(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetReal(result, TimeLine_Exists(Arg_GetInt32(args, 0)) ? 1.0 : 0.0);
}

void F_TimelineGetName(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetText(result, TimeLine_Name(Arg_GetInt32(args, 0)));
}

void F_TimelineAdd(RValue& result, CInstance*, CInstance*, int, RValue*) { SetReal(result, TimeLine_Add()); }

void F_TimelineDelete(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    int index = Arg_GetInt32(args, 0);
    // A missing timeline is reported and answers 0. The same 0 without a message means the
    // timeline was there but the module did not delete it.
    if (!TimeLine_Exists(index)) {
        Error_Show_Action("Trying to delete non-existing timeline.", false);
        SetReal(result, 0.0);
        return;
    }
    SetReal(result, TimeLine_Delete(index) ? 1.0 : 0.0);
}

void F_TimelineMomentClear(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (CTimeLine* t = TimeLineArg(args)) t->DeleteMoment(Arg_GetInt32(args, 1));
}

void F_TimelineClear(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (CTimeLine* t = TimeLineArg(args)) t->Clear();
}

// Kept so that the name still resolves for scripts that use it. It prints a notice to the debug
// console, reads none of its arguments and changes no timeline.
void F_TimelineMomentAdd(RValue&, CInstance*, CInstance*, int, RValue*)
{
    g_DebugConsole->Output("timeline_moment_add :: deprecated function\n");
}

// A step that already has a moment keeps it as it is.
void F_TimelineMomentAddScript(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (CTimeLine* t = TimeLineArg(args)) t->InsertScriptMoment(Arg_GetInt32(args, 1), Arg_GetInt32(args, 2));
}

void F_TimelineSize(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    CTimeLine* t = TimeLineArg(args);
    SetReal(result, t ? double(t->GetMomentCount()) : -1.0);
}

void F_TimelineMaxMoment(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    CTimeLine* t = TimeLineArg(args);
    if (!t) {
        SetReal(result, -1.0);
        return;
    }
    // The last moment is taken as the latest, which relies on the timeline keeping its moments in
    // ascending order of time; otherwise a search would be needed.
    int n = t->GetMomentCount();
    // An empty timeline answers 0, as does one whose only moment is at step 0, and timeline_size
    // separates the two. The test also keeps n - 1 from becoming -1.
    SetReal(result, n > 0 ? double(t->GetMomentTime(n - 1)) : 0.0);
}

// ---- objects ----

CObject* ObjectArg(const RValue* args) { return Object_GetByIndex(Arg_GetInt32(args, 0)); }

void F_ObjectExists(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetReal(result, Object_Exists(Arg_GetInt32(args, 0)) ? 1.0 : 0.0);
}

void F_ObjectGetName(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetText(result, Object_Name(Arg_GetInt32(args, 0)));
}

// The field's own value can be -1 as well: object_get_depth gives -1 both for a missing object and
// for an object at depth -1, so object_exists is the way to be sure.
template <int32_t CObject::*Field>
void F_ObjectGetField(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    CObject* o = ObjectArg(args);
    SetReal(result, o ? double(o->*Field) : -1.0);
}

// Stores the number as converted, without checking that it names a resource. The table uses this
// for sprite, depth and mask only; the parent must not be set this way, since it needs the cycle
// check and the rebuild of the event lists.
template <int32_t CObject::*Field>
void F_ObjectSetField(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (CObject* o = ObjectArg(args)) o->*Field = Arg_GetInt32(args, 1);
}

template <uint8_t Bit>
void F_ObjectGetFlag(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    CObject* o = ObjectArg(args);
    // The null test guards the flag read, so a missing object answers 0, the same as an object
    // whose bit is clear.
    SetReal(result, o && (o->flags & Bit) ? 1.0 : 0.0);
}

template <uint8_t Bit>
void F_ObjectSetFlag(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    CObject* o = ObjectArg(args);
    if (!o) return;
    // Only the named bit changes. With flags 101 and bit 100 in binary, clearing leaves 001 and
    // setting leaves 101. The operators widen both sides to int, hence the cast back to 8 bits.
    if (Arg_GetBool(args, 1))
        o->flags = uint8_t(o->flags | Bit);
    else
        o->flags = uint8_t(o->flags & ~Bit);
}

void F_ObjectGetPhysics(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    CObject* o = ObjectArg(args);
    // Physics use is a member of its own and not one of the flag bits, so the flag template cannot
    // serve it.
    SetReal(result, o && o->usesPhysics ? 1.0 : 0.0);
}

// The walk up the parents is bounded by the object count, so a parent link
// naming the object itself (stored as read from a package) cannot loop.
void F_ObjectIsAncestor(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    CObject* o = ObjectArg(args);
    int ancestor = Arg_GetInt32(args, 1);
    double found = 0.0;
    // The parent is compared before stepping up, so the search begins at the direct parent. If 0
    // has parent 1 and 1 has parent 2, asking whether 2 is an ancestor of 0 compares 1, then 2,
    // and succeeds. A parent index that names no object ends the walk with 0.
    for (int steps = 0; o && steps <= g_ObjectCount; ++steps) {
        if (o->parentIndex == ancestor) {
            found = 1.0;
            break;
        }
        o = Object_GetByIndex(o->parentIndex);
    }
    SetReal(result, found);
}

void F_ObjectSetParent(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // Fractions are cut toward zero before any sign test: 2.9 names object 2, and a parent of -0.5
    // becomes 0, which names object 0 and does not remove the parent.
    int index = TruncatedInt(args, 0);
    int parent = TruncatedInt(args, 1);
    CObject* o = Object_GetByIndex(index);
    // Naming an object as its own parent is ignored in silence, while a longer cycle is reported
    // further down. A missing child is ignored too, unlike a missing parent.
    if (index == parent || !o) return;
    if (parent < 0) {
        // The inherited handlers go with the link: the per-event lists are
        // rebuilt, or the old parent's events would still run for it.
        Object_SetParent(index, -1);
        // Must follow the change of link, since the lists are built from the links as they stand.
        ObjectLists_Build();
        return;
    }
    CObject* p = Object_GetByIndex(parent);
    if (!p) {
        Error_Show_Action("Setting a non-existing parent.", false);
        return;
    }
    // Tested before the link is made. If object 1 already has parent 0, making 1 the parent of 0
    // would close a loop, and a walk up the parents with no bound of its own would never end.
    if (p->IsDescendantOf(index)) {
        Error_Show_Action("Creating a cycle in the parent relation.", false);
        return;
    }
    // Reached only with two existing, different objects and no cycle, so the link can be stored as
    // it is. The rebuild then lets the child pick up the handlers of its new parents.
    Object_SetParent(index, parent);
    ObjectLists_Build();
}

void F_ObjectAdd(RValue& result, CInstance*, CInstance*, int, RValue*) { SetReal(result, Object_Add()); }

void F_ObjectDelete(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    int index = Arg_GetInt32(args, 0);
    // The check gives a missing object its own message. Past it, 0 means that the module did not
    // delete the object.
    if (!Object_Exists(index)) {
        Error_Show_Action("Trying to delete non-existing object.", false);
        SetReal(result, 0.0);
        return;
    }
    SetReal(result, Object_Delete(index) ? 1.0 : 0.0);
}

// Clearing an event keeps its handler: the event is looked up and the lists
// rebuilt, nothing more.
void F_ObjectEventClear(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    CObject* o = ObjectArg(args);
    if (o && o->GetEvent(Arg_GetInt32(args, 1), Arg_GetInt32(args, 2))) ObjectLists_Build();
}

void F_ObjectEventAdd(RValue&, CInstance*, CInstance*, int, RValue*)
{
    g_DebugConsole->Output("object_event_add :: deprecated function\n");
}

// ---- rooms ----

CRoom* RoomArg(const RValue* args) { return Room_Data(Arg_GetInt32(args, 0)); }

void F_RoomExists(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetReal(result, Room_Exists(Arg_GetInt32(args, 0)) ? 1.0 : 0.0);
}

void F_RoomGetName(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetText(result, Room_Name(Arg_GetInt32(args, 0)));
}

// The integer and the bool fields have separate templates because the conversion differs, not just
// the type stored: the one below goes through Arg_GetBool.
template <int32_t CRoom::*Field>
void F_RoomSetInt(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (CRoom* r = RoomArg(args)) r->*Field = Arg_GetInt32(args, 1);
}

template <bool CRoom::*Field>
void F_RoomSetBool(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (CRoom* r = RoomArg(args)) r->*Field = Arg_GetBool(args, 1);
}

void F_RoomSetCaption(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // The room owns its caption, so the text is copied and the old copy freed. Storing the
    // argument's pointer would tie the room to a string that belongs to the script's value.
    if (CRoom* r = RoomArg(args)) ReplaceText(r->caption, Arg_GetString(args, 1));
}

void F_RoomSetCode(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // Only the name is stored; nothing here looks the code up or runs it.
    if (CRoom* r = RoomArg(args)) ReplaceText(r->codeName, Arg_GetString(args, 1));
}

void F_RoomSetBackgroundColor(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    CRoom* r = RoomArg(args);
    if (!r) return;
    r->colour = Arg_GetUInt32(args, 1);
    r->showColour = Arg_GetBool(args, 2);
}

void F_RoomSetBackground(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    CRoom* r = RoomArg(args);
    int n = Arg_GetInt32(args, 1);
    // The slot number indexes a fixed array, so it is checked at both ends before the reference is
    // formed. A slot out of range or a missing room leaves everything unchanged, without a report.
    if (!r || n < 0 || n >= kRoomBackgroundCount) return;
    RoomBackground& b = r->backgrounds[n];
    b.visible = Arg_GetBool(args, 2);
    b.foreground = Arg_GetBool(args, 3);
    b.index = Arg_GetInt32(args, 4);
    b.x = Arg_GetFloat(args, 5);
    b.y = Arg_GetFloat(args, 6);
    b.tileH = Arg_GetBool(args, 7);
    b.tileV = Arg_GetBool(args, 8);
    b.hspeed = Arg_GetFloat(args, 9);
    b.vspeed = Arg_GetFloat(args, 10);
    b.alpha = Arg_GetFloat(args, 11);
    // The builtin has no arguments for the scale, so a slot that was scaled before returns to its
    // natural size. The other settings above are overwritten as well, so a caller cannot change
    // just one of them.
    b.xscale = 1.0f;
    b.yscale = 1.0f;
}

void F_RoomSetView(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    CRoom* r = RoomArg(args);
    int n = Arg_GetInt32(args, 1);
    // The same guard as for the background slots: nothing is written unless both the room and the
    // view number are good.
    if (!r || n < 0 || n >= kRoomViewCount) return;
    RoomView& v = r->views[n];
    // The view's rectangle in the room is kept as floats and so keeps fractions, while the port,
    // borders, speeds and object are whole numbers. Arguments 2 to 15 fill 14 fields, which with
    // the room and the view number makes the 16 arguments in the table.
    v.enabled = Arg_GetBool(args, 2);
    v.x = Arg_GetFloat(args, 3);
    v.y = Arg_GetFloat(args, 4);
    v.width = Arg_GetFloat(args, 5);
    v.height = Arg_GetFloat(args, 6);
    v.portX = Arg_GetInt32(args, 7);
    v.portY = Arg_GetInt32(args, 8);
    v.portWidth = Arg_GetInt32(args, 9);
    v.portHeight = Arg_GetInt32(args, 10);
    v.hborder = Arg_GetInt32(args, 11);
    v.vborder = Arg_GetInt32(args, 12);
    v.hspeed = Arg_GetInt32(args, 13);
    v.vspeed = Arg_GetInt32(args, 14);
    v.object = Arg_GetInt32(args, 15);
}

void F_RoomAdd(RValue& result, CInstance*, CInstance*, int, RValue*) { SetReal(result, Room_Add()); }

void F_RoomDuplicate(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    int index = Arg_GetInt32(args, 0);
    // A missing room gives -1 without a message, where path_duplicate reports an error.
    SetReal(result, Room_Exists(index) ? Room_Duplicate(index) : -1);
}

void F_RoomAssign(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (!Room_Assign(Arg_GetInt32(args, 0), Arg_GetInt32(args, 1)))
        Error_Show_Action("Error assigning a room.", false);
}

void F_RoomInstanceAdd(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    CRoom* r = RoomArg(args);
    SetReal(result, r ? r->AddInstanceRecord(Arg_GetFloat(args, 1), Arg_GetFloat(args, 2), Arg_GetInt32(args, 3))
                      : -1.0);
}

// Clearing a room's creation list is not offered: the list stays.
void F_RoomInstanceClear(RValue&, CInstance*, CInstance*, int, RValue*) {}

// Shared by room_tile_add and its _ext form: -1 for a background that does
// not exist (reported) or a missing room.
void RoomTileAdd(RValue& result, const RValue* args, float xscale, float yscale, uint32_t colour)
{
    // The background is tested before the room, so with both missing the message about the
    // background still appears. Its size is asked for only because the call needs somewhere to put
    // it; just the yes or no is used.
    int background = Arg_GetInt32(args, 1);
    int w = 0, h = 0;
    if (!g_RoomHost.backgroundSize(background, &w, &h)) {
        Error_Show_Action("Background does not exist.", false);
        SetReal(result, -1.0);
        return;
    }
    CRoom* r = RoomArg(args);
    if (!r) {
        SetReal(result, -1.0);
        return;
    }
    SetReal(result, r->AddTile(background, Arg_GetInt32(args, 2), Arg_GetInt32(args, 3), Arg_GetInt32(args, 4),
                               Arg_GetInt32(args, 5), Arg_GetFloat(args, 6), Arg_GetFloat(args, 7),
                               Arg_GetFloat(args, 8), xscale, yscale, colour));
}

void F_RoomTileAdd(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // Unscaled, fully opaque and untinted: the colour has alpha 255 in its top byte and white in
    // the lower three.
    RoomTileAdd(result, args, 1.0f, 1.0f, 0xFFFFFFFFu);
}

void F_RoomTileAddExt(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    float alpha = Arg_GetFloat(args, 11);
    // Alpha is held to 0 to 1 so that the scaled value fits one byte and the later shift by 24
    // loses no bits.
    alpha = alpha < 0.0f ? 0.0f : (alpha > 1.0f ? 1.0f : alpha);
    // NaN fails both comparisons above and would pass through the clamp. It has to be replaced
    // before the next line, as converting NaN to an integer is undefined.
    if (std::isnan(alpha)) alpha = 0.0f;
    // The conversion drops the fraction: an alpha of 0.5 gives 127.5, stored as 127, and the
    // colour becomes 0x7FFFFFFF.
    uint32_t a = uint32_t(alpha * 255.0f);
    RoomTileAdd(result, args, Arg_GetFloat(args, 9), Arg_GetFloat(args, 10), (a << 24) | 0xFFFFFFu);
}

void F_RoomTileClear(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (CRoom* r = RoomArg(args)) r->ClearTileRecords();
}

// ---- assets ----

void F_AssetGetIndex(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // The lookup writes into the result itself, which is why no SetReal is used here.
    Asset_GetIndex(Arg_GetString(args, 0), &result);
}

void F_AssetGetType(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetReal(result, Resource_AssetType(Arg_GetString(args, 0)));
}

// One builtin as it is registered. Most handlers here ignore the count they are given and index
// args directly, so argc must cover the highest argument the handler reads: room_set_view reads
// argument 15 and so has 16. The -1 of script_execute goes with a handler that checks the count
// itself. Two names may share a handler, as the _color and _colour forms do.
struct Row {
    const char* name;
    BuiltinHandler handler;
    int argc;
    bool flag;
};

// clang-format off
const Row kRows[] = {
    {"script_exists", F_ScriptExists, 1, false},
    {"script_name", F_ScriptGetName, 1, false},
    {"script_get_name", F_ScriptGetName, 1, false},
    {"script_get_text", F_ScriptGetText, 1, false},
    {"script_execute", F_ScriptExecute, -1, false},

    {"path_exists", F_PathExists, 1, false},
    {"path_name", F_PathGetName, 1, false},
    {"path_get_name", F_PathGetName, 1, false},
    {"path_get_length", F_PathGetLength, 1, false},
    {"path_get_time", F_PathGetTime, 2, false},
    {"path_get_kind", F_PathGetKind, 1, false},
    {"path_get_closed", F_PathGetClosed, 1, false},
    {"path_get_precision", F_PathGetPrecision, 1, false},
    {"path_get_number", F_PathGetNumber, 1, false},
    {"path_get_point_x", F_PathGetPointField<&PathPoint::x>, 2, false},
    {"path_get_point_y", F_PathGetPointField<&PathPoint::y>, 2, false},
    {"path_get_point_speed", F_PathGetPointField<&PathPoint::speed>, 2, false},
    {"path_get_x", F_PathGetPositionField<&PathPoint::x>, 2, false},
    {"path_get_y", F_PathGetPositionField<&PathPoint::y>, 2, false},
    {"path_get_speed", F_PathGetPositionField<&PathPoint::speed>, 2, false},
    {"path_set_kind", F_PathSetKind, 2, true},
    {"path_set_closed", F_PathSetClosed, 2, true},
    {"path_set_precision", F_PathSetPrecision, 2, true},
    {"path_add", F_PathAdd, 0, true},
    {"path_duplicate", F_PathDuplicate, 1, true},
    {"path_assign", F_PathAssign, 2, true},
    {"path_append", F_PathAppend, 2, true},
    {"path_delete", F_PathDelete, 1, true},
    {"path_add_point", F_PathAddPoint, 4, true},
    {"path_insert_point", F_PathInsertPoint, 5, true},
    {"path_change_point", F_PathChangePoint, 5, true},
    {"path_delete_point", F_PathDeletePoint, 2, true},
    {"path_clear_points", F_PathEdit<&CPath::Clear>, 1, true},
    {"path_reverse", F_PathEdit<&CPath::Reverse>, 1, true},
    {"path_mirror", F_PathEdit<&CPath::Mirror>, 1, true},
    {"path_flip", F_PathEdit<&CPath::Flip>, 1, true},
    {"path_rotate", F_PathRotate, 2, true},
    {"path_rescale", F_PathRescale, 3, true},
    {"path_shift", F_PathShift, 3, true},

    {"timeline_exists", F_TimelineExists, 1, false},
    {"timeline_name", F_TimelineGetName, 1, false},
    {"timeline_get_name", F_TimelineGetName, 1, false},
    {"timeline_add", F_TimelineAdd, 0, true},
    {"timeline_delete", F_TimelineDelete, 1, true},
    {"timeline_moment_clear", F_TimelineMomentClear, 2, true},
    {"timeline_clear", F_TimelineClear, 1, true},
    {"timeline_moment_add", F_TimelineMomentAdd, 3, true},
    {"timeline_moment_add_script", F_TimelineMomentAddScript, 3, true},
    {"timeline_size", F_TimelineSize, 1, true},
    {"timeline_max_moment", F_TimelineMaxMoment, 1, true},

    {"object_exists", F_ObjectExists, 1, false},
    {"object_name", F_ObjectGetName, 1, false},
    {"object_get_name", F_ObjectGetName, 1, false},
    {"object_get_sprite", F_ObjectGetField<&CObject::spriteIndex>, 1, false},
    {"object_get_depth", F_ObjectGetField<&CObject::depth>, 1, false},
    {"object_get_mask", F_ObjectGetField<&CObject::maskIndex>, 1, false},
    {"object_get_parent", F_ObjectGetField<&CObject::parentIndex>, 1, false},
    {"object_get_solid", F_ObjectGetFlag<kObjectSolid>, 1, false},
    {"object_get_visible", F_ObjectGetFlag<kObjectVisible>, 1, false},
    {"object_get_persistent", F_ObjectGetFlag<kObjectPersistent>, 1, false},
    {"object_get_physics", F_ObjectGetPhysics, 1, false},
    {"object_is_ancestor", F_ObjectIsAncestor, 2, false},
    {"object_set_sprite", F_ObjectSetField<&CObject::spriteIndex>, 2, true},
    {"object_set_depth", F_ObjectSetField<&CObject::depth>, 2, true},
    {"object_set_mask", F_ObjectSetField<&CObject::maskIndex>, 2, true},
    {"object_set_solid", F_ObjectSetFlag<kObjectSolid>, 2, true},
    {"object_set_visible", F_ObjectSetFlag<kObjectVisible>, 2, true},
    {"object_set_persistent", F_ObjectSetFlag<kObjectPersistent>, 2, true},
    {"object_set_parent", F_ObjectSetParent, 2, true},
    {"object_add", F_ObjectAdd, 0, true},
    {"object_delete", F_ObjectDelete, 1, true},
    {"object_event_clear", F_ObjectEventClear, 3, true},
    {"object_event_add", F_ObjectEventAdd, 4, true},

    {"room_exists", F_RoomExists, 1, false},
    {"room_name", F_RoomGetName, 1, false},
    {"room_get_name", F_RoomGetName, 1, false},
    {"room_set_width", F_RoomSetInt<&CRoom::width>, 2, true},
    {"room_set_height", F_RoomSetInt<&CRoom::height>, 2, true},
    {"room_set_caption", F_RoomSetCaption, 2, true},
    {"room_set_persistent", F_RoomSetBool<&CRoom::persistent>, 2, true},
    {"room_set_code", F_RoomSetCode, 2, true},
    {"room_set_background_color", F_RoomSetBackgroundColor, 3, true},
    {"room_set_background_colour", F_RoomSetBackgroundColor, 3, true},
    {"room_set_background", F_RoomSetBackground, 12, true},
    {"room_set_view", F_RoomSetView, 16, true},
    {"room_set_view_enabled", F_RoomSetBool<&CRoom::viewsEnabled>, 2, true},
    {"room_add", F_RoomAdd, 0, true},
    {"room_duplicate", F_RoomDuplicate, 1, true},
    {"room_assign", F_RoomAssign, 2, true},
    {"room_instance_add", F_RoomInstanceAdd, 4, true},
    {"room_instance_clear", F_RoomInstanceClear, 1, true},
    {"room_tile_add", F_RoomTileAdd, 9, true},
    {"room_tile_add_ext", F_RoomTileAddExt, 12, true},
    {"room_tile_clear", F_RoomTileClear, 1, true},

    {"asset_get_index", F_AssetGetIndex, 1, true},
    {"asset_get_type", F_AssetGetType, 1, true},
};
// clang-format on

} // namespace

namespace {

// script_execute in full: the index converted (with its report for a wrong
// kind), the result released, the script run.
[[gnu::noinline]] void ScriptExecuteConverting(RValue& result, CInstance* self, CInstance* other, int argc,
                                               RValue* args)
{
    // Calling an object value needs the object runtime, which is not built:
    // argument 0 is always a script index here.
    const int index = argc > 0 ? Arg_GetInt32(args, 0) : -1;
    // An empty call has no argument 0 to convert, so the index is preset to -1 and the count is
    // tested before the script lookup.
    if (argc <= 0 || !Script_Exists(index)) {
        Error_Show_Action("Trying to execute non-existing script.", false);
        return;
    }
    // Cut before the subtraction below, so the index counts toward the limit and at most 15 values
    // go on.
    if (argc > kScriptExecuteMaxArgs) argc = kScriptExecuteMaxArgs;
    // The arguments are the caller's: the script gets copies by the value
    // rules, released after it on every path. The call sets argument_count
    // for the script and restores it, and the script's result lands straight
    // in the builtin's result.
    RValue_Release(result);
    // Argument 0 was the index, so the script's own arguments begin one further on and number one
    // fewer.
    Script_PerformCopies(index, self, other, argc - 1, &result, args + 1);
    // A failed run leaves its mark in the VM's shared state and not in a return value, so it has
    // to be looked at right after the run, before other code can change it.
    if (g_CodeError) Error_Show_Action(g_VMLastError.c_str(), false);
}

} // namespace

// The default declines each call, so an object value then falls through to the index route. It is
// called without a null test, so a replacement must be a real function; to switch it off, put the
// default back.
bool (*g_pfnScriptExecuteFunction)(RValue&, CInstance*, int, RValue*) = ResourceScript_NoFunctionCall;

// Tries three routes in order: the hook for an object value, the quick run, then the converting
// run. The hook returning false means it did nothing, and the later routes still see the arguments
// and the result as they came.
void F_ScriptExecute(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    // A function object runs as a call of it with self as this.
    if (argc > 0 && args[0].Kind() == VALUE_OBJECT && g_pfnScriptExecuteFunction(result, self, argc, args)) [[unlikely]]
        return;
    // The usual call (a plain real index of a script, a result that holds
    // nothing to release) has nothing to keep across the script's run; the
    // rest takes the full way, which converts, reports and releases.
    int32_t index;
    // The order matters: the count guards the read of argument 0, and the conversion fills index
    // before the script lookup uses it. Nothing has been changed when any test fails, so the
    // converting route can start over from the same arguments.
    if (argc <= 0 || !Arg_TryInt32(args, 0, index) || !Script_Exists(index) || RValue_NeedsRelease(result)) [[unlikely]]
        return ScriptExecuteConverting(result, self, other, argc, args);
    // Overwriting without a release is right only because the test above sent every result that
    // needs one down the other route.
    RValue_SetUndefined(result);
    // At least one argument is certain here, so the count passed on is never negative: a call with
    // just the index passes 0.
    Script_PerformCopies(index, self, other, (argc > kScriptExecuteMaxArgs ? kScriptExecuteMaxArgs : argc) - 1, &result,
                         args + 1);
    if (g_CodeError) [[unlikely]]
        Error_Show_Action(g_VMLastError.c_str(), false);
}

// Asks one finder after another and stops at the first that knows the name, so a name shared
// between kinds always gets the kind that comes earlier in the list.
int Resource_AssetType(const char* name)
{
    struct Kind {
        AssetFamily family;
        int type;
    };
    // The sequence is the search order and is independent of the numbers returned: a name used by
    // both an object and a sprite gives 0, and scripts (6) are asked before rooms (3). Both sound
    // families return 2, so a caller cannot tell which of them knew the name.
    static const Kind kOrder[] = {
        {kAssetObject, 0}, {kAssetSprite, 1}, {kAssetSoundLegacy, 2}, {kAssetSound, 2}, {kAssetBackground, 4},
        {kAssetPath, 5},   {kAssetFont, 7},   {kAssetTimeline, 8},    {kAssetScript, 6}, {kAssetRoom, 3},
    };
    // The family value is used as an index into the finder table, so each family listed needs an
    // entry there. Index 0 is a valid find, hence the test for 0 or more.
    for (const Kind& k : kOrder)
        if (g_pfnAssetFind[k.family](name) >= 0) return k.type;
    return -1;
}

void InitResourceFunctions()
{
    // Runs first so that the media builtins come ahead of the table below, which keeps the
    // registration order fixed.
    InitMediaResourceFunctions();
    // Registers in table order, so moving a row changes the order in which the builtins are added.
    for (const Row& r : kRows) Code_Function_Add(r.name, r.handler, r.argc, r.flag);
}
