// A small harness for running assembled bytecode in tests: fake tables, a
// locals object the test can fill, scripts by index, and an error reporter
// that records instead of ending the process.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BytecodeAsm.h"
#include "core/Console.h"
#include "core/Error.h"
#include "core/NXObjectBase.h"
#include "core/RValue.h"
#include "core/VM.h"
#include "RunnerReset.h"

// Assembles, prepares and executes bytecode for a test while keeping alive everything the VM
// points to. SetUp resets the run state, installs host hooks and creates the locals; TearDown
// frees the locals and resets again. Build assembles code into storage owned by the fixture,
// AddScript keeps the result as a callable script, and Run prepares all scripts and then the main
// code before executing it. The hooks are plain function pointers without captures, so they reach
// the current test through s_current and count exits and pumps in static members.
class VMTest : public ::testing::Test {
protected:
    static inline VMTest* s_current = nullptr;
    static inline int s_exitCode = 0;
    static inline int s_exits = 0;
    static inline int s_pumps = 0;

    void SetUp() override
    {
        TestSupport_ResetRunState();
        s_current = this;
        s_exitCode = 0;
        s_exits = 0;
        s_pumps = 0;
        g_bHeadless = true;
        g_bNoStdout = true;
        g_ErrorHost.exitProcess = [](int code) {
            s_exitCode = code;
            ++s_exits;
        };
        g_VMHost.packageString = [](uint32_t i, size_t* len) -> const char* {
            const auto& s = s_current->m_unit.strings;
            if (i >= s.size()) return nullptr;
            *len = s[i].size();
            return s[i].c_str();
        };
        g_VMHost.getScript = [](int32_t index) -> const VMCode* {
            auto& scripts = s_current->m_scripts;
            return (index >= 0 && size_t(index) < scripts.size()) ? &scripts[size_t(index)] : nullptr;
        };
        g_VMHost.processMessages = [] { ++s_pumps; };
        // Eight slots, the same number that Tables() declares and that Build uses by default.
        m_locals = VM_CreateLocals(8);
    }

    void TearDown() override
    {
        NXObjectBase_Free(m_locals);
        TestSupport_ResetRunState();
        s_current = nullptr;
    }

    virtual VMVerifyTables Tables() const
    {
        VMVerifyTables t;
        t.stringCount = uint32_t(m_unit.strings.size());
        t.builtinFuncCount = 0;
        // Capacity rather than size, so ids of scripts not yet added also pass verification. With
        // 16 reserved that covers 100000 to 100015; getScript answers null for the unfilled ones.
        t.scriptCount = int32_t(m_scripts.capacity());
        t.globalCount = 4;
        t.instanceCount = 4;
        t.localCount = 8;
        return t;
    }

    // Assembles a script; its code stays alive in m_codes. Scripts must be
    // added before the main code is run (ids 100000 + index).
    void AddScript(const std::string& source, int localCount = 8)
    {
        m_scripts.reserve(16);
        VMCode c = Build(source, "script" + std::to_string(m_scripts.size()), localCount);
        m_scripts.push_back(c);
        VM_ScriptsChanged();  // the table may have moved
    }

    VMCode Build(const std::string& source, const std::string& name, int localCount = 8)
    {
        VMAsmUnit unit;
        // Assembly starts from the strings gathered so far and the pool is then replaced by the
        // longer list, so string indices in code built earlier stay valid.
        unit.strings = m_unit.strings;
        std::string err;
        EXPECT_TRUE(VM_Assemble(source, unit, err)) << err << "\n" << source;
        m_unit.strings = unit.strings;
        // Held through pointers because VMCode keeps raw addresses of the bytes and the name,
        // which must not move when these vectors grow.
        m_codes.push_back(std::make_unique<std::vector<uint8_t>>(unit.code));
        m_names.push_back(std::make_unique<std::string>(name));
        VMCode c;
        c.name = m_names.back()->c_str();
        c.bytes = m_codes.back()->data();
        c.size = uint32_t(m_codes.back()->size());
        c.localCount = localCount;
        return c;
    }

    // Runs source with the fixture's locals; true when it verified.
    bool Run(const std::string& source, RValue& result, std::string* verifyError = nullptr)
    {
        // Has to come before Tables(), which takes the script count from the capacity.
        m_scripts.reserve(16);
        VMCode c = Build(source, "main");
        VMVerifyTables t = Tables();
        std::string err;
        // The scripts are prepared again on each run, since some may have been added since the
        // last one.
        for (VMCode& s : m_scripts) {
            if (!VM_PrepareCode(s, t, err)) {
                ADD_FAILURE() << err;
                return false;
            }
        }
        if (!VM_PrepareCode(c, t, err)) {
            // A test that expects the main code to be rejected passes verifyError and gets the
            // message there; otherwise the rejection is a test failure.
            if (verifyError) *verifyError = err;
            else ADD_FAILURE() << err << "\n" << source;
            return false;
        }
        // Copied into a member so that a test can execute the prepared code again after Run has
        // returned.
        m_main = c;
        VM_Exec(&m_main, nullptr, nullptr, &result, m_locals, 0, nullptr, 0, nullptr);
        return true;
    }

    // Takes the slot index, so Local(1) is local.100001. Valid for n from 0 to 7.
    RValue* Local(int n) { return &m_locals->slots[n]; }

    VMAsmUnit m_unit;
    std::vector<VMCode> m_scripts;
    std::vector<std::unique_ptr<std::vector<uint8_t>>> m_codes;
    std::vector<std::unique_ptr<std::string>> m_names;
    VMCode m_main;
    NXObjectBase* m_locals = nullptr;
};

// A value that releases itself.
struct ScopedValue {
    RValue v = RValue_MakeUndefined();
    // Also runs when a failed ASSERT leaves the test early, so the value is still released.
    ~ScopedValue() { RValue_Release(v); }
};
