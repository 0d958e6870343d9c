// The "resource" object: every resource by name from a package the writer
// made, its index as a real, enumerable only; a later family's resource of
// the same name replaces an earlier one's property.
#include "JSRuntimeFixture.h"
#include "PackageWriter.h"
#include "RoomWriter.h"
#include "core/Package.h"
#include "runtime/LoadGameData.h"
#include "runtime/Wiring.h"

#include <string>
#include <vector>

class JSResourceObject : public JSRuntimeTest {
protected:
    void TearDown() override
    {
        Package_SetChunkLoader(Package_Tag("SPRT"), nullptr);
        Package_SetChunkLoader(Package_Tag("ROOM"), nullptr);
        Package_SetChunkLoader(Package_Tag("OBJT"), nullptr);
        JSRuntimeTest::TearDown();
    }
};

namespace {

// Loads a package of the given sprites, objects and one room through both
// passes and makes the resource object; returns it.
NXObjectBase* LoadResources(const std::vector<std::string>& sprites, const std::vector<std::string>& objects,
                            const std::string& roomName)
{
    pkgw::PackageWriter w;
    pkgw::Gen8Info g;
    g.gameName = "Resources";
    g.roomOrder = {0};
    pkgw::WriteGEN8(w, g);
    pkgw::WriteOPTN(w, pkgw::OptionsInfo{});
    std::vector<pkgw::SpriteRecord> sprt;
    for (const std::string& n : sprites) {
        sprt.emplace_back();
        sprt.back().name = n;
    }
    pkgw::WriteSPRT(w, sprt, {});
    std::vector<pkgw::ObjectInfo> objt;
    for (const std::string& n : objects) {
        objt.emplace_back();
        objt.back().name = n;
    }
    pkgw::WriteOBJT(w, objt, 15);
    pkgw::RoomInfo room;
    room.name = roomName;
    pkgw::WriteROOM(w, {room});
    w.AddStrings();
    static pkgw::Bytes bytes;
    bytes = w.Build();
    Runner_Connect();
    if (!LoadGameData_FirstPass(bytes.data(), uint32_t(bytes.size()))) return nullptr;
    if (!LoadGameData_ProcessChunks(bytes.data(), uint32_t(bytes.size()))) return nullptr;
    if (!g_GlobalObject) g_GlobalObject = NXObjectBase_Alloc(0, VALUE_UNSET);
    JS_CreateResourceObject();
    RValue res;
    JS_OrdinaryGetOwnProperty(g_GlobalObject, &res, "resource");
    EXPECT_EQ(res.flags, 1u);
    return JS_IsObject(res) ? res.pObj : nullptr;
}

} // namespace

TEST_F(JSResourceObject, NamesOfEveryFamily)
{
    NXObjectBase* res = LoadResources({"spr_only", "thing"}, {"hero", "thing"}, "first_room");
    ASSERT_NE(res, nullptr);
    struct Row {
        const char* name;
        double index;
    };
    static const Row kRows[] = {{"hero", 0}, {"thing", 1}, {"spr_only", 0}, {"first_room", 0}};
    for (const Row& r : kRows) {
        RValue v;
        JS_GetOwnProperty(res, &v, r.name);
        ASSERT_EQ(v.Kind(), VALUE_REAL) << r.name;
        EXPECT_EQ(v.flags, 1u) << r.name;
        EXPECT_EQ(v.val, r.index) << r.name;
    }
}

TEST_F(JSResourceObject, LaterFamilyReplaces)
{
    NXObjectBase* res = LoadResources({"thing"}, {"a", "b", "thing"}, "r");
    ASSERT_NE(res, nullptr);
    RValue v;
    JS_GetOwnProperty(res, &v, "thing");
    EXPECT_EQ(v.val, 0);  // the sprite's index, not the object's 2
    EXPECT_EQ(v.flags, 1u);
    JS_GetOwnProperty(res, &v, "b");
    EXPECT_EQ(v.val, 1);
}
