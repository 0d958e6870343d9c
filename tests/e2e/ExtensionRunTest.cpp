// A whole run of a package with an extension package, through the whole
// runner as a process of its own: the package's EXTN chunk names a shared
// library in the game's folder (the extension tests' own, which logs every
// call to a file); its initialisation function runs as the game starts, the
// bytecode calls its functions (extension function 0 among them), and its
// finalisation function runs as the game ends.
#include "BytecodePackage.h"
#include "PackageWriter.h"

#include "harness/CaptureRunFixture.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

class ExtensionRun : public CaptureRunTest<> {
protected:
    std::string FolderName() const override { return "e2e_extension_" + std::to_string(getpid()); }
    void SetUp() override
    {
        CaptureRunTest<>::SetUp();
        std::filesystem::copy_file(TQL_EXTPKG, Path("libtql_extpkg.so"),
                                   std::filesystem::copy_options::overwrite_existing);
        setenv("TQL_EXT_LOG", Path("calls.log").c_str(), 1);
    }
    void TearDown() override
    {
        unsetenv("TQL_EXT_LOG");
        CaptureRunTest<>::TearDown();
    }
    std::string Read(const std::string& path) const
    {
        std::ifstream f(path, std::ios::binary);
        std::stringstream text;
        text << f.rdbuf();
        return text.str();
    }
};

pkgw::ExtensionFunctionRecord Fn(const char* name, uint32_t id, std::vector<uint32_t> args, uint32_t ret = 2)
{
    pkgw::ExtensionFunctionRecord f;
    f.name = name;
    f.externalName = name;
    f.id = id;
    f.argTypes = std::move(args);
    f.returnType = ret;
    return f;
}

TEST_F(ExtensionRun, TheLibraryStartsServesAndEndsWithTheGame)
{
    BytecodeText c;
    const std::string create = c.Print(c.Str("start")) + c.Print(c.Call("tql_ext_add", {c.Num(40), c.Num(2)})) +
                               c.Print(c.Call("tql_ext_greet", {c.Str("Fenn")})) + c.Do(c.Call("game_end", {}));
    std::vector<std::string> strings;
    c.p.Unit("tql_Object_obj_Create_0", create, 0, strings);
    BytecodePackage::OneObjectRoom spec{"ExtRun", "Ext Run", 64, 48, {{0, 0}}};
    pkgw::ExtensionPackageRecord package;
    package.name = "TqlRun";
    pkgw::ExtensionFileRecord file;
    file.name = "tql_extpkg.dll";
    file.kind = 1;
    file.initName = "tql_ext_init";
    file.finalName = "tql_ext_final";
    // tql_ext_add is extension function 0: its calls carry id 500000.
    file.functions = {Fn("tql_ext_add", 0, {2, 2}), Fn("tql_ext_greet", 1, {1}, 1), Fn("tql_ext_init", 2, {}),
                      Fn("tql_ext_final", 3, {})};
    package.files = {file};
    spec.extensions = {package};
    c.p.WriteOneObjectGame(Path("game.win"), spec, strings);
    const int code = RunProcess({E2E_CAPTURE_RUNNER, "100", Path("frame.png"), "-game", Path("game.win")});
    ASSERT_EQ(code, 0) << Log();
    EXPECT_NE(Log().find("start\n42\nhello Fenn\n"), std::string::npos) << Log();
    EXPECT_EQ(Read(Path("calls.log")), "init\nadd 40 2\ngreet Fenn\nfinal\n") << Log();
}

} // namespace
