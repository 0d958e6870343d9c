// 3D models: records from the builtins, meshes made by the first draw per
// texture (strips and fans as lists), recolouring, the text file against a
// Python-written one, refused files, and what a draw costs on the device.
#include "graphics_3d/D3DFixture.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

using namespace d3dtest;
namespace fs = std::filesystem;

// The path helpers below read this, so SetUp fills it before any model is saved or loaded.
fs::path g_Folder;   // the test's own folder for model files

// Gives the path to save under without looking whether the file exists, since saving creates it.
std::string FolderPath(const char* name) { return (g_Folder / name).string(); }
// An empty result means that the file was not found, and d3d_model_load then returns 0. A folder
// of that name does not count as a file.
std::string ExistingPath(const char* name)
{
    const fs::path p = g_Folder / name;
    return fs::is_regular_file(p) ? p.string() : std::string();
}
// Binary mode keeps line ends and zero bytes as they are, which the byte comparison of saved files
// and the table of line ends below depend on.
bool WriteWhole(const std::string& path, const void* data, size_t size)
{
    std::ofstream f(path, std::ios::binary);
    f.write(static_cast<const char*>(data), std::streamsize(size));
    return bool(f);
}
// False means that the file could not be opened. An empty file is read with success and leaves an
// empty buffer, so refusing it is up to the loader.
bool ReadWhole(const char* path, std::vector<uint8_t>& out)
{
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    out.assign(std::istreambuf_iterator<char>(f), {});
    return true;
}
// A file that cannot be opened reads as an empty string, so a comparison of two missing files
// would pass. The caller therefore checks first that the expected text is not empty.
std::string ReadText(const fs::path& p)
{
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

// Points the model file functions at a fresh folder for each test, and reads the device log to
// tell how many draws and buffers a model cost.
struct Models : D3DFixture {
    void SetUp() override
    {
        D3DFixture::SetUp();
        const char* base = getenv("TMPDIR");
        std::string templ = std::string(base && *base ? base : "/tmp") + "/graphics3d-XXXXXX";
        // mkdtemp replaces the X characters in place, so it needs a writable copy that ends in a
        // zero byte.
        std::vector<char> buf(templ.begin(), templ.end());
        buf.push_back('\0');
        ASSERT_NE(mkdtemp(buf.data()), nullptr);
        g_Folder = buf.data();
        g_ModelFiles.savePath = [](const char* name) { return FolderPath(name); };
        g_ModelFiles.readPath = [](const char* name) { return ExistingPath(name); };
        g_ModelFiles.write = WriteWhole;
        g_ModelFiles.read = ReadWhole;
    }
    void TearDown() override
    {
        // The error code overload does not throw, so a folder that cannot be removed does not stop
        // the base TearDown, which puts the file functions back.
        std::error_code ec;
        fs::remove_all(g_Folder, ec);
        D3DFixture::TearDown();
    }
    int Create() { return int(Call("d3d_model_create", {})); }
    // The pointer belongs to the model table and is null once the model is destroyed, so it must
    // not be kept across a destroy.
    C3DModel* Model(int id) { return Model_Get(id); }
    // Counts log lines that start with this text since the last ClearLog. The space at the end of
    // the prefix matters: it keeps out calls whose longer names begin the same way.
    size_t DrawCalls() const
    {
        size_t n = 0;
        for (auto& l : dev->Log()) n += l.rfind("DrawPrimitive ", 0) == 0;
        return n;
    }
    size_t Created() const
    {
        size_t n = 0;
        for (auto& l : dev->Log()) n += l.rfind("CreateVertexBuffer", 0) == 0;
        return n;
    }
};

TEST_F(Models, StripsAndFansBecomeLists)
{
    const int m = Create();
    Call("d3d_model_primitive_begin", {double(m), kBatchTriangleStrip});
    for (int i = 0; i < 5; ++i) Call("d3d_model_vertex", {double(m), double(i), 0, 0});
    Call("d3d_model_primitive_end", {double(m)});
    Call("d3d_model_primitive_begin", {double(m), kBatchTriangleFan});
    for (int i = 0; i < 4; ++i) Call("d3d_model_vertex", {double(m), double(10 + i), 0, 0});
    Call("d3d_model_primitive_end", {double(m)});
    Call("d3d_model_primitive_begin", {double(m), kBatchLineStrip});
    for (int i = 0; i < 3; ++i) Call("d3d_model_vertex", {double(m), double(20 + i), 0, 0});
    Call("d3d_model_primitive_end", {double(m)});
    Call("d3d_model_primitive_begin", {double(m), kBatchPoints});
    Call("d3d_model_vertex", {double(m), 30, 0, 0});
    Call("d3d_model_primitive_end", {double(m)});
    // Begin and end are records too: 7 for the strip, 6 for the fan, 5 for the line strip and 3
    // for the point make 21.
    ASSERT_EQ(Model(m)->records.size(), 21u);

    // Recording builds no mesh; the first draw with a texture argument does. Each vertex has its
    // own x, so the lists can be checked by x alone.
    Call("d3d_model_draw", {double(m), 0, 0, 0, -1});
    ASSERT_EQ(Model(m)->meshes.size(), 1u);
    const CModelMesh& mesh = *Model(m)->meshes[0];
    // Strip of 5: (0 1 2), (3 2 1) reversed, (2 3 4); fan of 4: (10 11 12), (10 12 13).
    const float tri[] = {0, 1, 2, 3, 2, 1, 2, 3, 4, 10, 11, 12, 10, 12, 13};
    ASSERT_EQ(mesh.triangles.count, 15);
    for (int i = 0; i < 15; ++i) EXPECT_EQ(mesh.triangles.vertices[i].x, tri[i]) << i;
    // A line strip of three vertices becomes two separate lines, with the middle vertex repeated.
    const float lines[] = {20, 21, 21, 22};
    ASSERT_EQ(mesh.lines.count, 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(mesh.lines.vertices[i].x, lines[i]);
    ASSERT_EQ(mesh.points.count, 1);
    EXPECT_EQ(mesh.triangles.capacity, mesh.triangles.count) << "drawn lists are shrunk to their count";
}

TEST_F(Models, ADrawCostsAtMostThreeDrawCallsAndRestoresTheWorld)
{
    const int m = Create();
    Call("d3d_model_block", {double(m), 0, 0, 0, 1, 1, 1, 1, 1});
    Call("d3d_model_primitive_begin", {double(m), kBatchLines});
    Call("d3d_model_vertex", {double(m), 0, 0, 0});
    Call("d3d_model_vertex", {double(m), 1, 0, 0});
    Call("d3d_model_primitive_end", {double(m)});
    Call("d3d_model_primitive_begin", {double(m), kBatchPoints});
    Call("d3d_model_vertex", {double(m), 0, 0, 0});
    Call("d3d_model_primitive_end", {double(m)});
    // A world matrix that is not the identity makes the later check mean something: a draw that
    // reset the world instead of restoring it would fail.
    GR_D3D_TransformSetScaling(2, 2, 2);
    const GfxMatrix world = g_Matrices[kMatrixWorld];
    // Pending work is flushed before the log is cleared, so that the counts below belong to the
    // model alone.
    GraphicsFlush();
    dev->ClearLog();
    g_BatchStats = BatchStats{};

    Call("d3d_model_draw", {double(m), 5, 6, 7, -1});
    // One call each for triangles, lines and points, whatever the number of primitives recorded,
    // and one new vertex buffer for each list.
    EXPECT_EQ(DrawCalls(), 3u);
    EXPECT_EQ(Created(), 3u);
    EXPECT_EQ(g_BatchStats.drawCalls, 3u);
    EXPECT_EQ(g_Matrices[kMatrixWorld], world);
    // The model draws past the batch, so no batch kind may be left current; the rectangle at the
    // end shows that the batch starts again by itself.
    EXPECT_EQ(GR_Batch_CurrentKind(), kBatchKindNone);
    // The device had T(5, 6, 7) · W while it drew.
    bool sawMoved = false;
    for (auto& l : dev->Log()) sawMoved |= l.rfind("SetTransform World", 0) == 0;
    EXPECT_TRUE(sawMoved);
    auto triangles = dev->draws;
    ASSERT_FALSE(triangles.empty());
    EXPECT_EQ(triangles[0].kind, GfxPrimitive::TriangleList);
    // The block gives 6 faces of 2 triangles each.
    EXPECT_EQ(triangles[0].primitives, 12u);

    dev->ClearLog();
    Call("d3d_model_draw", {double(m), 0, 0, 0, -1});
    EXPECT_EQ(DrawCalls(), 3u);
    EXPECT_EQ(Created(), 0u) << "a second draw reuses the buffers";

    // The batch draws again after a model.
    GR_Draw_Rectangle(0, 0, 4, 4, false);
    GraphicsFlush();
    // The log was not cleared after the second draw, so this is its three calls plus one for the
    // rectangle.
    EXPECT_EQ(DrawCalls(), 4u);
}

TEST_F(Models, OneMeshPerTextureArgument)
{
    const int tex = GR_Texture_Create(8, 8, false);
    const int m = Create();
    Call("d3d_model_cylinder", {double(m), 0, 0, 0, 10, 10, 10, 1, 1, 1, 8});
    Call("d3d_model_draw", {double(m), 0, 0, 0, -1});
    Call("d3d_model_draw", {double(m), 0, 0, 0, double(tex)});
    Call("d3d_model_draw", {double(m), 0, 0, 0, -1});
    // The third draw uses -1 again and finds the first mesh, so three draws leave two meshes.
    ASSERT_EQ(Model(m)->meshes.size(), 2u);
    EXPECT_EQ(Model(m)->meshes[0]->textureArg, -1);
    EXPECT_EQ(Model(m)->meshes[1]->textureArg, tex);
    // Cylinder of 8 steps: two fans of 8 triangles and a strip of 16.
    EXPECT_EQ(Model(m)->meshes[0]->triangles.count, 3 * (8 + 8 + 16));
    EXPECT_EQ(dev->draws.back().texture, nullptr);

    // A record added after a draw drops the meshes, so the next draw shows it.
    Call("d3d_model_block", {double(m), 0, 0, 0, 1, 1, 1, 1, 1});
    EXPECT_TRUE(Model(m)->meshes.empty());
    Call("d3d_model_draw", {double(m), 0, 0, 0, -1});
    // The rebuilt mesh holds the old records and the new block: 96 vertices of the cylinder plus
    // 36 make 132.
    EXPECT_EQ(Model(m)->meshes[0]->triangles.count, 3 * (8 + 8 + 16) + 36);
}

// The lowest bit of a vertex colour tells where it came from. Given colours have it set and stay,
// while colours taken from the drawing colour have it clear and are replaced when that colour
// changes.
TEST_F(Models, RecolourKeepsGivenColours)
{
    const int m = Create();
    Call("d3d_model_primitive_begin", {double(m), kBatchTriangles});
    Call("d3d_model_vertex", {double(m), 0, 0, 0});
    Call("d3d_model_vertex_colour", {double(m), 1, 0, 0, double(0x0000FF), 1});   // red, given
    Call("d3d_model_vertex_normal", {double(m), 0, 1, 0, 0, 0, 1});
    Call("d3d_model_primitive_end", {double(m)});
    GR_Draw_SetColour(0x0000FF);   // red
    Call("d3d_model_draw", {double(m), 0, 0, 0, -1});
    // This reference stays in use after the second draw, which works because recolouring changes
    // the mesh in place and does not make a new one.
    const CModelMesh& mesh = *Model(m)->meshes[0];
    EXPECT_EQ(mesh.bakedColour, 0xFFFF0000u);
    EXPECT_EQ(mesh.triangles.vertices[0].colour, 0xFFFF0000u);
    EXPECT_EQ(mesh.triangles.vertices[1].colour, 0xFFFF0001u);
    dev->ClearLog();
    GR_Draw_SetColour(0xFF0000);   // blue
    Call("d3d_model_draw", {double(m), 0, 0, 0, -1});
    EXPECT_EQ(Model(m)->meshes.size(), 1u);
    // Blue would be 0xFF0000FF, but its lowest bit is cleared to 0xFF0000FE so that the vertex is
    // not taken for one with a given colour.
    EXPECT_EQ(mesh.bakedColour, 0xFF0000FEu);
    EXPECT_EQ(mesh.triangles.vertices[0].colour, 0xFF0000FEu);
    EXPECT_EQ(mesh.triangles.vertices[1].colour, 0xFFFF0001u);
    EXPECT_EQ(mesh.triangles.vertices[2].colour, 0xFF0000FEu);
    EXPECT_EQ(Created(), 1u) << "the recoloured list gets a new buffer";

    // A model of given colours only bakes no colour.
    const int given = Create();
    Call("d3d_model_primitive_begin", {double(given), kBatchPoints});
    Call("d3d_model_vertex_colour", {double(given), 1, 0, 0, double(0x00FF00), 1});
    Call("d3d_model_primitive_end", {double(given)});
    Call("d3d_model_draw", {double(given), 0, 0, 0, -1});
    // 0 means that nothing in the mesh follows the drawing colour, so a change of that colour
    // leaves nothing to recolour.
    EXPECT_EQ(Model(given)->meshes[0]->bakedColour, 0u);
}

// The records the Python script writes into model.txt.
std::vector<ModelRecord> PythonRecords(int m, D3DFixture& t)
{
    const double id = m;
    t.Call("d3d_model_primitive_begin", {id, 4});
    t.Call("d3d_model_vertex", {id, 1.5, -2.25, 3});
    t.Call("d3d_model_vertex_colour", {id, 10, 20, 30, 16777215, 0.5});
    t.Call("d3d_model_vertex_texture_colour", {id, -1, -2, -3, 0.25, 0.75, 255, 1});
    t.Call("d3d_model_vertex_normal_texture_colour", {id, 1, 2, 3, 0, 0, 1, 0.5, 0.5, 65280, 0.25});
    t.Call("d3d_model_primitive_end", {id});
    t.Call("d3d_model_block", {id, 0, 0, 0, 32, 32, 32, 1, 2});
    t.Call("d3d_model_cylinder", {id, -5, -5, 0, 5, 5, 20, 1, 1, 0.7, 24});
    t.Call("d3d_model_cone", {id, 0, 0, 0, 8, 8, 16, 2, 1, 0.2, 3});
    t.Call("d3d_model_ellipsoid", {id, 0, 0, 0, 10, 10, 10, 1, 1, 15.6});
    t.Call("d3d_model_wall", {id, 0, 0, 0, 100, 0, 50, 4, 2});
    t.Call("d3d_model_floor", {id, 0, 0, 0, 100, 100, 0, 4, 4});
    t.Call("d3d_model_vertex_normal", {id, 123456.5, 0.0001, -99999.125, 0, 0, -1});
    return Model_Get(m)->records;
}

TEST_F(Models, SavedFileEqualsThePythonFileAndLoadsBack)
{
    const int m = Create();
    const std::vector<ModelRecord> records = PythonRecords(m, *this);
    // Records 0 to 5 are the primitive and 6 is the block, so 7 is the cylinder and 9 the
    // ellipsoid. Field 8 follows the six box values and the two repeats.
    EXPECT_EQ(records[7].fields[8].i, 1);    // closed from 0.7
    EXPECT_EQ(records[9].fields[8].i, 16);   // steps rounded
    EXPECT_EQ(Call("d3d_model_save", {double(m), 0}), -1) << "a name that is not a string saves nothing";
    RValue name{};
    RValue_SetUndefined(name);
    RValue_SetString(name, "box.mod");
    RValue r = CallV("d3d_model_save", {RValue_MakeReal(m), name});
    // Saving returns -1 here as well as for the bad name above, so the result says nothing about
    // success; the comparison of the file does.
    EXPECT_EQ(r.val, -1);
    const std::string expected = ReadText(fs::path(RUNNER_TEST_DATA) / "graphics_3d" / "model.txt");
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(ReadText(g_Folder / "box.mod"), expected);

    // Loading goes into a second model, so the records can only have come from the file.
    const int back = Create();
    r = CallV("d3d_model_load", {RValue_MakeReal(back), name});
    EXPECT_EQ(r.val, 1);
    const auto& loaded = Model(back)->records;
    ASSERT_EQ(loaded.size(), records.size());
    for (size_t i = 0; i < loaded.size(); ++i) {
        EXPECT_EQ(loaded[i].type, records[i].type) << i;
        // The integer member is compared, so the values must survive the way through text exactly,
        // without a tolerance.
        for (int n = 0; n < 10; ++n)
            EXPECT_EQ(loaded[i].fields[n].i, records[i].fields[n].i) << "record " << i << " field " << n;
    }
    RValue_Release(name);
}

using namespace std::string_view_literals;
// The text is a string_view because some cases contain zero bytes, which would end an ordinary C
// string. The record count is what the model must hold after the load, and is 0 for a refused
// file.
struct FileCase {
    const char* what;
    std::string_view text;
    bool ok;
    size_t records;
};
// A file is the version 100, a record count, and then one line for each record with its type and
// ten numbers. CR, LF, both together or a zero byte end a line, and empty lines are skipped. In
// the last case the literal is split because a \0 followed directly by a digit would be read as
// one octal escape.
const FileCase kFiles[] = {
    {"LF line ends", "100\n1\n2 1 2 3 0 0 0 0 0 0 0\n", true, 1},
    {"CR line ends", "100\r2\r1 0 0 0 0 0 0 0 0 0 0\r2 1 2 3 0 0 0 0 0 0 0", true, 2},
    {"empty lines between", "100\r\n\r\n1\r\n\r\n\r\n1 0 0 0 0 0 0 0 0 0 0\r\n", true, 1},
    {"no records", "100\r\n0\r\n", true, 0},
    {"version 101", "101\r\n1\r\n1 0 0 0 0 0 0 0 0 0 0\r\n", false, 0},
    {"version with more", "1000\r\n0\r\n", false, 0},
    {"fewer lines than the count", "100\r\n3\r\n1 0 0 0 0 0 0 0 0 0 0\r\n", false, 0},
    {"a huge count", "100\r\n2000000000\r\n1 0 0 0 0 0 0 0 0 0 0\r\n", false, 0},
    {"a negative count", "100\r\n-1\r\n", false, 0},
    {"a count that is no number", "100\r\nmany\r\n", false, 0},
    {"a short line", "100\r\n1\r\n2 1 2 3 0 0\r\n", false, 0},
    {"type 16", "100\r\n1\r\n16 0 0 0 0 0 0 0 0 0 0\r\n", false, 0},
    {"type -1", "100\r\n1\r\n-1 0 0 0 0 0 0 0 0 0 0\r\n", false, 0},
    {"words for numbers", "100\r\n1\r\n2 a b c 0 0 0 0 0 0 0\r\n", false, 0},
    {"nothing", "", false, 0},
    {"zero bytes only", "\0\0\0"sv, false, 0},
    {"zero bytes as line ends", "100\0" "1\0" "2 1 2 3 0 0 0 0 0 0 0"sv, true, 1},
};

TEST_F(Models, LoadTakesOnlyWholeFiles)
{
    const int m = Create();
    for (const FileCase& c : kFiles) {
        // Something to lose: a failed load leaves the model empty.
        Call("d3d_model_block", {double(m), 0, 0, 0, 1, 1, 1, 1, 1});
        // The draw makes a mesh, so that the check for empty meshes below proves that loading
        // dropped it.
        Call("d3d_model_draw", {double(m), 0, 0, 0, -1});
        WriteWhole(FolderPath("case.mod"), c.text.data(), c.text.size());
        RValue name{};
        RValue_SetUndefined(name);
        RValue_SetString(name, "case.mod");
        RValue r = CallV("d3d_model_load", {RValue_MakeReal(m), name});
        RValue_Release(name);
        EXPECT_EQ(r.val, c.ok ? 1 : 0) << c.what;
        // A good load replaces the records and does not append to them: the block recorded above
        // is gone, or the count would be one higher.
        EXPECT_EQ(Model(m)->records.size(), c.records) << c.what;
        EXPECT_TRUE(Model(m)->meshes.empty()) << c.what;
    }
    // A name found nowhere: 0 and the name on the debug console.
    RValue name{};
    RValue_SetUndefined(name);
    RValue_SetString(name, "missing.mod");
    RValue r = CallV("d3d_model_load", {RValue_MakeReal(m), name});
    EXPECT_EQ(r.val, 0);
    EXPECT_NE(Debug().find("d3d_model_load - unable to find file missing.mod\n"), std::string::npos);
    // A string in place of the model id gives -1, which differs from the 0 for a file that is
    // missing or refused.
    r = CallV("d3d_model_load", {name, name});
    EXPECT_EQ(r.val, -1);
    RValue_Release(name);
}

TEST_F(Models, TableReusesSlotsAndIgnoresBadIds)
{
    const int a = Create(), b = Create();
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 1);
    Call("d3d_model_destroy", {double(a)});
    EXPECT_EQ(Model(a), nullptr);
    // The freed slot is used again although slot 1 is still taken, so an id held after a destroy
    // may come to mean another model.
    EXPECT_EQ(Create(), a);
    // Ids below, just past and far beyond the table are ignored without a report, as the last
    // check confirms.
    for (double bad : {-1.0, 16.0, 1e9}) {
        Call("d3d_model_vertex", {bad, 0, 0, 0});
        Call("d3d_model_draw", {bad, 0, 0, 0, -1});
        Call("d3d_model_clear", {bad});
        Call("d3d_model_destroy", {bad});
    }
    Call("d3d_model_vertex", {double(b), 0, 0, 0});
    Call("d3d_model_clear", {double(b)});
    // Clearing empties the records but keeps the model, whereas destroying makes Model_Get return
    // null.
    EXPECT_TRUE(Model(b)->records.empty());
    EXPECT_TRUE(Reports().empty());
}

}  // namespace
