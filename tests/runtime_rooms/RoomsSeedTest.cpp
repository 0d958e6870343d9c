// The seed packages of the rooms fuzz target: made by the package writer
// (RUNNER_WRITE_SEEDS=1 rewrites them into tests/fuzz/corpus/fuzz_rooms) and
// loaded and played through here, so the fuzzer starts from packages the
// loaders accept.
#include "RoomsFixture.h"

#include <cstdlib>

using namespace roomtest;

namespace {

// Builds three small packages, reads their stored copies back from the corpus directory, then
// loads and plays each one. The test plays the bytes read from disk, so a change to the builders
// shows up only after a run with RUNNER_WRITE_SEEDS set. Objects are referred to by list position,
// and code numbers index the fixture's handler table.
pkgw::Bytes Seed(int version, const std::vector<pkgw::ObjectInfo>& objects, const std::vector<pkgw::RoomInfo>& rooms)
{
    pkgw::PackageWriter w;
    pkgw::Gen8Info g;
    g.bytecodeVersion = uint8_t(version);
    // Below version 8 the order would overlap the game name: none there.
    for (size_t i = 0; i < rooms.size() && version >= 8; ++i)
        if (rooms[i].present) g.roomOrder.push_back(int32_t(i));
    pkgw::WriteGEN8(w, g);
    pkgw::WriteOPTN(w, pkgw::OptionsInfo{});
    pkgw::WriteOBJT(w, objects, version);
    pkgw::WriteROOM(w, rooms);
    w.AddStrings();
    return w.Build();
}

std::vector<std::pair<std::string, pkgw::Bytes>> Seeds()
{
    pkgw::ObjectInfo a;
    a.name = "a";
    a.events[kEventCreate].push_back({0, 0});
    pkgw::ObjectInfo p = a;
    p.name = "p";
    p.persistent = true;
    p.depth = -10;

    pkgw::RoomInfo plain;
    plain.name = "plain";
    plain.code = 1;
    // The objects are list positions: 0 is a, 1 is the persistent p. The trailing 0 is the
    // creation code, here the handler that logs "create".
    plain.instances = {Inst(100001, 0, 1, 2, 0), Inst(100002, 1, 3, 4)};
    plain.tiles.resize(2);
    plain.tiles[1].depth = 50;
    plain.backgrounds[0].visible = 1;
    plain.backgrounds[0].stretch = 1;
    plain.views[0].enabled = 1;
    pkgw::RoomInfo kept = plain;
    kept.name = "kept";
    kept.persistent = 1;
    kept.physics = 1;
    // Id 100002 is also in the plain room and belongs to the persistent object, so entering this
    // room after that one meets an id that may already be live.
    kept.instances = {Inst(100003, 0, 5, 6), Inst(100002, 1, 7, 8, 2)};
    // An absent room still takes up its index: layered stays room 3 and the order becomes 0, 1, 3.
    pkgw::RoomInfo gap;
    gap.present = false;
    pkgw::RoomInfo layered = plain;
    layered.name = "layered";
    layered.version = 2;
    layered.instances = {Inst(100004, 0, 0, 0), Inst(100005, 1, 0, 0)};
    pkgw::RoomLayerInfo bg;
    bg.id = 1;
    bg.type = 1;
    bg.depth = 2;
    pkgw::RoomLayerInfo il;
    il.id = 2;
    il.type = 2;
    il.instanceIds = {100004};
    pkgw::RoomLayerInfo tl;
    tl.id = 3;
    tl.type = 3;
    tl.depth = -1;
    tl.tiles.resize(3);
    layered.layers = {bg, il, tl};

    return {
        {"three15.win", Seed(15, {a, p}, {plain, kept, gap, layered})},
        {"old5.win", Seed(5, {a, p}, {plain})},
        {"layers15.win", Seed(15, {a, p}, {layered})},
    };
}

} // namespace

TEST_F(RoomsTest, FuzzSeedsLoadAndPlay)
{
    const std::string dir = std::string(RUNNER_SOURCE_DIR) + "/tests/fuzz/corpus/fuzz_rooms/";
    const bool write = std::getenv("RUNNER_WRITE_SEEDS") != nullptr;
    for (auto& [name, bytes] : Seeds()) {
        if (write) pkgw::WriteFileBytes(dir + name, bytes);
        m_bytes = pkgw::ReadFileBytes(dir + name);
        Reset();
        UseHandlers(Handlers());
        ASSERT_TRUE(LoadBytes()) << name << Log();
        EXPECT_GT(Room_Count(), 0) << name;
        Room_StartGame();
        // The version 5 package is written without a room order, so this accepts either outcome as
        // long as the two agree.
        EXPECT_EQ(g_RunRoom != nullptr, !g_RoomOrder.empty()) << name;
        for (int i = 0; i < Room_Count(); ++i)
            if (Room_Exists(i)) SwitchRoom(i);
        Room_EndGame();
    }
}
