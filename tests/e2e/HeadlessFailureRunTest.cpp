// Headless runs that fail say why on standard error, one line each, while
// standard output stays quiet: a game that cannot be found, a package that is
// refused, and a fatal error raised by the game's code.
#include "BytecodePackage.h"
#include "PackageWriter.h"

#include "harness/CaptureRunFixture.h"

#include <unistd.h>

#include <string>
#include <vector>

namespace {

class HeadlessFailureRun : public CaptureRunTest<> {
protected:
    std::string FolderName() const override { return "e2e_headless_failure_" + std::to_string(getpid()); }

    // A one-room game whose creation code prints a line, then raises a fatal
    // error with show_error.
    std::string WriteFatalGame()
    {
        BytecodeText c;
        std::string create = c.Print(c.Str("before the error"));
        create += c.Do(c.Call("show_error", {c.Str("the cards are gone"), c.Num(1)}));
        std::vector<std::string> strings;
        c.p.Unit("tql_Room_room0_Create", create, 0, strings);
        c.p.WriteOneRoomGame(Path("fatal.win"), "HeadlessFatal", strings, 0);
        return Path("fatal.win");
    }
    // A package whose only chunk after the header is cut short.
    std::string WriteRefusedGame()
    {
        BytecodeText c;
        std::vector<std::string> strings;
        c.p.Unit("tql_Room_room0_Create", c.Print(c.Str("never")), 0, strings);
        c.p.WriteOneRoomGame(Path("whole.win"), "HeadlessRefused", strings, 0);
        std::vector<uint8_t> bytes = pkgw::ReadFileBytes(Path("whole.win"));
        pkgw::SetU32(bytes, 4, uint32_t(bytes.size() + 1000));   // the FORM claims more than the file holds
        pkgw::WriteFileBytes(Path("refused.win"), bytes);
        return Path("refused.win");
    }
};

TEST_F(HeadlessFailureRun, FatalErrorsGoToStandardErrorOneLineEach)
{
    struct Case {
        const char* what;
        std::string game;
        int code;
        std::string line;   // the start of the one line on standard error
        const char* within; // a text that line holds
    };
    const std::string missing = Path("no such game.win");
    const Case cases[] = {
        {"no game", missing, 1, "Unable to find game!!: " + missing, ""},
        {"a refused package", WriteRefusedGame(), 1, "", "Failed to load the game"},
        {"a fatal error of the game", WriteFatalGame(), -1, "", "the cards are gone"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int code = RunProcess({E2E_CAPTURE_RUNNER, "30", Path("frame.png"), "-headless", "-game", c.game}, true);
        const std::string out = Log();
        const std::string err = ErrLog();
        if (c.code >= 0) EXPECT_EQ(code, c.code) << err;
        else EXPECT_GE(code, 0) << err;
        EXPECT_EQ(out, "") << "standard output of a headless run";
        ASSERT_FALSE(err.empty());
        EXPECT_EQ(err.back(), '\n') << err;
        EXPECT_EQ(err.find('\n'), err.size() - 1) << "one line: " << err;
        if (!c.line.empty()) {
            EXPECT_EQ(err, c.line + "\n");
        }
        EXPECT_NE(err.find(c.within), std::string::npos) << err;
        EXPECT_EQ(err.find("####"), std::string::npos) << err;
    }
}

} // namespace
