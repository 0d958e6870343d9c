// The contact tests: the physics world fixture with a probe builtin that
// collision and step handlers call; it notes, for the instance that runs
// it, what the collision variables read at that moment.
#pragma once
#include "NativeHandlers.h"
#include "physics_world/PhysicsWorldFixture.h"

#include "core/Variable.h"
#include "runtime/Event.h"

#include <vector>

struct ProbeRead {
    int self = 0, other = 0;
    double points = -1;
    bool got[5] = {};
    double y[5] = {}, normalY[5] = {};
};

inline std::vector<ProbeRead> g_ProbeReads;
// Run by the probe after reading, to act inside the event (set by a test).
inline void (*g_ProbeAction)(CInstance* self, CInstance* other) = nullptr;

inline bool ReadVariable(CInstance* inst, const char* name, int index, double* value)
{
    const int id = Variable_BuiltIn_Find(name);
    if (id < 0) return false;
    RValue out = RValue_MakeUndefined();
    const bool ok = g_BuiltinVariables[id].getter(inst, index, &out);
    *value = ok && (out.kind == VALUE_REAL || out.kind == VALUE_BOOL) ? out.val : 0.0;
    RValue_Release(out);
    return ok;
}
inline bool WriteVariable(CInstance* inst, const char* name, double value)
{
    const int id = Variable_BuiltIn_Find(name);
    if (id < 0 || !g_BuiltinVariables[id].setter) return false;
    RValue v = RValue_MakeReal(value);
    return g_BuiltinVariables[id].setter(inst, int32_t(0x80000000u), &v);
}

inline void ProbeNow(CInstance* self, CInstance* other)
{
    ProbeRead r;
    r.self = self ? self->id : 0;
    r.other = other ? other->id : 0;
    if (!ReadVariable(self, "phy_collision_points", int32_t(0x80000000u), &r.points)) r.points = -1;
    for (int i = 0; i < 5; ++i) {
        double ny = 0;
        r.got[i] = ReadVariable(self, "phy_collision_y", i, &r.y[i]);
        if (ReadVariable(self, "phy_col_normal_y", i, &ny)) r.normalY[i] = ny;
    }
    g_ProbeReads.push_back(r);
    if (g_ProbeAction) g_ProbeAction(self, other);
}

inline void F_TestProbe(RValue& result, CInstance* self, CInstance* other, int, RValue*)
{
    result = RValue_MakeReal(0);
    ProbeNow(self, other);
}

class ContactTest : public PhysicsWorldTest {
protected:
    void SetUp() override
    {
        PhysicsWorldTest::SetUp();
        int id;
        if (!Code_Function_Find("test_probe", &id)) Code_Function_Add("test_probe", F_TestProbe, 0, true);
        g_ProbeReads.clear();
        g_ProbeAction = nullptr;
        // Handler 0 of the compiled game is the probe.
        m_native.Install("tql_Probe_", {ProbeNow});
        m_game.compiled = true;
    }
    void TearDown() override
    {
        g_ProbeAction = nullptr;
        g_ProbeReads.clear();
        PhysicsWorldTest::TearDown();
    }
    // The probe's handler index.
    int ProbeUnit(const std::string&) { return 0; }
    NativeHandlers m_native;
    // Objects keep their bodies awake (contacts of sleeping bodies end).
    static void KeepAwake()
    {
        for (b2Body* b = World()->world->GetBodyList(); b; b = b->GetNext()) b->SetSleepingAllowed(false);
    }
};
