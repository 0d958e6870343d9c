// A package made by the package writer whose room creation code calls the
// maths and string builtins through the function table, run headless by the
// player: its output log holds string_upper of accented and 4-byte text,
// irandom after a fixed seed and point_direction.
#include "runtime_startup/StartupFixture.h"

#include "BytecodeAsm.h"
#include "PackageWriter.h"
#include "RoomWriter.h"
#include "core/Bytecode.h"

#include <cstdlib>
#include <filesystem>
#include <map>
#include <sys/wait.h>

namespace {

constexpr uint32_t kFirstPlaceholder = 0x0ABC000;

class MathPackageRun : public StartupTest {
protected:
    // Room code calling the named builtins; each call operand is a
    // placeholder that the FUNC occurrence chain replaces.
    std::string Write(const std::string& file)
    {
        const std::vector<std::string> names = {"show_debug_message", "string_upper", "random_set_seed", "irandom",
                                                "point_direction", "string"};
        auto id = [&](const char* name) {
            for (size_t i = 0; i < names.size(); ++i)
                if (names[i] == name) return std::to_string(kFirstPlaceholder + i);
            throw std::runtime_error(name);
        };
        const std::string show = "call.i " + id("show_debug_message") + " 1\npopz.v\n";
        const std::string source =
            "push.s \"\xC3\xA4" "bc\xF0\x9F\x98\x80\"\nconv.s.v\ncall.i " + id("string_upper") + " 1\n" + show +
            "push.i.e 42\nconv.i.v\ncall.i " + id("random_set_seed") + " 1\npopz.v\n"
            "push.i.e 100\nconv.i.v\ncall.i " + id("irandom") + " 1\n" + show +
            // point_direction(0, 0, 0, -10): the last argument is pushed first.
            "push.d -10\nconv.d.v\npush.i.e 0\nconv.i.v\npush.i.e 0\nconv.i.v\npush.i.e 0\nconv.i.v\ncall.i " +
            id("point_direction") + " 4\ncall.i " + id("string") + " 1\n" + show;
        VMAsmUnit u;
        std::string err;
        if (!VM_Assemble(source, u, err)) throw std::runtime_error(err);
        pkgw::CodeUnit unit;
        unit.name = "tql_Room_room0_Create";
        unit.bytecode = u.code;
        unit.locals = 0;

        // Each call operand becomes the distance to the next call of the same name.
        std::map<uint32_t, std::vector<uint32_t>> at;
        pkgw::Bytes& b = unit.bytecode;
        for (uint32_t off = 0; off + 4 <= b.size();) {
            const uint32_t w = pkgw::GetU32(b, off);
            if (VM_HasOperand(w) && VM_OpIndex(w) == VMO_Call) at[pkgw::GetU32(b, off + 4)].push_back(off);
            off += VM_InstructionSize(w);
        }
        std::vector<pkgw::FunctionEntry> funcs;
        for (size_t i = 0; i < names.size(); ++i) {
            const std::vector<uint32_t>& offs = at[kFirstPlaceholder + uint32_t(i)];
            for (size_t k = 0; k < offs.size(); ++k)
                pkgw::SetU32(b, offs[k] + 4, k + 1 < offs.size() ? offs[k + 1] - offs[k] : 0);
            pkgw::FunctionEntry f;
            f.name = names[i];
            f.occurrences = uint32_t(offs.size());
            if (!offs.empty()) f.first = {0, offs[0]};
            funcs.push_back(f);
        }

        pkgw::PackageWriter w;
        for (size_t i = 0; i < u.strings.size(); ++i)
            if (w.Intern(u.strings[i]) != int(i)) throw std::runtime_error("string order");
        pkgw::Gen8Info g;
        g.gameName = "MathGame";
        g.roomOrder = {0};
        pkgw::WriteGEN8(w, g);
        pkgw::WriteOPTN(w, pkgw::OptionsInfo{});
        pkgw::WriteOBJT(w, {}, 15);
        pkgw::RoomInfo room;
        room.name = "room0";
        room.code = 0;
        pkgw::WriteROOM(w, {room});
        std::vector<pkgw::Label> code = pkgw::WriteCODE(w, {unit}, 15);
        pkgw::WriteVARI(w, pkgw::VariableHeader{0, 0, 0}, {}, code, 15);
        pkgw::WriteFUNC(w, funcs, {}, code, 15);
        w.AddStrings();
        pkgw::WriteFileBytes(Path(file), w.Build());
        return Path(file);
    }
};

TEST_F(MathPackageRun, ThePlayerPrintsTheBuiltinsResults)
{
    const std::string game = Write("math.win");
    const std::string out = Path("math.log");
    const std::string exe = std::string(RUNNER_BINARY_DIR) + "/tools/player";
    ASSERT_TRUE(std::filesystem::exists(exe)) << exe;
    const int status = std::system((exe + " -game " + game + " -headless -output " + out + " > /dev/null 2>&1").c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << ReadFile(out);
    // 55 is irandom(100) after seed 42 by the generator's Python
    // transcription (tests/data/library_math/make_random_builtins.py).
    const std::string text = ReadFile(out);
    EXPECT_NE(text.find("\xC3\x84" "BC\xF0\x9F\x98\x80\n55\n90\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("ERROR"), std::string::npos) << text;
}

}  // namespace
