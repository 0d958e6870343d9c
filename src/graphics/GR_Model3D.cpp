/*
 * Keeps each 3D model as a list of records, one per drawing call, and reads and writes that list
 * as text. Drawing replays the records into a mesh by making it the recorder's target, and the
 * mesh is kept per texture argument until the records change. Its vertices stay in memory and are
 * copied to device buffers at the first draw, so a colour change can rewrite them without a
 * replay. The table at the end owns the models and gives out their ids.
 */
#include "graphics/GR_Model3D.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "core/Console.h"
#include "core/RealConvert.h"
#include "graphics/GR_Batch.h"
#include "graphics/GR_Device.h"
#include "graphics/GR_Flush.h"
#include "graphics/GR_Matrix.h"
#include "graphics/GR_Primitives.h"
#include "graphics/GR_RenderState.h"
#include "graphics/GR_Texture.h"
#include "graphics/GR_Transform.h"
#include "platform/gfx/GfxDevice.h"

// Supplies paths and file access. An empty path from savePath or readPath stops the save or load.
ModelFileHost g_ModelFiles;

namespace {

using V36 = VertexPosNormalColourTex;

// The index is the model's id, so a destroyed model leaves a null behind and the others never
// move.
std::vector<C3DModel*> g_ModelTable;   // slots; null where free
constexpr size_t kModelTableGrowth = 16;

// ---------------------------------------------------------------------------
// Reading the text file.

struct LineReader {
    const char* p;
    const char* end;

    // Skips whole runs of line ends, so a CR LF pair and blank lines yield nothing: "100\r\n\r\n5"
    // gives "100" and then "5". A NUL byte ends a line too. The result points into the buffer
    // without a terminator, which is why the parsers take an end pointer.
    bool Next(const char*& begin, size_t& length)
    {
        while (p < end && (*p == '\r' || *p == '\n' || *p == '\0')) ++p;
        if (p >= end) return false;
        begin = p;
        while (p < end && *p != '\r' && *p != '\n' && *p != '\0') ++p;
        length = size_t(p - begin);
        return true;
    }
};

const char* SkipBlanks(const char* p, const char* end)
{
    while (p < end && (*p == ' ' || *p == '\t' || *p == '\v' || *p == '\f')) ++p;
    return p;
}

// from_chars accepts neither leading blanks nor a plus sign, so both are stepped over first. On
// failure out keeps its value, though p may already have moved past them.
bool ParseInt(const char*& p, const char* end, long long& out)
{
    p = SkipBlanks(p, end);
    if (p < end && *p == '+') ++p;
    auto [next, ec] = std::from_chars(p, end, out);
    if (ec != std::errc()) return false;
    p = next;
    return true;
}

bool ParseFloat(const char*& p, const char* end, float& out)
{
    p = SkipBlanks(p, end);
    // A plus directly before a minus is left in place, so from_chars refuses "+-1". A number too
    // large for a float fails as well.
    if (p < end && *p == '+' && p + 1 < end && *(p + 1) != '-') ++p;
    auto [next, ec] = std::from_chars(p, end, out);
    if (ec != std::errc()) return false;
    p = next;
    return true;
}

// A record is a type from 0 to 15 and ten numbers, all required even when the type uses fewer.
// Text after the tenth is ignored.
bool ParseRecord(const char* p, size_t length, ModelRecord& r)
{
    const char* end = p + length;
    long long type = -1;
    if (!ParseInt(p, end, type) || type < 0 || type > 15) return false;
    r.type = int32_t(type);
    for (int n = 0; n < 10; ++n) {
        float f = 0;
        if (!ParseFloat(p, end, f)) return false;
        // Integer fields are also written with decimals, so they are read as floats and converted.
        // A float holds every integer up to 16777216 exactly, which covers 24-bit colour words.
        if (Model_IsIntegerField(r.type, n)) r.fields[n].i = Real_ToInt32(double(f));
        else r.fields[n].f = f;
    }
    return true;
}

float F(const ModelRecord& r, int n) { return r.fields[n].f; }
int32_t I(const ModelRecord& r, int n) { return r.fields[n].i; }

// Accepts two kinds of value: below kFirstTPageValue a texture table index, from there on a
// texture page entry that names its texture. A negative or unknown value gives null. It runs at
// each draw, so the mesh stores only the value and no texture pointer.
CTexture* ResolveTexture(int64_t texture)
{
    if (texture < 0) return nullptr;
    if (texture < kFirstTPageValue) return GR_Texture_Exists(int(texture)) ? GR_Texture_Get(int(texture)) : nullptr;
    TPageEntry* e = GR_TPE_FromValue(texture);
    return e ? GR_Texture_Get(e->tp) : nullptr;
}

// Replays the records into the recorder, whose target is the mesh. Returns
// whether any replayed record took the drawing colour.
bool Replay(const std::vector<ModelRecord>& records, int64_t texture)
{
    bool usedColour = false;
    for (const ModelRecord& r : records) {
        switch (r.type) {
        // The primitive kind is stored as a float like any other field, so it is rounded back to
        // an integer.
        case kModelBegin: GR_Prim3D_Begin(Real_RoundToInt32(double(F(r, 0))), texture); break;
        case kModelEnd: GR_Prim3D_End(); break;
        case kModelVertex: GR_Prim3D_Vertex(F(r, 0), F(r, 1), F(r, 2)); break;
        case kModelVertexColour:
            GR_Prim3D_VertexColour(F(r, 0), F(r, 1), F(r, 2), uint32_t(I(r, 3)), F(r, 4));
            break;
        case kModelVertexTexture: GR_Prim3D_VertexTexture(F(r, 0), F(r, 1), F(r, 2), F(r, 3), F(r, 4)); break;
        case kModelVertexTextureColour:
            GR_Prim3D_VertexTextureColour(F(r, 0), F(r, 1), F(r, 2), F(r, 3), F(r, 4), uint32_t(I(r, 5)), F(r, 6));
            break;
        case kModelVertexNormal:
            GR_Prim3D_VertexNormal(F(r, 0), F(r, 1), F(r, 2), F(r, 3), F(r, 4), F(r, 5));
            break;
        case kModelVertexNormalColour:
            GR_Prim3D_VertexNormalColour(F(r, 0), F(r, 1), F(r, 2), F(r, 3), F(r, 4), F(r, 5), uint32_t(I(r, 6)),
                                         F(r, 7));
            break;
        case kModelVertexNormalTexture:
            GR_Prim3D_VertexNormalTexture(F(r, 0), F(r, 1), F(r, 2), F(r, 3), F(r, 4), F(r, 5), F(r, 6), F(r, 7));
            break;
        case kModelVertexNormalTextureColour:
            GR_Prim3D_VertexNormalTextureColour(F(r, 0), F(r, 1), F(r, 2), F(r, 3), F(r, 4), F(r, 5), F(r, 6),
                                                F(r, 7), uint32_t(I(r, 8)), F(r, 9));
            break;
        case kModelBlock:
            GR_Draw3D_Block(F(r, 0), F(r, 1), F(r, 2), F(r, 3), F(r, 4), F(r, 5), texture, F(r, 6), F(r, 7));
            break;
        case kModelCylinder:
            GR_Draw3D_Cylinder(F(r, 0), F(r, 1), F(r, 2), F(r, 3), F(r, 4), F(r, 5), texture, F(r, 6), F(r, 7),
                               I(r, 8) != 0, I(r, 9));
            break;
        case kModelCone:
            GR_Draw3D_Cone(F(r, 0), F(r, 1), F(r, 2), F(r, 3), F(r, 4), F(r, 5), texture, F(r, 6), F(r, 7),
                           I(r, 8) != 0, I(r, 9));
            break;
        case kModelEllipsoid:
            GR_Draw3D_Ellipsoid(F(r, 0), F(r, 1), F(r, 2), F(r, 3), F(r, 4), F(r, 5), texture, F(r, 6), F(r, 7),
                                I(r, 8));
            break;
        case kModelWall:
            GR_Draw3D_Wall(F(r, 0), F(r, 1), F(r, 2), F(r, 3), F(r, 4), F(r, 5), texture, F(r, 6), F(r, 7));
            break;
        case kModelFloor:
            GR_Draw3D_Floor(F(r, 0), F(r, 1), F(r, 2), F(r, 3), F(r, 4), F(r, 5), texture, F(r, 6), F(r, 7));
            break;
        // The continue belongs to the loop: an unhandled type goes straight to the next record and
        // does not reach the colour test below.
        default: continue;
        }
        // Vertices without a colour of their own and all shapes take the drawing colour. The test
        // relies on the shape types being numbered from kModelBlock upwards.
        switch (r.type) {
        case kModelVertex: case kModelVertexTexture: case kModelVertexNormal: case kModelVertexNormalTexture:
            usedColour = true;
            break;
        default: if (r.type >= kModelBlock) usedColour = true; break;
        }
    }
    return usedColour;
}

// The device buffer of a list, made from its vertices on first use.
bool EnsureBuffer(ModelVertexList& list)
{
    // An existing buffer is used as it stands. Vertices changed after the upload show only once
    // ReleaseBuffers has dropped it.
    if (list.buffer) return true;
    GfxDevice* dev = g_pD3DDevice;
    if (!dev) return false;
    // The list is complete by now, so its spare capacity is given back.
    GraphicsRecorder_Reserve(list, -1);
    const uint32_t bytes = uint32_t(list.count) * uint32_t(sizeof(V36));
    const GfxPool pool = g_bTexturePoolManaged ? GfxPool::Managed : GfxPool::Default;
    if (dev->CreateVertexBuffer(bytes, GfxUsage_WriteOnly, kFVF_XYZ_Normal_Diffuse_Tex1, pool, &list.buffer) !=
        GfxResult::Ok) {
        // The pointer is null after any failure, so the next draw tries again and a buffer that
        // was never filled is not drawn.
        list.buffer = nullptr;
        return false;
    }
    void* p = nullptr;
    if (list.buffer->Lock(0, 0, &p, 0) != GfxResult::Ok) {
        list.buffer->Release();
        list.buffer = nullptr;
        return false;
    }
    std::memcpy(p, list.vertices, bytes);
    list.buffer->Unlock();
    return true;
}

// Needs the counts to match the kind: the caller passes vertices / 3 for triangles and / 2 for
// lines. An empty list returns before EnsureBuffer and so never asks for a buffer of zero bytes.
void DrawList(ModelVertexList& list, GfxPrimitive kind, int primitives)
{
    if (list.count <= 0 || primitives <= 0 || !EnsureBuffer(list)) return;
    GfxDevice* dev = g_pD3DDevice;
    dev->SetFVF(kFVF_XYZ_Normal_Diffuse_Tex1);
    dev->SetStreamSource(0, list.buffer, 0, uint32_t(sizeof(V36)));
    dev->DrawPrimitive(kind, 0, uint32_t(primitives));
    ++g_BatchStats.drawCalls;
    // Lines and points count as draw calls only.
    if (kind == GfxPrimitive::TriangleList) g_BatchStats.triangles += uint64_t(primitives);
}

}  // namespace

// Decides whether field n, counted from 0, lives in .i or .f. Parsing, AddRecord and SaveText ask
// here, while Replay has the same positions written into its cases, so a change must be made in
// both places.
bool Model_IsIntegerField(int type, int n)
{
    switch (type) {
    case kModelVertexColour: return n == 3;
    case kModelVertexTextureColour: return n == 5;
    case kModelVertexNormalColour: return n == 6;
    case kModelVertexNormalTextureColour: return n == 8;
    case kModelCylinder: case kModelCone: return n == 8 || n == 9;
    case kModelEllipsoid: return n == 8;
    default: return false;
    }
}

// ---------------------------------------------------------------------------
// Vertex lists and meshes.

ModelVertexList::~ModelVertexList() { Free(); }

// Leaves an empty list that can be filled again.
void ModelVertexList::Free()
{
    delete[] vertices;
    vertices = nullptr;
    count = capacity = 0;
    if (buffer) buffer->Release();
    buffer = nullptr;
}

// Has two uses. A negative n trims the storage to the count. Otherwise count grows by n at once
// and the first new vertex is returned, so the caller must fill all n. The pointer holds only
// until the next call that reallocates.
VertexPosNormalColourTex* GraphicsRecorder_Reserve(ModelVertexList& list, int n)
{
    if (n < 0) {
        if (list.capacity > list.count) {
            V36* block = list.count > 0 ? new V36[size_t(list.count)] : nullptr;
            if (block) std::memcpy(block, list.vertices, size_t(list.count) * sizeof(V36));
            delete[] list.vertices;
            list.vertices = block;
            list.capacity = list.count;
        }
        return list.vertices;
    }
    // Summed in 64 bits so that the addition cannot overflow an int.
    const int64_t need = int64_t(list.count) + n;
    if (list.capacity < need) {
        // Starts from n or the present capacity and doubles: 3 vertices in a capacity of 3 plus 6
        // more need 9, so 3 goes to 6 and then 12. Starting from n when empty keeps the doubling
        // from sticking at 0.
        int64_t capacity = list.capacity == 0 ? n : list.capacity;
        while (capacity < need) capacity *= 2;
        V36* block = new V36[size_t(capacity)];
        if (list.count > 0) std::memcpy(block, list.vertices, size_t(list.count) * sizeof(V36));
        delete[] list.vertices;
        list.vertices = block;
        list.capacity = int(capacity);
    }
    V36* out = list.vertices + list.count;
    list.count += n;
    return out;
}

// Reduces every batch kind to plain triangles, lines or points, so a mesh needs at most three
// draws. Vertices that complete no primitive are dropped, and an unknown kind adds nothing.
void CModelMesh::Append(int kind, int n, const V36* v)
{
    switch (kind) {
    case kBatchTriangles: {
        // Cuts to whole triangles: 7 vertices become 6.
        n -= n % 3;
        if (n <= 0) return;
        std::memcpy(GraphicsRecorder_Reserve(triangles, n), v, size_t(n) * sizeof(V36));
        break;
    }
    case kBatchTriangleStrip: {
        if (n < 3) return;
        // Each vertex after the second makes a triangle: 5 vertices give 9, ordered 0 1 2, 3 2 1,
        // 2 3 4.
        V36* o = GraphicsRecorder_Reserve(triangles, (n - 2) * 3);
        for (int i = 0; i + 2 < n; ++i) {
            // Every second triangle of a strip turns the other way: reversed, it faces as the first.
            if (i % 2 == 0) { *o++ = v[i]; *o++ = v[i + 1]; *o++ = v[i + 2]; }
            else { *o++ = v[i + 2]; *o++ = v[i + 1]; *o++ = v[i]; }
        }
        break;
    }
    case kBatchTriangleFan: {
        if (n < 3) return;
        V36* o = GraphicsRecorder_Reserve(triangles, (n - 2) * 3);
        // Every triangle shares vertex 0: 5 vertices give 0 1 2, 0 2 3, 0 3 4.
        for (int i = 1; i + 1 < n; ++i) { *o++ = v[0]; *o++ = v[i]; *o++ = v[i + 1]; }
        break;
    }
    case kBatchLines: {
        n -= n % 2;
        if (n <= 0) return;
        std::memcpy(GraphicsRecorder_Reserve(lines, n), v, size_t(n) * sizeof(V36));
        break;
    }
    case kBatchLineStrip: {
        if (n < 2) return;
        // Inner points are stored twice: 4 vertices give the 6 of 0 1, 1 2, 2 3.
        V36* o = GraphicsRecorder_Reserve(lines, (n - 1) * 2);
        for (int i = 0; i + 1 < n; ++i) { *o++ = v[i]; *o++ = v[i + 1]; }
        break;
    }
    case kBatchPoints:
        if (n <= 0) return;
        std::memcpy(GraphicsRecorder_Reserve(points, n), v, size_t(n) * sizeof(V36));
        break;
    default: break;
    }
}

// A vertex is known to follow the drawing colour only by holding bakedColour, so vertices with
// other colours keep theirs. The new word is stored with bit 0 clear, 0xFF0000FF as 0xFF0000FE,
// and bakedColour takes the same value so that the next call finds these vertices again.
void CModelMesh::Recolour(uint32_t colour)
{
    const uint32_t c = colour & ~1u;
    for (ModelVertexList* list : {&triangles, &lines, &points})
        for (int i = 0; i < list->count; ++i)
            if (list->vertices[i].colour == bakedColour) list->vertices[i].colour = c;
    // The buffers still hold the old colours; the next draw makes new ones from the vertices.
    ReleaseBuffers();
    bakedColour = c;
}

void CModelMesh::ReleaseBuffers()
{
    for (ModelVertexList* list : {&triangles, &lines, &points}) {
        if (list->buffer) list->buffer->Release();
        list->buffer = nullptr;
    }
}

// ---------------------------------------------------------------------------
// Models.

void C3DModel::Clear()
{
    // Swapping with an empty vector frees the storage, which clear() would keep.
    std::vector<ModelRecord>().swap(records);
    meshes.clear();
}

void C3DModel::AddRecord(const ModelRecord& r)
{
    if (records.size() == records.capacity()) records.reserve(records.empty() ? 32 : records.size() * 2);
    records.push_back(r);
    // The meshes were built from the shorter list, so they are dropped and the next Draw replays
    // all records.
    meshes.clear();
}

// Fields past fieldCount keep the values of a default ModelRecord, and those past the tenth are
// ignored.
void C3DModel::AddRecord(int type, const float* fields, int fieldCount)
{
    ModelRecord r;
    r.type = type;
    for (int n = 0; n < 10 && n < fieldCount; ++n) {
        if (Model_IsIntegerField(type, n)) r.fields[n].i = Real_ToInt32(double(fields[n]));
        else r.fields[n].f = fields[n];
    }
    AddRecord(r);
}

// Writes "100", the record count, then one line per record in the form LoadFromMemory reads. Four
// decimals are kept, so 0.00001 comes back as 0.
std::string C3DModel::SaveText() const
{
    std::string out = "100\r\n" + std::to_string(records.size()) + "\r\n";
    char field[64];
    for (const ModelRecord& r : records) {
        out += std::to_string(r.type);
        for (int n = 0; n < 10; ++n) {
            const double value = Model_IsIntegerField(r.type, n) ? double(r.fields[n].i) : double(r.fields[n].f);
            // The largest float has 39 digits before the point; with the blank, a sign, the point
            // and four decimals that is 46 characters, which fit in the 64.
            std::snprintf(field, sizeof field, " %10.4f", value);
            out += field;
        }
        out += "\r\n";
    }
    return out;
}

// Clears first and stores the records only after every line has parsed, so a failed load leaves
// the model empty and never half filled.
bool C3DModel::LoadFromMemory(const uint8_t* data, size_t size)
{
    Clear();
    if (!data || size == 0) return false;
    LineReader lines{reinterpret_cast<const char*>(data), reinterpret_cast<const char*>(data) + size};
    const char* line = nullptr;
    size_t length = 0;
    if (!lines.Next(line, length) || length != 3 || std::memcmp(line, "100", 3) != 0) return false;
    if (!lines.Next(line, length)) return false;
    const char* p = line;
    const char* end = line + length;
    long long count = -1;
    // Only blanks may follow the count on its line.
    if (!ParseInt(p, end, count) || count < 0 || SkipBlanks(p, end) != end) return false;

    // Enough lines must follow before any storage is taken for them.
    LineReader counter = lines;
    // The copy runs ahead while lines stays at the first record. A count of 1000000 above three
    // lines stops at 3 and fails here.
    long long available = 0;
    while (available < count && counter.Next(line, length)) ++available;
    if (available < count) return false;

    std::vector<ModelRecord> loaded(static_cast<size_t>(count));
    for (ModelRecord& r : loaded) {
        // The result needs no check, since the lines were counted above. Lines beyond the count
        // are ignored.
        lines.Next(line, length);
        if (!ParseRecord(line, length, r)) return false;
    }
    records = std::move(loaded);
    return true;
}

bool C3DModel::Save(const char* path) const
{
    if (!path || !*path) return false;
    const std::string text = SaveText();
    return g_ModelFiles.write(path, text.data(), text.size());
}

bool C3DModel::Load(const char* path)
{
    Clear();
    std::vector<uint8_t> bytes;
    if (!path || !g_ModelFiles.read(path, bytes) || bytes.empty()) return false;
    return LoadFromMemory(bytes.data(), bytes.size());
}

// The texture argument is passed into the replay, so each value gets a mesh of its own. A mesh
// that exists is only recoloured when the drawing colour differs from the one it was made with.
void C3DModel::Draw(float x, float y, float z, int64_t texture)
{
    const uint32_t colour = GR_Prim3D_VertexColourWord();
    CModelMesh* mesh = nullptr;
    for (auto& m : meshes)
        if (m->textureArg == texture) mesh = m.get();
    if (!mesh) {
        auto made = std::make_unique<CModelMesh>();
        made->textureArg = texture;
        made->bakedColour = colour;
        mesh = made.get();
        meshes.push_back(std::move(made));
        // The previous target is put back after the replay, so a recording in progress goes on in
        // its own mesh.
        CModelMesh* previous = g_Prim3D.target;
        g_Prim3D.target = mesh;
        const bool used = Replay(records, texture);
        g_Prim3D.target = previous;
        if (!used) mesh->bakedColour = 0;
    } else if (mesh->bakedColour != colour) {
        mesh->Recolour(colour);
    }
    GR_Model_Draw(mesh, x, y, z);
}

void GR_Model_Draw(CModelMesh* mesh, float x, float y, float z)
{
    if (!mesh || !g_pD3DDevice) return;
    // Draws what is queued before the world matrix, repeat and texture change under it.
    GraphicsFlush();
    GfxMatrix world;
    GR_D3D_GetMatrix(kMatrixWorld, world);
    GfxMatrix moved;
    // The offset comes first and the world matrix second, so the world also acts on the offset:
    // under a scaling by 2, a model drawn at (10, 0, 0) appears at 20.
    Matrix_Multiply(moved, Matrix_Translation(x, y, z), world);
    GR_D3D_SetMatrix(kMatrixWorld, moved);
    GR_MarkViewDirty();
    const bool repeat = GR_Texture_GetRepeat();
    GR_Texture_SetRepeat(true);
    GraphicsFlush();   // the repeat reaches the device before the draws
    GR_D3D_SetTexture(g_BaseTextureStage, ResolveTexture(mesh->textureArg));

    DrawList(mesh->triangles, GfxPrimitive::TriangleList, mesh->triangles.count / 3);
    DrawList(mesh->lines, GfxPrimitive::LineList, mesh->lines.count / 2);
    DrawList(mesh->points, GfxPrimitive::PointList, mesh->points.count);

    GR_Batch_Close();
    // Repeat and the world matrix return to what the caller had set.
    GR_Texture_SetRepeat(repeat);
    GR_D3D_SetMatrix(kMatrixWorld, world);
    GR_MarkViewDirty();
}

// ---------------------------------------------------------------------------
// The table and the builtin cores.

int Model_Create()
{
    // The lowest free slot is taken, so the id of a destroyed model is given out again.
    for (size_t i = 0; i < g_ModelTable.size(); ++i) {
        if (!g_ModelTable[i]) {
            g_ModelTable[i] = new C3DModel;
            return int(i);
        }
    }
    const size_t id = g_ModelTable.size();
    // Grows by 16 null slots: the first model gets id 0, and a seventeenth gets id 16 in a table
    // of 32.
    g_ModelTable.resize(id + kModelTableGrowth, nullptr);
    g_ModelTable[id] = new C3DModel;
    return int(id);
}

// Null for an id out of range and for a free slot alike; the functions below rely on this to
// ignore bad ids.
C3DModel* Model_Get(int id)
{
    if (id < 0 || size_t(id) >= g_ModelTable.size()) return nullptr;
    return g_ModelTable[size_t(id)];
}

void Model_Destroy(int id)
{
    C3DModel* m = Model_Get(id);
    if (!m) return;
    delete m;
    // Nulled so that Model_Get reports the id as free and Model_Create can reuse it.
    g_ModelTable[size_t(id)] = nullptr;
}

void Model_Clear(int id)
{
    if (C3DModel* m = Model_Get(id)) m->Clear();
}

bool Model_SaveFile(int id, const char* name)
{
    C3DModel* m = Model_Get(id);
    if (!m || !name) return false;
    const std::string path = g_ModelFiles.savePath(name);
    if (path.empty()) return false;
    return m->Save(path.c_str());
}

// Returns 1 on success and 0 otherwise. A name without a path leaves the model as it was, whereas
// a file that cannot be read or parsed leaves it empty, because Load clears first.
int Model_LoadFile(int id, const char* name)
{
    const std::string path = name ? g_ModelFiles.readPath(name) : std::string();
    if (path.empty()) {
        g_DebugConsole->Output("d3d_model_load - unable to find file %s\n", name ? name : "");
        return 0;
    }
    C3DModel* m = Model_Get(id);
    if (!m) return 0;
    return m->Load(path.c_str()) ? 1 : 0;
}

void Model_DrawAt(int id, float x, float y, float z, int64_t texture)
{
    if (C3DModel* m = Model_Get(id)) m->Draw(x, y, z, texture);
}

// Frees the table as well as the models, so ids start again from 0.
void Model_FreeAll()
{
    for (C3DModel*& m : g_ModelTable) {
        delete m;
        m = nullptr;
    }
    std::vector<C3DModel*>().swap(g_ModelTable);
}
