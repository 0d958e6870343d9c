// The physics world tests: a clean run state, the wiring connected, the
// builtins registered, the consoles captured; packages from the physics
// package writer loaded through both passes and their first room entered;
// game steps through the movement phase.
#pragma once
#include "BuiltinCalls.h"
#include "ConsoleText.h"
#include "PhysicsPackage.h"
#include "RunnerReset.h"
#include "core/Console.h"
#include "core/Error.h"
#include "physics/PhysicsGuard.h"
#include "physics/PhysicsWorld_Class.h"
#include "runtime/Command.h"
#include "runtime/InitFunctions.h"
#include "runtime/Instance.h"
#include "runtime/LoadGameData.h"
#include "runtime/Object_Class.h"
#include "runtime/Room.h"
#include "runtime/StepPhases.h"
#include "runtime/Variable_Global.h"
#include "runtime/Wiring.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

class PhysicsWorldTest : public ::testing::Test {
protected:
    void SetUp() override { Restart(); }
    // A clean run state (also between the cases of a table).
    void Restart()
    {
        TestSupport_ResetRunState();
        Runner_Connect();
        m_out.Clear();
        m_debug.Clear();
        g_OutputConsole = &m_out;
        g_DebugConsole = &m_debug;
        InitTQLFunctions();
        Variable_BuiltIn_Init();
        g_ShowErrors = false;
        m_game = physicspkg::Game{};
    }
    void TearDown() override { TestSupport_ResetRunState(); }

    // Loads the game and enters its first room.
    void Enter(physicspkg::Game& game)
    {
        m_bytes = game.Build();
        ASSERT_TRUE(LoadGameData_FirstPass(m_bytes.data(), uint32_t(m_bytes.size()))) << Debug();
        ASSERT_TRUE(LoadGameData_ProcessChunks(m_bytes.data(), uint32_t(m_bytes.size()))) << Debug();
        Object_LinkParents();
        ObjectLists_Build();
        Room_StartGame();
        ASSERT_NE(g_RunRoom, nullptr) << Debug();
    }
    // One room with physics on at room speed, with the given objects and
    // instances.
    void EnterRoom(std::vector<pkgw::ObjectInfo> objects, std::vector<pkgw::RoomInstanceInfo> instances,
                   int roomSpeed = 30, float scale = 0.1f, float gy = 10.0f)
    {
        m_game.objects = std::move(objects);
        pkgw::RoomInfo r = physicspkg::Room("room0", roomSpeed, scale, 0.0f, gy);
        r.instances = std::move(instances);
        m_game.rooms = {r};
        Enter(m_game);
    }

    // Game steps through the movement phase (which steps the world).
    static void Steps(int n, bool anyPath = false)
    {
        for (int i = 0; i < n; ++i) HandleInstanceMovement(anyPath);
    }
    static CPhysicsWorld* World() { return Physics_CurrentWorld(); }
    static CInstance* Inst(int id) { return Instance_FindById(id); }
    static CPhysicsObject* Body(int id) { return Physics_ObjectOf(Instance_FindById(id)); }

    static Value Call(const char* name, std::initializer_list<Value> args = {}, CInstance* self = nullptr)
    {
        return CallBuiltin(name, args, self, self);
    }
    static double Num(const char* name, std::initializer_list<Value> args = {}, CInstance* self = nullptr)
    {
        return CallBuiltinNumber(name, args, self, self);
    }

    std::string Out() const { return TestSupport_ConsoleText(m_out); }
    std::string Debug() const { return TestSupport_ConsoleText(m_debug); }

    physicspkg::Game m_game;
    TErrStreamConsole m_out, m_debug;
    pkgw::Bytes m_bytes;
};
