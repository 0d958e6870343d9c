// Whole runs of a package in object mode (GEN8's info flag 0x8000): the
// standard environment is built as the package loads, and the object's
// Create event reaches it through variable_global_get and the support
// builtins ("@@new@@", "@@instanceof@@", "@@typeof@@"), printing each result
// through show_debug_message (an object prints through its toString). The
// same package without the flag has no standard objects, while the support
// builtins are still there.
#include "BytecodeCalls.h"
#include "BytecodePackage.h"
#include "PackageWriter.h"
#include "RoomWriter.h"
#include "harness/CaptureRunFixture.h"

#include <map>
#include <string>
#include <vector>

namespace {

class ObjectEnvironmentRun : public CaptureRunTest<> {
protected:
    std::string FolderName() const override { return "e2e_objenv_" + std::to_string(getpid()); }

    using Code = BytecodeCalls;

    std::string WritePackage(uint32_t infoFlags)
    {
        BytecodePackage p;
        std::map<std::string, uint32_t> ids;
        std::vector<std::string> strings;
        Code c{p, ids, ""};
        c.Label("Math").Global("Math").Show();
        c.Label("JSON").Global("JSON").Show();
        c.Label("global").Global("global").Show();
        c.Label("typeof").Global("Math").Call("@@typeof@@", 1).Show();
        for (const char* f : {"Object", "Function", "Array", "String", "Boolean", "Number", "Date", "RegExp", "Error",
                              "TypeError", "parseInt", "parseFloat", "isNaN"})
            c.Label(f).Global(f).Call("@@typeof@@", 1).Show();
        c.Label("typeof 5").Num(5).Call("@@typeof@@", 1).Show();
        // Without the standard objects the constructors below are missing.
        if (infoFlags) Constructions(c);
        c.Label("end");
        p.Unit("tql_Object_obj_Create_0", c.text, 0, strings);

        BytecodePackage::OneObjectRoom spec;
        spec.gameName = "ObjectEnvironment";
        spec.events = {{0, 0}};  // Create: the first unit
        spec.infoFlags = infoFlags;
        const std::string path = Path(infoFlags ? "objmode.win" : "plain.win");
        p.WriteOneObjectGame(path, spec, strings);
        return path;
    }
    static void Constructions(Code& c)
    {
        c.Label("new Error").Str("boom").Global("Error").Call("@@new@@", 2).Show();
        c.Label("new Array").Num(1).Num(2).Num(3).Global("Array").Call("@@new@@", 4).Show();
        c.Label("new String").Str("abc").Global("String").Call("@@new@@", 2).Show();
        c.Label("new Number").Num(255).Global("Number").Call("@@new@@", 2).Show();
        c.Label("new Object").Global("Object").Call("@@new@@", 1).Show();
        // Arguments are pushed last first. TypeError objects are instances of
        // Error, not of RangeError.
        c.Label("instanceof Error").Str("t").Global("TypeError").Call("@@new@@", 2).Global("Error");
        c.Call("@@instanceof@@", 2).Show();
        c.Label("instanceof RangeError").Str("t").Global("TypeError").Call("@@new@@", 2).Global("RangeError");
        c.Call("@@instanceof@@", 2).Show();
    }
};

TEST_F(ObjectEnvironmentRun, AnObjectModePackageRunsWithTheStandardEnvironment)
{
    const std::string game = WritePackage(0x8000);
    const int code = RunProcess({E2E_CAPTURE_RUNNER, "3", Path("frame.png"), "-game", game});
    const std::string log = Log();
    ASSERT_EQ(code, 0) << log;
    const char* expected[] = {
        "Math\n[object Math]\n",
        "JSON\n[object Object]\n",  // made as a plain object
        "global\n[object Object]\n",
        "typeof\nobject\n",
        "Object\nfunction\n",
        "Function\nfunction\n",
        "Array\nfunction\n",
        "String\nfunction\n",
        "Boolean\nfunction\n",
        "Number\nfunction\n",
        "Date\nfunction\n",
        "RegExp\nfunction\n",
        "Error\nfunction\n",
        "TypeError\nfunction\n",
        "parseInt\nfunction\n",
        "parseFloat\nfunction\n",
        "isNaN\nfunction\n",
        "typeof 5\nnumber\n",
        "new Error\nError: boom\n",
        "new Array\n3,2,1\n",
        "new String\nabc\n",
        "new Number\n255\n",
        "new Object\n[object Object]\n",
        "end\n",
    };
    for (const char* e : expected) EXPECT_NE(log.find(e), std::string::npos) << e << "\n" << log;
    // instanceof answers true for the parent kind, false for another kind.
    const size_t a = log.find("instanceof Error\n"), b = log.find("instanceof RangeError\n");
    ASSERT_NE(a, std::string::npos) << log;
    ASSERT_NE(b, std::string::npos) << log;
    const std::string yes = log.substr(a + 17, log.find('\n', a + 17) - a - 17);
    const std::string no = log.substr(b + 22, log.find('\n', b + 22) - b - 22);
    EXPECT_TRUE(yes == "1" || yes == "true") << log;
    EXPECT_TRUE(no == "0" || no == "false") << log;
    EXPECT_EQ(log.find("Unable to find a handler"), std::string::npos) << log;
}

TEST_F(ObjectEnvironmentRun, WithoutTheFlagThereAreNoStandardObjects)
{
    const std::string game = WritePackage(0);
    const int code = RunProcess({E2E_CAPTURE_RUNNER, "3", Path("frame.png"), "-game", game});
    const std::string log = Log();
    ASSERT_EQ(code, 0) << log;
    // A global never set reads as 0; the support builtins still answer.
    EXPECT_NE(log.find("Math\n0\n"), std::string::npos) << log;
    EXPECT_NE(log.find("typeof\nnumber\n"), std::string::npos) << log;
    EXPECT_NE(log.find("typeof 5\nnumber\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("[object"), std::string::npos) << log;
}

} // namespace
