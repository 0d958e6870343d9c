// The fixture of the particle tests: a clean run state with empty particle
// tables, the particle builtins in the table, the debug console and the
// error reports captured, and calls of builtins by name padded as the
// interpreter pads them.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <string>
#include <vector>

#include "ConsoleText.h"
#include "RunnerReset.h"
#include "core/Code_Function.h"
#include "core/Console.h"
#include "core/RValue.h"
#include "core/Random.h"
#include "physics/Function_Particle.h"
#include "physics/Particle_Effects.h"
#include "physics/Particle_Main.h"
#include "physics/Particle_System.h"
#include "runtime/Room.h"
#include "runtime/Run.h"

class ParticleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestSupport_ResetRunState();
        Particle_ResetRunState();
        int id;
        if (!Code_Function_Find("part_type_create", &id)) InitParticleFunctions();
        g_bHeadless = true;
        g_OutputConsole = &m_out;
        g_DebugConsole = &m_debug;
        Random_SetSeed(0);
    }
    void TearDown() override
    {
        Particle_ResetRunState();
        g_Fps = 0;
        TestSupport_ResetRunState();
    }

    // Calls the builtin of that name with real arguments, padded with
    // undefined up to its registered count; the result as a real (NaN when
    // it is not one).
    double Call(const char* name, std::initializer_list<double> args)
    {
        int id = -1;
        EXPECT_TRUE(Code_Function_Find(name, &id)) << name;
        if (id < 0) return NAN;
        const BuiltinFunctionEntry& e = g_BuiltinFunctions[id];
        std::vector<RValue> argv;
        for (double a : args) argv.push_back(RValue_MakeReal(a));
        const int argc = int(argv.size());
        while (int(argv.size()) < e.argumentCount) argv.push_back(RValue_MakeUndefined());
        RValue result = RValue_MakeUndefined();
        e.handler(result, nullptr, nullptr, argc, argv.data());
        const double r = result.Kind() == VALUE_REAL ? result.val : NAN;
        RValue_Release(result);
        return r;
    }

    std::string Debug() const { return TestSupport_ConsoleText(m_debug); }
    std::string Reports() const { return TestSupport_ConsoleText(m_out); }
    static size_t Count(const std::string& text, const std::string& what)
    {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
        return n;
    }

    TErrStreamConsole m_out;
    TErrStreamConsole m_debug;
};
