// The seed packages of the objects fuzz target: made by the package writer
// (RUNNER_WRITE_SEEDS=1 rewrites them into tests/fuzz/corpus/fuzz_objects)
// and loaded here, so the fuzzer starts from packages the loader accepts.
#include "ObjectsFixture.h"

#include "core/Code.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace objtest {
namespace {

// Builds small object packages in memory, keeps them as files on disk, and checks that what the
// loader reads back is right. Both tests take the same path: a package description becomes bytes,
// the bytes are written out only when the environment variable is set, and the file is then loaded
// through the first pass and the chunk pass. One test compares the loaded objects field by field
// with a text listing; the other only asks that each seed loads and yields objects. The OBJT
// loader has to be registered before the passes run, and is removed again afterwards because the
// registration is global.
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
    // Parents are positions in this list, so B (3) inherits from C (1), which inherits from P (0),
    // while A stands alone. Each event pair is the event's number followed by its code index.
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
    // Awkward parents that must still load: x and y name each other, and z names slot 2, which
    // holds no object.
    std::vector<pkgw::ObjectInfo> cycle{MakeObj("x", 1), MakeObj("y", 0), hole, MakeObj("z", 2)};
    cycle[0].events[kEventStep].push_back({0, 0});
    // The version goes into both the GEN8 header and the OBJT layout, so the two agree within each
    // seed.
    return {{"family15.win", Seed(15, family)}, {"physics8.win", Seed(8, physics)}, {"cycle5.win", Seed(5, cycle)}};
}

// Objects with every field set to something other than its default, checked
// against what the independent Python reader saw (fields15.expect, made by
// tests/data/objects/make_fields.sh from fields15.win).
std::vector<pkgw::ObjectInfo> Varied()
{
    std::vector<pkgw::ObjectInfo> o{MakeObj("oCard"), MakeObj("oPanel", 0), MakeObj("oBody")};
    o[0].sprite = 7;
    o[0].solid = true;
    o[0].visible = false;
    o[0].depth = -250;
    o[0].mask = 3;
    o[0].events[kEventMouse].push_back({4, 2});
    // Alarm 11 is listed before alarm 0. The test looks events up by number, so code 1 must turn
    // up in slot 11 and code 0 in slot 0.
    o[0].events[kEventAlarm].push_back({11, 1});
    o[0].events[kEventAlarm].push_back({0, 0});
    o[1].persistent = true;
    o[1].depth = 1000;
    o[1].events[kEventDraw].push_back({64, 0});
    o[1].events[kEventOther].push_back({72, 1});
    o[2].physics = true;
    o[2].shape = 0;
    o[2].friction = 0.5f;
    o[2].points = {{8, 8}, {8, 0}};
    o[2].events[kEventCollision].push_back({0, 2});
    o[2].events[kEventKeyRelease].push_back({32, 0, 0}); // an event without actions
    return o;
}

TEST_F(ObjectsTest, LoadedFieldsAgreeWithTheIndependentReader)
{
    const std::string dir = std::string(RUNNER_TEST_DATA) + "/objects/";
    // Rewriting renews only the package, not the expected listing, so a change to Varied() needs
    // both files made again. Without the variable, the stored file is what gets tested.
    if (std::getenv("RUNNER_WRITE_SEEDS")) pkgw::WriteFileBytes(dir + "fields15.win", Seed(15, Varied()));
    // Three empty handlers give code indices 0 to 2 something to resolve to, which the non-null
    // code checks below rely on.
    UseHandlers({[](CInstance*, CInstance*) {}, [](CInstance*, CInstance*) {}, [](CInstance*, CInstance*) {}});
    pkgw::Bytes b = pkgw::ReadFileBytes(dir + "fields15.win");
    Object_RegisterLoader();
    ASSERT_TRUE(LoadGameData_FirstPass(b.data(), uint32_t(b.size())));
    ASSERT_TRUE(LoadGameData_ProcessChunks(b.data(), uint32_t(b.size()))) << Log();
    Package_SetChunkLoader(Package_Tag("OBJT"), nullptr);

    std::ifstream f(dir + "fields15.expect");
    ASSERT_TRUE(f);
    std::string line;
    int checked = 0;
    while (std::getline(f, line)) {
        std::istringstream in(line);
        std::string tag, key;
        int index = -1;
        in >> tag >> index >> key;
        if (tag != "objt") continue;
        CObject* o = Object_GetByIndex(index);
        ASSERT_NE(o, nullptr) << line;
        std::string value;
        // Takes the rest of the line, since an event's value has three words: type, number and
        // code index.
        std::getline(in >> std::ws, value);
        if (key == "name") EXPECT_STREQ(o->name, value.c_str());
        else if (key == "sprite") EXPECT_EQ(uint32_t(o->spriteIndex), uint32_t(std::stoul(value))) << line;
        else if (key == "visible") EXPECT_EQ(o->Visible(), value == "1") << line;
        else if (key == "solid") EXPECT_EQ(o->Solid(), value == "1") << line;
        else if (key == "persistent") EXPECT_EQ(o->Persistent(), value == "1") << line;
        else if (key == "depth") EXPECT_EQ(o->depth, std::stoi(value)) << line;
        else if (key == "parent") EXPECT_EQ(o->parentIndex, std::stoi(value)) << line;
        else if (key == "mask") EXPECT_EQ(o->maskIndex, std::stoi(value)) << line;
        else if (key == "physics") EXPECT_EQ(o->usesPhysics, value == "1") << line;
        else if (key == "shape") EXPECT_EQ(o->shapeKind, std::stoi(value)) << line;
        else if (key == "friction") EXPECT_EQ(o->friction, float(std::stod(value))) << line;
        else if (key == "points") EXPECT_EQ(o->pointCount, std::stoi(value)) << line;
        else if (key == "event") {
            int type = -1, number = -1;
            std::string code;
            std::istringstream ev(value);
            ev >> type >> number >> code;
            // The table is indexed by event number, so its count must exceed that number before
            // the slot is read.
            ASSERT_LT(number, o->events[type].count) << line;
            CEvent* e = o->events[type].events[number];
            ASSERT_NE(e, nullptr) << line;
            // An event without actions still has its entry, but no code attached.
            if (code == "none") {
                EXPECT_EQ(e->code, nullptr) << line;
            } else {
                ASSERT_NE(e->code, nullptr) << line;
                EXPECT_EQ(e->code->m_index, std::stoi(code)) << line;
            }
        } else {
            ADD_FAILURE() << "unknown key in " << line;
        }
        ++checked;
    }
    // Keeps an empty or cut-off listing from passing with hardly anything compared.
    EXPECT_GE(checked, 30);
}

TEST_F(ObjectsTest, FuzzSeedsLoad)
{
    const std::string dir = std::string(RUNNER_SOURCE_DIR) + "/tests/fuzz/corpus/fuzz_objects/";
    const bool write = std::getenv("RUNNER_WRITE_SEEDS") != nullptr;
    for (auto& [name, bytes] : Seeds()) {
        if (write) pkgw::WriteFileBytes(dir + name, bytes);
        pkgw::Bytes b = pkgw::ReadFileBytes(dir + name);
        // Each seed starts from empty tables, so the object count checked below cannot come from
        // the seed before it.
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
