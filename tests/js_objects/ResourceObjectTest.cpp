// The "resource" object: every resource by name from a package the writer
// made, its index as a real, enumerable only; a later family's resource of
// the same name replaces an earlier one's property.
#include "JSRuntimeFixture.h"
#include "PackageWriter.h"
#include "RoomWriter.h"
#include "core/Package.h"
#include "runtime/LoadGameData.h"
#include "runtime/Wiring.h"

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

TEST_F(JSResourceObject, NamesOfEveryFamily)
{
    pkgw::PackageWriter w;
    pkgw::Gen8Info g;
    g.gameName = "Resources";
    g.roomOrder = {0};
    pkgw::WriteGEN8(w, g);
    pkgw::WriteOPTN(w, pkgw::OptionsInfo{});
    pkgw::SpriteRecord sprite;
    sprite.name = "thing";
    pkgw::SpriteRecord other;
    other.name = "spr_only";
    pkgw::WriteSPRT(w, {other, sprite}, {});
    pkgw::ObjectInfo hero, thing;
    hero.name = "hero";
    thing.name = "thing";
    pkgw::WriteOBJT(w, {hero, thing}, 15);
    pkgw::RoomInfo room;
    room.name = "first_room";
    pkgw::WriteROOM(w, {room});
    w.AddStrings();
    pkgw::Bytes bytes = w.Build();

    Runner_Connect();
    ASSERT_TRUE(LoadGameData_FirstPass(bytes.data(), uint32_t(bytes.size())));
    ASSERT_TRUE(LoadGameData_ProcessChunks(bytes.data(), uint32_t(bytes.size())));
    if (!g_GlobalObject) g_GlobalObject = NXObjectBase_Alloc(0, VALUE_UNSET);
    JS_CreateResourceObject();

    RValue res;
    JS_OrdinaryGetOwnProperty(g_GlobalObject, &res, "resource");
    ASSERT_TRUE(JS_IsObject(res));
    EXPECT_EQ(res.flags, 1u);
    struct Row {
        const char* name;
        double index;
    };
    static const Row kRows[] = {{"hero", 0}, {"thing", 1}, {"spr_only", 0}, {"first_room", 0}};
    for (const Row& r : kRows) {
        RValue v;
        JS_GetOwnProperty(res.pObj, &v, r.name);
        ASSERT_EQ(v.Kind(), VALUE_REAL) << r.name;
        EXPECT_EQ(v.flags, 1u) << r.name;
        EXPECT_EQ(v.val, r.index) << r.name;
    }
}

TEST_F(JSResourceObject, LaterFamilyReplaces)
{
    pkgw::PackageWriter w;
    pkgw::Gen8Info g;
    g.gameName = "Resources";
    g.roomOrder = {0};
    pkgw::WriteGEN8(w, g);
    pkgw::WriteOPTN(w, pkgw::OptionsInfo{});
    pkgw::SpriteRecord sprite;
    sprite.name = "thing";
    pkgw::WriteSPRT(w, {sprite}, {});
    pkgw::ObjectInfo a, b, thing;
    a.name = "a";
    b.name = "b";
    thing.name = "thing";
    pkgw::WriteOBJT(w, {a, b, thing}, 15);
    pkgw::RoomInfo room;
    room.name = "r";
    pkgw::WriteROOM(w, {room});
    w.AddStrings();
    pkgw::Bytes bytes = w.Build();

    Runner_Connect();
    ASSERT_TRUE(LoadGameData_FirstPass(bytes.data(), uint32_t(bytes.size())));
    ASSERT_TRUE(LoadGameData_ProcessChunks(bytes.data(), uint32_t(bytes.size())));
    if (!g_GlobalObject) g_GlobalObject = NXObjectBase_Alloc(0, VALUE_UNSET);
    JS_CreateResourceObject();
    RValue res;
    JS_OrdinaryGetOwnProperty(g_GlobalObject, &res, "resource");
    ASSERT_TRUE(JS_IsObject(res));
    RValue v;
    JS_GetOwnProperty(res.pObj, &v, "thing");
    EXPECT_EQ(v.val, 0);  // the sprite's index, not the object's 2
    EXPECT_EQ(v.flags, 1u);
    JS_GetOwnProperty(res.pObj, &v, "b");
    EXPECT_EQ(v.val, 1);
}
