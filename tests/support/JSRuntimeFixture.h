// Unit tests of the object runtime: object mode on, a small instance-name
// table (slots 0 and 1 are the runtime's reserved slots, "x" and "y" are
// instance variables with slots of their own), the object runtime's hooks of
// core connected as the wiring connects them, runtime errors kept instead of
// shown, and helpers to make values and read what was thrown.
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
#include "core/VMException.h"
#include "js/JS_Convert.h"
#include "js/JS_Error.h"
#include "js/JS_Function.h"
#include "js/JS_Hooks.h"
#include "js/JS_Object.h"

#include <gtest/gtest.h>

#include <string>

class JSRuntimeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestSupport_ResetRunState();
        g_ObjectMode = true;
        // Runtime errors end the run: here they are kept and the run goes on.
        m_previousDialog = ErrorDialog_SetBackend(&m_dialog);
        g_ErrorHost.exitProcess = [](int) {};
        g_bNoStdout = true;
        Code_Variable_UseSeparateTables(true);
        Code_Variable_AllocNameTables(0, 4);
        const char* names[] = {"reserved0", "reserved1", "x", "y"};
        for (int i = 0; i < 4; ++i) Code_Variable_SetName(names[i], kScopeSelf, i);
        g_pfnObjectGetProperty = JS_ObjectPropertyHook;
        g_pfnAccessorGet = JS_AccessorGetHook;
        g_pfnAccessorSet = JS_AccessorSetHook;
        g_pfnObjectToNumber = JS_ObjectToNumberHook;
        g_pObjectTextHook = JS_ObjectTextHook;
        GC_AddRootProvider(JS_MarkRoots);
        // The ends of the chains: Object.prototype carries the ordinary
        // routines that function objects take from their chain.
        g_JSObjectPrototype = JS_NewObjectRaw();
        JS_SetOwnObject(g_JSObjectPrototype, kJSPrototypeName, nullptr, 0);
        g_JSFunctionPrototype = JS_NewObjectRaw();
    }
    void TearDown() override
    {
        JS_ResetRunState();
        GC_RemoveRootProvider(JS_MarkRoots);
        g_pfnObjectGetProperty = NXObject_OwnPropertyOnly;
        g_pfnAccessorGet = Variable_NoAccessorGet;
        g_pfnAccessorSet = Variable_NoAccessorSet;
        g_pfnObjectToNumber = Arg_ObjectToNaN;
        g_pObjectTextHook = RValue_ObjectAppendsNothing;
        g_ObjectMode = false;
        ErrorDialog_SetBackend(m_previousDialog);
        Code_Variable_Reset();
        TestSupport_ResetRunState();
    }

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
    // The name and message of the thrown error object ("" when nothing is
    // pending in flight); clears the exception state.
    static std::string Thrown()
    {
        std::string out;
        if (g_JSRethrowPending && JS_IsObject(g_JSException)) {
            RValue name = RValue_MakeKind(VALUE_UNSET), message = RValue_MakeKind(VALUE_UNSET);
            JS_Get(g_JSException.pObj, &name, "name");
            JS_Get(g_JSException.pObj, &message, "message");
            out = Text(name) + ": " + Text(message);
            RValue_Release(name);
            RValue_Release(message);
        } else if (g_JSRethrowPending) {
            out = "value";
        }
        ClearError();
        VMException_Reset();
        return out;
    }

    TestErrorDialog m_dialog;
    IErrorDialog* m_previousDialog = nullptr;
};
