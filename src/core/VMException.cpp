/*
 * Holds the state of the script exception and the table of routines through which the interpreter
 * reaches objects. The default conversions, comparisons and accesses by name or key refuse with 1
 * and leave their out value alone. Member access by id goes through the table's getMember or
 * putMember when the id has a name, else straight to the object's slot.
 */
#include "core/VMException.h"

#include "core/Code_Variable.h"
#include "core/Error.h"
#include "core/NXObjectBase.h"

RValue g_JSException = {{0}, 0, VALUE_UNDEFINED};
bool g_JSRethrowPending = false;
bool g_JSExceptionPending = false;
VMExecState* g_JSHandlerExec = nullptr;
VMCallFrame* g_JSHandlerFrame = nullptr;

void VMException_Reset()
{
    RValue_Release(g_JSException);
    g_JSRethrowPending = false;
    g_JSExceptionPending = false;
    g_JSHandlerExec = nullptr;
    g_JSHandlerFrame = nullptr;
}

VMObjectRuntime g_VMObjectRuntime;

int VMObject_NoConversion(RValue*, const RValue&) { return 1; }
int VMObject_NoComparison(RValue*, const RValue&, const RValue&) { return 1; }
int VMObject_NoMember(const RValue&, const char*, RValue*) { return 1; }
int VMObject_NoMemberPut(const RValue&, const char*, const RValue&) { return 1; }
int VMObject_NoElement(const RValue&, const RValue&, RValue*) { return 1; }
int VMObject_NoElementPut(const RValue&, const RValue&, const RValue&) { return 1; }
int VMObject_NoHas(NXObjectBase*, const RValue&, bool*) { return 1; }

namespace {

RValue* NamelessSlot(const RValue& object, int32_t id)
{
    NXObjectBase* o = object.Kind() == VALUE_OBJECT ? object.pObj : nullptr;
    // Id 100003 is slot 3; an id below the base turns negative and gives null.
    const int n = id - kVariableIdBase;
    return o && n >= 0 && n < o->slotCount && o->slots ? &o->slots[n] : nullptr;
}

}  // namespace

int VMObject_MemberGetByName(const RValue& object, int32_t id, RValue* out)
{
    if (const char* name = Code_Variable_MemberName(id)) return g_VMObjectRuntime.getMember(object, name, out);
    // A value that is no object refuses with 1, but an object without that slot answers 0 with out
    // untouched. VMObject_MemberPutByName answers 0 in both cases and drops the value.
    if (object.Kind() != VALUE_OBJECT || !object.pObj) return 1;
    if (RValue* slot = NamelessSlot(object, id)) RValue_CopyInto(*out, *slot);
    return 0;
}

int VMObject_MemberPutByName(const RValue& object, int32_t id, const RValue& value)
{
    if (const char* name = Code_Variable_MemberName(id)) return g_VMObjectRuntime.putMember(object, name, value);
    if (RValue* slot = NamelessSlot(object, id)) RValue_WriteIndexed(*slot, value, kArrayNoIndex);
    return 0;
}

void VMObject_ReportThrow(const char* message)
{
    Runtime_Error("%s", message);
}
