// Object properties (command 8) in object mode: an object of the object
// runtime lists every own property the property walk yields (its
// instance-variable slots and named properties, enumerable or not) with the
// values [[GetOwnProperty]] reads, and a property that was deleted is gone.
#include "net_debugger/DebugLinkSupport.h"

#include "JSRuntimeFixture.h"
#include "js/JS_Object.h"
#include "net/Debug_Dumps.h"
#include "runtime/Wiring.h"

#include <map>

namespace {

class ObjectModeProperties : public JSRuntimeTest {
protected:
    void SetUp() override
    {
        JSRuntimeTest::SetUp();
        Runner_Connect();
        g_ObjectMode = true;
        Debug_SetServer(&m_server);
        Debug_ClientConnected();
    }
    void TearDown() override
    {
        Debug_ResetState();
        JSRuntimeTest::TearDown();
    }
    // Property name → value as text, of the object behind handle.
    std::map<std::string, std::string> Properties(uint64_t handle)
    {
        m_server.queue.push_back(DebugRequest().U32(1).U64(handle).Packet(8));
        m_server.link.sent.clear();
        m_server.Service();
        std::map<std::string, std::string> out;
        EXPECT_EQ(m_server.link.sent.size(), 1u);
        if (m_server.link.sent.empty()) return out;
        DebugReply r(m_server.link.sent[0]);
        r.U32();
        r.U32();
        EXPECT_EQ(r.U32(), 8u);
        EXPECT_EQ(r.U32(), 1u);
        EXPECT_EQ(r.U64(), handle);
        EXPECT_EQ(r.U32(), 1u);
        const uint32_t n = r.U32();
        for (uint32_t i = 0; i < n && r.ok; ++i) {
            const std::string name = r.Str();
            const uint32_t kind = r.U32();
            if (kind == VALUE_REAL) {
                const uint64_t bits = r.U64();
                double d;
                std::memcpy(&d, &bits, 8);
                out[name] = std::to_string(d);
            } else if (kind == VALUE_STRING) {
                out[name] = r.Str();
            } else {
                out[name] = "kind " + std::to_string(kind);
            }
        }
        EXPECT_TRUE(r.ok && r.AtEnd());
        return out;
    }
    FakeDebugServer m_server;
};

TEST_F(ObjectModeProperties, OwnPropertiesWithTheirValues)
{
    RValue object = RValue_MakeUndefined();
    JS_NewObject(object);
    ASSERT_EQ(object.Kind(), VALUE_OBJECT);
    NXObjectBase* o = object.pObj;
    o->AddRealProperty("x", 3, kJSEnumerable | kJSWritable | kJSConfigurable);    // an instance-variable slot
    o->AddStringProperty("name", "fox", kJSEnumerable | kJSWritable | kJSConfigurable);
    o->AddRealProperty("hidden", 9, kJSWritable);                                    // not enumerable
    o->AddRealProperty("gone", 1, kJSEnumerable | kJSWritable | kJSConfigurable);
    RValue deleted = RValue_MakeUndefined();
    JS_Delete(o, &deleted, "gone", false);
    RValue_Release(deleted);
    const uint64_t handle = Debug_HandleFor(object);
    const std::map<std::string, std::string> want = {
        {"x", std::to_string(3.0)}, {"name", "fox"}, {"hidden", std::to_string(9.0)}};
    EXPECT_EQ(Properties(handle), want);
    RValue_Release(object);
}

}  // namespace
