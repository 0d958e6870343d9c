// Shared set-up of the motion, collision and instance builtin tests: the run
// state reset, the wiring connected, the builtins and builtin variables
// registered, and a package made by the package writer with box sprites,
// a few objects and one room, loaded through both passes and entered. Tests
// place instances with Make and call builtins by name through Builtin_Call,
// as compiled code calls them.
#pragma once
#include "PackageWriter.h"
#include "RoomWriter.h"
#include "BuiltinCalls.h"
#include "ConsoleText.h"
#include "RunnerReset.h"
#include "core/Code_Function.h"
#include "core/Console.h"
#include "core/Error.h"
#include "core/ObjectLookup.h"
#include "core/RValue.h"
#include "core/Variable.h"
#include "runtime/Collision.h"
#include "runtime/Command.h"
#include "runtime/InitFunctions.h"
#include "runtime/Instance.h"
#include "runtime/LoadGameData.h"
#include "runtime/Object_Class.h"
#include "runtime/Room.h"
#include "runtime/Run.h"
#include "runtime/Variable_Global.h"
#include "runtime/Wiring.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace insttest {

// Sprites: 0 a 32 x 32 box, 1 a 16 x 16 box, both with the origin at the top
// left corner and not precise.
enum Sprite { kBox32 = 0, kBox16 = 1 };
// Objects: a solid wall, a moving box, a child of the wall, an object
// without a sprite, and a second moving kind.
enum Object { kWall = 0, kMover = 1, kWallChild = 2, kGhost = 3, kOther = 4 };

constexpr int kRoomWidth = 640;
constexpr int kRoomHeight = 480;

inline pkgw::SpriteRecord BoxSprite(const char* name, int size)
{
    pkgw::SpriteRecord s;
    s.name = name;
    s.width = s.height = size;
    s.bboxRight = s.bboxBottom = size - 1;
    s.frames = {-1};
    s.masks = {std::vector<uint8_t>(size_t(size * size), 1)};
    return s;
}

inline pkgw::ObjectInfo ObjectOf(const char* name, int sprite, bool solid, int parent = -1)
{
    pkgw::ObjectInfo o;
    o.name = name;
    o.sprite = uint32_t(sprite);
    o.solid = solid;
    o.parent = parent;
    o.visible = false;
    return o;
}

class InstancesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestSupport_ResetRunState();
        Runner_Connect();
        g_OutputConsole = &m_out;
        g_DebugConsole = &m_debug;
        InitTQLFunctions();
        Variable_BuiltIn_Init();
        g_ShowErrors = false;
    }
    void TearDown() override { TestSupport_ResetRunState(); }

    // Loads the package with its one room (and more rooms when asked) and
    // enters the first room of the order.
    void Enter(int rooms = 1)
    {
        pkgw::PackageWriter w;
        pkgw::Gen8Info g;
        g.gameName = "Instances";
        g.lastInstanceId = 100000;
        for (int i = 0; i < rooms; ++i) g.roomOrder.push_back(i);
        pkgw::WriteGEN8(w, g);
        pkgw::WriteOPTN(w, pkgw::OptionsInfo{});
        pkgw::WriteSPRT(w, {BoxSprite("sprBox32", 32), BoxSprite("sprBox16", 16)}, {});
        pkgw::WriteOBJT(w,
                        {ObjectOf("oWall", kBox32, true), ObjectOf("oMover", kBox16, false),
                         ObjectOf("oWallChild", kBox32, true, kWall), ObjectOf("oGhost", -1, false),
                         ObjectOf("oOther", kBox16, false)},
                        15);
        std::vector<pkgw::RoomInfo> list;
        for (int i = 0; i < rooms; ++i) {
            pkgw::RoomInfo r;
            r.name = "room" + std::to_string(i);
            r.width = kRoomWidth;
            r.height = kRoomHeight;
            r.speed = 30;
            list.push_back(r);
        }
        pkgw::WriteROOM(w, list);
        w.AddStrings();
        m_bytes = w.Build();
        StartGame();
    }

    // Loads the package in m_bytes, links the objects, builds their event
    // lists and enters the first room of the order.
    void StartGame()
    {
        ASSERT_TRUE(LoadGameData_FirstPass(m_bytes.data(), uint32_t(m_bytes.size()))) << Debug();
        ASSERT_TRUE(LoadGameData_ProcessChunks(m_bytes.data(), uint32_t(m_bytes.size()))) << Debug();
        Object_LinkParents();
        ObjectLists_Build();
        Room_StartGame();
        ASSERT_NE(g_RunRoom, nullptr) << Debug();
    }

    // A new instance of obj at (x, y), at the end of its depth in the list.
    static CInstance* Make(int obj, float x, float y)
    {
        CInstance* inst = Command_InstanceCreate(obj, x, y);
        EXPECT_NE(inst, nullptr);
        return inst;
    }

    static int Id(const char* name) { return BuiltinId(name); }
    static Value Call(const char* name, std::initializer_list<Value> args = {}, CInstance* self = nullptr,
                      CInstance* other = nullptr)
    {
        return CallBuiltin(name, args, self, other);
    }
    // The result as a number (reals and bools).
    static double Num(const char* name, std::initializer_list<Value> args = {}, CInstance* self = nullptr,
                      CInstance* other = nullptr)
    {
        return CallBuiltinNumber(name, args, self, other);
    }

    std::string Out() const { return TestSupport_ConsoleText(m_out); }
    std::string Debug() const { return TestSupport_ConsoleText(m_debug); }

    TErrStreamConsole m_out, m_debug;
    pkgw::Bytes m_bytes;
};

} // namespace insttest
