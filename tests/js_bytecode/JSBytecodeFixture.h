// Object-mode bytecode run in-process: the interpreter harness of the core
// tests with the object runtime's connection of its own tests
// (tests/support/JSRuntimeFixture.h) and the interpreter's side connected as
// the wiring connects it, the builtins of try statements and a few support
// builtins registered, and a small instance-name table whose names are the
// members the units read and write.
#pragma once
#include "JSRuntimeFixture.h"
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

class JSBytecodeTest : public VMTest, protected JSTestValues {
protected:
    static inline int s_marks = 0;
    static inline const VMCode* s_inner = nullptr;

    void SetUp() override
    {
        VMTest::SetUp();
        m_runtime.Connect({"reserved0", "reserved1", "x", "y", "message", "name", "length", "n"});
        JS_ConnectInterpreter();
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
                          [](RValue&, CInstance* self, CInstance* other, int, RValue*) {
                              if (self) s_lastSelf = self;
                              s_lastOther = other;
                          },
                          0, true);
        s_marks = 0;
        s_inner = nullptr;
        s_lastSelf = nullptr;
        s_lastOther = nullptr;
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
        m_runtime.Disconnect();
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
    // No units added and an empty script table: the next case starts afresh.
    void ClearJSScripts()
    {
        m_scripts.clear();
        Script_Clear();
    }
    // An inner unit for run_inner, verified with the fixture's tables.
    void SetInner(const std::string& source)
    {
        m_innerCode = Build(m_preamble + source, "inner");
        std::string err;
        ASSERT_TRUE(VM_PrepareCode(m_innerCode, Tables(), err)) << err;
        s_inner = &m_innerCode;
    }

    static inline CInstance* s_lastSelf = nullptr;
    static inline CInstance* s_lastOther = nullptr;
    std::string m_preamble;
    VMCode m_innerCode;
    JSRuntimeConnection m_runtime;
};
