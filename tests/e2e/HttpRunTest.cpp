// Whole runs of packages that fetch over HTTP, through the whole runner as a
// process of its own, against a loopback server the test starts: http_get's
// answer arrives as asynchronous event 62 with the body, and sprite_add and
// background_add of an image URL raise event 60 with the decoded image, under
// the index the call returned. The games end
// themselves once their event has come; the frame count only bounds a run
// whose event never comes.
#include "BytecodePackage.h"
#include "LoopbackHttpServer.h"
#include "PackageWriter.h"

#include "harness/CaptureRunFixture.h"

#include <unistd.h>

#include <string>
#include <vector>

namespace {

class HttpRun : public CaptureRunTest<> {
protected:
    std::string FolderName() const override { return "e2e_http_" + std::to_string(getpid()); }
    void SetUp() override
    {
        CaptureRunTest<>::SetUp();
        LoopbackHttpServer::DropProxyEnvironment();
        ASSERT_TRUE(m_server.Start(RUNNER_SOURCE_DIR "/tests/net_http/http_server.py"));
    }
    void TearDown() override
    {
        m_server.Stop();
        CaptureRunTest<>::TearDown();
    }

    // async_load[? key], pushed.
    static std::string AsyncValue(BytecodeText& c, const char* key)
    {
        const uint32_t load = c.p.Add("async_load", false, -6, 0);
        return c.Str(key) + "push.b.v self." + std::to_string(load) + "\ncall.i " +
               std::to_string(c.p.Add("ds_map_find_value", true)) + " 2\n";
    }
    // Code that jumps to label unless async_load holds key.
    static std::string UnlessAsyncHas(BytecodeText& c, const char* key, const char* label)
    {
        const uint32_t load = c.p.Add("async_load", false, -6, 0);
        return c.Str(key) + "push.b.v self." + std::to_string(load) + "\ncall.i " +
               std::to_string(c.p.Add("ds_map_exists", true)) + " 2\nconv.v.b\nbf " + label + "\n";
    }
    // A game whose Create runs create and whose other event `event` runs
    // handler.
    std::string Write(BytecodeText& c, const std::string& create, int event, const std::string& handler)
    {
        std::vector<std::string> strings;
        c.p.Unit("tql_Object_obj_Create_0", create, 0, strings);
        c.p.Unit("tql_Object_obj_Other_" + std::to_string(event), handler, 0, strings);
        BytecodePackage::OneObjectRoom spec{"HttpRun", "Http Run", 64, 48, {{0, 0}, {7, 1, event}}};
        c.p.WriteOneObjectGame(Path("game.win"), spec, strings);
        return Path("game.win");
    }
    // The lines after "start" that the game printed.
    std::string GameLines() const
    {
        const std::string log = Log();
        const size_t at = log.find("start\n");
        return at == std::string::npos ? std::string() : log.substr(at);
    }

    LoopbackHttpServer m_server;
};

TEST_F(HttpRun, AnAnswerArrivesAsAnEventWithTheBody)
{
    BytecodeText c;
    const std::string create = c.Print(c.Str("start")) + c.Print(c.Call("http_get", {c.Str(m_server.Url("/text"))}));
    // Progress events carry no "result": only the completion prints and ends.
    const std::string handler = UnlessAsyncHas(c, "result", "skip") + c.Print(c.Str("answer")) +
                                c.Print(AsyncValue(c, "id")) + c.Print(AsyncValue(c, "status")) +
                                c.Print(AsyncValue(c, "http_status")) + c.Print(AsyncValue(c, "result")) +
                                c.Do(c.Call("game_end", {})) + "skip:\n";
    const std::string game = Write(c, create, 62, handler);
    const int code = RunProcess({E2E_CAPTURE_RUNNER, "100000", Path("frame.png"), "-game", game});
    ASSERT_EQ(code, 0) << Log();
    EXPECT_NE(GameLines().find("start\n0\n"), std::string::npos) << Log();
    EXPECT_NE(GameLines().find("answer\n0\n0\n200\nhello world\n"), std::string::npos) << Log();
}

TEST_F(HttpRun, AnImageUrlBecomesASprite)
{
    BytecodeText c;
    const std::string create =
        c.Print(c.Str("start")) +
        c.Print(c.Call("sprite_add", {c.Str(m_server.Url("/png")), c.Num(1), c.Num(0), c.Num(0), c.Num(0), c.Num(0)}));
    const std::string handler = c.Print(c.Str("image")) + c.Print(AsyncValue(c, "status")) +
                                c.Print(AsyncValue(c, "http_status")) +
                                c.Print(c.Call("sprite_get_width", {AsyncValue(c, "id")})) +
                                c.Print(c.Call("sprite_get_height", {AsyncValue(c, "id")})) +
                                c.Do(c.Call("game_end", {}));
    const std::string game = Write(c, create, 60, handler);
    const int code = RunProcess({E2E_CAPTURE_RUNNER, "100000", Path("frame.png"), "-game", game});
    ASSERT_EQ(code, 0) << Log();
    EXPECT_NE(GameLines().find("image\n0\n200\n3\n2\n"), std::string::npos) << Log();
}

TEST_F(HttpRun, AnImageUrlBecomesABackground)
{
    BytecodeText c;
    // The game has no backgrounds of its own: the download's is index 0,
    // printed by Create and named by the event.
    const std::string create =
        c.Print(c.Str("start")) + c.Print(c.Call("background_add", {c.Str(m_server.Url("/png")), c.Num(0), c.Num(0)}));
    const std::string handler = c.Print(c.Str("image")) + c.Print(AsyncValue(c, "status")) +
                                c.Print(AsyncValue(c, "http_status")) + c.Print(AsyncValue(c, "id")) +
                                c.Print(c.Call("background_get_width", {AsyncValue(c, "id")})) +
                                c.Print(c.Call("background_get_height", {AsyncValue(c, "id")})) +
                                c.Do(c.Call("game_end", {}));
    const std::string game = Write(c, create, 60, handler);
    const int code = RunProcess({E2E_CAPTURE_RUNNER, "100000", Path("frame.png"), "-game", game});
    ASSERT_EQ(code, 0) << Log();
    EXPECT_NE(GameLines().find("start\n0\n"), std::string::npos) << Log();
    EXPECT_NE(GameLines().find("image\n0\n200\n0\n3\n2\n"), std::string::npos) << Log();
}

} // namespace
