// Unit tests of the object runtime: object mode on, a small instance-name
// table (slots 0 and 1 are the runtime's reserved slots, "x" and "y" are
// instance variables with slots of their own), the object runtime's hooks of
// core connected as the wiring connects them, runtime errors kept instead of
// shown, and helpers to make values and read what was thrown. The connection
// and the helpers are shared with the fixture of object-mode bytecode
// (tests/js_bytecode), which adds the interpreter's side.
#pragma once
#include "RunnerReset.h"
#include "core/ArgConvert.h"
#include "core/Code_Variable.h"
#include "core/Error.h"
#include "core/GC.h"
#include "core/ErrorDialog.h"
#include "core/Console.h"
#include "core/NXObjectBase.h"
#include "core/RValue.h"
#include "core/Variable.h"
#include "js/JS_Array.h"
#include "core/VMException.h"
#include "js/JS_Convert.h"
#include "js/JS_Error.h"
#include "js/JS_Function.h"
#include "js/JS_Hooks.h"
#include "js/JS_Object.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

// The object runtime connected to core for a test: object mode on, the
// instance-name table of the given names (the first two fill the reserved
// slots 0 and 1), core's hooks as the wiring sets them, the collector's
// roots, the prototypes at the chains' ends (Object.prototype carries the
// ordinary routines that function objects take from their chain) and
// runtime errors kept in a dialog of the test's own.
struct JSRuntimeConnection {
    TestErrorDialog dialog;
    IErrorDialog* previousDialog = nullptr;

    void Connect(std::initializer_list<const char*> names)
    {
        g_ObjectMode = true;
        previousDialog = ErrorDialog_SetBackend(&dialog);
        Code_Variable_UseSeparateTables(true);
        Code_Variable_AllocNameTables(0, int(names.size()));
        int slot = 0;
        for (const char* name : names) Code_Variable_SetName(name, kScopeSelf, slot++);
        g_pfnObjectGetProperty = JS_ObjectPropertyHook;
        g_pfnAccessorGet = JS_AccessorGetHook;
        g_pfnAccessorSet = JS_AccessorSetHook;
        g_pfnObjectToNumber = JS_ObjectToNumberHook;
        g_pObjectTextHook = JS_ObjectTextHook;
        GC_AddRootProvider(JS_MarkRoots);
        g_JSObjectPrototype = JS_NewObjectRaw();
        JS_SetOwnObject(g_JSObjectPrototype, kJSPrototypeName, nullptr, 0);
        g_JSFunctionPrototype = JS_NewObjectRaw();
    }
    void Disconnect()
    {
        JS_ResetRunState();
        GC_RemoveRootProvider(JS_MarkRoots);
        g_pfnObjectGetProperty = NXObject_OwnPropertyOnly;
        g_pfnAccessorGet = Variable_NoAccessorGet;
        g_pfnAccessorSet = Variable_NoAccessorSet;
        g_pfnObjectToNumber = Arg_ObjectToNaN;
        g_pObjectTextHook = RValue_ObjectAppendsNothing;
        ErrorDialog_SetBackend(previousDialog);
        Code_Variable_Reset();
        g_ObjectMode = false;
    }
};

// Values made and read back by the object runtime's tests.
struct JSTestValues {
    static RValue Str(const char* text)
    {
        RValue v = RValue_MakeUndefined();
        RValue_SetString(v, text);
        return v;
    }
    static std::string Text(const RValue& v)
    {
        const char* t = RValue_GetString(v);
        return t ? std::string(t, RValue_GetStringLength(v)) : std::string("<not a string>");
    }
    static NXObjectBase* NewObject()
    {
        RValue o = RValue_MakeUndefined();
        JS_NewObject(o);
        return o.pObj;
    }
    // The last runtime error's text ("" when none was reported).
    static std::string LastError()
    {
        return g_ErrorOccurred && g_ErrorLast && g_ErrorLast->text ? g_ErrorLast->text : "";
    }
    static void ClearError() { Error_ResetForRestart(); }
    // "Name: message" of the error object last thrown ("" when it is none).
    static std::string ThrownText()
    {
        if (!JS_IsObject(g_JSException)) return "";
        RValue name = RValue_MakeKind(VALUE_UNSET), message = RValue_MakeKind(VALUE_UNSET);
        JS_Get(g_JSException.pObj, &name, "name");
        JS_Get(g_JSException.pObj, &message, "message");
        std::string thrown = Text(name) + ": " + Text(message);
        RValue_Release(name);
        RValue_Release(message);
        return thrown;
    }
    // The name and message of the thrown error object ("value" for another
    // value, "" when nothing is in flight); clears the exception state.
    static std::string Thrown()
    {
        std::string out;
        if (g_JSRethrowPending) out = JS_IsObject(g_JSException) ? ThrownText() : "value";
        ClearError();
        VMException_Reset();
        return out;
    }
};

class JSRuntimeTest : public ::testing::Test, protected JSTestValues {
protected:
    void SetUp() override
    {
        TestSupport_ResetRunState();
        // Runtime errors end the run: here they are kept and the run goes on.
        g_ErrorHost.exitProcess = [](int) {};
        g_bNoStdout = true;
        m_runtime.Connect({"reserved0", "reserved1", "x", "y"});
    }
    void TearDown() override
    {
        m_runtime.Disconnect();
        TestSupport_ResetRunState();
    }

    JSRuntimeConnection m_runtime;
};

// What the setter of TestAccessorPair() was last given.
inline double g_TestSetterGot = 0;

// An accessor pair whose getter answers 42 and whose setter keeps its first
// argument in g_TestSetterGot.
inline NXObjectBase* TestAccessorPair()
{
    return JS_MakeNativeAccessorPair(
        [](RValue& result, CInstance*, CInstance*, int, RValue*) {
            RValue_Release(result);
            result = RValue_MakeReal(42);
        },
        [](RValue&, CInstance*, CInstance*, int argc, RValue* args) {
            if (argc > 0) g_TestSetterGot = args[0].val;
        });
}
