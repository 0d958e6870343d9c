// The container: walking the FORM block, the general settings in every
// layout, the two passes, and refusal of broken packages.
#include "PackageFixture.h"

#include "core/NXObjectBase.h"

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>
#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::string ReadText(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

const std::string kData = std::string(RUNNER_TEST_DATA) + "/package/";

// The writer reproduces the committed sample byte for byte, and the loader
// sees the same chunks and general settings as the independent Python reader.
TEST_F(PackageTest, SampleAgreesWithPythonReader)
{
    pkgw::Bytes built = pkgw::BuildFromDescription(ReadText(kData + "sample.json"), kData);
    pkgw::Bytes committed = pkgw::ReadFileBytes(kData + "sample.win");
    ASSERT_EQ(built, committed);

    std::vector<PackageChunk> chunks;
    std::string error;
    ASSERT_TRUE(Package_Walk(built.data(), built.size(), chunks, error)) << error;

    std::map<std::string, std::string> gen8;
    std::vector<std::string> chunkLines;
    std::istringstream expect(ReadText(kData + "sample.expect"));
    std::string line;
    uint32_t formSize = 0;
    while (std::getline(expect, line)) {
        std::istringstream ls(line);
        std::string kind;
        ls >> kind;
        if (kind == "form") ls >> formSize;
        if (kind == "chunk") chunkLines.push_back(line);
        if (kind == "gen8") {
            std::string key;
            ls >> key;
            std::string rest;
            std::getline(ls, rest);
            gen8[key] = rest.empty() ? rest : rest.substr(1);
        }
    }
    EXPECT_EQ(formSize, built.size() - 8);
    ASSERT_EQ(chunkLines.size(), chunks.size());
    for (size_t i = 0; i < chunks.size(); ++i) {
        std::ostringstream mine;
        mine << "chunk " << i << " " << chunks[i].name << " " << chunks[i].header << " " << chunks[i].size;
        EXPECT_EQ(mine.str(), chunkLines[i]);
    }

    ASSERT_TRUE(LoadBoth(built)) << Log();
    const GameHeader& h = g_GameHeader;
    auto num = [](int64_t v) { return std::to_string(v); };
    EXPECT_EQ(num(h.debugFlag), gen8["debug_flag"]);
    EXPECT_EQ(num(h.bytecodeVersion), gen8["bytecode_version"]);
    EXPECT_EQ(h.fileName, gen8["file_name"]);
    EXPECT_EQ(h.configName, gen8["config_name"]);
    EXPECT_EQ(num(h.lastInstanceId), gen8["last_instance_id"]);
    EXPECT_EQ(num(h.lastTileId), gen8["last_tile_id"]);
    EXPECT_EQ(num(h.gameId), gen8["game_id"]);
    EXPECT_EQ(num(h.runValues[0]), gen8["run_value_0"]);
    EXPECT_EQ(num(h.runValues[1]), gen8["run_value_1"]);
    EXPECT_EQ(h.gameName, gen8["game_name"]);
    EXPECT_EQ(num(h.version[0]) + " " + num(h.version[1]) + " " + num(h.version[2]) + " " + num(h.version[3]),
              gen8["version"]);
    EXPECT_EQ(num(h.windowWidth), gen8["window_width"]);
    EXPECT_EQ(num(h.windowHeight), gen8["window_height"]);
    EXPECT_EQ(num(h.infoFlags), gen8["info_flags"]);
    EXPECT_EQ(num(h.timestamp), gen8["timestamp"]);
    EXPECT_EQ(h.displayName, gen8["display_name"]);
    EXPECT_EQ(std::to_string(h.capabilities), gen8["capabilities"]);
    EXPECT_EQ(num(h.steamAppId), gen8["steam_app_id"]);
    std::string rooms;
    for (int32_t r : h.roomOrder) rooms += (rooms.empty() ? "" : " ") + num(r);
    EXPECT_EQ(rooms, gen8["room_order"]);

    EXPECT_TRUE(g_bBytecode15);
    EXPECT_EQ(g_FormatLevel, 800);
    EXPECT_FALSE(g_bCodePresent);      // CODE of size 0 is passed over
    EXPECT_EQ(g_StringCount, 6u);      // Fennick, Default, VersionMajor, 2, VersionMinor, 7
}

// The embedded game's option word: the options it names are on, the rest as
// the bits say, and the constants are kept.
TEST_F(PackageTest, SampleOptions)
{
    pkgw::Bytes b = pkgw::ReadFileBytes(kData + "sample.win");
    g_GameOptions.newAudio = false;
    ASSERT_TRUE(LoadBoth(b)) << Log();
    const GameOptions& o = g_GameOptions;
    EXPECT_TRUE(o.newAudio);
    EXPECT_TRUE(o.showCursor);
    EXPECT_TRUE(o.altEnterFullScreen);
    EXPECT_TRUE(o.unsetVariableIsError);
    EXPECT_TRUE(o.flag1);
    EXPECT_TRUE(o.flag18);
    EXPECT_TRUE(o.flag23);
    EXPECT_FALSE(o.fullScreen);
    EXPECT_FALSE(o.errorsNeverAbort);
    EXPECT_FALSE(o.freezeOnLostFocus);
    EXPECT_FALSE(o.flags10to14[0]);
    EXPECT_TRUE(o.flags10to14[1]);
    EXPECT_FALSE(o.flag16);
    EXPECT_EQ(o.windowColour, 0x202020u);
    ASSERT_EQ(o.constantNames.size(), 2u);
    EXPECT_EQ(o.constantNames[0], "VersionMajor");
    EXPECT_EQ(o.constantValues[1], "7");
    EXPECT_EQ(g_VersionMajor, 2);
    EXPECT_EQ(g_VersionMinor, 7);
}

// General settings of every bytecode version: what each version carries and
// where its room order stands.
TEST_F(PackageTest, Gen8EveryVersion)
{
    struct Case {
        int version;
        uint32_t roomAt;
        bool windowSize, displayName, capabilities, steam;
    };
    const Case kCases[] = {
        {7, 36, false, false, false, false},  {8, 100, true, false, false, false},
        {9, 100, true, false, false, false},  {10, 104, true, true, false, false},
        {11, 112, true, true, false, false},  {12, 120, true, true, true, false},
        {13, 124, true, true, true, true},    {14, 128, true, true, true, true},
        {15, 128, true, true, true, true},    {17, 128, true, true, true, true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.version);
        Package_Reset();
        pkgw::PackageWriter w;
        pkgw::Gen8Info g;
        g.bytecodeVersion = uint8_t(c.version);
        g.gameName = "Name";
        g.displayName = "Shown";
        g.windowWidth = 640;
        g.windowHeight = 480;
        g.capabilities = 4;
        g.steamAppId = 99;
        if (c.version >= 8) g.roomOrder = {3, 1, 2};
        pkgw::WriteGEN8(w, g);
        pkgw::Bytes b = w.Build();
        EXPECT_EQ(pkgw::Gen8RoomOrderOffset(c.version), c.roomAt);
        uint32_t gen8 = w.ChunkDataOffset(0);
        EXPECT_EQ(pkgw::GetU32(b, gen8 + c.roomAt), c.version >= 8 ? 3u : 0u);

        ASSERT_TRUE(FirstPass(b)) << Log();
        const GameHeader& h = g_GameHeader;
        EXPECT_EQ(h.bytecodeVersion, c.version);
        EXPECT_EQ(h.gameName, "Name");
        EXPECT_EQ(h.windowWidth, c.windowSize ? 640 : 0);
        EXPECT_EQ(h.displayName, c.displayName ? "Shown" : "Name");
        EXPECT_EQ(h.capabilities, c.capabilities ? 4u : ~0ull);
        EXPECT_EQ(h.steamAppId, c.steam ? 99u : 0u);
        EXPECT_EQ(h.roomOrder, c.version >= 8 ? std::vector<int32_t>({3, 1, 2}) : std::vector<int32_t>());
        EXPECT_EQ(g_bBytecode15, c.version >= 15);
    }
}

TEST_F(PackageTest, FirstPassRegistersBuiltinsOnceAndNotesSteam)
{
    static int calls;
    calls = 0;
    g_PackageHooks.registerBuiltins = [] { ++calls; };
    pkgw::PackageWriter w;
    pkgw::Gen8Info g;
    g.infoFlags = 0x1000;
    pkgw::WriteGEN8(w, g);
    pkgw::Bytes b = w.Build();
    ASSERT_TRUE(FirstPass(b)) << Log();
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(g_bSteamEnabled);
    EXPECT_NE(Log().find("InitTQLFunctions"), std::string::npos);
}

// GEN7 and GENL lower the format level in the second pass; the object
// runtime flag starts the object runtime through its hook.
TEST_F(PackageTest, OlderGeneralTagsAndObjectRuntime)
{
    static int started;
    started = 0;
    g_PackageHooks.objectRuntimeStart = [] { ++started; };
    for (const char* tag : {"GEN7", "GENL"}) {
        SCOPED_TRACE(tag);
        Package_Reset();
        pkgw::PackageWriter w;
        pkgw::Gen8Info g;
        g.infoFlags = kInfoFlagObjectRuntime;
        pkgw::WriteGEN8(w, g, tag);
        pkgw::Bytes b = w.Build();
        ASSERT_TRUE(LoadBoth(b)) << Log();
        EXPECT_EQ(g_FormatLevel, 700);
        EXPECT_TRUE(g_ObjectMode);
    }
    EXPECT_EQ(started, 2);
}

TEST_F(PackageTest, SwappedFormTagIsAccepted)
{
    pkgw::PackageWriter w;
    pkgw::WriteGEN8(w, pkgw::Gen8Info{});
    w.SetSwappedTag(true);
    pkgw::Bytes b = w.Build();
    EXPECT_EQ(std::memcmp(b.data(), "MROF", 4), 0);
    EXPECT_TRUE(LoadBoth(b)) << Log();
}

// Chunks of size 0 are passed over before their tag is looked at; a
// non-empty chunk with a tag nobody knows fails the second pass.
TEST_F(PackageTest, UnknownTags)
{
    pkgw::Bytes empty = MakePackage([](pkgw::PackageWriter& w) { w.AddChunk("ZZZZ"); });
    EXPECT_TRUE(LoadBoth(empty)) << Log();

    Package_Reset();
    pkgw::Bytes full = MakePackage([](pkgw::PackageWriter& w) { w.AddChunk("ZZZZ").U32(1); });
    ASSERT_TRUE(FirstPass(full));
    EXPECT_FALSE(SecondPass(full));
    EXPECT_NE(Log().find("unknown Chunk ZZZZ:1515870810"), std::string::npos) << Log();
}

// Chunks owned by other modules reach the loader they install, with the
// chunk's place in the package; without one they are passed over.
TEST_F(PackageTest, ChunkLoaderHooks)
{
    static uint32_t seenOffset, seenSize;
    static const uint8_t* seenPackage;
    seenOffset = seenSize = 0;
    seenPackage = nullptr;
    Package_SetChunkLoader(Package_Tag("SPRT"), [](const PackageChunk& c, uint8_t* p, uint32_t) {
        seenOffset = c.offset;
        seenSize = c.size;
        seenPackage = p;
        return true;
    });
    pkgw::Bytes b = MakePackage([](pkgw::PackageWriter& w) {
        w.AddEmptyList("ROOM");
        w.AddChunk("SPRT").U32(1).U32(2);
    });
    ASSERT_TRUE(LoadBoth(b)) << Log();
    EXPECT_EQ(seenPackage, b.data());
    EXPECT_EQ(seenSize, 8u);
    EXPECT_EQ(pkgw::GetU32(b, seenOffset + 4), 2u);

    // A loader that refuses its chunk refuses the package.
    Package_SetChunkLoader(Package_Tag("ROOM"), [](const PackageChunk&, uint8_t*, uint32_t) { return false; });
    Package_Reset();
    EXPECT_FALSE(LoadBoth(b));
}

// Broken packages are refused with a message, never loaded as an empty game.
TEST_F(PackageTest, BrokenPackagesAreRefused)
{
    struct Case {
        const char* name;
        pkgw::Bytes (*make)();
        const char* message;
    };
    static const Case kCases[] = {
        {"FORM size too large", [] { pkgw::PackageWriter w; pkgw::WriteGEN8(w, {}); w.SetFormSize(9999); return w.Build(); },
         "FORM size 9999"},
        {"FORM size too small", [] { pkgw::PackageWriter w; pkgw::WriteGEN8(w, {}); w.SetFormSize(4); return w.Build(); },
         "FORM size 4"},
        {"not FORM", [] { pkgw::Bytes b = MakePackage([](pkgw::PackageWriter&) {}); b[0] = 'X'; return b; },
         "does not start with FORM"},
        {"too short", [] { return pkgw::Bytes{'F', 'O', 'R', 'M'}; }, "too few for a FORM header"},
        {"chunk past the end",
         [] {
             pkgw::PackageWriter w;
             pkgw::WriteGEN8(w, {});
             w.AddChunk("SPRT").U32(0).DeclareSize(100);
             return w.Build();
         },
         "claims 100 bytes"},
        {"stray bytes",
         [] {
             pkgw::Bytes b = MakePackage([](pkgw::PackageWriter&) {});
             b.insert(b.end(), {1, 2, 3});
             pkgw::SetU32(b, 4, uint32_t(b.size() - 8));
             return b;
         },
         "stray bytes"},
        {"GEN8 too short for its version",
         [] {
             pkgw::PackageWriter w;
             w.AddChunk("GEN8").U8(0).U8(15).Zeros(30);
             return w.Build();
         },
         "too few for bytecode version 15"},
        {"GEN8 name offset outside",
         [] {
             pkgw::PackageWriter w;
             pkgw::WriteGEN8(w, {});
             pkgw::Bytes b = w.Build();
             pkgw::SetU32(b, w.ChunkDataOffset(0) + 40, 0x7FFFFFF0);
             return b;
         },
         "game name text"},
        {"GEN8 string without NUL",
         [] {
             pkgw::PackageWriter w;
             pkgw::Gen8Info g;
             g.gameName = "Fennick";
             pkgw::WriteGEN8(w, g);
             pkgw::Bytes b = w.Build();
             b[w.StringOffset("Fennick") + 7] = 'X';
             return b;
         },
         "game name text"},
        {"GEN8 string length past the end",
         [] {
             pkgw::PackageWriter w;
             pkgw::Gen8Info g;
             g.configName = "Cfg";
             pkgw::WriteGEN8(w, g);
             pkgw::Bytes b = w.Build();
             pkgw::SetU32(b, w.StringOffset("Cfg") - 4, 0xFFFFFFFF);
             return b;
         },
         "configuration name text"},
        {"huge room count",
         [] {
             pkgw::PackageWriter w;
             pkgw::Gen8Info g;
             g.roomOrder = {0};
             pkgw::WriteGEN8(w, g);
             pkgw::Bytes b = w.Build();
             pkgw::SetU32(b, w.ChunkDataOffset(0) + 128, 0x40000000);
             return b;
         },
         "room order of 1073741824 rooms"},
        {"huge CODE count",
         [] { return MakePackage([](pkgw::PackageWriter& w) { w.AddChunk("CODE").U32(0xFFFFFFFF); }); },
         "CODE: list of 4294967295"},
        {"huge STRG count",
         [] {
             pkgw::PackageWriter w;
             pkgw::WriteGEN8(w, {});
             w.AddStrings();
             pkgw::Bytes b = w.Build();
             pkgw::SetU32(b, w.ChunkDataOffset(1), 0x10000000);
             return b;
         },
         "STRG: list of 268435456"},
        {"huge OPTN constant count",
         [] {
             pkgw::PackageWriter w;
             pkgw::WriteGEN8(w, {});
             pkgw::WriteOPTN(w, {});
             pkgw::Bytes b = w.Build();
             pkgw::SetU32(b, w.ChunkDataOffset(1) + 60, 0x20000000);
             return b;
         },
         "OPTN: 536870912 constants"},
        {"OPTN constant name outside",
         [] {
             pkgw::PackageWriter w;
             pkgw::WriteGEN8(w, {});
             pkgw::OptionsInfo o;
             o.constants = {{"a", "b"}};
             pkgw::WriteOPTN(w, o);
             pkgw::Bytes b = w.Build();
             pkgw::SetU32(b, w.ChunkDataOffset(1) + 64, 2);
             return b;
         },
         "OPTN: constant 0"},
        {"OPTN new layout cut short",
         [] {
             pkgw::PackageWriter w;
             pkgw::WriteGEN8(w, {});
             w.AddChunk("OPTN").U32(0x80000000u).U32(2).Zeros(20);
             return w.Build();
         },
         "too few for the new layout"},
        {"OPTN old layout cut short",
         [] {
             pkgw::PackageWriter w;
             pkgw::WriteGEN8(w, {});
             w.AddChunk("OPTN").U32(0).Zeros(100);
             return w.Build();
         },
         "too few for the old layout"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Package_Reset();
        m_log.Clear();
        static int registered;
        registered = 0;
        g_PackageHooks.registerBuiltins = [] { ++registered; };
        pkgw::Bytes b = c.make();
        EXPECT_FALSE(LoadBoth(b));
        EXPECT_NE(Log().find("Bad game package"), std::string::npos) << Log();
        EXPECT_NE(Log().find(c.message), std::string::npos) << Log();
        if (std::string(c.name).rfind("FORM", 0) == 0) {
            EXPECT_EQ(registered, 0);
        }
    }
}

} // namespace

namespace {

TEST_F(PackageTest, StringsByIndex)
{
    pkgw::PackageWriter w;
    pkgw::WriteGEN8(w, {});          // file name "game", config "Default", game "game", display "game"
    w.Intern("third");
    w.AddStrings();
    pkgw::Bytes b = w.Build();
    ASSERT_TRUE(FirstPass(b)) << Log();
    ASSERT_EQ(g_StringCount, 3u);
    EXPECT_STREQ(Package_StringByIndex(0), "game");
    EXPECT_STREQ(Package_StringByIndex(1), "Default");
    EXPECT_STREQ(Package_StringByIndex(2), "third");
    EXPECT_EQ(Package_StringByIndex(3), nullptr);

    // A list entry pointing outside gives null, not a read outside.
    pkgw::SetU32(b, g_StringListOffset + 4, 0xFFFFFFF0u);
    pkgw::SetU32(b, g_StringListOffset + 8, uint32_t(b.size() - 2));
    EXPECT_EQ(Package_StringByIndex(1), nullptr);
    EXPECT_EQ(Package_StringByIndex(2), nullptr);
}

// The command-line writer: the sample description gives the sample package;
// a bad description gives exit code 1 and a message.
TEST_F(PackageTest, CommandLineWriter)
{
    const std::string tool = std::string(RUNNER_BINARY_DIR) + "/tools/pkgwriter/pkgwrite";
    const std::string out = ::testing::TempDir() + "pkgwrite_" + std::to_string(getpid()) + ".win";
    std::string cmd = tool + " " + kData + "sample.json " + out + " > /dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    EXPECT_EQ(pkgw::ReadFileBytes(out), pkgw::ReadFileBytes(kData + "sample.win"));
    std::remove(out.c_str());

    const std::string bad = ::testing::TempDir() + "pkgwrite_bad_" + std::to_string(getpid()) + ".json";
    {
        std::ofstream f(bad);
        f << "{\"chunks\": [{\"tag\": \"GEN8\", \"bytecode_version\": \"x\"}]}";
    }
    const std::string err = bad + ".err";
    int rc = std::system((tool + " " + bad + " " + out + " 2> " + err).c_str());
    EXPECT_EQ(WEXITSTATUS(rc), 1);
    EXPECT_NE(ReadText(err).find("'bytecode_version' must be an integer"), std::string::npos);
    std::remove(bad.c_str());
    std::remove(err.c_str());
    std::remove(out.c_str());
}

} // namespace
