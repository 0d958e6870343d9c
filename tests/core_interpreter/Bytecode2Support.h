// The interpreter harness of the bytecode tests, with builtins of our own
// registered in the function table, instance stand-ins that variable access
// and with-statements find, and a recorder of the self and other a builtin
// saw.
#pragma once
#include "core_vm/VMTestSupport.h"
#include "core_code/CodeUnitsTestUtil.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/ArgConvert.h"
#include "core/Code_Function.h"
#include "core/MemoryManager.h"
#include "core/Variable.h"
#include "runtime/Variable_Global.h"

namespace bc2 {

// Variable targets over a FakeWorld: object index and instance id reads and writes.
class WorldTargets : public IVariableTargets {
public:
    explicit WorldTargets(cu::FakeWorld& w) : m_world(w) {}
    static bool Active(const cu::FakeInstance* f) { return f && !f->destroyed && !f->deactivated; }
    NXObjectBase* FirstActiveInRoom() override
    {
        for (auto& f : m_world.instances)
            if (Active(f.get())) return f->base.get();
        return nullptr;
    }
    NXObjectBase* FindInstance(int32_t id) override
    {
        for (auto& f : m_world.instances)
            if (f->id == id && !f->destroyed) return f->base.get();
        return nullptr;
    }
    NXObjectBase* FirstActiveOfObject(int32_t object) override
    {
        for (auto& f : m_world.instances)
            if (f->objectIndex == object && Active(f.get())) return f->base.get();
        return nullptr;
    }
    void ForEachActiveInRoom(Visit visit, void* ctx) override
    {
        for (auto& f : m_world.instances)
            if (Active(f.get())) visit(f->base.get(), ctx);
    }
    void ForEachActiveOfObject(int32_t object, Visit visit, void* ctx) override
    {
        for (auto& f : m_world.instances)
            if (f->objectIndex == object && Active(f.get())) visit(f->base.get(), ctx);
    }
    const char* ObjectName(int32_t object) override { return m_world.children.count(object) ? "obj" : "<undefined>"; }
    const char* ObjectNameOf(NXObjectBase*) override { return "obj"; }

private:
    cu::FakeWorld& m_world;
};

class Bytecode2Test : public VMTest {
protected:
    void SetUp() override
    {
        VMTest::SetUp();
        s_this = this;
        // The builtin variables (argument0 and the rest); the shared reset emptied them.
        Variable_BuiltIn_Init();
        m_savedTargets = g_VariableTargets;
        // The builtin functions are registered once per process: the test's
        // own are added after them and taken off again in TearDown.
        m_savedFunctionCount = g_BuiltinFunctionCount;
        // Builtins of the tests, after whatever the table holds already.
        m_record = AddBuiltin("test_record", F_Record, 0);
        m_sum = AddBuiltin("test_sum", F_Sum, -1);
        m_real = AddBuiltin("test_real", F_Real, 1);
        m_trace = AddBuiltin("test_trace", F_Trace, 0);
        m_hook = AddBuiltin("test_hook", F_Hook, -1);
        m_tables.stringCount = 0;
        m_tables.builtinFuncCount = g_BuiltinFunctionCount;
        m_tables.scriptCount = 16;
        m_tables.globalCount = 4;
        m_tables.instanceCount = 4;
        m_tables.localCount = 8;
        m_tables.builtinVarCount = g_BuiltinVariableCount;
    }
    void TearDown() override
    {
        g_BuiltinFunctionCount = m_savedFunctionCount;
        g_VariableTargets = m_savedTargets;
        s_this = nullptr;
        VMTest::TearDown();
    }
    VMVerifyTables Tables() const override
    {
        VMVerifyTables t = m_tables;
        t.stringCount = uint32_t(m_unit.strings.size());
        return t;
    }

    // As VMTest::Run, with self and other given.
    bool RunAs(const std::string& source, NXObjectBase* self, NXObjectBase* other, RValue& result)
    {
        m_scripts.reserve(16);
        VMCode c = Build(source, "main");
        const VMVerifyTables t = Tables();
        std::string err;
        for (VMCode& sc : m_scripts)
            if (!sc.verified && !VM_PrepareCode(sc, t, err)) {
                ADD_FAILURE() << err;
                return false;
            }
        if (!VM_PrepareCode(c, t, err)) {
            ADD_FAILURE() << err << "\n" << source;
            return false;
        }
        m_main = c;
        VM_Exec(&m_main, self, other, &result, m_locals, 0, nullptr, 0, nullptr);
        return true;
    }

    static int AddBuiltin(const char* name, BuiltinHandler h, int argc)
    {
        Code_Function_Add(name, h, argc, false);
        return g_BuiltinFunctionCount - 1;
    }

    // Names the stand-ins for the recorder.
    void Name(NXObjectBase* o, const std::string& n) { m_names[o] = n; }
    std::string NameOf(NXObjectBase* o) const
    {
        if (!o) return "null";
        auto it = m_names.find(o);
        return it == m_names.end() ? "?" : it->second;
    }

    // test_record(): notes "self/other".
    static void F_Record(RValue& result, CInstance* self, CInstance* other, int, RValue*)
    {
        s_this->m_seen.push_back(s_this->NameOf(cu::AsObject(self)) + "/" + s_this->NameOf(cu::AsObject(other)));
        result = RValue_MakeReal(double(s_this->m_seen.size()));
    }
    // test_sum(...): the sum of the arguments' reals.
    static void F_Sum(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
    {
        double s = 0;
        for (int i = 0; i < argc; ++i) s += args[i].val * (i + 1);
        result = RValue_MakeReal(s);
    }
    // test_real(x): reads its argument as an integer (the converter reports a wrong kind).
    static void F_Real(RValue& result, CInstance*, CInstance*, int, RValue* args)
    {
        result = RValue_MakeReal(Arg_GetInt32(args, 0));
    }
    // test_trace(): the name at the head of the call trace while it runs.
    static void F_Trace(RValue& result, CInstance*, CInstance*, int, RValue*)
    {
        RValue_SetString(result, g_CallTrace ? g_CallTrace->name : "");
    }
    // test_hook(...): runs the test's hook.
    static void F_Hook(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
    {
        if (s_this->m_hookFn) s_this->m_hookFn(result, argc, args);
        (void)self;
        (void)other;
    }

    static inline Bytecode2Test* s_this = nullptr;
    VMVerifyTables m_tables;
    IVariableTargets* m_savedTargets = nullptr;
    int m_savedFunctionCount = 0;
    int m_record = -1, m_sum = -1, m_real = -1, m_trace = -1, m_hook = -1;
    std::map<NXObjectBase*, std::string> m_names;
    std::vector<std::string> m_seen;
    std::function<void(RValue&, int, RValue*)> m_hookFn;
};

// push.b of a builtin variable by name.
inline std::string PushBuiltin(const char* name)
{
    return "push.b.v self." + std::to_string(Variable_BuiltIn_Find(name)) + "\n";
}

inline std::string Call(int id, int argc) { return "call.i " + std::to_string(id) + " " + std::to_string(argc) + "\n"; }

} // namespace bc2
