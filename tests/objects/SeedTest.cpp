// The seed packages of the objects fuzz target: made by the package writer
// (RUNNER_WRITE_SEEDS=1 rewrites them into tests/fuzz/corpus/fuzz_objects)
// and loaded here, so the fuzzer starts from packages the loader accepts.
#include "ObjectsFixture.h"

#include <cstdlib>

namespace objtest {
namespace {

pkgw::Bytes Seed(int version, const std::vector<pkgw::ObjectInfo>& objects)
{
    pkgw::PackageWriter w;
    pkgw::Gen8Info g;
    g.bytecodeVersion = uint8_t(version);
    pkgw::WriteGEN8(w, g);
    pkgw::WriteOPTN(w, pkgw::OptionsInfo{});
    pkgw::WriteOBJT(w, objects, version);
    w.AddStrings();
    return w.Build();
}

std::vector<std::pair<std::string, pkgw::Bytes>> Seeds()
{
    std::vector<pkgw::ObjectInfo> family{MakeObj("P"), MakeObj("C", 0), MakeObj("A"), MakeObj("B", 1)};
    family[0].events[kEventStep].push_back({0, 0});
    family[0].events[kEventCreate].push_back({0, 1});
    family[1].events[kEventAlarm].push_back({3, 2});
    family[2].events[kEventCollision].push_back({0, 0});
    family[3].events[kEventKeyboard].push_back({65, 1});
    family[3].events[kEventOther].push_back({10, 0});
    std::vector<pkgw::ObjectInfo> physics{MakeObj("body")};
    physics[0].physics = true;
    physics[0].points = {{0, 0}, {16, 0}, {16, 16}};
    physics[0].events[kEventStep].push_back({0, 0});
    pkgw::ObjectInfo hole;
    hole.present = false;
    std::vector<pkgw::ObjectInfo> cycle{MakeObj("x", 1), MakeObj("y", 0), hole, MakeObj("z", 2)};
    cycle[0].events[kEventStep].push_back({0, 0});
    return {{"family15.win", Seed(15, family)}, {"physics8.win", Seed(8, physics)}, {"cycle5.win", Seed(5, cycle)}};
}

TEST_F(ObjectsTest, FuzzSeedsLoad)
{
    const std::string dir = std::string(RUNNER_SOURCE_DIR) + "/tests/fuzz/corpus/fuzz_objects/";
    const bool write = std::getenv("RUNNER_WRITE_SEEDS") != nullptr;
    for (auto& [name, bytes] : Seeds()) {
        if (write) pkgw::WriteFileBytes(dir + name, bytes);
        pkgw::Bytes b = pkgw::ReadFileBytes(dir + name);
        Reset();
        Object_RegisterLoader();
        EXPECT_TRUE(LoadGameData_FirstPass(b.data(), uint32_t(b.size()))) << name;
        EXPECT_TRUE(LoadGameData_ProcessChunks(b.data(), uint32_t(b.size()))) << name << Log();
        EXPECT_GT(g_ObjectCount, 0) << name;
        Package_SetChunkLoader(Package_Tag("OBJT"), nullptr);
    }
}

} // namespace
} // namespace objtest
