/*
 * Forwards making, freeing and running of code units to the installed hooks, testing each pointer
 * first so a null is never called.
 */
#include "runtime/EventCode.h"

EventCodeHooks g_EventCodeHooks;

CCode* EventCode_Make(int codeIndex)
{
    return g_EventCodeHooks.make ? g_EventCodeHooks.make(codeIndex) : nullptr;
}

void EventCode_Free(CCode* code)
{
    if (code && g_EventCodeHooks.free) g_EventCodeHooks.free(code);
}

bool EventCode_Run(CCode* code, CInstance* self, CInstance* other)
{
    return code && g_EventCodeHooks.run ? g_EventCodeHooks.run(code, self, other) : false;
}
