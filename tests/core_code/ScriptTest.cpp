/*
 * Loads small SCPT chunks built in memory and runs their scripts through compiled functions or a
 * replaced bytecode hook, checking lookups, argument ownership and the argument context. The usual
 * path is Load, which appends a chunk to the package and parses it, then Script_Prepare, which
 * ties scripts to their code, then Script_Perform or Script_PerformCopies. The functions in
 * g_Table note what they were given in g_Calls, which the tests read afterwards. Much of the state
 * is global, so the fixture sets it up before each test and puts it back after.
 */
#include "CodeUnitsTestUtil.h"

#include "core/Code.h"
#include "core/Code_Constant.h"
#include "core/Code_Function.h"
#include "core/Console.h"
#include "core/Error.h"
#include "core/Script.h"
#include "core/VM.h"
#include "platform/ErrorDialog.h"
#include "runtime/CodeChunks.h"
#include "core/CompiledGame.h"
#include "runtime/LoadGameData.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace cu;

namespace {

// What the compiled script functions saw.
struct Call {
    std::string name;
    CInstance* self;
    CInstance* other;
    int argc;
    // The context fields hold g_ArgCount and g_Args as they were during the call, next to the
    // count passed directly, so a test can tell whether the globals and the parameters agree.
    int contextCount;
    // Compared by address only. The array may be gone by the time a test looks, which is why the
    // texts are copied out during the call.
    RValue* contextArgs;
    std::vector<std::string> texts;
};
std::vector<Call> g_Calls;

// N shows up twice, in the recorded name and in the returned number, so a test can tell which
// table entry ran from either one: Recorder<1> records "script1" and returns 1.
template <int N>
RValue* Recorder(CInstance* self, CInstance* other, RValue* result, int argc, RValue** args)
{
    Call c{"script" + std::to_string(N), self, other, argc, g_ArgCount, g_Args, {}};
    for (int i = 0; i < argc; ++i) {
        // Values without a string are recorded as their text form, so the real 3 is noted as "3".
        const char* s = RValue_GetString(*args[i]);
        c.texts.push_back(s ? s : RValue_ToText(*args[i]));
    }
    g_Calls.push_back(c);
    // The caller's result may already hold a string, as "old result" does in one test. Overwriting
    // it without the release would lose that reference.
    RValue_Release(*result);
    *result = RValue_MakeReal(N);
    return result;
}

// Script 2 calls script 0 with one argument, then records its own context.
RValue* Nesting(CInstance* self, CInstance* other, RValue* result, int argc, RValue** args)
{
    RValue inner;
    RValue_InitString(inner, "inner");
    RValue r = RValue_MakeUndefined();
    // Script_Perform consumes its arguments, so inner needs no release here. The result r ends as
    // the real number 0 from Recorder<0> and owns nothing.
    Script_Perform(0, self, other, 1, &r, &inner);
    return Recorder<2>(self, other, result, argc, args);
}

// The code index in a chunk record selects a position in this table: a script with index 1 runs
// Recorder<1>, whatever slot the script itself has. The descriptor in SetUp must give the same
// number of entries, three.
const CompiledScriptEntry g_Table[] = {
    {"tql_Script_script_gameLoop", reinterpret_cast<CompiledFunction>(&Recorder<0>)},
    {"tql_Script_script_other", reinterpret_cast<CompiledFunction>(&Recorder<1>)},
    {"tql_Script_script_nest", reinterpret_cast<CompiledFunction>(&Nesting)},
};

class Scripts : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_Calls.clear();
        g_bNoStdout = true;
        g_RunCompiledCode = true;
        CompiledGameDescriptor d{};
        d.compiledScriptCount = 3;
        d.scripts = g_Table;
        CompiledGame_CreateFrom(&d);
        // Errors go to a recording dialog, so a test can read their text. The former backend is
        // kept for TearDown.
        previousDialog = ErrorDialog_SetBackend(&dialog);
        Error_ResetForRestart();
    }
    // Hooks and flags that tests change in their bodies are restored here and not at the end of
    // each test, because a failed ASSERT leaves the body early and would carry the change into the
    // next test.
    void TearDown() override
    {
        Script_Free();
        CompiledGame_Free();
        Code_Function_Free();
        g_pfnScriptFind = Code_Function_FindNone;
        g_RunCompiledCode = true;
        g_bCodePresent = false;
        g_ObjectMode = false;
        g_pfnScriptObjectModeAdd = Script_NoObjectModeAdd;
        g_pfnScriptStreamText = Script_NoStreamText;
        g_pfnCodeExecuteBytecode = Code_ExecuteBytecode;
        g_CodeEntries.clear();
        g_Package.data = nullptr;
        g_Args = nullptr;
        g_ArgCount = 0;
        // The backend points at a member of this fixture, so it has to be replaced before the
        // fixture is destroyed.
        ErrorDialog_SetBackend(previousDialog);
        Error_ResetForRestart();
        g_bNoStdout = false;
    }
    // Each pair is a script name and the second word of its record; a null name leaves the slot
    // empty. The word is a code index when there is code, and the offset of the source text in a
    // package that has only source. Appending the chunk can move the package bytes, so pointers
    // taken into them before this call must be taken again.
    bool Load(const std::vector<std::pair<const char*, uint32_t>>& scripts)
    {
        uint32_t size = 0;
        uint32_t at = AddScriptChunk(package, scripts, &size);
        return Script_Load(package.bytes.data(), uint32_t(package.bytes.size()), at, size);
    }
    RValue Str(const char* s)
    {
        RValue v;
        RValue_InitString(v, s);
        return v;
    }
    CInstance* A() { return AsInstance(&a); }
    CInstance* B() { return AsInstance(&b); }
    // Two bare objects that serve as self and other. The tests compare only their addresses.
    NXObjectBase a{1, VALUE_REAL}, b{1, VALUE_REAL};
    PackageBytes package;
    TestErrorDialog dialog;
    IErrorDialog* previousDialog = nullptr;
};

TEST_F(Scripts, LoadNamesAndLookups)
{
    // Slot 1 is empty and slots 0 and 3 share a name, so the table covers a gap and a duplicate.
    ASSERT_TRUE(Load({{"script_gameLoop", 0}, {nullptr, 0}, {"script_other", 1}, {"script_gameLoop", 2}}));
    EXPECT_EQ(Script_Count(), 4);
    struct Case {
        int index;
        bool exists;
        const char* name;
    };
    // Index 4 is the first one past the table. An empty slot and an index out of range give the
    // same answers: no script, and the name "<undefined>".
    const Case cases[] = {
        {0, true, "script_gameLoop"}, {1, false, "<undefined>"}, {2, true, "script_other"},
        {3, true, "script_gameLoop"}, {4, false, "<undefined>"}, {99, false, "<undefined>"},
        {-1, false, "<undefined>"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Script_Exists(c.index), c.exists) << c.index;
        EXPECT_STREQ(Script_GetName(c.index), c.name) << c.index;
        EXPECT_EQ(Script_GetByIndex(c.index) != nullptr, c.exists) << c.index;
    }
    // The name must match in full and in case. For the duplicated name the lowest slot wins, 0 and
    // not 3.
    const std::pair<const char*, int> finds[] = {
        {"script_gameLoop", 0}, {"Script_GameLoop", -1}, {"script_other", 2}, {"script", -1}, {"", -1}, {nullptr, -1},
    };
    for (auto& f : finds) EXPECT_EQ(Script_Find(f.first), f.second) << (f.first ? f.first : "null");
    EXPECT_EQ(Script_GetByIndex(2)->m_codeIndex, 1);
    EXPECT_EQ(Script_GetByIndex(2)->m_kind, 0);

    // Scripts hide builtins of the same name; asset_get_index finds them too.
    Code_Function_Add("script_other", nullptr, 0, false);
    int id = -1;
    EXPECT_TRUE(Code_Function_Find("script_other", &id));
    // The script is in slot 2, and its code index 1 plays no part in the id.
    EXPECT_EQ(id, kScriptIdBase + 2);
    RValue out = RValue_MakeUndefined();
    EXPECT_TRUE(Asset_GetIndex("script_gameLoop", &out));
    // The asset index is the bare slot, without kScriptIdBase.
    EXPECT_EQ(out.val, 0.0);
}

TEST_F(Scripts, BadChunksAreRefused)
{
    // Each case damages one word of a one-script chunk.
    struct Case {
        const char* what;
        int word;        // word index from the chunk start: 0 count, 1 record offset
        uint32_t value;
        // When this is set, word is ignored and value replaces the first word of the record.
        bool nameWord;   // damage the record's name offset instead
    };
    const Case cases[] = {
        {"count past the chunk", 0, 1000, false},
        {"record outside the package", 1, 0x7FFFFFF0u, false},
        {"record straddling the end", 1, 0, false},
        {"name outside the package", 0, 0xFFFFFFF0u, true},
        {"name without its length word", 0, 2, true},
    };
    for (const Case& c : cases) {
        PackageBytes p;
        uint32_t size = 0;
        uint32_t at = AddScriptChunk(p, {{"scr", 0}}, &size);
        // Puts the little-endian record offset together byte by byte. The top byte is widened
        // before the shift, because as an int it could be shifted into the sign bit.
        uint32_t record = p.bytes[at + 4] | p.bytes[at + 5] << 8 | p.bytes[at + 6] << 16 | uint32_t(p.bytes[at + 7]) << 24;
        // The value 0 for word 1 is a marker, since the offset it needs depends on the package
        // size: size - 4 leaves room for the first word of the two-word record and not for the
        // second. The other cases write their value as given. A name offset of 2 fails because
        // fewer than four bytes lie in front of it for the length.
        if (c.nameWord) p.SetU32(record, c.value);
        else if (c.value == 0 && c.word == 1) p.SetU32(at + 4, uint32_t(p.bytes.size() - 4));
        else p.SetU32(at + 4 * uint32_t(c.word), c.value);
        EXPECT_FALSE(Script_Load(p.bytes.data(), uint32_t(p.bytes.size()), at, size)) << c.what;
    }
    // A chunk that does not fit the package at all.
    PackageBytes p;
    // The package is empty here, so a chunk of 100 bytes at offset 4 lies wholly outside it.
    EXPECT_FALSE(Script_Load(p.bytes.data(), uint32_t(p.bytes.size()), 4, 100));
    Script_Free();
    EXPECT_EQ(Script_Count(), 0);
}

TEST_F(Scripts, PerformCallsTheCompiledFunctionAndConsumesItsArguments)
{
    ASSERT_TRUE(Load({{"script_gameLoop", 0}, {"script_other", 1}}));
    ASSERT_TRUE(Script_Prepare());
    RValue args[3] = {Str("one"), Str("two"), RValue_MakeReal(3)};
    CountedString* held[2] = {args[0].pStr, args[1].pStr};
    // The extra reference takes each count from 1 to 2 and keeps the strings alive after the call,
    // so the counts can still be read. Back at 1 means that the call released its argument exactly
    // once.
    for (CountedString* s : held) ++s->refCount;
    RValue result = Str("old result");
    EXPECT_TRUE(Script_Perform(1, A(), B(), 3, &result, args));
    ASSERT_EQ(g_Calls.size(), 1u);
    EXPECT_EQ(g_Calls[0].name, "script1");
    EXPECT_EQ(g_Calls[0].self, A());
    EXPECT_EQ(g_Calls[0].other, B());
    EXPECT_EQ(g_Calls[0].argc, 3);
    EXPECT_EQ(g_Calls[0].contextCount, 3);
    // The context points at the caller's own array: this form makes no copies, unlike
    // Script_PerformCopies.
    EXPECT_EQ(g_Calls[0].contextArgs, args);
    EXPECT_EQ(g_Calls[0].texts, (std::vector<std::string>{"one", "two", "3"}));
    EXPECT_EQ(result.val, 1.0);
    for (const RValue& v : args) EXPECT_EQ(v.Kind(), uint32_t(VALUE_UNDEFINED));
    for (CountedString* s : held) {
        EXPECT_EQ(s->refCount, 1);
        // Gives back the reference taken above, the last one to the string.
        CountedString_ReleaseChecked(s);
    }
    // No call surrounded this one, so the context returns to empty.
    EXPECT_EQ(g_Args, nullptr);
    EXPECT_EQ(g_ArgCount, 0);
}

TEST_F(Scripts, PerformWithoutAScriptIsFalseAndKeepsTheContext)
{
    ASSERT_TRUE(Load({{"script_gameLoop", 0}, {nullptr, 0}}));
    ASSERT_TRUE(Script_Prepare());
    // Acts as the context of a surrounding call, which a failed call must leave in place.
    RValue outer[1] = {RValue_MakeReal(1)};
    g_Args = outer;
    g_ArgCount = 1;
    // In order: a negative index, the empty slot, the first index past the table, and one far past
    // it.
    for (int index : {-1, 1, 2, 1000}) {
        RValue arg = Str("leftover");
        RValue result = RValue_MakeUndefined();
        EXPECT_FALSE(Script_Perform(index, A(), B(), 1, &result, &arg)) << index;
        EXPECT_EQ(g_Args, outer);
        EXPECT_EQ(g_ArgCount, 1);
        EXPECT_EQ(arg.Kind(), uint32_t(VALUE_UNDEFINED)) << "consumed, not leaked";
        EXPECT_EQ(result.Kind(), uint32_t(VALUE_UNDEFINED));
    }
    EXPECT_TRUE(g_Calls.empty());
}

TEST_F(Scripts, ScriptBeyondTheCompiledTableRunsNothing)
{
    // Code index 7 is past the three entries of g_Table. Loading and preparing still succeed, and
    // the script is left without a function.
    ASSERT_TRUE(Load({{"script_lost", 7}}));
    ASSERT_TRUE(Script_Prepare());
    EXPECT_EQ(Script_GetByIndex(0)->m_pCompiled, nullptr);
    RValue arg = Str("x");
    RValue result = RValue_MakeUndefined();
    // The result is true because the script exists, even though nothing runs; false is kept for an
    // index without a script. The argument is consumed either way.
    EXPECT_TRUE(Script_Perform(0, A(), B(), 1, &result, &arg));
    EXPECT_TRUE(g_Calls.empty());
    EXPECT_EQ(arg.Kind(), uint32_t(VALUE_UNDEFINED));
}

TEST_F(Scripts, NestedCallsRestoreTheArgumentContext)
{
    ASSERT_TRUE(Load({{"script_gameLoop", 0}, {"script_other", 1}, {"script_nest", 2}}));
    ASSERT_TRUE(Script_Prepare());
    RValue args[2] = {Str("a"), Str("b")};
    RValue result = RValue_MakeUndefined();
    EXPECT_TRUE(Script_Perform(2, A(), nullptr, 2, &result, args));
    ASSERT_EQ(g_Calls.size(), 2u);
    // The inner call comes first in g_Calls, because Nesting runs script 0 before it records
    // itself.
    EXPECT_EQ(g_Calls[0].name, "script0");
    EXPECT_EQ(g_Calls[0].contextCount, 1);
    EXPECT_EQ(g_Calls[0].texts, (std::vector<std::string>{"inner"}));
    EXPECT_EQ(g_Calls[1].name, "script2");
    EXPECT_EQ(g_Calls[1].contextCount, 2) << "the outer call's context is back after the inner one";
    EXPECT_EQ(g_Calls[1].contextArgs, args);
    EXPECT_EQ(result.val, 2.0);
}

TEST_F(Scripts, ManyArguments)
{
    ASSERT_TRUE(Load({{"script_gameLoop", 0}}));
    ASSERT_TRUE(Script_Prepare());
    std::vector<RValue> args;
    // Forty strings, each its own number, so the last text shows that the order held to the end.
    for (int i = 0; i < 40; ++i) args.push_back(Str(std::to_string(i).c_str()));
    RValue result = RValue_MakeUndefined();
    EXPECT_TRUE(Script_Perform(0, A(), B(), 40, &result, args.data()));
    ASSERT_EQ(g_Calls.size(), 1u);
    ASSERT_EQ(g_Calls[0].texts.size(), 40u);
    EXPECT_EQ(g_Calls[0].texts[39], "39");
    for (const RValue& v : args) EXPECT_EQ(v.Kind(), uint32_t(VALUE_UNDEFINED));
}

// The copying form: the script sees copies of the caller's values, which the
// caller keeps with their counts as they were, for the inline count and past
// it, and for an index without a script.
TEST_F(Scripts, PerformCopiesLeavesTheCallersValues)
{
    ASSERT_TRUE(Load({{"script_gameLoop", 0}}));
    ASSERT_TRUE(Script_Prepare());
    // 16 and 17 test the two sides of the inline count. With 0 the vector is empty and its data
    // pointer may be null.
    for (int count : {0, 3, 16, 17, 40}) {
        // Slot 0 holds the script and index 5 holds none; the caller's values must come through
        // both unchanged.
        for (int index : {0, 5}) {
            g_Calls.clear();
            std::vector<RValue> args;
            // Strings at even places and reals at odd ones: the strings show a wrong reference
            // count, the reals a wrong value.
            for (int i = 0; i < count; ++i)
                args.push_back(i % 2 ? RValue_MakeReal(i) : Str(("s" + std::to_string(i)).c_str()));
            RValue result = RValue_MakeUndefined();
            EXPECT_EQ(Script_PerformCopies(index, A(), B(), count, &result, args.data()), index == 0) << count;
            if (index == 0) {
                ASSERT_EQ(g_Calls.size(), 1u) << count;
                EXPECT_EQ(g_Calls[0].argc, count);
                EXPECT_EQ(g_Calls[0].contextCount, count);
                EXPECT_NE(g_Calls[0].contextArgs, args.data()) << "the script gets copies";
                for (int i = 0; i < count; ++i)
                    EXPECT_EQ(g_Calls[0].texts[size_t(i)], i % 2 ? std::to_string(i) : "s" + std::to_string(i));
                EXPECT_EQ(result.val, 0.0);
            } else {
                EXPECT_TRUE(g_Calls.empty());
            }
            for (int i = 0; i < count; ++i) {
                if (i % 2) {
                    EXPECT_EQ(args[size_t(i)].val, double(i));
                } else {
                    ASSERT_EQ(args[size_t(i)].Kind(), uint32_t(VALUE_STRING)) << count << " #" << i;
                    // Still 1: the references held by the copies were given back, and the caller's
                    // own was not.
                    EXPECT_EQ(args[size_t(i)].pStr->refCount, 1) << count << " #" << i;
                }
                // The caller still owns its values after this form, so the test has to release
                // them.
                RValue_Release(args[size_t(i)]);
            }
            EXPECT_EQ(g_Args, nullptr);
            EXPECT_EQ(g_ArgCount, 0);
        }
    }
}

// With compiled code off and no code chunk, a script has nothing to run. Script_Prepare then
// returns false and reports the script's name, followed by the text in g_VMLastError.
TEST_F(Scripts, PrepareWithoutCodeChunkStopsTheStart)
{
    g_RunCompiledCode = false;
    g_bCodePresent = false;
    ASSERT_TRUE(Load({{"script_gameLoop", 0}}));
    g_VMLastError = "no code";
    EXPECT_FALSE(Script_Prepare());
    // Cleared before the first ASSERT, since TearDown does not reset this text.
    g_VMLastError.clear();
    ASSERT_EQ(dialog.texts.size(), 1u);
    EXPECT_NE(dialog.texts[0].find("COMPILATION ERROR in Script: script_gameLoop\r\nno code"), std::string::npos)
        << dialog.texts[0];
    EXPECT_FALSE(dialog.ignoreAllowed[0]) << "shown with abort";
    EXPECT_TRUE(g_ErrorAbort);
}

// One run seen by the replaced bytecode hook, with the argument count of the context at that
// moment.
struct VMRun {
    CCode* code;
    CInstance* self;
    int flags;
    int contextCount;
};
std::vector<VMRun> g_VMRuns;

TEST_F(Scripts, BytecodeScriptsRunThroughTheirCodeUnit)
{
    g_RunCompiledCode = false;
    g_VMRuns.clear();
    // Takes the place of the interpreter, so the bytes are never executed and the test sees only
    // how the call was made.
    g_pfnCodeExecuteBytecode = [](CCode* code, CInstance* self, CInstance*, RValue*, int flags) {
        g_VMRuns.push_back({code, self, flags, g_ArgCount});
    };
    uint32_t name = package.Text("tql_Script_s");
    uint32_t bytes = package.U32(0);
    g_Package.data = package.bytes.data();
    g_bCodePresent = true;
    CodeEntry e;
    e.name = reinterpret_cast<const char*>(package.bytes.data() + name);
    e.length = 4;
    e.bytecode = bytes;
    CodeEntry empty = e;
    // The second entry has the same name and bytecode offset but no length, for the case where a
    // script has a code unit with nothing in it.
    empty.length = 0;
    g_CodeEntries = {e, empty};
    ASSERT_TRUE(Load({{"s", 0}, {"t", 1}}));
    g_Package.data = package.bytes.data(); // the chunk was appended after the entry
    // The entry's name is a pointer into the package bytes, which may have moved when the chunk
    // was added, so it is worked out again from its offset.
    e.name = reinterpret_cast<const char*>(package.bytes.data() + name);
    g_CodeEntries = {e, empty};
    ASSERT_TRUE(Script_Prepare());
    ASSERT_NE(Script_GetByIndex(0)->GetCode(), nullptr);

    RValue arg = Str("x");
    RValue result = RValue_MakeUndefined();
    EXPECT_TRUE(Script_Perform(0, A(), B(), 1, &result, &arg));
    EXPECT_TRUE(Script_Perform(0, nullptr, B(), 0, &result, nullptr));
    EXPECT_TRUE(Script_Perform(1, A(), B(), 0, &result, nullptr)) << "empty bytecode: nothing to run";
    // Three calls and two runs: script 1 uses the empty entry, returns true and never reaches the
    // hook.
    ASSERT_EQ(g_VMRuns.size(), 2u);
    EXPECT_EQ(g_VMRuns[0].code, Script_GetByIndex(0)->GetCode());
    EXPECT_EQ(g_VMRuns[0].flags, 1) << "flags 1 when a self is given";
    EXPECT_EQ(g_VMRuns[0].contextCount, 1);
    EXPECT_EQ(g_VMRuns[1].flags, 0);
    EXPECT_EQ(arg.Kind(), uint32_t(VALUE_UNDEFINED));
}

TEST_F(Scripts, SourceOnlyPackagesKeepTheText)
{
    g_RunCompiledCode = false;
    g_bCodePresent = false;
    uint32_t text = package.Text("return argument0 * 2;");
    // With no code present the second word is the offset of the source text, so the text is added
    // to the package first to have its offset.
    ASSERT_TRUE(Load({{"double_it", text}, {"streamed", 0}}));
    EXPECT_EQ(Script_GetByIndex(0)->GetText(), "return argument0 * 2;");
    EXPECT_EQ(Script_GetByIndex(1)->GetText(), "") << "offset 0: no text";
    // Static, because a lambda without captures can use its address and still convert to a plain
    // function pointer.
    static int stream = 0;
    Script_GetByIndex(1)->m_pStream = &stream;
    EXPECT_EQ(Script_GetByIndex(1)->GetText(), "") << "no stream layer: nothing";
    // With the hook installed, the text comes from the stream set on the script. The comparison
    // shows that the script's own pointer is passed on.
    g_pfnScriptStreamText = [](void* s) { return std::string(s == &stream ? "from the stream" : "?"); };
    EXPECT_EQ(Script_GetByIndex(1)->GetText(), "from the stream");
    // Taken off again, so the script is not freed while it points at a plain int.
    Script_GetByIndex(1)->m_pStream = nullptr;

    PackageBytes bad;
    uint32_t size = 0;
    uint32_t at = AddScriptChunk(bad, {{"lost", 0x7FFFFFFFu}}, &size);
    // An offset past the end refuses the whole chunk here, whereas a code index past the table was
    // accepted with compiled code on.
    EXPECT_FALSE(Script_Load(bad.bytes.data(), uint32_t(bad.bytes.size()), at, size));
}

std::vector<std::pair<std::string, int>> g_Registered;

TEST_F(Scripts, ObjectModeRegistersScriptsWithoutAt)
{
    g_ObjectMode = true;
    g_Registered.clear();
    // The hook notes names and ids in the order in which the scripts are loaded.
    g_pfnScriptObjectModeAdd = [](const char* name, int id) { g_Registered.emplace_back(name, id); };
    ASSERT_TRUE(Load({{"first", 0}, {"inner@first", 1}, {nullptr, 0}, {"last", 2}}));
    // "last" gets base + 3: the script with an @ in its name and the empty slot are not
    // registered, yet both keep their places in the numbering.
    std::vector<std::pair<std::string, int>> expected = {{"first", kScriptIdBase}, {"last", kScriptIdBase + 3}};
    EXPECT_EQ(g_Registered, expected);
}

} // namespace
