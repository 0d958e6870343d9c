// Shared set-up of the resource builtin tests: the run state reset, the
// wiring connected, the builtins registered, and a package made by the
// package writer with objects, paths, timelines, two rooms and three
// scripts bound to native functions of a compiled-game descriptor, loaded
// through both passes. Builtins are called by name through Builtin_Call, as
// compiled code calls them; error reports are read back from the output
// console.
#pragma once
#include "ConsoleText.h"
#include "PackageWriter.h"
#include "RoomWriter.h"
#include "RunnerReset.h"
#include "core/Code.h"
#include "core/CompiledGame.h"
#include "core/Code_Function.h"
#include "core/Console.h"
#include "core/Error.h"
#include "core/RValue.h"
#include "core/Script.h"
#include "core/VM.h"
#include "core/Variable.h"
#include "runtime/InitFunctions.h"
#include "runtime/LoadGameData.h"
#include "runtime/Object_Class.h"
#include "runtime/Path_Main.h"
#include "runtime/Room.h"
#include "runtime/Timeline.h"
#include "runtime/Wiring.h"
#include "sprites/Function_Resource.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace restest {

// The package's resources by index.
enum Object { kBase = 0, kChild = 1, kGrandChild = 2, kSelfParent = 3, kPhysics = 4, kObjectCount = 5 };
enum Path { kLine = 0, kNoPoints = 1 };
enum Timeline { kTwoMoments = 0, kNoMoments = 1 };
enum Room { kFirstRoom = 0, kSecondRoom = 1 };
enum Script { kEcho = 0, kFail = 1, kCount = 2 };
constexpr int kStepEventType = 3;

// A value that releases what it holds: a real, a string, or undefined.
struct Value {
    RValue v = RValue_MakeUndefined();
    Value() = default;
    Value(double d) { v = RValue_MakeReal(d); }
    Value(const char* s) { RValue_InitString(v, s); }
    Value(const Value& o) { RValue_CopyInto(v, o.v); }
    Value& operator=(const Value&) = delete;
    ~Value() { RValue_Release(v); }
    bool IsUndefined() const { return v.kind == VALUE_UNDEFINED; }
    bool IsReal() const { return v.kind == VALUE_REAL; }
    std::string Text() const { return v.kind == VALUE_STRING ? RValue_GetString(v) : "<not a string>"; }
};

// What the scripts saw on their last call.
struct ScriptSeen {
    int argc = -1;
    int argCount = -1;       // g_ArgCount while the script ran
    std::vector<double> reals;
    int calls = 0;
};
inline ScriptSeen g_Seen;

// scrEcho: gives its first argument back.
inline RValue* tql_Script_scrEcho(CInstance*, CInstance*, RValue* result, int argc, RValue** args)
{
    ++g_Seen.calls;
    if (argc > 0) RValue_Copy(*result, *args[0]);
    return result;
}
// scrFail: leaves a pending code error behind.
inline RValue* tql_Script_scrFail(CInstance*, CInstance*, RValue* result, int, RValue**)
{
    ++g_Seen.calls;
    g_CodeError = true;
    g_VMLastError = "scrFail went wrong";
    return result;
}
// scrCount: records what it was given and gives its argument count.
inline RValue* tql_Script_scrCount(CInstance*, CInstance*, RValue* result, int argc, RValue** args)
{
    ++g_Seen.calls;
    g_Seen.argc = argc;
    g_Seen.argCount = g_ArgCount;
    g_Seen.reals.clear();
    for (int i = 0; i < argc; ++i) g_Seen.reals.push_back(args[i]->kind == VALUE_REAL ? args[i]->val : -1.0);
    RValue_Release(*result);
    *result = RValue_MakeReal(argc);
    return result;
}

// oBase's step event (it never runs in these tests).
inline void tql_Object_oBase_Step_0(CInstance*, CInstance*) {}

inline const CompiledScriptEntry kScripts[] = {
    {"tql_Script_scrEcho", reinterpret_cast<CompiledFunction>(tql_Script_scrEcho)},
    {"tql_Script_scrFail", reinterpret_cast<CompiledFunction>(tql_Script_scrFail)},
    {"tql_Script_scrCount", reinterpret_cast<CompiledFunction>(tql_Script_scrCount)},
    {"tql_Object_oBase_Step_0", reinterpret_cast<CompiledFunction>(tql_Object_oBase_Step_0)},
};

inline void FillDescriptor(CompiledGameDescriptor* d)
{
    d->compiledScriptCount = 4;
    d->scripts = kScripts;
}

inline pkgw::ObjectInfo ObjectOf(const char* name, int parent)
{
    pkgw::ObjectInfo o;
    o.name = name;
    o.parent = parent;
    return o;
}

// The wiring and the builtins, with nothing loaded.
class BuiltinTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestSupport_ResetRunState();
        Runner_Connect();
        m_out.Clear();
        m_debug.Clear();
        g_OutputConsole = &m_out;
        g_DebugConsole = &m_debug;
        InitTQLFunctions();
        g_ShowErrors = false;
        g_Seen = ScriptSeen{};
    }
    void TearDown() override
    {
        g_Seen = ScriptSeen{};
        TestSupport_ResetRunState();
    }

public:
    static int Id(const char* name)
    {
        int id = -1;
        EXPECT_TRUE(Code_Function_Find(name, &id)) << name;
        return id;
    }
    static Value CallValues(const char* name, std::vector<Value>& values)
    {
        std::vector<RValue*> ptrs;
        for (Value& a : values) ptrs.push_back(&a.v);
        Value result;
        Builtin_Call(nullptr, nullptr, &result.v, int(ptrs.size()), Id(name), ptrs.data());
        return result;
    }
    static Value Call(const char* name, std::initializer_list<Value> args = {})
    {
        std::vector<Value> values(args);
        return CallValues(name, values);
    }
    static double Num(const char* name, std::initializer_list<Value> args = {})
    {
        Value r = Call(name, args);
        EXPECT_TRUE(r.IsReal()) << name << " kind " << r.v.kind;
        return r.v.val;
    }

    std::string Out() const { return TestSupport_ConsoleText(m_out); }
    std::string Debug() const { return TestSupport_ConsoleText(m_debug); }
    void ClearOut() { m_out.Clear(); }

    TErrStreamConsole m_out, m_debug;
};

class ResourceTest : public BuiltinTest {
protected:
    void SetUp() override
    {
        BuiltinTest::SetUp();
        Load();
    }

public:
    void Load()
    {
        pkgw::PackageWriter w;
        pkgw::Gen8Info g;
        g.gameName = "Resources";
        g.lastInstanceId = 100000;
        g.roomOrder = {kFirstRoom, kSecondRoom};
        pkgw::WriteGEN8(w, g);
        pkgw::WriteOPTN(w, pkgw::OptionsInfo{});

        pkgw::ObjectInfo base = ObjectOf("oBase", -1);
        base.sprite = 3;
        base.depth = 5;
        base.solid = true;
        base.mask = 2;
        base.events[kStepEventType].push_back(pkgw::ObjectEvent{0, 3, 1});
        pkgw::ObjectInfo physics = ObjectOf("oPhysics", -1);
        physics.physics = true;
        physics.persistent = true;
        physics.visible = false;
        pkgw::WriteOBJT(w,
                        {base, ObjectOf("oChild", kBase), ObjectOf("oGrandChild", kChild),
                         ObjectOf("oSelfParent", kSelfParent), physics},
                        15);

        pkgw::TimelineRecord two;
        two.name = "tlTwo";
        two.moments = {{10, -1}, {30, -1}};
        pkgw::TimelineRecord none;
        none.name = "tlNone";
        pkgw::WriteTMLN(w, {two, none});

        pkgw::PathRecord line;
        line.name = "pLine";
        line.points = {{0, 0, 100}, {100, 0, 50}, {100, 50, 100}};
        line.closed = false;
        pkgw::PathRecord empty;
        empty.name = "pNone";
        pkgw::WritePATH(w, {line, empty});

        pkgw::RoomInfo a;
        a.name = "rmFirst";
        pkgw::RoomInfo b;
        b.name = "rmSecond";
        pkgw::WriteROOM(w, {a, b});

        // Scripts: name and code index, the code index naming the
        // descriptor's native function.
        pkgw::Chunk& scpt = w.AddChunk("SCPT");
        const char* names[] = {"scrEcho", "scrFail", "scrCount"};
        std::vector<pkgw::Label> records = scpt.List(3);
        for (uint32_t i = 0; i < 3; ++i) {
            scpt.Mark(records[i]);
            scpt.Str(names[i]);
            scpt.U32(i);
        }
        w.AddStrings();
        m_bytes = w.Build();
        ASSERT_NE(CompiledGame_Create(FillDescriptor), nullptr);
        ASSERT_TRUE(LoadGameData_FirstPass(m_bytes.data(), uint32_t(m_bytes.size()))) << Debug();
        ASSERT_TRUE(LoadGameData_ProcessChunks(m_bytes.data(), uint32_t(m_bytes.size()))) << Debug();
        ASSERT_TRUE(Script_Prepare()) << Debug();
        Object_LinkParents();
        ObjectLists_Build();
    }

    pkgw::Bytes m_bytes;
};

} // namespace restest
