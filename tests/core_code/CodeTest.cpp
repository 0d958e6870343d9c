/*
 * Tests how a CCode finds something to run and what Code_Execute does with it: call a compiled
 * function, copy a constant, hand bytecode to an interpreter hook, or nothing. The CodeUnits
 * fixture installs a small compiled table and a hook that records bytecode runs; BytecodeUnits
 * builds on it with the real interpreter and assembles units into a package. A unit looks up its
 * name and code when it is constructed, so the globals that describe the compiled table or the
 * package must be filled first. The fixtures set and reset these globals around each test.
 */
#include "CodeUnitsTestUtil.h"

#include "core/CallTrace.h"
#include "core/Code.h"
#include "core/Code_Function.h"
#include "core/Console.h"
#include "core/Error.h"
#include "runtime/CodeChunks.h"
#include "runtime/CommandLine.h"
#include "core/CompiledGame.h"
#include "runtime/LoadGameData.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace cu;

namespace {

// Plain globals, because the table holds bare function pointers and the function has no other way
// to report back. They keep the number of calls and the arguments of the latest one.
int g_EventCalls = 0;
CInstance* g_EventSelf = nullptr;
CInstance* g_EventOther = nullptr;

void CountingEvent(CInstance* self, CInstance* other)
{
    ++g_EventCalls;
    g_EventSelf = self;
    g_EventOther = other;
}

// Pushes a record and returns without popping it.
CallTraceNode g_Forgotten;
void ForgetfulEvent(CInstance*, CInstance*)
{
    // The record is a global because it stays on the trace after this function returns. A local
    // one would leave g_CallTrace pointing at a dead stack frame.
    CallTrace_Push(&g_Forgotten, "tql_Object_oBad_Step_0", 4);
}

// Returns early from inside a loop; the scope unwinds the record.
std::vector<int> g_LinesSeen;
void EarlyReturnEvent(CInstance*, CInstance*)
{
    CallTraceScope trace("tql_Object_oEarly_Step_0");
    for (int line = 1; line < 10; ++line) {
        trace.SetLine(line);
        // Reads the line back through the global trace, so the list shows that SetLine changed the
        // record on top. The early return leaves 1, 2, 3.
        g_LinesSeen.push_back(g_CallTrace->line);
        if (line == 3) return;
    }
}

// The position in this table is the code index given to CCode, so the tests depend on the order,
// and the length must match compiledScriptCount in SetUp. The last entry has a name but no
// function.
const CompiledScriptEntry g_Table[] = {
    {"tql_Object_oA_Create_0", reinterpret_cast<CompiledFunction>(&CountingEvent)},
    {"tql_Object_oBad_Step_0", reinterpret_cast<CompiledFunction>(&ForgetfulEvent)},
    {"tql_Object_oEarly_Step_0", reinterpret_cast<CompiledFunction>(&EarlyReturnEvent)},
    {"tql_Object_oEmpty_Step_0", nullptr},
};

// The arguments of one call to the bytecode hook. The pointers are borrowed and serve only for
// comparison after the run.
struct BytecodeRun {
    CCode* code;
    CInstance* self;
    CInstance* other;
    RValue* result;
    int flags;
};
std::vector<BytecodeRun> g_BytecodeRuns;

// Gives each test the compiled table, a recording bytecode hook and two objects to act as self and
// other. Compiled code is on by default; tests of bytecode switch it off before they construct
// units.
class CodeUnits : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_EventCalls = 0;
        g_LinesSeen.clear();
        g_BytecodeRuns.clear();
        g_RunCompiledCode = true;
        CompiledGameDescriptor d{};
        d.compiledScriptCount = 4;
        // The descriptor is a local that ends with SetUp, but the table is static and is used in
        // place: tests expect m_pCompiled to point into g_Table itself.
        d.scripts = g_Table;
        CompiledGame_CreateFrom(&d);
        // The hook is a plain function pointer, so the lambda cannot capture anything and records
        // into a global list.
        g_pfnCodeExecuteBytecode = [](CCode* code, CInstance* self, CInstance* other, RValue* result, int flags) {
            g_BytecodeRuns.push_back({code, self, other, result, flags});
        };
    }
    void TearDown() override
    {
        // The listed units go first, while the compiled table and the package that they point into
        // are still described by the globals.
        Code_FreeEntries();
        CompiledGame_Free();
        g_pfnCodeExecuteBytecode = Code_ExecuteBytecode;
        g_CoreSettings.oldExec = false;
        g_RunCompiledCode = true;
        g_CodeEntries.clear();
        // Some tests point this at a package that was a local of the test body and is gone by now,
        // so the pointer must not reach the next test.
        g_Package.data = nullptr;
        g_Package.size = 0;
        g_bCodePresent = false;
        g_CodeCount = 0;
        DebugInfo_Free();
        // A test that stopped early may have left a record from its own stack on the trace.
        g_CallTrace = nullptr;
    }
    CInstance* A() { return AsInstance(&a); }
    CInstance* B() { return AsInstance(&b); }
    // Plain object bases cast to instances. The tests use them as identities to pass along and
    // compare.
    NXObjectBase a{1, VALUE_REAL}, b{1, VALUE_REAL};
};

// The second constructor argument decides the kind, normal or flagged, and both kinds run the same
// table entry. A unit without source text gives an empty string, not null.
TEST_F(CodeUnits, CompiledUnitBindsToTheTableEntry)
{
    CCode code(0, false);
    EXPECT_EQ(code.m_kind, kCodeNormal);
    EXPECT_STREQ(code.m_pName, "tql_Object_oA_Create_0");
    EXPECT_EQ(code.m_pCompiled, &g_Table[0]);
    EXPECT_EQ(code.m_pVM, nullptr);
    EXPECT_STREQ(code.m_pSource, "");
    EXPECT_EQ(code.m_value.Kind(), uint32_t(VALUE_REAL));
    EXPECT_EQ(code.m_value.val, 0.0);
    CCode flagged(0, true);
    EXPECT_EQ(flagged.m_kind, kCodeFlagged);

    // Set by hand so that the run has something to clear.
    g_CodeError = true;
    EXPECT_TRUE(Code_Execute(A(), B(), &code, nullptr, 0));
    EXPECT_FALSE(g_CodeError) << "cleared at the start of every run";
    EXPECT_TRUE(Code_ExecuteAndReport(A(), B(), &flagged, nullptr, 1));
    // One call from each unit, the normal one through Code_Execute and the flagged one through
    // Code_ExecuteAndReport.
    EXPECT_EQ(g_EventCalls, 2);
    EXPECT_EQ(g_EventSelf, A());
    EXPECT_EQ(g_EventOther, B());
}

// Each unit lacks something different, and each run must still return true, since having nothing
// to run is not an error.
TEST_F(CodeUnits, UnitsWithNothingToRunSucceedSilently)
{
    CCode beyond(99, false);  // past the compiled table
    CCode empty(3, false);    // table entry without a function
    CCode none(-1, false);
    EXPECT_EQ(beyond.m_pName, nullptr);
    EXPECT_EQ(beyond.m_pCompiled, nullptr);
    // This unit and the next use index 0, which has a working function, so it is their kind alone
    // that stops the call.
    CCode nothing(0, false);
    nothing.m_kind = kCodeNone;
    CCode negative(0, false);
    negative.m_kind = -3;
    for (CCode* c : {&beyond, &empty, &none, &nothing, &negative})
        EXPECT_TRUE(Code_Execute(A(), B(), c, nullptr, 0)) << c->m_index;
    EXPECT_TRUE(Code_Execute(A(), B(), nullptr, nullptr, 0));
    EXPECT_EQ(g_EventCalls, 0);
    EXPECT_TRUE(g_BytecodeRuns.empty());
}

// The error flag tells this case apart from a unit with nothing to run: an ordinary run clears the
// flag at its start, while here it keeps the value set before the call.
TEST_F(CodeUnits, OldExecRunsNothing)
{
    g_CoreSettings.oldExec = true;
    CCode code(0, false);
    g_CodeError = true;
    EXPECT_TRUE(Code_Execute(A(), B(), &code, nullptr, 0));
    EXPECT_EQ(g_EventCalls, 0);
    EXPECT_TRUE(g_CodeError) << "nothing at all happens";
}

TEST_F(CodeUnits, ConstantUnitCopiesItsValue)
{
    CCode code(-1, false);
    code.m_kind = kCodeConstant;
    RValue_SetString(code.m_value, "card");
    // The unit holds the only reference at this point. After the run the result shares the same
    // string, which gives the count of 2 expected below, and releasing the result brings it back
    // to 1.
    CountedString* s = code.m_value.pStr;
    RValue result;
    RValue_InitString(result, "old");
    CountedString* old = result.pStr;
    // The count goes from 1 to 2 here, so when the run drops the result's reference the string
    // survives with 1 and can still be inspected. This extra reference is given back by hand
    // below.
    ++old->refCount; // keep it to look at
    EXPECT_TRUE(Code_Execute(A(), B(), &code, &result, 0));
    EXPECT_EQ(result.pStr, s);
    EXPECT_EQ(s->refCount, 2);
    EXPECT_EQ(old->refCount, 1) << "the result's old string was released";
    CountedString_ReleaseChecked(old);
    RValue_Release(result);
    EXPECT_EQ(s->refCount, 1);
    // A constant unit without a result slot is harmless.
    EXPECT_TRUE(Code_Execute(A(), B(), &code, nullptr, 0));
}

// The result first shares the array with the unit, so writing through the result has to detach it.
// Otherwise the constant would change for later runs.
TEST_F(CodeUnits, ConstantArrayIsNotChangedThroughTheResult)
{
    CCode code(-1, false);
    code.m_kind = kCodeConstant;
    RValue source = RValue_MakeUndefined();
    RValue_WriteIndexed(source, RValue_MakeReal(1), 0);
    RValue_Copy(code.m_value, source);
    RValue_Release(source); // the unit is left as the only holder, without owner
    RValue result = RValue_MakeUndefined();
    // The second round starts with the result holding the array that was written in the first. The
    // run must replace it with the constant again, and writing 6 must leave the unit's cell at 1
    // as writing 5 did.
    for (double v : {5.0, 6.0}) {
        EXPECT_TRUE(Code_Execute(A(), B(), &code, &result, 0));
        RValue_WriteIndexed(result, RValue_MakeReal(v), 0);
        RValue cell = RValue_MakeUndefined();
        RValue_ReadIndexed(cell, code.m_value, 0);
        EXPECT_EQ(cell.val, 1.0);
    }
    RValue_Release(result);
}

// Code_Execute puts the trace back to what it was before the call, whether or not the function
// removed its own record. With outer on the trace first, the test can tell restoring from merely
// clearing.
TEST_F(CodeUnits, TraceIsRestoredAfterTheNativeFunction)
{
    CallTraceNode outer;
    CallTrace_Push(&outer, "outer", 9);
    CCode bad(1, false);
    Code_Execute(A(), B(), &bad, nullptr, 0);
    EXPECT_EQ(g_CallTrace, &outer) << "a record left behind is dropped";

    CCode early(2, false);
    Code_Execute(A(), B(), &early, nullptr, 0);
    EXPECT_EQ(g_CallTrace, &outer);
    EXPECT_EQ(g_LinesSeen, (std::vector<int>{1, 2, 3}));
    CallTrace_Pop(&outer);
    EXPECT_EQ(g_CallTrace, nullptr);
}

TEST_F(CodeUnits, ScopeNamesTheRunningFunction)
{
    {
        CallTraceScope outer("tql_Script_outer");
        outer.SetLine(5);
        {
            CallTraceScope inner("tql_Script_inner", 12);
            std::string report = Error_FormatReport("msg", false);
            // The innermost function is listed first. The comparison takes only the end of the
            // report, so the text before the trace does not matter here.
            const std::string tail = "called from - tql_Script_inner (line 12)\n"
                                     "called from - tql_Script_outer (line 5)\n";
            EXPECT_EQ(report.substr(report.size() - tail.size()), tail);
        }
        // Leaving the inner block ran the destructor of its scope, which popped its record.
        EXPECT_EQ(g_CallTrace, outer.Node());
        outer.SetLine(-1);
        std::string report = Error_FormatReport("msg", false);
        // A negative line leaves out the "(line n)" part. Including the row of 92 dashes shows
        // that outer is the only entry left, as nothing stands between the row and its name.
        const std::string last = std::string(92, '-') + "\ncalled from - tql_Script_outer\n";
        EXPECT_EQ(report.substr(report.size() - last.size()), last);
    }
    EXPECT_EQ(g_CallTrace, nullptr);
}

// New units go to the front of the global list, so the latest is the head and points to the one
// before it. A unit with index -1 is neither counted nor linked: second points straight to first
// although loose was made between them.
TEST_F(CodeUnits, GlobalListCountsUnitsWithACodeIndex)
{
    // The count is compared with its starting value, but the final check wants the list to be
    // empty, so no unit from elsewhere may be alive during this test.
    int before = g_TotalCodeBlocks;
    auto* first = new CCode(0, false);
    auto* loose = new CCode(-1, false);
    auto* second = new CCode(2, false);
    EXPECT_EQ(g_TotalCodeBlocks, before + 2);
    EXPECT_EQ(g_pFirstCode, second);
    EXPECT_EQ(second->m_pNext, first);
    delete first; // from the middle of the list
    EXPECT_EQ(g_TotalCodeBlocks, before + 1);
    EXPECT_EQ(second->m_pNext, nullptr);
    delete loose;
    EXPECT_EQ(g_TotalCodeBlocks, before + 1);
    delete second;
    EXPECT_EQ(g_TotalCodeBlocks, before);
    EXPECT_EQ(g_pFirstCode, nullptr);
}

TEST_F(CodeUnits, CodeListGrowsAndHoldsNullEntries)
{
    // Gives the list its first capacity, so the third and fourth additions have to grow it. The
    // lookups afterwards check that the earlier entries survived the moves.
    g_CodeCount = 2;
    EXPECT_EQ(Code_AddEntry(0, false), 0);
    EXPECT_EQ(Code_AddEntry(-1, false), 1);
    EXPECT_EQ(Code_AddEntry(2, true), 2); // capacity 2 -> 3
    EXPECT_EQ(Code_AddEntry(0, false), 3); // 3 -> 5
    EXPECT_EQ(Code_EntryCount(), 4);
    ASSERT_NE(CCode_GetByIndex(0), nullptr);
    // The null entry still takes up a place, which keeps the positions of later entries in step
    // with the order in which they were added.
    EXPECT_EQ(CCode_GetByIndex(1), nullptr) << "code index -1 gives a null entry";
    EXPECT_EQ(CCode_GetByIndex(2)->m_kind, kCodeFlagged);
    EXPECT_EQ(CCode_GetByIndex(4), nullptr) << "the count is past the end";
    EXPECT_EQ(CCode_GetByIndex(-1), nullptr);
    Code_Execute(A(), B(), CCode_GetByIndex(3), nullptr, 1);
    EXPECT_EQ(g_EventCalls, 1);
}

TEST_F(CodeUnits, CodeListWithoutCodeToRun)
{
    // No code units at all: the list cannot be given a size.
    g_CodeCount = 0;
    // The return value is 0 here and also for the first entry added below, so the entry count is
    // what tells a refused entry from a stored one.
    EXPECT_EQ(Code_AddEntry(0, false), 0);
    EXPECT_EQ(Code_EntryCount(), 0);
    // Neither bytecode nor compiled code: entries are null.
    g_CodeCount = 3;
    g_RunCompiledCode = false;
    EXPECT_EQ(Code_AddEntry(0, false), 0);
    EXPECT_EQ(Code_EntryCount(), 1);
    EXPECT_EQ(CCode_GetByIndex(0), nullptr);
}

// A package holding two bytecode units and a debug-information file for them.
struct BytecodeFixture {
    // Names and bytecode are used in place, so this object must outlive the units built from it.
    PackageBytes package;
    std::vector<uint8_t> debug;
    uint32_t unit0 = 0;

    BytecodeFixture()
    {
        uint32_t name0 = package.Text("tql_Script_a");
        uint32_t name1 = package.Text("tql_Script_empty");
        // Text and U32 return the offset of what they append. The two words from here on make up
        // the 8 bytes of the first unit.
        unit0 = package.U32(0x11223344);
        package.U32(0x55667788);
        // Pointers into the package are taken only now, after the last append, because growing the
        // vector can move its bytes.
        g_Package.data = package.bytes.data();
        g_Package.size = uint32_t(package.bytes.size());
        CodeEntry e0;
        e0.name = reinterpret_cast<const char*>(package.bytes.data() + name0);
        e0.length = 8;
        e0.locals = 3;
        e0.arguments = 2;
        e0.bytecode = unit0;
        e0.startOffset = 4;
        // Points at the same words as the first entry but sets no length, so a run that is skipped
        // must be skipped because of the size and not for lack of an address.
        CodeEntry e1;
        e1.name = reinterpret_cast<const char*>(package.bytes.data() + name1);
        e1.bytecode = unit0;
        g_CodeEntries = {e0, e1};
        g_bCodePresent = true;
        g_CodeCount = 2;
    }

    // A debug file: DBGI and SCPT tables for two units; unit 1's records point
    // outside the file.
    void LoadDebugInfo(uint32_t badOffset)
    {
        // Sizes and offsets that are not known yet are written as 0, and SetU32 fills them in once
        // the position is reached. Each table holds a count of 2 and then one offset for each
        // unit, with badOffset as the second.
        PackageBytes d;
        d.bytes = {'F', 'O', 'R', 'M', 0, 0, 0, 0};
        d.bytes.insert(d.bytes.end(), {'D', 'B', 'G', 'I'});
        uint32_t dbgiSize = d.U32(0);
        uint32_t dbgiStart = d.Here();
        d.U32(2);
        uint32_t rec0 = d.U32(0);
        d.U32(badOffset);
        d.SetU32(dbgiSize, d.Here() - dbgiStart);
        d.bytes.insert(d.bytes.end(), {'S', 'C', 'P', 'T'});
        uint32_t scptSize = d.U32(0);
        uint32_t scptStart = d.Here();
        d.U32(2);
        uint32_t word0 = d.U32(0);
        d.U32(badOffset);
        // The table of the first chunk points to a record that lies inside the second. This works
        // because the offsets count from the start of the file and not of the chunk.
        d.SetU32(rec0, d.Here());
        d.U32(4); // four words: two {offset, position} pairs
        d.U32(0);
        d.U32(0);
        d.U32(4);
        d.U32(7);
        // The text is reached in two steps: the table entry leads to this word, and the word leads
        // to the text.
        uint32_t textWord = d.Here();
        d.U32(0);
        d.SetU32(word0, textWord);
        d.SetU32(textWord, d.Here());
        const char text[] = "a = 1;\r\nb = 2;";
        // Using sizeof includes the terminating zero, which the reader of the source text needs.
        d.bytes.insert(d.bytes.end(), text, text + sizeof text);
        d.SetU32(scptSize, d.Here() - scptStart);
        // The word at position 4 is the size of the outer chunk, which leaves out its own 8 bytes
        // of header.
        d.SetU32(4, uint32_t(d.bytes.size() - 8));
        // Kept in a member so that the loaded bytes outlive the local builder.
        debug = d.bytes;
        ASSERT_TRUE(DebugInfo_Load(debug.data(), debug.size()));
    }
};

// With compiled code off, the index selects an entry of the CODE list, and the unit takes its
// name, sizes and counts from there. Debug records that cannot be read leave a unit without them
// but do not stop it from being built.
TEST_F(CodeUnits, BytecodeUnitReadsItsEntryAndDebugInformation)
{
    g_RunCompiledCode = false;
    BytecodeFixture f;
    f.LoadDebugInfo(0xFFFFFF00u);
    CCode code(0, false);
    EXPECT_STREQ(code.m_pName, "tql_Script_a");
    ASSERT_NE(code.m_pVM, nullptr);
    EXPECT_EQ(code.m_pVM->size, 8);
    EXPECT_EQ(code.m_pVM->localCount, 3);
    EXPECT_EQ(code.m_pVM->argCount, 2);
    // The bytecode is not copied; the unit points straight into the package.
    EXPECT_EQ(code.m_pVM->words, f.package.bytes.data() + f.unit0);
    EXPECT_EQ(code.m_codeOffset, 4u);
    EXPECT_EQ(code.m_localCount, 3);
    EXPECT_EQ(code.m_argCount, 2);
    EXPECT_STREQ(code.m_pSource, "a = 1;\r\nb = 2;");
    ASSERT_NE(code.m_pDebug, nullptr);
    // The four words of the debug record, counted in bytes.
    EXPECT_EQ(code.m_pDebug->size, 16);

    // Records that lie outside the debug file give no debug entries, no text.
    CCode broken(1, false);
    EXPECT_EQ(broken.m_pDebug, nullptr);
    EXPECT_STREQ(broken.m_pSource, "");
    // A code index past the CODE list: no name, no bytecode.
    CCode beyond(5, false);
    EXPECT_EQ(beyond.m_pName, nullptr);
    EXPECT_EQ(beyond.m_pVM, nullptr);
}

// The recording hook stands in for the interpreter and shows that the arguments of Code_Execute
// arrive unchanged. A unit of size 0 succeeds without reaching the hook.
TEST_F(CodeUnits, BytecodeRunsThroughTheInterpreterUnlessEmpty)
{
    g_RunCompiledCode = false;
    BytecodeFixture f;
    CCode code(0, false);
    CCode empty(1, false);
    RValue result = RValue_MakeUndefined();
    EXPECT_TRUE(Code_Execute(A(), B(), &code, &result, 1));
    EXPECT_TRUE(Code_Execute(A(), B(), &empty, &result, 1));
    ASSERT_EQ(g_BytecodeRuns.size(), 1u) << "a unit of size 0 runs nothing";
    EXPECT_EQ(g_BytecodeRuns[0].code, &code);
    EXPECT_EQ(g_BytecodeRuns[0].self, A());
    EXPECT_EQ(g_BytecodeRuns[0].other, B());
    EXPECT_EQ(g_BytecodeRuns[0].result, &result);
    EXPECT_EQ(g_BytecodeRuns[0].flags, 1);
    // Without an interpreter nothing runs.
    g_pfnCodeExecuteBytecode = Code_RunNoBytecode;
    EXPECT_TRUE(Code_Execute(A(), B(), &code, &result, 1));
}

} // namespace

// Bytecode units of a package run in the interpreter through the code units
// and the script table.
#include "BytecodeAsm.h"
#include "core/Script.h"
#include "core/VM.h"

namespace {

// Counts the requests to end the process. The fixture puts a counter in place of the real exit, so
// an error in the interpreter shows up as a number instead of ending the test program.
int g_VMExits = 0;

// Runs real bytecode. A test adds its units, then any script chunks, calls Publish and only then
// constructs units. Each unit that is to run must also pass PrepareBytecode first.
class BytecodeUnits : public CodeUnits {
protected:
    void SetUp() override
    {
        // The base comes first because it turns compiled code on and installs the recording hook,
        // and both are replaced here.
        CodeUnits::SetUp();
        g_RunCompiledCode = false;
        g_bHeadless = true;
        g_bNoStdout = true;
        g_VMExits = 0;
        g_ErrorHost.exitProcess = [](int) { ++g_VMExits; };
        Error_ResetForRestart();
        g_pfnCodeExecuteBytecode = Code_ExecuteBytecode; // the interpreter, as in a run
    }
    void TearDown() override
    {
        // Scripts are freed before the base fixture lets go of the package and the code entries
        // that their units were made from.
        Script_Free();
        g_VMHost = VMHost{};
        g_ErrorHost = ErrorHost{};
        g_bHeadless = false;
        g_bNoStdout = false;
        Error_ResetForRestart();
        CodeUnits::TearDown();
    }
    // Appends an assembled unit as a CODE entry.
    void AddUnit(const char* name, const std::string& source)
    {
        // A failed ASSERT here leaves only this function, not the test that called it, so the unit
        // would then be missing from the list.
        VMAsmUnit unit;
        std::string err;
        ASSERT_TRUE(VM_Assemble(source, unit, err)) << err;
        // Kept as an offset, since later units still grow the package and a pointer could go
        // stale.
        names.push_back(package.Text(name));
        while (package.Here() % 4) package.bytes.push_back(0);
        CodeEntry e;
        // Taken after the name and the padding, so the bytecode starts at a multiple of four.
        e.bytecode = package.Here();
        e.length = uint32_t(unit.code.size());
        package.bytes.insert(package.bytes.end(), unit.code.begin(), unit.code.end());
        entries.push_back(e);
    }
    // Points the entries into the package once it is complete.
    void Publish()
    {
        // Nothing may be appended to the package after this step: the name pointers and g_Package
        // refer to the buffer as it is now.
        for (size_t i = 0; i < entries.size(); ++i)
            entries[i].name = reinterpret_cast<const char*>(package.bytes.data() + names[i]);
        g_CodeEntries = entries;
        g_Package.data = package.bytes.data();
        g_Package.size = uint32_t(package.bytes.size());
        g_bCodePresent = true;
        g_CodeCount = int(entries.size());
    }
    PackageBytes package;
    std::vector<uint32_t> names;
    std::vector<CodeEntry> entries;
};

// A call operand of 100000 plus n means script n of the script table. The event passes 2.5 to
// script 0, which ignores it and returns 40; script 1 is empty and adds 0, so the sum is 40.
TEST_F(BytecodeUnits, EventCallsScriptsThroughTheScriptTable)
{
    AddUnit("tql_Object_o_Create_0", "push.d 2.5\nconv.d.v\ncall.i 100000 1\ncall.i 100001 0\nadd.v.v\nret.v");
    AddUnit("tql_Script_forty", "push.d 40\nconv.d.v\nret.v");
    AddUnit("tql_Script_empty", "");
    uint32_t size = 0;
    // Each pair gives a script's name and the index of its CODE entry. The chunk goes into the
    // package before Publish because it adds bytes.
    uint32_t at = AddScriptChunk(package, {{"forty", 1}, {"empty", 2}}, &size);
    Publish();
    ASSERT_TRUE(Script_Load(package.bytes.data(), uint32_t(package.bytes.size()), at, size));
    ASSERT_TRUE(Script_Prepare());
    EXPECT_EQ(g_VMHost.getScript, &Script_GetVMCode);
    // Only two scripts exist, so index 2 gives null. The empty script does have code, of size 0,
    // which keeps it apart from a missing one.
    EXPECT_EQ(Script_GetVMCode(2), nullptr);
    ASSERT_NE(Script_GetVMCode(1), nullptr);
    EXPECT_EQ(Script_GetVMCode(1)->size, 0u);

    // The limits that bytecode is checked against: the number of scripts bounds what a call may
    // name. The event and both scripts each need their own check, as the interpreter refuses a
    // unit that was not verified.
    VMVerifyTables tables;
    tables.scriptCount = Script_Count();
    tables.localCount = 1;
    std::string error;
    CCode event(0, false);
    ASSERT_TRUE(event.PrepareBytecode(tables, error)) << error;
    ASSERT_TRUE(Script_GetByIndex(0)->GetCode()->PrepareBytecode(tables, error)) << error;
    ASSERT_TRUE(Script_GetByIndex(1)->GetCode()->PrepareBytecode(tables, error)) << error;

    RValue result = RValue_MakeUndefined();
    EXPECT_TRUE(Code_Execute(A(), B(), &event, &result, 1));
    EXPECT_EQ(g_VMExits, 0) << g_VMLastError;
    EXPECT_EQ(result.Kind(), uint32_t(VALUE_REAL));
    EXPECT_EQ(result.val, 40.0);

    // A script run directly through Script_Perform gives its result too.
    RValue arg = RValue_MakeReal(1);
    // Dropped before the second run so that the 40 below cannot be left over from the first.
    RValue_Release(result);
    EXPECT_TRUE(Script_Perform(0, A(), B(), 1, &result, &arg));
    EXPECT_EQ(result.val, 40.0);
}

// A prepared call keeps the callee it found: every way the script table can
// change under it (a new table, a script bound afresh, the table cleared)
// must send the next run of the same call to what the table holds then.
TEST_F(BytecodeUnits, CachedScriptCallFollowsTheScriptTable)
{
    // The script is called twice and the results are added, so the sum tells which unit ran: 80
    // for two forties, 4 for two twos. A mix of old and new callee would give 42.
    AddUnit("tql_Object_o_Step_0", "call.i 100000 0\ncall.i 100000 0\nadd.v.v\nret.v");
    AddUnit("tql_Script_forty", "push.d 40\nconv.d.v\nret.v");
    AddUnit("tql_Script_two", "push.d 2\nconv.d.v\nret.v");
    uint32_t fortySize = 0, twoSize = 0;
    // Both chunks name the same script "s" but bind it to different CODE entries, so switching
    // tables changes the callee while the call itself stays the same.
    const uint32_t forty = AddScriptChunk(package, {{"s", 1}}, &fortySize);
    const uint32_t two = AddScriptChunk(package, {{"s", 2}}, &twoSize);
    Publish();
    VMVerifyTables tables;
    tables.scriptCount = 1;
    tables.localCount = 1;
    std::string error;
    CCode event(0, false);
    // The event is prepared once and never again, so whatever its calls have cached must survive
    // the table changes below.
    ASSERT_TRUE(event.PrepareBytecode(tables, error)) << error;
    auto load = [&](uint32_t at, uint32_t size) {
        ASSERT_TRUE(Script_Load(package.bytes.data(), uint32_t(package.bytes.size()), at, size));
        ASSERT_TRUE(Script_Prepare());
        // Loading a table makes new units for its scripts, and these have to be verified before
        // the event can call them.
        ASSERT_TRUE(Script_GetByIndex(0)->GetCode()->PrepareBytecode(tables, error)) << error;
    };
    auto run = [&] {
        RValue result = RValue_MakeUndefined();
        EXPECT_TRUE(Code_Execute(A(), B(), &event, &result, 1));
        // No step expects -1, so a run that ends without a number fails its comparison.
        const double v = result.Kind() == VALUE_REAL ? result.val : -1;
        RValue_Release(result);
        return v;
    };
    struct Step {
        const char* what;
        int change;  // 0: nothing, 1: the table loaded with "two", 2: with "forty", 3: script 0 bound afresh
        double expect;
    };
    // The order matters, as each step starts from the table and the cache that the one before it
    // left. Repeating a run without a change checks that the cached callee gives the same answer
    // as the lookup.
    const Step kSteps[] = {
        {"first run fills the call's cache", 2, 80},
        {"the same table again", 0, 80},
        {"a new table whose script is another unit", 1, 4},
        {"that table again", 0, 4},
        {"the first table loaded back", 2, 80},
        {"script 0 bound to a new unit of the same code", 3, 80},
    };
    for (const Step& step : kSteps) {
        if (step.change == 1) load(two, twoSize);
        if (step.change == 2) load(forty, fortySize);
        if (step.change == 3) {
            // Binding afresh replaces the unit within the same table, so it needs verifying again
            // even though the bytecode is unchanged.
            ASSERT_TRUE(Script_GetByIndex(0)->Prepare());
            ASSERT_TRUE(Script_GetByIndex(0)->GetCode()->PrepareBytecode(tables, error)) << error;
        }
        EXPECT_EQ(run(), step.expect) << step.what;
        EXPECT_EQ(g_VMExits, 0) << step.what << ": " << g_VMLastError;
    }

    // With the table cleared the call names no script: the error, not the
    // freed unit.
    Script_Clear();
    RValue result = RValue_MakeUndefined();
    Code_Execute(A(), B(), &event, &result, 1);
    RValue_Release(result);
    EXPECT_NE(g_VMLastError.find("non-existent script"), std::string::npos) << g_VMLastError;
}

TEST_F(BytecodeUnits, NextRunStartsWithoutTheLastError)
{
    AddUnit("tql_Object_o_Step_0", "push.d 1\nconv.d.v\nret.v");
    AddUnit("tql_Object_o_Step_1", "push.d 2\nconv.d.v\nret.v");
    Publish();
    CCode failing(0, false);   // never verified: the interpreter refuses it
    CCode fine(1, false);
    // No script count is set, since this bytecode makes no calls.
    VMVerifyTables tables;
    tables.localCount = 1;
    std::string error;
    ASSERT_TRUE(fine.PrepareBytecode(tables, error)) << error;
    RValue result = RValue_MakeUndefined();
    // Leaves an error behind for the next run to clear. The assertion that follows makes sure that
    // it was really there.
    Code_Execute(A(), B(), &failing, &result, 1);
    ASSERT_FALSE(g_VMLastError.empty());
    EXPECT_TRUE(Code_Execute(A(), B(), &fine, &result, 1));
    EXPECT_EQ(result.val, 2.0);
    EXPECT_TRUE(g_VMLastError.empty()) << g_VMLastError;
    EXPECT_FALSE(g_CodeError);
}

// The unit is published and constructed but PrepareBytecode is left out. The refusal goes through
// the exit hook, which is called exactly once.
TEST_F(BytecodeUnits, UnverifiedUnitIsRefused)
{
    AddUnit("tql_Object_o_Step_0", "push.d 1\nconv.d.v\nret.v");
    Publish();
    CCode code(0, false);
    RValue result = RValue_MakeUndefined();
    Code_Execute(A(), B(), &code, &result, 1);
    EXPECT_EQ(g_VMExits, 1) << "the interpreter reports a unit that was not verified";
}

} // namespace
