// The ways into script functions from outside bytecode: script_execute of a
// function value, the global properties Script_Load makes in object mode,
// JS_Call's profile section, and the global scope head of VM_Exec's flag.
#include "js_bytecode/JSBytecodeFixture.h"

#include "core/Code.h"
#include "core/Profile.h"
#include "core/Script.h"

#include <vector>

namespace {

std::vector<std::pair<int, int>> s_sections;
int s_open = 0;

}  // namespace

class JSScriptEntryTest : public JSBytecodeTest {
protected:
    void TearDown() override
    {
        g_ProfileActive = false;
        g_ProfileHooks = ProfileHooks{};
        Script_Clear();
        JSBytecodeTest::TearDown();
    }
    // A function object of script 0 (made by "@@script_ref@@").
    NXObjectBase* ScriptFunction()
    {
        ScopedValue r;
        EXPECT_TRUE(RunJS("    push.i 100000\n    conv.i.v\n    call.i __script_ref__ 1\n    ret.v\n", r.v));
        EXPECT_TRUE(JS_IsObject(r.v));
        return JS_IsObject(r.v) ? r.v.pObj : nullptr;
    }
};

TEST_F(JSScriptEntryTest, ScriptExecuteCallsAFunctionValueWithSelfAsThis)
{
    AddJSScript("    call.i __This__ 0\n    ret.v\n");
    NXObjectBase* f = ScriptFunction();
    ASSERT_NE(f, nullptr);
    NXObjectBase* self = JS_NewObjectRaw();
    RValue args[2] = {JS_MakeObjectValue(f), RValue_MakeReal(1)};
    RValue result = RValue_MakeUndefined();
    EXPECT_TRUE(JS_ScriptExecuteFunction(result, JS_AsInstance(self), 2, args));
    ASSERT_TRUE(JS_IsObject(result));
    EXPECT_EQ(result.pObj, self);
    // A value that is not callable is left to the script-index path.
    RValue number = RValue_MakeReal(0);
    EXPECT_FALSE(JS_ScriptExecuteFunction(result, JS_AsInstance(self), 1, &number));
    RValue_Release(result);
}

TEST_F(JSScriptEntryTest, ScriptsBecomeFunctionsOnTheGlobalObject)
{
    AddJSScript("    push.d 3\n    conv.d.v\n    ret.v\n");
    BindScriptTable();
    Variable_Global_Create(4);
    JS_AddScriptGlobal("scr_three", kScriptIdBase + 0);
    RValue v = RValue_MakeKind(VALUE_UNSET);
    ASSERT_NE(g_GlobalObject, nullptr);
    VariableNode* node = g_GlobalObject->vars ? g_GlobalObject->vars->FindByName("scr_three") : nullptr;
    ASSERT_NE(node, nullptr);
    v = node->value;
    ASSERT_TRUE(JS_IsObject(v));
    EXPECT_EQ(JS_ScriptIndexOf(v.pObj), 0);
    EXPECT_EQ(v.flags & kJSAttributeMask, 0u);
    // Calling it runs the script (once its unit is prepared).
    ScopedValue prepared;
    ASSERT_TRUE(RunJS("    exit.i\n", prepared.v));
    RValue r = RValue_MakeUndefined();
    EXPECT_EQ(JS_Call(g_GlobalObject, &r, v.pObj, 0, nullptr), 0);
    EXPECT_EQ(r.val, 3);
}

TEST_F(JSScriptEntryTest, JSCallOfAScriptIsAProfiledCodeSection)
{
    AddJSScript("    push.d 2\n    conv.d.v\n    ret.v\n");
    NXObjectBase* f = ScriptFunction();
    ASSERT_NE(f, nullptr);
    m_scripts[0].index = 17;
    s_sections.clear();
    s_open = 0;
    g_ProfileHooks.sectionBegin = [](int kind, int id) {
        s_sections.push_back({kind, id});
        ++s_open;
    };
    g_ProfileHooks.sectionEnd = [] { --s_open; };
    g_ProfileActive = true;
    RValue r = RValue_MakeUndefined();
    JS_Call(f, &r, f, 0, nullptr);
    g_ProfileActive = false;
    EXPECT_EQ(r.val, 2);
    ASSERT_FALSE(s_sections.empty());
    EXPECT_EQ(s_sections.front(), std::make_pair(kProfileKindCode, 17));
    EXPECT_EQ(s_open, 0);
}

TEST_F(JSScriptEntryTest, FlagBitZeroMakesSelfTheGlobalScopeHeadWhileTheCodeRuns)
{
    // The unit reads a global name through the scope chain: with the flag,
    // self's own variable is found first; afterwards the head is back.
    NXObjectBase* outer = VM_CreateLocals(8);
    outer->slots[2] = RValue_MakeReal(1);
    g_GlobalScope = outer;
    NXObjectBase* self = VM_CreateLocals(8);
    self->slots[2] = RValue_MakeReal(2);
    VMCode code = Build(m_preamble + "    push.v scope.100002\n    ret.v\n", "flagged");
    std::string err;
    ASSERT_TRUE(VM_PrepareCode(code, Tables(), err)) << err;
    ScopedValue with, without;
    VM_Exec(&code, self, self, &with.v, nullptr, 0, nullptr, 1, nullptr);
    VM_Exec(&code, self, self, &without.v, nullptr, 0, nullptr, 0, nullptr);
    EXPECT_EQ(with.v.val, 2);
    EXPECT_EQ(without.v.val, 1);
    EXPECT_EQ(g_GlobalScope, outer);
    g_GlobalScope = nullptr;
    NXObjectBase_Free(outer);
    NXObjectBase_Free(self);
}

TEST_F(JSScriptEntryTest, AScriptFunctionsLengthIsItsCodesArgumentCount)
{
    // Script 0 has a code unit whose CODE entry declared 3 arguments; script
    // 1 has none (its length is 0).
    AddJSScript("    push.d 0\n    conv.d.v\n    ret.v\n");
    AddJSScript("    push.d 0\n    conv.d.v\n    ret.v\n");
    BindScriptTable();
    CCode* code = new CCode(-1, false);
    code->m_argCount = 3;
    g_Scripts[0]->m_pCode = code;
    NXObjectBase* f = ScriptFunction();
    ASSERT_NE(f, nullptr);
    struct Case {
        NXObjectBase* function;
        double length;
    };
    ScopedValue other;
    ASSERT_TRUE(RunJS("    push.i 100001\n    conv.i.v\n    call.i __script_ref__ 1\n    ret.v\n", other.v));
    ASSERT_TRUE(JS_IsObject(other.v));
    for (const Case& c : {Case{f, 3}, Case{other.v.pObj, 0}}) {
        RValue length = RValue_MakeKind(VALUE_UNSET);
        JS_Get(c.function, &length, "length");
        EXPECT_EQ(length.Kind(), VALUE_REAL);
        EXPECT_EQ(length.val, c.length);
        RValue_Release(length);
    }
}
