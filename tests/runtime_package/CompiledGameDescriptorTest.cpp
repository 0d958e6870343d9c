// The compiled-game descriptor and finding the package: embedded, from a
// file, and loaded twice.
#include "PackageFixture.h"

#include "core/MemoryManager.h"

#include <filesystem>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using pkgw::Bytes;

const std::string kData = std::string(RUNNER_TEST_DATA) + "/package/";

std::map<std::string, int> g_builtinVars = {{"room_speed", 5}, {"x", 7}, {"image_index", 21}};
std::map<std::string, int> g_functions = {{"show_debug_message", 12}, {"draw_text", 40}, {"script_execute", 499999},
                                          {"instance_create", 77}};
std::vector<std::string> g_userNames;
int g_globalSlots = -1;

void InstallResolvers()
{
    g_userNames.clear();
    g_globalSlots = -1;
    g_PackageHooks.variableFindOrAdd = [](const char* name) {
        auto it = g_builtinVars.find(name);
        if (it != g_builtinVars.end()) return it->second;
        for (size_t i = 0; i < g_userNames.size(); ++i)
            if (g_userNames[i] == name) return int(100000 + i);
        g_userNames.push_back(name);
        return int(100000 + g_userNames.size() - 1);
    };
    g_PackageHooks.functionFind = [](const char* name) {
        auto it = g_functions.find(name);
        return it == g_functions.end() ? -1 : it->second;
    };
    g_PackageHooks.createGlobalObject = [](int slots) { g_globalSlots = slots; };
}

// A descriptor shaped like Fennick's: 44 compiled scripts, 30 variable and
// 17 builtin references, 15 global and 6 instance variables.
struct FennickLike {
    std::vector<std::string> varNames, funcNames, scriptNames;
    std::vector<CompiledVarRef> vars;
    std::vector<CompiledFuncRef> funcs;
    std::vector<CompiledVarRef*> varList;
    std::vector<CompiledFuncRef*> funcList;
    std::vector<CompiledScriptEntry> scripts;
    CompiledGameDescriptor d{};

    explicit FennickLike(const Bytes* package)
    {
        for (int i = 0; i < 30; ++i) {
            // Three builtins among user names, and one user name twice.
            if (i == 3) varNames.push_back("room_speed");
            else if (i == 10) varNames.push_back("x");
            else if (i == 20) varNames.push_back("image_index");
            else if (i == 25) varNames.push_back("user1");
            else varNames.push_back("user" + std::to_string(i));
        }
        const char* known[] = {"show_debug_message", "draw_text", "script_execute", "instance_create"};
        for (int i = 0; i < 17; ++i) funcNames.push_back(i % 4 == 0 && i / 4 < 4 ? known[i / 4] : "later_" + std::to_string(i));
        for (int i = 0; i < 44; ++i) scriptNames.push_back("tql_Script_s" + std::to_string(i));
        for (const std::string& n : varNames) vars.push_back({n.c_str(), -99});
        for (const std::string& n : funcNames) funcs.push_back({n.c_str(), -99});
        for (CompiledVarRef& v : vars) varList.push_back(&v);
        varList.push_back(nullptr);
        for (CompiledFuncRef& f : funcs) funcList.push_back(&f);
        funcList.push_back(nullptr);
        for (const std::string& n : scriptNames) scripts.push_back({n.c_str(), nullptr});
        d.package = package ? package->data() : nullptr;
        d.packageSize = package ? int32_t(package->size()) : 0;
        d.globalVariableCount = 15;
        d.instanceVariableCount = 6;
        d.compiledScriptCount = 44;
        d.variableRefs = varList.data();
        d.builtinRefs = funcList.data();
        d.scripts = scripts.data();
    }
};

class CompiledGame : public PackageTest {
protected:
    void SetUp() override
    {
        PackageTest::SetUp();
        InstallResolvers();
    }
    bool Load(const CompiledGameDescriptor* d, const std::string& file)
    {
        return RunnerLoadGame(d, file) && LoadGameData_FirstPass(g_Package.data, g_Package.size) && LoadGameData();
    }
};

TEST_F(CompiledGame, FennickShapedDescriptorResolves)
{
    Bytes package = pkgw::ReadFileBytes(kData + "sample.win");
    FennickLike f(&package);
    ASSERT_TRUE(Load(&f.d, "")) << Log();

    EXPECT_EQ(g_CodeCount, 44);
    EXPECT_EQ(g_globalSlots, 15);
    ASSERT_NE(g_CompiledGame, nullptr);
    EXPECT_NE(g_CompiledGame, &f.d);
    ASSERT_NE(CompiledGame_Script(43), nullptr);
    EXPECT_STREQ(CompiledGame_Script(43)->name, "tql_Script_s43");
    EXPECT_EQ(CompiledGame_Script(44), nullptr);
    EXPECT_EQ(CompiledGame_Script(-1), nullptr);

    int user = 0;
    for (size_t i = 0; i < f.vars.size(); ++i) {
        SCOPED_TRACE(f.varNames[i]);
        auto b = g_builtinVars.find(f.varNames[i]);
        if (b != g_builtinVars.end()) EXPECT_EQ(f.vars[i].id, b->second);
        else if (f.varNames[i] == "user1" && i == 25) EXPECT_EQ(f.vars[i].id, f.vars[1].id);
        else EXPECT_EQ(f.vars[i].id, 100000 + user++);
    }
    EXPECT_EQ(g_userNames.size(), 26u);      // 30 - 3 builtins - 1 repeat
    int resolved = 0;
    for (size_t i = 0; i < f.funcs.size(); ++i) {
        auto it = g_functions.find(f.funcNames[i]);
        EXPECT_EQ(f.funcs[i].id, it == g_functions.end() ? -1 : it->second) << f.funcNames[i];
        resolved += f.funcs[i].id >= 0;
    }
    EXPECT_EQ(resolved, 4);

    // Instance variables outnumbering globals size the global object.
    Package_Reset();
    f.d.instanceVariableCount = 40;
    ASSERT_TRUE(Load(&f.d, "")) << Log();
    EXPECT_EQ(g_globalSlots, 40);
}

// Without a name table the references are refused at the first name, naming
// the missing table; that reference keeps the id it had.
TEST_F(CompiledGame, ReferencesWithoutANameTableAreRefused)
{
    FennickLike f(nullptr);
    g_PackageHooks = {};
    EXPECT_FALSE(CompiledGame_ResolveReferences(&f.d));
    EXPECT_NE(Log().find("no variable table to resolve user0 in"), std::string::npos) << Log();
    EXPECT_EQ(f.vars[0].id, -99);

    m_log.Clear();
    InstallResolvers();
    g_PackageHooks.functionFind = Package_NoFunctionTable;
    EXPECT_FALSE(CompiledGame_ResolveReferences(&f.d));
    EXPECT_NE(Log().find("no function table to resolve show_debug_message in"), std::string::npos) << Log();
    EXPECT_EQ(f.vars[0].id, 100000);
    EXPECT_EQ(f.funcs[0].id, -99);
}

// The embedded package is copied for each load: loading patches it (here
// the texture-page entries), and a second load starts from the original.
TEST_F(CompiledGame, EmbeddedPackageLoadsTheSameTwice)
{
    pkgw::PackageWriter w;
    pkgw::WriteGEN8(w, {});
    auto recs = pkgw::WriteTPAG(w, {{0, 0, 4, 4, 0, 0, 4, 4, 4, 4, 1}, {0, 0, 4, 4, 0, 0, 4, 4, 4, 4, 0}});
    pkgw::WriteTXTR(w, {{0, Bytes(8, 1)}, {0, Bytes(8, 2)}});
    w.AddStrings();
    const Bytes original = w.Build();
    g_PackageHooks.textureLoad = [](const uint8_t* image, size_t, bool) { return 30 + image[0]; };

    FennickLike f(&original);
    std::vector<Bytes> loaded;
    for (int run = 0; run < 2; ++run) {
        Package_Reset();
        InstallResolvers();
        g_PackageHooks.textureLoad = [](const uint8_t* image, size_t, bool) { return 30 + image[0]; };
        ASSERT_TRUE(Load(&f.d, "")) << Log();
        EXPECT_NE(g_Package.data, original.data());
        loaded.emplace_back(g_Package.data, g_Package.data + g_Package.size);
    }
    EXPECT_EQ(loaded[0], loaded[1]);
    EXPECT_NE(loaded[0], original);
    EXPECT_EQ(pkgw::GetU32(loaded[0], w.OffsetOf(recs[0]) + 20) & 0xFFFF, 32u);
    EXPECT_EQ(pkgw::GetU32(original, w.OffsetOf(recs[0]) + 20) & 0xFFFF, 1u);   // untouched
}

class GameFiles : public CompiledGame {
protected:
    void SetUp() override
    {
        CompiledGame::SetUp();
        dir = std::filesystem::temp_directory_path() / ("package_test_" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
    }
    void TearDown() override
    {
        std::filesystem::remove_all(dir);
        CompiledGame::TearDown();
    }
    std::filesystem::path dir;
};

TEST_F(GameFiles, PackageFromFileWithDebugInformation)
{
    Bytes package = pkgw::ReadFileBytes(kData + "sample.win");
    pkgw::WriteFileBytes((dir / "game.win").string(), package);
    pkgw::PackageWriter dbg;
    dbg.AddChunk("DBGI").U32(1).U32(0);
    pkgw::WriteFileBytes((dir / "game.nxdebug").string(), dbg.Build());

    ASSERT_TRUE(Load(nullptr, (dir / "game.win").string())) << Log();
    EXPECT_EQ(Bytes(g_Package.data, g_Package.data + g_Package.size), package);
    EXPECT_EQ(g_DebugInfo.dbgiCount, 1u);
    EXPECT_NE(Log().find("IFF wad found"), std::string::npos);
    EXPECT_NE(Log().find("Loaded File"), std::string::npos);
    EXPECT_EQ(g_GameFileName, (dir / "game.win").string());
    EXPECT_FALSE(g_FirstGameFileName.empty());

    // A descriptor without a package reads the file; its scripts still count.
    Package_Reset();
    FennickLike f(nullptr);
    ASSERT_TRUE(Load(&f.d, (dir / "game.win").string())) << Log();
    EXPECT_EQ(g_CodeCount, 44);
    EXPECT_STREQ(CompiledGame_Script(0)->name, "tql_Script_s0");
}

TEST_F(GameFiles, MissingOrForeignFilesAreRefused)
{
    EXPECT_FALSE(RunnerLoadGame(nullptr, (dir / "absent.win").string()));
    EXPECT_NE(Log().find("FAILED to load File"), std::string::npos);
    EXPECT_NE(Log().find("Unable to find game!!"), std::string::npos);

    pkgw::WriteFileBytes((dir / "text.win").string(), Bytes{'h', 'e', 'l', 'l', 'o'});
    EXPECT_FALSE(RunnerLoadGame(nullptr, (dir / "text.win").string()));
    EXPECT_NE(Log().find("does not start with FORM"), std::string::npos);

    CompiledGameDescriptor d{};
    static const uint8_t kForm[] = {'F', 'O', 'R', 'M', 0, 0, 0, 0};
    d.package = kForm;
    d.packageSize = -5;
    EXPECT_FALSE(RunnerLoadGame(&d, ""));
    EXPECT_NE(Log().find("embedded package has size -5"), std::string::npos);
}

} // namespace

namespace {

// Fennick's own package (made by its packer on the writer at build time)
// passes the container checks and the loaders of this module.
TEST_F(CompiledGame, FennickPackageLoads)
{
    const std::string path = std::string(RUNNER_BINARY_DIR) + "/game/fennick.win";
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "the game's package is not built in this tree";
    Bytes package = pkgw::ReadFileBytes(path);
    static int pages;
    pages = 0;
    g_PackageHooks.textureLoad = [](const uint8_t* image, size_t available, bool) {
        EXPECT_GE(available, 8u);
        EXPECT_EQ(image[1], 'P');          // a PNG file
        return 40 + pages++;
    };
    ASSERT_TRUE(LoadBoth(package)) << Log();
    EXPECT_EQ(g_GameHeader.bytecodeVersion, 15);
    EXPECT_EQ(g_GameHeader.displayName, "Fennick");
    EXPECT_GE(pages, 1);
    EXPECT_TRUE(g_GameOptions.newAudio);
    EXPECT_TRUE(g_GameOptions.unsetVariableIsError);
    EXPECT_FALSE(g_bCodePresent);
}

} // namespace

namespace {

// The compiled game fills a zeroed record; shut-down frees the record, the
// package copy and the debug information, leaving no block behind.
TEST_F(CompiledGame, FillAndFreeLeaveNothingBehind)
{
    const int64_t before = MemoryManager_BlocksInUse();
    static Bytes package;
    package = pkgw::ReadFileBytes(kData + "sample.win");
    CompiledGame_Create([](CompiledGameDescriptor* d) {
        EXPECT_EQ(d->package, nullptr);            // zeroed
        EXPECT_EQ(d->compiledScriptCount, 0);
        d->package = package.data();
        d->packageSize = int32_t(package.size());
        d->compiledScriptCount = 3;
    });
    ASSERT_NE(g_CompiledGame, nullptr);
    CompiledGameDescriptor filled = *g_CompiledGame;
    ASSERT_TRUE(Load(&filled, "")) << Log();
    EXPECT_EQ(g_CodeCount, 3);
    EXPECT_GT(MemoryManager_BlocksInUse(), before);
    LoadGameData_Free();
    EXPECT_EQ(g_CompiledGame, nullptr);
    EXPECT_EQ(g_Package.data, nullptr);
    EXPECT_EQ(MemoryManager_BlocksInUse(), before);
}

} // namespace
