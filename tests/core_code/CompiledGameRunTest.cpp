// A small compiled game run end to end: three native functions in a
// compiled-script table, a descriptor naming the variables and builtins they
// use, and a SCPT chunk naming the one script. The create event is bound
// through a code unit and run by Code_Execute, as the event dispatch does.
#include "CodeUnitsTestUtil.h"

#include "core/CallTrace.h"
#include "core/Code.h"
#include "core/Code_Function.h"
#include "core/Code_Variable.h"
#include "core/Console.h"
#include "core/Error.h"
#include "core/Script.h"
#include "core/VM.h"
#include "core/Variable.h"
#include "core/WithIterator.h"
#include "platform/ErrorDialog.h"
#include "core/CompiledGame.h"
#include "runtime/LoadGameData.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace cu;

namespace {

// The cards and the with statement share this index. FakeWorld::Add lists a new object as its own
// first descendant, so a walk over object 3 reaches the three cards and passes over the controller
// (object 0) and the stray instance (object 1).
constexpr int kCardObject = 3;

// What the game's functions saw, for the test to check.
struct Seen {
    // Both trace lists are copies taken while the callee runs, because the records behind them are
    // gone once the functions return.
    std::vector<std::pair<std::string, int>> traceInBuiltin;
    std::vector<std::pair<std::string, int>> traceInScript;
    double builtinResult = 0;
    std::string scriptResult;
    // The counts start at -1 so that a script which never ran can't pass for one called with zero
    // arguments.
    int scriptArgCount = -1;
    int contextArgCount = -1;
    int refsDuringCall[2] = {0, 0};
    int refsAfterCall[2] = {0, 0};
    bool argsUndefinedAfterCall = false;
    std::vector<CInstance*> withSelves;
    std::vector<CInstance*> withOthers;
    CInstance* selfAfterWith = nullptr;
    CInstance* otherAfterWith = nullptr;
    bool reachedEnd = false;
};
Seen g_Seen;
// Each entry owns one reference taken in the create event and dropped in TearDown. They stay null
// in tests that don't run that event.
CountedString* g_ArgStrings[2] = {nullptr, nullptr};

// Walks from the innermost record outwards through previous and copies the names. Inside
// script_join called from the create event it gives {script_join's function, 1}, then {the create
// event, 3}.
std::vector<std::pair<std::string, int>> TraceChain()
{
    std::vector<std::pair<std::string, int>> out;
    for (CallTraceNode* n = g_CallTrace; n; n = n->previous) out.emplace_back(n->name ? n->name : "", n->line);
    return out;
}

// The builtins the game calls.
void F_TestAdd(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // This builtin opens no trace scope of its own, so the front entry is its caller with the line
    // set just before the call.
    g_Seen.traceInBuiltin = TraceChain();
    double sum = 0;
    for (int i = 0; i < argc; ++i) sum += args[i].val;
    result = RValue_MakeReal(sum);
}
void F_TestFail(RValue&, CInstance*, CInstance*, int, RValue*)
{
    Error_Show_Action("something went wrong", false);
}

// The descriptor's references (ids filled at load).
CompiledVarRef g_RefScore{"score", -1};
// The descriptor carries no length for its reference lists; the null entry marks the end. The same
// holds for g_FuncRefs.
CompiledVarRef* g_VarRefs[] = {&g_RefScore, nullptr};
CompiledFuncRef g_RefAdd{"test_add", -1};
CompiledFuncRef g_RefFail{"test_fail", -1};
CompiledFuncRef g_RefJoin{"script_join", -1};
// Builtins and scripts share one list, and resolving tells them apart: a builtin gets its plain
// index, a script gets kScriptIdBase plus its slot.
CompiledFuncRef* g_FuncRefs[] = {&g_RefAdd, &g_RefFail, &g_RefJoin, nullptr};

// Code index 1: script_join(a, b) gives a + b; "fail" as a makes it call a
// builtin that reports an error.
RValue* tql_Script_script_join(CInstance* self, CInstance* other, RValue* result, int argc, RValue** args)
{
    CallTraceScope trace("tql_Script_script_join");
    trace.SetLine(1);
    g_Seen.traceInScript = TraceChain();
    g_Seen.scriptArgCount = argc;
    // The argument context is global, so it is sampled here, while the call is active; the test
    // later checks that it went back to 0.
    g_Seen.contextArgCount = g_ArgCount;
    std::string joined;
    for (int i = 0; i < argc; ++i)
        if (const char* s = RValue_GetString(*args[i])) joined += s;
    if (argc > 0 && RValue_GetString(*args[0]) && std::string(RValue_GetString(*args[0])) == "fail") {
        trace.SetLine(2);
        RValue r = RValue_MakeUndefined();
        Builtin_Call(self, other, &r, 0, g_RefFail.id, nullptr);
        return result; // an early return: the trace still unwinds
    }
    RValue_SetString(*result, joined.c_str());
    return result;
}

// Code index 0: the controller's create event.
void tql_Object_oCtrl_Create_0(CInstance* self, CInstance* other)
{
    CallTraceScope trace("tql_Object_oCtrl_Create_0");

    // Every statement sets its line before it calls anything, so whatever runs beneath it sees the
    // right position in the trace.
    trace.SetLine(1); // global.score += 10
    RValue score = RValue_MakeUndefined();
    Variable_Global_Get(g_RefScore.id, kArrayNoIndex, &score);
    // With the test's seed of 5 this stores 15.
    RValue next = RValue_MakeReal(score.val + 10);
    Variable_Global_Set(g_RefScore.id, kArrayNoIndex, &next);
    RValue_Release(score);

    trace.SetLine(2); // n = test_add(2, 3)
    RValue a = RValue_MakeReal(2), b = RValue_MakeReal(3);
    // Builtin_Call is given an array of pointers, while the builtin itself indexes a plain run of
    // RValues. Script_Perform below is the other way round: values go in, pointers reach the
    // script.
    RValue* addArgs[] = {&a, &b};
    RValue sum = RValue_MakeUndefined();
    Builtin_Call(self, other, &sum, 2, g_RefAdd.id, addArgs);
    g_Seen.builtinResult = sum.val;

    trace.SetLine(3); // s = script_join("Fen", "nick")
    RValue args[2];
    RValue_InitString(args[0], "Fen");
    RValue_InitString(args[1], "nick");
    for (int i = 0; i < 2; ++i) {
        g_ArgStrings[i] = args[i].pStr;
        // The call consumes the arguments. Without this extra reference the strings could be freed
        // by it, and reading refCount afterwards would touch dead memory. The count goes from 1 to
        // 2 here.
        ++g_ArgStrings[i]->refCount; // the test's own hold, to look at it afterwards
        g_Seen.refsDuringCall[i] = g_ArgStrings[i]->refCount;
    }
    RValue joined = RValue_MakeUndefined();
    // Script_Perform wants the script's slot rather than its resolved id, hence the subtraction;
    // script_join gives 0. The arguments are not released afterwards because the call has already
    // taken their references and left them undefined.
    Script_Perform(g_RefJoin.id - kScriptIdBase, self, other, 2, &joined, args);
    g_Seen.argsUndefinedAfterCall = args[0].Kind() == VALUE_UNDEFINED && args[1].Kind() == VALUE_UNDEFINED;
    for (int i = 0; i < 2; ++i) g_Seen.refsAfterCall[i] = g_ArgStrings[i]->refCount;
    if (const char* s = RValue_GetString(joined)) g_Seen.scriptResult = s;
    RValue_Release(joined);

    trace.SetLine(4); // with (oCard) { ... }
    // The iterator rewrites the pair it is given, so it works on copies and the event's own self
    // and other stay as they were.
    CInstance* me = self;
    CInstance* them = other;
    WithIterator it;
    // Begin already moves me to the first instance, which is why the body runs before the first
    // Next. A result of 0 means nothing matched and the body must be skipped.
    if (WithIterator_Begin(&it, &me, &them, kCardObject) > 0) {
        do {
            g_Seen.withSelves.push_back(me);
            g_Seen.withOthers.push_back(them);
        } while (WithIterator_Next(&it, &me));
    }
    // End sits outside the if so that it also runs for an empty walk. It puts the original self
    // and other back and takes the walk's entries off the with list.
    WithIterator_End(&it, &me, &them);
    g_Seen.selfAfterWith = me;
    g_Seen.otherAfterWith = them;
    g_Seen.reachedEnd = true;
}

// Code index 2: the controller's step event calls script_join("fail") at line 7.
void tql_Object_oCtrl_Step_0(CInstance* self, CInstance* other)
{
    CallTraceScope trace("tql_Object_oCtrl_Step_0");
    trace.SetLine(7);
    RValue arg;
    RValue_InitString(arg, "fail");
    RValue r = RValue_MakeUndefined();
    // One argument only, passed by its address. The script takes its early return, so r stays
    // undefined, and arg is consumed by the call as in the create event.
    Script_Perform(g_RefJoin.id - kScriptIdBase, self, other, 1, &r, &arg);
    RValue_Release(r);
}

// The position in this table is the code index: CCode(0) and CCode(2) pick the events, and the
// SCPT chunk names entry 1 for script_join. Reordering it means changing those numbers as well.
// Events and scripts have different signatures, so they are stored under one type and must be
// called through their own.
const CompiledScriptEntry g_Table[] = {
    {"tql_Object_oCtrl_Create_0", reinterpret_cast<CompiledFunction>(&tql_Object_oCtrl_Create_0)},
    {"tql_Script_script_join", reinterpret_cast<CompiledFunction>(&tql_Script_script_join)},
    {"tql_Object_oCtrl_Step_0", reinterpret_cast<CompiledFunction>(&tql_Object_oCtrl_Step_0)},
};

void FillDescriptor(CompiledGameDescriptor* d)
{
    d->globalVariableCount = 4;
    d->instanceVariableCount = 4;
    // Must agree with the number of entries in g_Table.
    d->compiledScriptCount = 3;
    d->variableRefs = g_VarRefs;
    d->builtinRefs = g_FuncRefs;
    d->scripts = g_Table;
}

// Builds the whole game for each test. The order in SetUp matters: builtins and scripts have to be
// registered before the references are resolved, because resolving looks their names up.
class CompiledGame : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_Seen = Seen{};
        g_bNoStdout = true;
        previousDialog = ErrorDialog_SetBackend(&dialog);
        Error_ResetForRestart();
        g_RunCompiledCode = true;
        // Registration order fixes the ids, so test_add becomes 0 and test_fail 1.
        Code_Function_Add("test_add", F_TestAdd, 2, false);
        Code_Function_Add("test_fail", F_TestFail, 0, false);

        // Load: the descriptor, the SCPT chunk, then the references.
        ASSERT_NE(CompiledGame_Create(FillDescriptor), nullptr);
        uint32_t size = 0;
        // Script slot 0 deliberately points at code index 1, so mixing up the two numbers would
        // run the create event instead of the script.
        uint32_t at = AddScriptChunk(package, {{"script_join", 1}}, &size);
        ASSERT_TRUE(Script_Load(package.bytes.data(), uint32_t(package.bytes.size()), at, size));
        ASSERT_TRUE(Script_Prepare());
        g_PackageHooks.variableFindOrAdd = Code_Variable_FindOrAdd;
        // The finder reports through an out parameter, while the hook has to return the id, so
        // this adapts one to the other.
        g_PackageHooks.functionFind = [](const char* name) {
            int id;
            Code_Function_Find(name, &id);
            return id;
        };
        // Starts at -1 so that the 0 expected below shows the count was really written.
        int unresolved = -1;
        ASSERT_TRUE(CompiledGame_ResolveReferences(g_CompiledGame, &unresolved));
        EXPECT_EQ(unresolved, 0);
        global = std::make_unique<NXObjectBase>(4, VALUE_REAL);
        // A borrowed pointer; the fixture keeps ownership, and TearDown clears it before the
        // object is destroyed.
        g_GlobalObject = global.get();

        ctrl = world.Add(100000, 0);
        cardA = world.Add(100001, kCardObject);
        world.Add(100002, 1); // another object's instance in between
        cardB = world.Add(100003, kCardObject);
        cardC = world.Add(100004, kCardObject);
        world.Install();
    }
    void TearDown() override
    {
        for (CountedString*& s : g_ArgStrings) s = CountedString_ReleaseChecked(s);
        g_GlobalObject = nullptr;
        g_PackageHooks = PackageHooks{};
        Script_Free();
        CompiledGame_Free();
        Code_Function_Free();
        Code_Variable_Reset();
        VM_FreeWithList();
        // The dialog is a member of the fixture, so the earlier backend has to be back in place
        // before the fixture goes away.
        ErrorDialog_SetBackend(previousDialog);
        Error_ResetForRestart();
        g_bNoStdout = false;
    }

    PackageBytes package;
    FakeWorld world;
    std::unique_ptr<NXObjectBase> global;
    FakeInstance* ctrl = nullptr;
    FakeInstance *cardA = nullptr, *cardB = nullptr, *cardC = nullptr;
    TestErrorDialog dialog;
    IErrorDialog* previousDialog = nullptr;
};

// The fixed ids follow from the load order in SetUp: first variable, first and second builtin,
// first script slot.
TEST_F(CompiledGame, ReferencesResolveToVariableBuiltinAndScriptIds)
{
    EXPECT_EQ(g_RefScore.id, kVariableIdBase + 0);
    EXPECT_EQ(g_RefAdd.id, 0);
    EXPECT_EQ(g_RefFail.id, 1);
    EXPECT_EQ(g_RefJoin.id, kScriptIdBase + 0);
}

TEST_F(CompiledGame, CreateEventRunsEndToEnd)
{
    RValue seed = RValue_MakeReal(5);
    Variable_Global_Set(g_RefScore.id, kArrayNoIndex, &seed);

    CCode event(0, false);
    ASSERT_STREQ(event.m_pName, "tql_Object_oCtrl_Create_0");
    // The controller is passed as both self and other, which is why both are expected to be the
    // controller again after the with loop.
    EXPECT_TRUE(Code_Execute(ctrl->ptr(), ctrl->ptr(), &event, nullptr, 1));
    EXPECT_TRUE(g_Seen.reachedEnd);
    EXPECT_EQ(g_CallTrace, nullptr) << "the event's trace record is gone after it ran";

    // The global, read and written by id.
    RValue score = RValue_MakeUndefined();
    ASSERT_TRUE(Variable_Global_Get(g_RefScore.id, kArrayNoIndex, &score));
    EXPECT_EQ(score.val, 15.0);

    // The builtin, reached by index, saw the event's trace record at line 2.
    EXPECT_EQ(g_Seen.builtinResult, 5.0);
    ASSERT_EQ(g_Seen.traceInBuiltin.size(), 1u);
    EXPECT_EQ(g_Seen.traceInBuiltin[0], std::make_pair(std::string("tql_Object_oCtrl_Create_0"), 2));

    // The script: two string arguments, consumed by the call.
    EXPECT_EQ(g_Seen.scriptResult, "Fennick");
    EXPECT_EQ(g_Seen.scriptArgCount, 2);
    EXPECT_EQ(g_Seen.contextArgCount, 2);
    EXPECT_EQ(g_ArgCount, 0) << "argument context restored";
    EXPECT_EQ(g_Args, nullptr);
    EXPECT_TRUE(g_Seen.argsUndefinedAfterCall);
    // During the call a string has two holders, the argument and the test; afterwards only the
    // test's hold is left.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(g_Seen.refsDuringCall[i], 2);
        EXPECT_EQ(g_Seen.refsAfterCall[i], 1) << "argument " << i << " lost exactly its own reference";
    }
    ASSERT_EQ(g_Seen.traceInScript.size(), 2u);
    EXPECT_EQ(g_Seen.traceInScript[0], std::make_pair(std::string("tql_Script_script_join"), 1));
    EXPECT_EQ(g_Seen.traceInScript[1], std::make_pair(std::string("tql_Object_oCtrl_Create_0"), 3));

    // The with-loop: three cards, last collected first, other = the controller.
    std::vector<CInstance*> expected = {cardC->ptr(), cardB->ptr(), cardA->ptr()};
    EXPECT_EQ(g_Seen.withSelves, expected);
    EXPECT_EQ(g_Seen.withOthers, std::vector<CInstance*>(3, ctrl->ptr()));
    EXPECT_EQ(g_Seen.selfAfterWith, ctrl->ptr());
    EXPECT_EQ(g_Seen.otherAfterWith, ctrl->ptr());
    EXPECT_EQ(g_WithList->count, 0);
}

// Runs step event, script and failing builtin in a chain, then checks that the error text lists
// the two native functions innermost first.
TEST_F(CompiledGame, ErrorInsideNativeFunctionShowsTheTraceLines)
{
    CCode step(2, false);
    Code_Execute(ctrl->ptr(), ctrl->ptr(), &step, nullptr, 1);
    EXPECT_EQ(g_CallTrace, nullptr);
    ASSERT_TRUE(g_ErrorOccurred);
    ASSERT_EQ(dialog.texts.size(), 1u);
    std::string text = g_ErrorLast->text;
    EXPECT_NE(text.find("something went wrong"), std::string::npos);
    const std::string tail = std::string(92, '-') + "\n" +
                             "called from - tql_Script_script_join (line 2)\n"
                             "called from - tql_Object_oCtrl_Step_0 (line 7)\n";
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail) << text;
}

} // namespace
