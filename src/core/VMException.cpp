#include "core/VMException.h"

#include "core/Error.h"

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

void VMObject_ReportThrow(const char* message)
{
    Runtime_Error("%s", message);
}
