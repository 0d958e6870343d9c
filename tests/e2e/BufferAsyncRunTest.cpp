// Whole runs of packages that use the buffer builtins. The main run's Create
// event saves a group of two files asynchronously, then loads a shipped file
// into a small fixed buffer and a missing one, and sends a surface through a
// buffer into another surface; its asynchronous save/load event prints each
// map. The misuse runs each end with the fatal text of a wrong group call.
#include "BytecodePackage.h"
#include "PackageWriter.h"

#include "harness/CaptureRunFixture.h"

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

class BufferAsyncRun : public CaptureRunTest<> {
protected:
    std::string FolderName() const override { return "e2e_bufferasync_" + std::to_string(getpid()); }

    using Code = BytecodeText;

    // A one-object game: Create runs create, the asynchronous save/load event
    // runs async (none when empty).
    std::string WritePackage(Code& c, const std::string& create, const std::string& async)
    {
        std::vector<std::string> strings;
        c.p.Unit("tql_Object_obj_Create_0", create, 0, strings);
        if (!async.empty()) c.p.Unit("tql_Object_obj_Other_72", async, 0, strings);
        BytecodePackage::OneObjectRoom spec{"BufferRun", "Buffer Run", 64, 64, {{0, 0}}};
        if (!async.empty()) spec.events.push_back({7, 1, 72});
        c.p.WriteOneObjectGame(Path("game.win"), spec, strings);
        return Path("game.win");
    }

    static std::string Read(const std::string& path)
    {
        std::ifstream f(path, std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
    // The game's lines without the capture runner's frame lines.
    std::string GameLines() const
    {
        std::string out;
        std::istringstream all(Log());
        for (std::string line; std::getline(all, line);)
            if (line.rfind("frame ", 0) != 0 || line.find(" crc ") == std::string::npos) out += line + "\n";
        return out;
    }
};

TEST_F(BufferAsyncRun, GroupSaveLoadsAndSurfaceTransfers)
{
    Code c;
    // Buffer 0: 16 bytes of 'A'; buffer 1: 2 bytes, fixed.
    std::string create = c.Do(c.Call("buffer_create", {c.Num(16), c.Num(0), c.Num(1)}));
    create += c.Do(c.Call("buffer_fill", {c.Num(0), c.Num(0), c.Num(1), c.Num(65), c.Num(16)}));
    create += c.Do(c.Call("buffer_create", {c.Num(2), c.Num(0), c.Num(1)}));
    create += c.Do(c.Call("buffer_async_group_begin", {c.Str("slot")}));
    create += c.Print(c.Call("buffer_save_async", {c.Num(0), c.Str("a.bin"), c.Num(0), c.Num(8)}));
    create += c.Print(c.Call("buffer_save_async", {c.Num(0), c.Str("b.bin"), c.Num(8), c.Num(8)}));
    create += c.Print(c.Call("buffer_async_group_end", {}));
    // Written after the call: not what is saved.
    create += c.Do(c.Call("buffer_fill", {c.Num(0), c.Num(0), c.Num(1), c.Num(66), c.Num(16)}));
    create += c.Print(c.Call("buffer_load_async", {c.Num(1), c.Str("shipped.bin"), c.Num(0), c.Num(-1)}));
    create += c.Print(c.Call("buffer_load_async", {c.Num(1), c.Str("missing.bin"), c.Num(0), c.Num(-1)}));

    // Surfaces: surface 0 cleared to red goes through buffer 2 into surface
    // 1, read back into buffer 3; a negative offset leaves surface 1 as it was.
    create += c.Do(c.Call("surface_create", {c.Num(4), c.Num(4)}));
    create += c.Do(c.Call("surface_create", {c.Num(4), c.Num(4)}));
    create += c.Do(c.Call("surface_set_target", {c.Num(0)}));
    create += c.Do(c.Call("draw_clear", {c.Num(0x0000FF)}));
    create += c.Do(c.Call("surface_reset_target", {}));
    create += c.Do(c.Call("buffer_create", {c.Num(64), c.Num(0), c.Num(1)}));   // 2
    create += c.Do(c.Call("buffer_create", {c.Num(64), c.Num(0), c.Num(1)}));   // 3
    create += c.Do(c.Call("buffer_create", {c.Num(64), c.Num(0), c.Num(1)}));   // 4: zeros
    create += c.Do(c.Call("buffer_get_surface", {c.Num(2), c.Num(0), c.Num(0), c.Num(0), c.Num(0)}));
    create += c.Print(c.Call("buffer_peek", {c.Num(2), c.Num(0), c.Num(5)}));
    create += c.Do(c.Call("buffer_set_surface", {c.Num(2), c.Num(1), c.Num(0), c.Num(0), c.Num(0)}));
    create += c.Do(c.Call("buffer_set_surface", {c.Num(4), c.Num(1), c.Num(0), c.Num(-4), c.Num(0)}));
    create += c.Do(c.Call("buffer_get_surface", {c.Num(3), c.Num(1), c.Num(0), c.Num(0), c.Num(0)}));
    create += c.Print(c.Call("buffer_md5", {c.Num(2), c.Num(0), c.Num(64)}));
    create += c.Print(c.Call("buffer_md5", {c.Num(3), c.Num(0), c.Num(64)}));

    const uint32_t load = c.p.Add("async_load", false, -6, 0);
    std::string async;
    for (const char* key : {"id", "status", "error"})
        async += c.Print(c.Str(key) + "push.b.v self." + std::to_string(load) + "\ncall.i " +
                         std::to_string(c.p.Add("ds_map_find_value", true)) + " 2\n");
    async += c.Print(c.Call("buffer_get_size", {c.Num(1)}));
    async += c.Print(c.Call("buffer_peek", {c.Num(1), c.Num(7), c.Num(1)}));

    const std::string game = WritePackage(c, create, async);
    std::ofstream(Path("shipped.bin"), std::ios::binary) << "ABCDEFGH";
    const int code = RunProcess({E2E_CAPTURE_RUNNER, "6", Path("frame.png"), "-game", game});
    const std::string log = GameLines();
    ASSERT_EQ(code, 0) << log;

    // -1 twice inside the group, then the group's request 0; the loads 1 and 2.
    EXPECT_NE(log.find("-1\n-1\n0\n1\n2\n"), std::string::npos) << log;
    const std::string saves = Path("xdg/BufferRun/slot/");
    EXPECT_EQ(Read(saves + "a.bin"), "AAAAAAAA");
    EXPECT_EQ(Read(saves + "b.bin"), "AAAAAAAA");
    // One event per request: id, status, error, then the loaded buffer's
    // size and its last byte (grown from 2 to the file's 8).
    EXPECT_NE(log.find("0\n1\n0\n8\n72\n"), std::string::npos) << log;
    EXPECT_NE(log.find("1\n1\n0\n8\n72\n"), std::string::npos) << log;
    EXPECT_NE(log.find("2\n0\n0\n8\n72\n"), std::string::npos) << log;

    // Red is stored blue, green, red, alpha: 0xFFFF0000 as a u32.
    EXPECT_NE(log.find("4294901760\n"), std::string::npos) << log;
    std::istringstream lines(log);
    std::vector<std::string> digests;
    for (std::string line; std::getline(lines, line);)
        if (line.size() == 32 && line.find_first_not_of("0123456789abcdef") == std::string::npos) digests.push_back(line);
    ASSERT_EQ(digests.size(), 2u) << log;
    EXPECT_EQ(digests[0], digests[1]);   // what went in came back, the bad offset wrote nothing
}

struct MisuseCase {
    const char* what;
    std::vector<std::vector<std::string>> calls;   // builtin name then string arguments
    const char* fatal;
};

TEST_F(BufferAsyncRun, GroupMisuseEndsTheRunWithItsMessage)
{
    const MisuseCase cases[] = {
        {"name with a blank", {{"buffer_async_group_begin", "a b"}},
         "Group name should not contain whitespace or slash characters."},
        {"second begin", {{"buffer_async_group_begin", "a"}, {"buffer_async_group_begin", "b"}},
         "only one buffer group at a time"},
        {"end without begin", {{"buffer_async_group_end"}}, "no matching buffer_group_begin"},
        {"nothing queued", {{"buffer_async_group_begin", "a"}, {"buffer_async_group_end"}},
         "no content in group to save"},
        {"load into a save group",
         {{"buffer_async_group_begin", "a"}, {"save"}, {"load"}},
         "mixing async save and loads in the same group"},
    };
    for (const MisuseCase& m : cases) {
        SCOPED_TRACE(m.what);
        Code c;
        std::string create = c.Do(c.Call("buffer_create", {c.Num(4), c.Num(1), c.Num(1)}));
        for (const auto& call : m.calls) {
            if (call[0] == "save")
                create += c.Do(c.Call("buffer_save_async", {c.Num(0), c.Str("x"), c.Num(0), c.Num(4)}));
            else if (call[0] == "load")
                create += c.Do(c.Call("buffer_load_async", {c.Num(0), c.Str("x"), c.Num(0), c.Num(4)}));
            else {
                std::vector<std::string> args;
                for (size_t i = 1; i < call.size(); ++i) args.push_back(c.Str(call[i]));
                create += c.Do(c.Call(call[0].c_str(), args));
            }
        }
        create += c.Print(c.Str("not reached"));
        const std::string game = WritePackage(c, create, "");
        const int code = RunProcess({E2E_CAPTURE_RUNNER, "3", Path("frame.png"), "-game", game});
        const std::string log = GameLines();
        EXPECT_NE(code, 0) << log;
        EXPECT_NE(log.find(m.fatal), std::string::npos) << log;
        EXPECT_EQ(log.find("not reached"), std::string::npos) << log;
    }
}

} // namespace
