// A whole run of a package with an SHDR chunk: a tint shader and one whose
// fragment program does not compile. The create event prints whether each
// compiled; the draw event draws a white rectangle through the tint shader
// with its tint set by name, then a second one without a shader.
#include "BytecodePackage.h"
#include "PackageWriter.h"
#include "RoomWriter.h"
#include "graphics/Image_PNG.h"
#include "harness/CaptureRunFixture.h"

#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Runs a package whose events call the shader builtins, and checks the outcome in the log and in
// single pixels of a saved frame. The events are assembled as bytecode text, in which nested call
// strings become stack code, and are written out beside the shader records and the room. Positions
// in these lists tie the parts together: the shader order gives the ids that the script passes,
// and the unit order gives the code indices in the object's events. A second test damages a built
// package and expects the runner to refuse it.
constexpr const char* kVS = R"(
float4x4 tq_Matrices[5];
struct VSOut { float4 pos : POSITION; float4 col : COLOR0; };
VSOut main(float4 pos : POSITION, float4 col : COLOR0)
{
    VSOut o;
    o.pos = mul(tq_Matrices[4], float4(pos.xyz, 1));
    o.col = col;
    return o;
}
)";
constexpr const char* kTintPS = R"(
float4 u_tint;
float4 main(float4 col : COLOR0) : COLOR0 { return col * u_tint; }
)";
// The undeclared name is the intended compile error; the vertex program paired with it is the same
// one the tint shader uses.
constexpr const char* kBrokenPS = "float4 main(float4 col : COLOR0) : COLOR0 { return col * not_declared; }";

class ShaderRun : public CaptureRunTest<> {
protected:
    std::string FolderName() const override { return "e2e_shader_" + std::to_string(getpid()); }

    std::string WritePackage()
    {
        BytecodePackage p;
        // std::to_string writes six decimals, which is exact for the values used here: 0.5 becomes
        // 0.500000 and 0xFFFFFF becomes 16777215.000000.
        auto num = [](double d) { return "push.d " + std::to_string(d) + "\nconv.d.v\n"; };
        auto str = [](const std::string& s) { return "push.s \"" + s + "\"\nconv.s.v\n"; };
        // Each argument is itself code that leaves one value on the stack, so the result of one
        // call can be an argument of another. The arguments are emitted last to first, which
        // leaves the first one on top when call.i runs. The countdown also handles an empty list:
        // shader_reset gets just its call.i with a count of 0.
        auto call = [&](const char* name, std::vector<std::string> args) {
            const uint32_t f = p.Add(name, true);
            std::string code;
            for (size_t i = args.size(); i-- > 0;) code += args[i];
            return code + "call.i " + std::to_string(f) + " " + std::to_string(args.size()) + "\n";
        };
        // A call leaves its result on the stack; statements that do not use it must discard it.
        const std::string drop = "popz.v\n";
        std::string create = call("show_debug_message", {call("shader_is_compiled", {num(0)})}) + drop;
        create += call("show_debug_message", {call("shader_is_compiled", {num(1)})}) + drop;

        std::string draw = call("shader_set", {num(0)}) + drop;
        // The tint is red 1, green 0, blue 0.5, alpha 1. It is set after shader_set, while the
        // shader it belongs to is the current one.
        draw += call("shader_set_uniform_f",
                     {call("shader_get_uniform", {num(0), str("u_tint")}), num(1), num(0), num(0.5), num(1)}) + drop;
        // White makes the product in the fragment program equal to the tint itself.
        draw += call("draw_set_colour", {num(0xFFFFFF)}) + drop;
        draw += call("draw_rectangle", {num(4), num(4), num(27), num(27), num(0)}) + drop;
        draw += call("shader_reset", {}) + drop;
        draw += call("draw_rectangle", {num(36), num(36), num(59), num(59), num(0)}) + drop;

        std::vector<std::string> strings;
        // Create has to be added first: the object's events below refer to these units as 0 and 1.
        p.Unit("tql_Object_obj_Create_0", create, 0, strings);
        p.Unit("tql_Object_obj_Draw_0", draw, 0, strings);

        pkgw::PackageWriter w;
        BytecodePackage::InternStrings(w, strings);
        pkgw::Gen8Info g;
        g.gameName = "ShaderRun";
        g.displayName = "Shader run";
        g.windowWidth = 64;
        g.windowHeight = 64;
        g.roomOrder = {0};
        pkgw::WriteGEN8(w, g);
        pkgw::WriteOPTN(w, pkgw::OptionsInfo{});
        pkgw::ShaderRecord tint, broken;
        tint.name = "sh_tint";
        tint.sources[4] = kVS;
        tint.sources[5] = kTintPS;
        tint.attributes = {"in_Position", "in_Colour"};
        broken.name = "sh_broken";
        broken.sources[4] = kVS;
        broken.sources[5] = kBrokenPS;
        // Only this record sets the extended fields and a blob, so the chunk holds records of both
        // kinds.
        broken.extended = true;
        broken.version = 1;
        broken.blobs[0] = {1, 2, 3};
        // The order sets the ids: sh_tint is 0 and sh_broken is 1, as the script's num(0) and
        // num(1) expect.
        pkgw::WriteSHDR(w, {tint, broken});
        pkgw::ObjectInfo obj;
        obj.name = "obj";
        obj.events[0].push_back({0, 0, 1});   // Create: unit 0
        obj.events[8].push_back({0, 1, 1});   // Draw: unit 1
        pkgw::WriteOBJT(w, {obj}, 15);
        pkgw::RoomInfo room;
        room.name = "room0";
        room.width = 64;
        room.height = 64;
        room.speed = 60;
        // All three bytes are equal, so the value is the same in the room's byte order and in the
        // pixels read back.
        room.colour = 0x404040;
        room.showColour = 1;
        pkgw::RoomInstanceInfo inst;
        inst.object = 0;
        inst.id = 100001;
        room.instances.push_back(inst);
        pkgw::WriteROOM(w, {room});
        p.WriteCode(w, pkgw::VariableHeader{0, 0, 0});
        w.AddStrings();
        pkgw::WriteFileBytes(Path("game.win"), w.Build());
        return Path("game.win");
    }
};

TEST_F(ShaderRun, DrawEventDrawsThroughATintShader)
{
    const std::string game = WritePackage();
    const int code = RunProcess({E2E_CAPTURE_RUNNER, "5", Path("frame.png"), "-game", game});
    const std::string log = Log();
    ASSERT_EQ(code, 0) << log;
    // The two shader_is_compiled results on adjacent lines: 1 for sh_tint, then 0 for sh_broken.
    // The leading newline keeps the end of a longer number from matching.
    EXPECT_NE(log.find("\n1\n0\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Error in fragment shader \"sh_broken\""), std::string::npos) << log;
    // A shader that fails to compile is reported, but must not end the run or raise a script
    // error.
    EXPECT_EQ(log.find("ERROR!!!"), std::string::npos) << log;

    std::ifstream f(Path("frame.png"), std::ios::binary);
    std::vector<char> png((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(png.empty()) << log;
    PngImage image;
    ASSERT_TRUE(ReadPNG_Load(png.data(), png.size(), image));
    ASSERT_EQ(image.width, 64);
    // Masks off alpha, leaving 0xRRGGBB.
    auto at = [&](int x, int y) { return image.pixels[size_t(y) * size_t(image.width) + size_t(x)] & 0xFFFFFF; };
    const uint32_t tinted = at(16, 16);
    EXPECT_EQ((tinted >> 16) & 0xFF, 0xFFu) << std::hex << tinted;
    EXPECT_EQ((tinted >> 8) & 0xFF, 0u) << std::hex << tinted;
    // Half of 255 is 127.5, so rounding may give either 127 or 128.
    EXPECT_NEAR(int(tinted & 0xFF), 128, 1) << std::hex << tinted;
    // With the tint shader still active this pixel would be near 0xFF0080 instead of white.
    EXPECT_EQ(at(48, 48), 0xFFFFFFu) << "the rectangle after shader_reset";
    EXPECT_EQ(at(2, 2), 0x404040u);
    // Level with the first rectangle but right of its edge at x 27, so it shows that the rectangle
    // ends where it should.
    EXPECT_EQ(at(32, 16), 0x404040u);
    // The pixel lookup reads the image's memory, so it is freed only after the last probe.
    ReadPNG_Free(image);
}

// A chunk whose entry points outside the package refuses the package.
TEST_F(ShaderRun, ABrokenChunkRefusesThePackage)
{
    pkgw::PackageWriter w;
    pkgw::Gen8Info g;
    g.gameName = "ShaderBad";
    g.roomOrder = {};
    pkgw::WriteGEN8(w, g);
    pkgw::WriteOPTN(w, pkgw::OptionsInfo{});
    pkgw::ShaderRecord r;
    r.name = "sh";
    r.sources[4] = kVS;
    r.sources[5] = kTintPS;
    pkgw::WriteSHDR(w, {r});
    w.AddStrings();
    std::vector<uint8_t> bytes = w.Build();
    // The offset is looked up after Build, when the bytes to be patched exist. The record was
    // valid as written, so the overwritten entry is the only damage to the chunk. In a package of
    // 1000 bytes the entry would become 992, leaving 8 bytes for a whole shader record.
    const size_t chunk = w.ChunkDataOffset(size_t(w.ChunkIndex("SHDR")));
    pkgw::SetU32(bytes, chunk + 4, uint32_t(bytes.size() - 8));   // the entry: 8 bytes before the end
    pkgw::WriteFileBytes(Path("bad.win"), bytes);
    const int code = RunProcess({E2E_CAPTURE_RUNNER, "2", Path("frame.png"), "-game", Path("bad.win")});
    const std::string log = Log();
    EXPECT_EQ(code, 1) << log;
    // Exit code 1 alone could have another cause; the chunk name in the log ties the refusal to
    // the shader data.
    EXPECT_NE(log.find("SHDR:"), std::string::npos) << log;
}

}  // namespace
