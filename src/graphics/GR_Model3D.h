// 3D models: recorded lists of drawing commands (primitive begins and ends,
// vertices of the eight forms, the six shapes) that scripts fill, save to a
// text file, load again and draw at a position with a texture. The first draw
// with a texture replays the records through the 3D recorder into a mesh of
// three vertex lists (triangles, lines, points) that become static device
// buffers; later draws with that texture reuse it.
//
// Model text file: "100", the record count, then one line per record: the
// type by "%d" and the ten fields each by " %10.4f"; lines end in CR LF and
// reading takes CR, LF or both.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "graphics/GR_Prim3D.h"

class GfxVertexBuffer;

enum : int {
    kModelBegin = 0, kModelEnd = 1, kModelVertex = 2, kModelVertexColour = 3, kModelVertexTexture = 4,
    kModelVertexTextureColour = 5, kModelVertexNormal = 6, kModelVertexNormalColour = 7,
    kModelVertexNormalTexture = 8, kModelVertexNormalTextureColour = 9, kModelBlock = 10, kModelCylinder = 11,
    kModelCone = 12, kModelEllipsoid = 13, kModelWall = 14, kModelFloor = 15,
};

union ModelField {
    float   f;
    int32_t i;
};
struct ModelRecord {
    int32_t    type = 0;
    ModelField fields[10] = {};
};
// Whether field n (0..9) of a record of that type holds an integer (the
// colour of the coloured vertex forms, the closed flag and the step counts).
bool Model_IsIntegerField(int type, int n);

// One vertex list of a mesh, with its device buffer once drawn.
struct ModelVertexList {
    VertexPosNormalColourTex* vertices = nullptr;   // new[] block of capacity vertices
    int count = 0;
    int capacity = 0;
    GfxVertexBuffer* buffer = nullptr;
    ~ModelVertexList();
    void Free();
};
// Makes room for n more vertices, counts them and returns where they go;
// n = -1 shrinks the storage to the count (and returns it).
VertexPosNormalColourTex* GraphicsRecorder_Reserve(ModelVertexList& list, int n);

class CModelMesh {
public:
    int64_t  textureArg = -1;   // as passed to the draw
    uint32_t bakedColour = 0;   // the drawing colour its colourless vertices took, 0 when none did
    ModelVertexList triangles, lines, points;

    // The recorder's output while this mesh is its target: strips and fans become lists.
    void Append(int kind, int count, const VertexPosNormalColourTex* v);
    void Recolour(uint32_t colour);
    void ReleaseBuffers();
};

class C3DModel {
public:
    ~C3DModel() { Clear(); }
    std::vector<ModelRecord> records;
    std::vector<std::unique_ptr<CModelMesh>> meshes;

    void Clear();
    // Appends a record. The meshes made so far are dropped, so the next draw
    // shows the new record too.
    void AddRecord(int type, const float* fields, int fieldCount);
    void AddRecord(const ModelRecord& r);
    // The file text (CR LF line ends).
    std::string SaveText() const;
    // Parses a model file. True when the version line is "100", the count
    // parses and that many records follow, each a type of 0..15 and ten
    // numbers; otherwise the model is left empty and false.
    bool LoadFromMemory(const uint8_t* data, size_t size);
    // Through the file host below: path is already resolved.
    bool Save(const char* path) const;
    bool Load(const char* path);
    void Draw(float x, float y, float z, int64_t texture);
};

// Drawing a built mesh at a position: at most three draw calls.
void GR_Model_Draw(CModelMesh* mesh, float x, float y, float z);

// Files of the model builtins. Until the save area connects them, names are
// refused and no file exists.
inline std::string Model_NoPath(const char*) { return {}; }
inline bool Model_NoWrite(const std::string&, const void*, size_t) { return false; }
inline bool Model_NoRead(const char*, std::vector<uint8_t>&) { return false; }
struct ModelFileHost {
    // A name the game writes, resolved into the save area; empty refuses it.
    std::string (*savePath)(const char* name) = Model_NoPath;
    // A name the game reads: the save area's file when there is one, else the
    // game's own; empty when neither exists.
    std::string (*readPath)(const char* name) = Model_NoPath;
    // Replaces a whole file at a resolved path (making its folders).
    bool (*write)(const std::string& path, const void* data, size_t size) = Model_NoWrite;
    // Reads a whole file at a resolved path.
    bool (*read)(const char* path, std::vector<uint8_t>& out) = Model_NoRead;
};
extern ModelFileHost g_ModelFiles;

// The model table: ids are slots; a new model takes the first empty one.
int  Model_Create();
void Model_Destroy(int id);
void Model_Clear(int id);
C3DModel* Model_Get(int id);   // null for an id that names no model
// Builtin cores over names: save gives false when the name is refused or the
// file cannot be written; load gives -1 when the name is found nowhere, else
// 1 when the file parsed and 0 when it did not.
bool Model_SaveFile(int id, const char* name);
int  Model_LoadFile(int id, const char* name);
void Model_DrawAt(int id, float x, float y, float z, int64_t texture);
// Frees every model (end of a run).
void Model_FreeAll();
