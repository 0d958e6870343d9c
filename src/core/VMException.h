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
