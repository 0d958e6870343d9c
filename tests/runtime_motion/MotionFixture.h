// Shared set-up of the motion planning tests: the run state reset, the
// wiring connected, the builtins registered, and a package made by the
// package writer with box sprites (one of them precise, shaped as a
// triangle), a few objects and one room, loaded through both passes and
// entered. Tests place instances with Make and call builtins by name through
// Builtin_Call, as compiled code calls them.
#pragma once
#include "BuiltinCalls.h"
#include "ConsoleText.h"
#include "PackageWriter.h"
#include "RoomWriter.h"
#include "RunnerReset.h"
#include "core/Code_Function.h"
#include "core/Console.h"
#include "core/Error.h"
#include "core/RValue.h"
#include "core/Variable.h"
#include "runtime/Collision.h"
#include "runtime/Command.h"
#include "runtime/InitFunctions.h"
#include "runtime/Instance.h"
#include "runtime/LoadGameData.h"
#include "runtime/Motion.h"
#include "runtime/Motion_Grid.h"
#include "runtime/Object_Class.h"
#include "runtime/Path_Main.h"
#include "runtime/Room.h"
#include "runtime/Run.h"
#include "runtime/Variable_Global.h"
#include "runtime/Wiring.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace motiontest {

// Sprites: a 32 x 32 box, a 16 x 16 box, and a precise 32 x 32 sprite whose
// mask holds the pixels with x <= y (the lower left triangle). Origins at the
// top left corner.
enum Sprite { kBox32 = 0, kBox16 = 1, kTriangle = 2 };
// Objects: a solid wall, a moving box, a non-solid block, the triangle
// (solid) and a child of the wall.
enum Object { kWall = 0, kMover = 1, kBlock = 2, kTri = 3, kWallChild = 4 };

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

inline pkgw::SpriteRecord TriangleSprite()
{
    pkgw::SpriteRecord s = BoxSprite("sprTriangle", 32);
    s.precise = true;
    std::vector<uint8_t> mask(32 * 32, 0);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x <= y; ++x) mask[size_t(y * 32 + x)] = 1;
    s.masks = {mask};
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

class MotionTest : public ::testing::Test {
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

    // Loads the package and enters its room.
    void Enter()
    {
        pkgw::PackageWriter w;
        pkgw::Gen8Info g;
        g.gameName = "Motion";
        g.lastInstanceId = 100000;
        g.roomOrder.push_back(0);
        pkgw::WriteGEN8(w, g);
        pkgw::WriteOPTN(w, pkgw::OptionsInfo{});
        pkgw::WriteSPRT(w, {BoxSprite("sprBox32", 32), BoxSprite("sprBox16", 16), TriangleSprite()}, {});
        pkgw::WriteOBJT(w,
                        {ObjectOf("oWall", kBox32, true), ObjectOf("oMover", kBox16, false),
                         ObjectOf("oBlock", kBox32, false), ObjectOf("oTri", kTriangle, true),
                         ObjectOf("oWallChild", kBox32, true, kWall)},
                        15);
        pkgw::RoomInfo r;
        r.name = "room0";
        r.width = kRoomWidth;
        r.height = kRoomHeight;
        r.speed = 30;
        pkgw::WriteROOM(w, {r});
        w.AddStrings();
        m_bytes = w.Build();
        ASSERT_TRUE(LoadGameData_FirstPass(m_bytes.data(), uint32_t(m_bytes.size()))) << Debug();
        ASSERT_TRUE(LoadGameData_ProcessChunks(m_bytes.data(), uint32_t(m_bytes.size()))) << Debug();
        Object_LinkParents();
        ObjectLists_Build();
        Room_StartGame();
        ASSERT_NE(g_RunRoom, nullptr) << Debug();
    }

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

    // The control points of a path as x, y pairs.
    static std::vector<float> Points(int path)
    {
        std::vector<float> xy;
        const CPath* p = Path_Data(path);
        if (!p) return xy;
        for (int i = 0; i < p->GetNumber(); ++i) {
            xy.push_back(p->GetPoint(i).x);
            xy.push_back(p->GetPoint(i).y);
        }
        return xy;
    }

    std::string Out() const { return TestSupport_ConsoleText(m_out); }
    std::string Debug() const { return TestSupport_ConsoleText(m_debug); }

    TErrStreamConsole m_out, m_debug;
    pkgw::Bytes m_bytes;
};

} // namespace motiontest
