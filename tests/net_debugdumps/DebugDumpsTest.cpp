// The debugger's read answers over the fake link: status (paused flag, the
// echo, the mean frame time and its restart, the captured output, the
// profiler's payload, the flag bits), instance records field by field with
// the bounding box brought up to date and the physics block's zeros, and
// handles that name only what the table holds.
#include "net_debugger/DebugLinkSupport.h"

#include "runtime_instances/InstancesFixture.h"

#include "core/NXObjectBase.h"
#include "core/VM.h"
#include "net/Debug_Dumps.h"
#include "net/Profiler.h"
#include "runtime/MainLoop.h"

namespace {

using namespace insttest;

class DebugDumps : public InstancesTest {
protected:
    void SetUp() override
    {
        InstancesTest::SetUp();
        Debug_SetServer(&m_server);
        Debug_ClientConnected();
    }
    const std::vector<uint8_t>& Ask(uint32_t command, const DebugRequest& body)
    {
        m_server.queue.push_back(body.Packet(command));
        m_server.link.sent.clear();
        m_server.Service();
        EXPECT_EQ(m_server.link.sent.size(), 1u);
        if (m_server.link.sent.empty()) m_server.link.sent.emplace_back();
        return m_server.link.sent.back();
    }
    static float F32(DebugReply& r)
    {
        const uint32_t w = r.U32();
        float f;
        std::memcpy(&f, &w, 4);
        return f;
    }
    FakeDebugServer m_server;
};

TEST_F(DebugDumps, StatusAnswersAndAppliesItsFlags)
{
    g_Profiler.Init(nullptr, 0);
    g_DebugFrameTimeSum = 3000;
    g_DebugFrameTimeCount = 2;
    Debug_AppendOutput("hello\n");
    g_DebuggerPause = true;
    {
        const std::vector<uint8_t>& b = Ask(1, DebugRequest().U32(0xCAFE).U32(3));
        DebugReply r(b);
        EXPECT_EQ(r.U32(), kDebugMagic);
        EXPECT_EQ(r.U32(), uint32_t(b.size()));
        EXPECT_EQ(r.U32(), 1u);
        EXPECT_EQ(r.U32(), 1u);        // paused
        EXPECT_EQ(r.U32(), 0xCAFEu);   // echoed
        EXPECT_EQ(r.U32(), 1500u);     // mean frame time
        r.U32();                       // heap bytes
        EXPECT_EQ(r.U64(), 0u);
        EXPECT_EQ(r.Str(), "hello\n");
        EXPECT_TRUE(r.ok);
    }
    EXPECT_TRUE(g_Profiler.CaptureEnabled());
    EXPECT_FALSE(g_FrameSleep);
    EXPECT_EQ(g_DebugFrameTimeCount, 0);
    g_DebuggerPause = false;
    {
        const std::vector<uint8_t>& b = Ask(1, DebugRequest().U32(7).U32(0));
        DebugReply r(b);
        r.U32();
        r.U32();
        r.U32();
        EXPECT_EQ(r.U32(), 0u);
        EXPECT_EQ(r.U32(), 7u);
        EXPECT_EQ(r.U32(), 0u);   // no frames since the last status
        r.U32();
        r.U64();
        EXPECT_EQ(r.Str(), "");   // the capture was emptied
    }
    EXPECT_FALSE(g_Profiler.CaptureEnabled());
    EXPECT_TRUE(g_FrameSleep);
    // A status without its words answers nothing but the header.
    const std::vector<uint8_t>& b = Ask(1, DebugRequest().U32(1));
    EXPECT_EQ(b.size(), 12u);
}

TEST_F(DebugDumps, InstanceRecordsFieldByField)
{
    Enter();
    CInstance* inst = Make(kMover, 40, 50);
    ASSERT_NE(inst, nullptr);
    inst->image_xscale = 2;
    inst->hspeed = 1.5f;
    inst->depth = -3;
    inst->alarm[2] = 9;
    const std::vector<uint8_t>& b = Ask(7, DebugRequest().U32(2).U32(uint32_t(inst->id)).U32(999999));
    DebugReply r(b);
    r.U32();
    r.U32();
    EXPECT_EQ(r.U32(), 7u);
    EXPECT_EQ(r.U32(), 2u);
    EXPECT_EQ(r.U32(), uint32_t(inst->id));
    EXPECT_EQ(r.U32(), 1u);
    EXPECT_EQ(r.U32(), uint32_t(inst->id));
    EXPECT_EQ(r.U32(), uint32_t(kMover));
    const float kMotion[] = {40, 50, 0, 0, 0, 270, 1.5f, 0, 0};
    for (float want : kMotion) EXPECT_EQ(F32(r), want);
    F32(r);
    F32(r);   // previous position
    EXPECT_EQ(r.U32(), uint32_t(kBox16));
    EXPECT_EQ(F32(r), 1.0f);   // alpha
    F32(r);
    r.U32();
    F32(r);
    r.U32();   // image number
    F32(r);
    EXPECT_EQ(F32(r), 2.0f);
    EXPECT_EQ(F32(r), 1.0f);
    for (int i = 0; i < 12; ++i) {
        const uint32_t alarm = r.U32();
        if (i == 2) {
            EXPECT_EQ(alarm, 9u);
        }
    }
    r.U32();
    F32(r);
    F32(r);
    r.U32();
    F32(r);
    F32(r);
    F32(r);
    EXPECT_EQ(F32(r), 40.0f);   // xstart
    EXPECT_EQ(F32(r), 50.0f);
    r.U32();
    EXPECT_EQ(F32(r), -3.0f);   // depth
    r.U32();
    r.U32();
    r.U32();
    // The box of a 16 x 16 sprite at twice the width, brought up to date.
    EXPECT_EQ(int32_t(r.U32()), 50);
    EXPECT_EQ(int32_t(r.U32()), 65);
    EXPECT_EQ(int32_t(r.U32()), 40);
    EXPECT_EQ(int32_t(r.U32()), 71);
    EXPECT_EQ(F32(r), 32.0f);
    EXPECT_EQ(F32(r), 16.0f);
    EXPECT_EQ(F32(r), 0.0f);
    EXPECT_EQ(F32(r), 0.0f);
    for (int i = 0; i < 21; ++i) EXPECT_EQ(r.U32(), 0u) << "physics field " << i;
    r.U32();
    r.U32();
    F32(r);
    F32(r);
    r.U32();   // the timeline fields
    const uint32_t variables = r.U32();
    for (uint32_t i = 0; i < variables && r.ok; ++i) {
        EXPECT_GE(r.U32(), 100000u);
        const uint32_t kind = r.U32();
        if (kind == VALUE_REAL || kind == VALUE_BOOL) r.U64();
        else if (kind == VALUE_STRING) r.Str();
        else if (kind == VALUE_INT32) r.U32();
        else if (kind != VALUE_UNDEFINED) r.U64();
    }
    // The second id names no instance.
    EXPECT_EQ(r.U32(), 999999u);
    EXPECT_EQ(r.U32(), 0u);
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(r.AtEnd());
}

TEST_F(DebugDumps, HandlesNameOnlyWhatTheTableHolds)
{
    RValue arr;
    arr = RValue_MakeUndefined();
    RValue_InitString(arr, "not an array");
    EXPECT_EQ(Debug_HandleFor(arr), 0u);   // only arrays and objects
    RValue_Release(arr);
    NXObjectBase* o = VM_CreateLocals(2);
    RValue obj;
    obj.pObj = o;
    obj.flags = 0;
    obj.kind = VALUE_OBJECT;
    const uint64_t h = Debug_HandleFor(obj);
    ASSERT_NE(h, 0u);
    ASSERT_NE(Debug_LookupHandle(h), nullptr);
    EXPECT_EQ(Debug_LookupHandle(h)->pObj, o);
    EXPECT_EQ(Debug_LookupHandle(h + 1), nullptr);   // not issued
    EXPECT_EQ(Debug_LookupHandle(uint64_t(uintptr_t(o))), nullptr);   // a raw address
    // Resuming forgets them.
    m_server.queue.push_back(DebugRequest().Packet(4));
    m_server.Service();
    EXPECT_EQ(Debug_LookupHandle(h), nullptr);
    EXPECT_EQ(Debug_HandleCount(), 0u);
    NXObjectBase_Free(o);
}

}  // namespace
