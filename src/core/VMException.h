// The script exception state of the object runtime, shared by the
// interpreter (which tests it after each instruction that can throw) and the
// object runtime (which throws, searches for handlers and reports).
//
// Flow: a throw stores the value in g_JSException and sets
// g_JSRethrowPending (in flight, not caught yet); the handler search sets
// g_JSExceptionPending and names the execution and call frame that handle it;
// the interpreter of that execution clears the pending flag when it resumes
// at the handler; the catch code clears g_JSRethrowPending when it is done.
// While g_JSExceptionPending is set every operation that can run script code
// stops and returns at once.
#pragma once
#include "core/RValue.h"

struct VMExecState;
struct VMCallFrame;

extern RValue g_JSException;
extern bool g_JSRethrowPending;
extern bool g_JSExceptionPending;
extern VMExecState* g_JSHandlerExec;
extern VMCallFrame* g_JSHandlerFrame;

// Puts the state back as at start-up (releases the exception value).
void VMException_Reset();

class NXObjectBase;

// What the interpreter asks of the object runtime in object mode: its
// conversions, comparisons, member and element access and its throwers.
// Routines that can run script code answer 0 done, 1 not convertible (nothing
// thrown: the interpreter throws its own TypeError), 2 an exception is
// pending. Out values hold nothing to release when passed; what is written
// into them holds its own references. Until the object runtime connects
// them, conversions refuse and the throwers report the message as a runtime
// error.
int VMObject_NoConversion(RValue* out, const RValue& value);
int VMObject_NoComparison(RValue* out, const RValue& x, const RValue& y);
int VMObject_NoMember(const RValue& object, const char* name, RValue* out);
int VMObject_NoMemberPut(const RValue& object, const char* name, const RValue& value);
// Member access by the reference's id: the id's member name (Code_Variable_MemberName)
// through getMember and putMember; an id without a name is the object's slot
// id - 100000 (an object value only).
int VMObject_MemberGetByName(const RValue& object, int32_t id, RValue* out);
int VMObject_MemberPutByName(const RValue& object, int32_t id, const RValue& value);
int VMObject_NoElement(const RValue& object, const RValue& key, RValue* out);
int VMObject_NoElementPut(const RValue& object, const RValue& key, const RValue& value);
int VMObject_NoHas(NXObjectBase* object, const RValue& key, bool* found);
inline bool VMObject_NoQuickGet(const RValue&, int32_t, RValue*) { return false; }
inline bool VMObject_NoQuickPut(const RValue&, int32_t, const RValue&) { return false; }
inline bool VMObject_NoBoolean(const RValue&) { return false; }
inline bool VMObject_NoStrictEquals(const RValue&, const RValue&) { return false; }
inline NXObjectBase* VMObject_NoLiveObject(const RValue&) { return nullptr; }
void VMObject_ReportThrow(const char* message);

struct VMObjectRuntime {
    int (*toPrimitive)(RValue* out, const RValue& value) = VMObject_NoConversion;  // no hint
    int (*toNumber)(RValue* out, const RValue& value) = VMObject_NoConversion;
    int (*toString)(RValue* out, const RValue& value) = VMObject_NoConversion;
    int (*toInt32)(RValue* out, const RValue& value) = VMObject_NoConversion;
    int (*toUint32)(RValue* out, const RValue& value) = VMObject_NoConversion;
    bool (*toBoolean)(const RValue& value) = VMObject_NoBoolean;
    bool (*strictEquals)(const RValue& x, const RValue& y) = VMObject_NoStrictEquals;
    // out: the real 1 or 0.
    int (*abstractEquals)(RValue* out, const RValue& x, const RValue& y) = VMObject_NoComparison;
    // x < y (y's conversion first when x is the right-hand operand): the real
    // 1 or 0, or undefined when a NaN took part.
    int (*lessThan)(RValue* out, const RValue& x, const RValue& y) = VMObject_NoComparison;
    int (*lessThanRightFirst)(RValue* out, const RValue& x, const RValue& y) = VMObject_NoComparison;
    // "in": the key (a string) along the prototype chain.
    int (*hasProperty)(NXObjectBase* object, const RValue& key, bool* found) = VMObject_NoHas;
    // Member reads (the value converted to an object; a refused conversion
    // throws) and writes (dropped where the object refuses them), element
    // reads and writes (the key by ToString, arrays by index), and [[Delete]]
    // of a member name or an element key (out: a bool).
    int (*getMember)(const RValue& object, const char* name, RValue* out) = VMObject_NoMember;
    int (*putMember)(const RValue& object, const char* name, const RValue& value) = VMObject_NoMemberPut;
    int (*getElement)(const RValue& object, const RValue& key, RValue* out) = VMObject_NoElement;
    int (*putElement)(const RValue& object, const RValue& key, const RValue& value) = VMObject_NoElementPut;
    int (*deleteMember)(const RValue& object, const char* name, RValue* out) = VMObject_NoMember;
    // What the interpreter's member reads and writes call, with the
    // reference's variable id (the object runtime keeps what it needs per
    // name, and finds an ordinary object's own property without the name's
    // text).
    int (*getMemberById)(const RValue& object, int32_t id, RValue* out) = VMObject_MemberGetByName;
    int (*putMemberById)(const RValue& object, int32_t id, const RValue& value) = VMObject_MemberPutByName;
    // The same read, or write of a real, answered from what the object
    // runtime remembered of the member where that runs no code, throws
    // nothing and cannot fail: true with the value read in out (held as
    // getMemberById holds it) or the real stored. False: nothing was done,
    // and the access goes through getMemberById or putMemberById.
    bool (*getMemberQuick)(const RValue& object, int32_t id, RValue* out) = VMObject_NoQuickGet;
    bool (*putMemberQuick)(const RValue& object, int32_t id, const RValue& value) = VMObject_NoQuickPut;
    int (*deleteElement)(const RValue& object, const RValue& key, RValue* out) = VMObject_NoElement;
    // A ptr value that names a live object of the registry, else null.
    NXObjectBase* (*liveObject)(const RValue& value) = VMObject_NoLiveObject;
    void (*throwTypeError)(const char* message) = VMObject_ReportThrow;
    void (*throwReferenceError)(const char* message) = VMObject_ReportThrow;
};
extern VMObjectRuntime g_VMObjectRuntime;
