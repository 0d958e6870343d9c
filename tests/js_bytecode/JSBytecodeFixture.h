// Object-mode bytecode run in-process: the interpreter harness of the core
// tests with object mode on, the object runtime connected as the wiring
// connects it, the builtins of try statements and a few support builtins
// registered, and a small instance-name table whose names are the members
// the units read and write.
#pragma once
#include "core_vm/VMTestSupport.h"

#include "core/ArgConvert.h"
#include "core/Code_Function.h"
#include "core/Code_Variable.h"
#include "core/ErrorDialog.h"
#include "core/GC.h"
#include "core/VMException.h"
#include "core/Variable.h"
#include "js/JS_Array.h"
#include "js/JS_Convert.h"
#include "js/JS_Error.h"
#include "js/JS_ForIn.h"
#include "js/JS_Function.h"
#include "js/JS_Hooks.h"
#include "js/JS_Interpreter.h"
#include "js/JS_Object.h"
#include "js/JS_ScriptFunction.h"
#include "core/MemoryManager.h"
#include "core/Script.h"

#include <string>

// Instance-variable (member) ids of the fixture's name table.
enum : int {
    kIdX = 100002,
    kIdY = 100003,
    kIdMessage = 100004,
    kIdName = 100005,
    kIdLength = 100006,
    kIdN = 100007,
};

class JSBytecodeTest : public VMTest {
protected:
    static inline int s_marks = 0;
    static inline const VMCode* s_inner = nullptr;

    void SetUp() override
    {
        VMTest::SetUp();
        g_ObjectMode = true;
        m_previousDialog = ErrorDialog_SetBackend(&m_dialog);
        Code_Variable_UseSeparateTables(true);
        Code_Variable_AllocNameTables(0, 8);
        const char* names[] = {"reserved0", "reserved1", "x", "y", "message", "name", "length", "n"};
        for (int i = 0; i < 8; ++i) Code_Variable_SetName(names[i], kScopeSelf, i);
        g_pfnObjectGetProperty = JS_ObjectPropertyHook;
        g_pfnAccessorGet = JS_AccessorGetHook;
        g_pfnAccessorSet = JS_AccessorSetHook;
        g_pfnObjectToNumber = JS_ObjectToNumberHook;
        g_pObjectTextHook = JS_ObjectTextHook;
        GC_AddRootProvider(JS_MarkRoots);
        JS_ConnectInterpreter();
        g_JSObjectPrototype = JS_NewObjectRaw();
        JS_SetOwnObject(g_JSObjectPrototype, kJSPrototypeName, nullptr, 0);
        g_JSFunctionPrototype = JS_NewObjectRaw();
        g_JSArrayPrototype = JS_NewObjectRaw();
        JS_AddExceptionFunctions();
        JS_ConnectScriptFunctions();
        JS_AddScriptFunctionBuiltins();
        Code_Function_Add("@@NewObject@@", F_JS_NewObject, 0, true);
        Code_Function_Add("@@NewArray@@", F_JS_NewArray, -1, true);
        Code_Function_Add("typeof", F_JS_TypeOf, 1, true);
        Code_Function_Add("mark", [](RValue&, CInstance*, CInstance*, int, RValue*) { ++s_marks; }, 0, true);
        // Runs the fixture's inner unit in an execution of its own.
        Code_Function_Add("run_inner",
                          [](RValue& result, CInstance*, CInstance*, int, RValue*) {
                              VM_Exec(s_inner, nullptr, nullptr, &result, nullptr, 0, nullptr, 0, nullptr);
                          },
                          0, true);
        // Writes the instance fields of its self, as action builtins do.
        Code_Function_Add("set_direction",
                          [](RValue&, CInstance* self, CInstance*, int, RValue*) {
                              if (self) s_lastSelf = self;
                          },
                          0, true);
        s_marks = 0;
        s_inner = nullptr;
        s_lastSelf = nullptr;
        m_preamble.clear();
        for (const char* name : {"@@try_hook@@", "@@try_unhook@@", "@@throw@@", "@@finish_catch@@",
                                 "@@finish_finally@@", "$ERROR", "@@NewObject@@", "@@NewArray@@", "typeof", "mark",
                                 "run_inner", "set_direction", "@@script_ref@@", "@@This@@", "@@GlobalScope@@"}) {
            int id = -1;
            ASSERT_TRUE(Code_Function_Find(name, &id)) << name;
            std::string alias = name;
            for (char& c : alias)
                if (c == '@' || c == '$') c = '_';
            m_preamble += ".func " + alias + " " + std::to_string(id) + "\n";
        }
    }

    void TearDown() override
    {
        Script_Clear();
        JS_ResetRunState();
        JS_DisconnectInterpreter();
        GC_RemoveRootProvider(JS_MarkRoots);
        g_pfnObjectGetProperty = NXObject_OwnPropertyOnly;
        g_pfnAccessorGet = Variable_NoAccessorGet;
        g_pfnAccessorSet = Variable_NoAccessorSet;
        g_pfnObjectToNumber = Arg_ObjectToNaN;
        g_pObjectTextHook = RValue_ObjectAppendsNothing;
        ErrorDialog_SetBackend(m_previousDialog);
        Code_Variable_Reset();
        g_ObjectMode = false;
        VMTest::TearDown();
    }

    VMVerifyTables Tables() const override
    {
        VMVerifyTables t = VMTest::Tables();
        t.builtinFuncCount = g_BuiltinFunctionCount;
        t.instanceCount = 8;
        t.objectMode = true;
        Code_Function_Find("@@try_hook@@", &t.tryHookId);
        Code_Function_Find("@@script_ref@@", &t.scriptRefId);
        return t;
    }

    // Runs source (the fixture's function names declared before it) and
    // gives the result.
    bool RunJS(const std::string& source, RValue& result, std::string* verifyError = nullptr)
    {
        BindScriptTable();
        return Run(m_preamble + source, result, verifyError);
    }
    // The script table holds one script per added unit, so that script
    // functions name them ("[[Call_Script]]").
    void BindScriptTable()
    {
        if (g_ScriptCount == int(m_scripts.size())) return;
        Script_Clear();
        const int n = int(m_scripts.size());
        if (n == 0) return;
        MemoryManager_SetLengthT(g_Scripts, size_t(n), __FILE__, __LINE__);
        MemoryManager_SetLengthT(g_ScriptNames, size_t(n), __FILE__, __LINE__);
        for (int i = 0; i < n; ++i) {
            g_Scripts[i] = new CScript(m_scripts[size_t(i)].name, -1);
            g_ScriptNames[i] = nullptr;
        }
        g_ScriptCount = n;
    }
    void AddJSScript(const std::string& source) { AddScript(m_preamble + source); }
    // An inner unit for run_inner, verified with the fixture's tables.
    void SetInner(const std::string& source)
    {
        m_innerCode = Build(m_preamble + source, "inner");
        std::string err;
        ASSERT_TRUE(VM_PrepareCode(m_innerCode, Tables(), err)) << err;
        s_inner = &m_innerCode;
    }

    static std::string Text(const RValue& v)
    {
        const char* t = RValue_GetString(v);
        return t ? std::string(t, RValue_GetStringLength(v)) : std::string("<not a string>");
    }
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
    // The last runtime error's text ("" when none was reported).
    static std::string LastError()
    {
        return g_ErrorOccurred && g_ErrorLast && g_ErrorLast->text ? g_ErrorLast->text : "";
    }

    static inline CInstance* s_lastSelf = nullptr;
    std::string m_preamble;
    VMCode m_innerCode;
    TestErrorDialog m_dialog;
    IErrorDialog* m_previousDialog = nullptr;
};
