#include "core/VMException.h"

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
