// Extension packages: writer-made packages whose EXTN chunk names the suite's
// own library (lib/tql_extpkg.c, copied into the game folder), run headless
// in this process: library functions bound and called from bytecode, the
// files' initialisation and finalisation functions in the order the library
// logs them, the look-up rules, scripts as initialisation functions, "-ext";
// and the chunk reader against hostile chunks.
#include "BytecodePackage.h"
#include "ConsoleText.h"
#include "HeadlessPackageRun.h"
#include "PackageWriter.h"
#include "RunnerReset.h"

#include "core/Code_Function.h"
#include "core/Console.h"
#include "core/Package.h"
#include "net/Extension_Main.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using pkgw::ExtensionFileRecord;
using pkgw::ExtensionFunctionRecord;
using pkgw::ExtensionPackageRecord;

ExtensionFunctionRecord Fn(const char* name, uint32_t id, std::vector<uint32_t> args = {}, uint32_t ret = 2)
{
    ExtensionFunctionRecord f;
    f.name = name;
    f.externalName = name;
    f.id = id;
    f.argTypes = std::move(args);
    f.returnType = ret;
    return f;
}

// The library's file: init and final, three bound functions and the
// restart question.
ExtensionFileRecord LibraryFile()
{
    ExtensionFileRecord file;
    file.name = "tql_extpkg.dll";
    file.kind = 1;
    file.initName = "tql_ext_init";
    file.finalName = "tql_ext_final";
    file.functions = {Fn("tql_ext_add", 0, {2, 2}), Fn("tql_ext_length", 1, {1}), Fn("tql_ext_greet", 2, {1}, 1),
                      Fn("tql_ext_init", 3), Fn("tql_ext_final", 4), Fn("tql_ext_again", 5)};
    return file;
}

class ExtensionRun : public HeadlessPackageRun {
protected:
    void SetUp() override
    {
        HeadlessPackageRun::SetUp();
        std::ofstream(Path("alsoft.conf")) << "[general]\ndrivers = null\n";
        setenv("ALSOFT_CONF", Path("alsoft.conf").c_str(), 1);
        setenv("TQL_EXT_LOG", Path("calls.log").c_str(), 1);
        setenv("TQL_EXT_MARKER", Path("loaded.marker").c_str(), 1);
        std::filesystem::copy_file(TQL_EXTPKG, Path("libtql_extpkg.so"),
                                   std::filesystem::copy_options::overwrite_existing);
    }
    void TearDown() override
    {
        unsetenv("TQL_EXT_LOG");
        unsetenv("TQL_EXT_MARKER");
        HeadlessPackageRun::TearDown();
    }

    struct Game {
        std::vector<ExtensionPackageRecord> packages;
        std::string create;      // the object's Create code
        std::string script;      // a script "tql_start_script", when given
        bool restartOnce = false;   // alarm 0: restart while tql_ext_again says so, else end
    };
    // One object in one room: Create runs create and ends the game (or sets
    // alarm 0 to decide between restarting and ending).
    std::string Write(BytecodeText& c, const Game& game)
    {
        std::vector<std::string> strings;
        std::string create = game.create;
        if (game.restartOnce) create += c.Do(c.Call("alarm_set", {c.Num(0), c.Num(1)}));
        else create += c.Do(c.Call("game_end", {}));
        c.p.Unit("tql_Object_obj_Create_0", create, 0, strings);
        BytecodePackage::OneObjectRoom spec{"ExtGame", "ExtGame", 64, 48, {{0, 0}}};
        if (game.restartOnce) {
            const std::string alarm = c.Call("tql_ext_again", {}) + "conv.v.b\nbf end\n" +
                                      c.Do(c.Call("game_restart", {})) + "b done\nend:\n" +
                                      c.Do(c.Call("game_end", {})) + "done:\n";
            c.p.Unit("tql_Object_obj_Alarm_0", alarm, 0, strings);
            spec.events.push_back({2, 1, 0});
        }
        if (!game.script.empty()) {
            c.p.Unit("tql_Script_tql_start_script", game.script, 0, strings);
            spec.scripts.push_back({"tql_start_script", uint32_t(c.p.units.size() - 1)});
        }
        spec.extensions = game.packages;
        const std::string path = Path("ext.win");
        c.p.WriteOneObjectGame(path, spec, strings);
        return path;
    }
    int Run(const std::string& game, std::vector<std::string> extra = {})
    {
        std::vector<std::string> args = {"runner", "-game", game, "-headless", "-output", Path("out.log")};
        args.insert(args.end(), extra.begin(), extra.end());
        return RunWinMain(args);
    }
    std::string Out() const { return ReadFile(Path("out.log")); }
    std::string Calls() const { return ReadFile(Path("calls.log")); }
};

TEST_F(ExtensionRun, BoundFunctionsRunAndInitAndFinalFrameEachStart)
{
    BytecodeText c;
    ExtensionPackageRecord p;
    p.name = "TqlPackage";
    p.files = {LibraryFile()};
    Game game;
    game.packages = {p};
    game.create = c.Print(c.Call("tql_ext_add", {c.Num(2), c.Num(3.5)})) +
                  c.Print(c.Call("tql_ext_length", {c.Str("abcd")})) +
                  c.Print(c.Call("tql_ext_greet", {c.Str("Sam")}));
    game.restartOnce = true;
    Run(Write(c, game));
    const std::string once = "init\nadd 2 3.5\nlength abcd\ngreet Sam\nagain\nfinal\n";
    EXPECT_EQ(Calls(), once + once) << Out();
    const std::string out = Out();
    const std::string results = "5.50\n4\nhello Sam\n";
    const size_t first = out.find(results);
    ASSERT_NE(first, std::string::npos) << out;
    EXPECT_NE(out.find(results, first + 1), std::string::npos) << out;
    EXPECT_TRUE(std::filesystem::exists(Path("loaded.marker")));
}

TEST_F(ExtensionRun, TheLookUpTakesTheFirstPackageAndSkipsTheIgnoredOne)
{
    ExtensionPackageRecord hidden;
    hidden.name = "NixaGames";
    ExtensionFileRecord hiddenFile;
    hiddenFile.kind = 4;
    hiddenFile.functions = {Fn("tql_hidden", 9), Fn("tql_shared", 8)};
    hidden.files = {hiddenFile};
    ExtensionPackageRecord first;
    first.name = "First";
    ExtensionFileRecord a;
    a.kind = 4;
    a.functions = {Fn("tql_shared", 3)};
    first.files = {a};
    ExtensionPackageRecord second;
    second.name = "Second";
    ExtensionFileRecord b;
    b.kind = 4;
    b.functions = {Fn("tql_shared", 4), Fn("tql_only_second", 5)};
    second.files = {ExtensionFileRecord{false}, b};
    BytecodeText c;
    Game game;
    game.packages = {hidden, ExtensionPackageRecord{false}, first, second};
    // A registered-only function: found and called, gives the real 0.
    game.create = c.Print(c.Call("tql_shared", {}));
    Run(Write(c, game));
    EXPECT_NE(Out().find("0\n"), std::string::npos) << Out();
    // The tables of the run are gone; the look-up is checked on the package
    // read again.
    pkgw::Bytes bytes;
    {
        std::ifstream f(Path("ext.win"), std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(f), {});
    }
    std::vector<PackageChunk> chunks;
    std::string error;
    ASSERT_TRUE(Package_Walk(bytes.data(), bytes.size(), chunks, error)) << error;
    for (const PackageChunk& ch : chunks)
        if (ch.tag == Package_Tag("EXTN")) ASSERT_TRUE(Extension_Load(ch, bytes.data(), uint32_t(bytes.size())));
    ASSERT_EQ(g_ExtensionPackages.size(), 4u);
    EXPECT_EQ(g_ExtensionPackages[1], nullptr);
    EXPECT_EQ(Extension_FindFunction("tql_hidden"), -1);
    EXPECT_EQ(Extension_FindFunction("tql_shared"), 3);
    EXPECT_EQ(Extension_FindFunction("tql_only_second"), 5);
    int id = -1;
    ASSERT_TRUE(Code_Function_Find("tql_only_second", &id));
    EXPECT_EQ(id, 500005);
    ASSERT_TRUE(Extension_Prepare());
    EXPECT_EQ(g_ExtensionPackages[0], nullptr);   // dropped
    EXPECT_EQ(g_ExtensionHighestId, 5);
    EXPECT_EQ(Extension_FunctionCount(), 6);
    EXPECT_EQ(g_ExtensionDispatchKind[3], kExtensionDispatchRegistered);
    RValue result = RValue_MakeReal(0);
    EXPECT_FALSE(Extension_CallById(500003, 0, nullptr, &result));
    EXPECT_EQ(result.val, 0);
    EXPECT_FALSE(Extension_CallFunction(6, 0, nullptr, &result));
    EXPECT_FALSE(Extension_CallFunction(-1, 0, nullptr, &result));
    Extension_FreeAll();
}

TEST_F(ExtensionRun, InitialisationNamesAScriptARegisteredFunctionOrNothingKnown)
{
    struct Case {
        const char* what;
        const char* init;
        bool withScript;
        const char* expect;   // in the game's output
        bool started;
    };
    const Case cases[] = {
        {"registered function", "tql_reg", false, "started\n", true},
        {"script", "tql_start_script", true, "script self\n0\nstarted\n", true},
        {"missing", "tql_nowhere", false, "Could not locate initialization function tql_nowhere", false},
    };
    for (const Case& k : cases) {
        std::filesystem::remove(Path("out.log"));
        BytecodeText c;
        ExtensionPackageRecord p;
        p.name = "Init";
        ExtensionFileRecord file;
        file.kind = 4;
        file.initName = k.init;
        file.functions = {Fn("tql_reg", 0)};
        p.files = {file};
        Game game;
        game.packages = {p};
        game.create = c.Print(c.Str("started"));
        if (k.withScript) {
            const uint32_t id = c.p.Add("id", false, -6, 0);
            game.script = c.Print(c.Str("script self")) +
                          c.Print("push.v self." + std::to_string(id) + "\n");
        }
        Run(Write(c, game));
        EXPECT_NE(Out().find(k.expect), std::string::npos) << k.what << "\n" << Out();
        EXPECT_EQ(Out().find("started\n") != std::string::npos, k.started) << k.what << "\n" << Out();
    }
}

TEST_F(ExtensionRun, WithExternalCallsOffNoLibraryOpens)
{
    BytecodeText c;
    ExtensionPackageRecord p;
    p.name = "TqlPackage";
    ExtensionFileRecord file = LibraryFile();
    file.initName.clear();
    file.finalName.clear();
    p.files = {file};
    Game game;
    game.packages = {p};
    game.create = c.Print(c.Call("tql_ext_add", {c.Num(2), c.Num(3)}));
    Run(Write(c, game), {"-ext"});
    EXPECT_FALSE(std::filesystem::exists(Path("loaded.marker")));
    EXPECT_EQ(Calls(), "");
    EXPECT_NE(Out().find("0\n"), std::string::npos) << Out();
    EXPECT_EQ(Out().find("5\n"), std::string::npos) << Out();
}

// The chunk reader against hostile chunks: every one refused with its line.
class ExtensionChunk : public ::testing::Test {
protected:
    void SetUp() override { g_DebugConsole = &m_console; }
    void TearDown() override
    {
        Extension_FreeAll();
        g_DebugConsole = TestSupport_StartDebugConsole();
    }
    // Loads an EXTN chunk whose body is body, placed at offset 8 of a
    // package of the body alone (so offsets count from the package start).
    bool Load(const std::vector<uint32_t>& words, std::vector<uint8_t> tail = {})
    {
        m_bytes.assign(8, 0);
        for (uint32_t w : words)
            for (int k = 0; k < 4; ++k) m_bytes.push_back(uint8_t(w >> (8 * k)));
        m_bytes.insert(m_bytes.end(), tail.begin(), tail.end());
        PackageChunk chunk;
        chunk.offset = 8;
        chunk.size = uint32_t(m_bytes.size() - 8);
        return Extension_Load(chunk, m_bytes.data(), uint32_t(m_bytes.size()));
    }
    std::string Console() const { return TestSupport_ConsoleText(m_console); }
    TErrStreamConsole m_console;
    std::vector<uint8_t> m_bytes;
};

TEST_F(ExtensionChunk, HostileChunksAreRefused)
{
    // Layout: body at 8: [count, package offset]; package at 16: name, 2nd,
    // 3rd, file count, file offsets; file; function; texts after.
    struct Case {
        const char* what;
        std::vector<uint32_t> words;
        std::vector<uint8_t> tail;
        const char* line;
    };
    const Case cases[] = {
        {"package count past the end", {1000}, {}, "EXTN: list of 1000 packages"},
        {"package offset past the end", {1, 4096}, {}, "EXTN: package 0 at offset 4096"},
        {"unterminated name", {1, 16, 32, 0, 0, 0}, {'a', 'b'}, "EXTN: package 0: the text at offset 32"},
        {"file count past the end", {1, 16, 0, 0, 0, 500}, {}, "EXTN: package 0 lists 500 entries"},
        {"function id 0xFFFFFFFF",
         {1, 16, 0, 0, 0, 1, 36, /*file*/ 0, 0, 0, 1, 1, 60, /*function*/ 0, 0xFFFFFFFFu, 0, 2, 0, 0},
         {},
         "above the highest allowed"},
        {"argument count past the end",
         {1, 16, 0, 0, 0, 1, 36, 0, 0, 0, 1, 1, 60, 0, 3, 0, 2, 0, 0x40000000u},
         {},
         "EXTN: function 0 lists 1073741824 entries"},
    };
    for (const Case& c : cases) {
        m_console.Clear();
        EXPECT_FALSE(Load(c.words, c.tail)) << c.what;
        EXPECT_NE(Console().find(c.line), std::string::npos) << c.what << "\n" << Console();
        EXPECT_TRUE(g_ExtensionPackages.empty()) << c.what;
    }
    // The same layout with sound values loads.
    m_console.Clear();
    ASSERT_TRUE(Load({1, 16, 0, 0, 0, 1, 36, 0, 0, 0, 1, 1, 60, 0, 3, 0, 2, 0, 2, 1, 2})) << Console();
    ASSERT_EQ(g_ExtensionPackages.size(), 1u);
    const CExtensionFunction* f = g_ExtensionPackages[0]->GetFile(0)->GetFunction(0);
    EXPECT_EQ(f->GetId(), 3);
    EXPECT_EQ(f->GetArgCount(), 2);
    EXPECT_EQ(f->GetArgType(0), 1);
    EXPECT_EQ(f->GetArgType(1), 2);
    EXPECT_EQ(f->GetReturnType(), 2);
}

// Packages may share a record, and files too, but all lists together take
// no more entries than the package has 4-byte words: packages that all name
// one package record, whose files all name one file record, would make every
// package hold every file.
TEST_F(ExtensionChunk, SharedRecordsTakeNoMoreEntriesThanThePackageHolds)
{
    struct Case {
        uint32_t packages, files;   // every package names the same record, every file the same file
        bool loads;
    };
    const Case kCases[] = {
        {1, 10, true},
        {3, 3, true},
        {10, 10, false},
        {100, 100, false},
    };
    for (const Case& c : kCases) {
        // Offsets count from the package start; the body starts at 8.
        const uint32_t packageAt = 8 + 4 * (1 + c.packages);
        const uint32_t fileAt = packageAt + 16 + 4 * c.files;
        const uint32_t functionAt = fileAt + 24;
        std::vector<uint32_t> words = {c.packages};
        for (uint32_t i = 0; i < c.packages; ++i) words.push_back(packageAt);
        for (uint32_t w : {0u, 0u, 0u, c.files}) words.push_back(w);
        for (uint32_t i = 0; i < c.files; ++i) words.push_back(fileAt);
        for (uint32_t w : {0u, 0u, 0u, 0u, 1u, functionAt}) words.push_back(w);
        for (uint32_t w : {0u, 3u, 0u, 2u, 0u, 0u}) words.push_back(w);
        m_console.Clear();
        EXPECT_EQ(Load(words), c.loads) << c.packages << " x " << c.files << "\n" << Console();
        if (c.loads) {
            EXPECT_EQ(g_ExtensionPackages.size(), size_t(c.packages));
        } else {
            EXPECT_NE(Console().find("the extensions list more entries than a package of"), std::string::npos)
                << Console();
            EXPECT_TRUE(g_ExtensionPackages.empty());
        }
        Extension_FreeAll();
    }
}

} // namespace
