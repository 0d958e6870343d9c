// Immediate 3D drawing: one recorder collects the vertices of a primitive
// between GR_Prim3D_Begin and GR_Prim3D_End and hands them to the vertex
// batch at the end, or to a model mesh while a model is being built from its
// records (GR_Model3D.h). A primitive longer than the recorder is cut into
// pieces that keep strips and fans connected. The shape builders (block,
// cylinder, cone, ellipsoid, wall, floor) make their geometry through the
// same recorder.
#pragma once
#include <cstdint>

// The 36-byte vertex of the 3D path, as the batch and the device take it.
struct VertexPosNormalColourTex {
    float    x, y, z;
    float    nx, ny, nz;
    uint32_t colour;   // 0xAARRGGBB
    float    u, v;
};
static_assert(sizeof(VertexPosNormalColourTex) == 36);

class CModelMesh;

constexpr int kPrim3DCapacity = 1000;

struct Prim3DRecorder {
    VertexPosNormalColourTex vertices[kPrim3DCapacity];
    int         count = 0;
    int         kind = 0;        // 1 points ... 6 triangle fan
    int         maximum = 0;     // vertices per piece: 999 for triangle lists, 1000 else, 0 for other kinds
    int         textureId = -1;  // -1 none
    CModelMesh* target = nullptr;   // receives ended pieces instead of the batch
};
extern Prim3DRecorder g_Prim3D;

// texture: -1 none, a texture id, or a value of 16385 or more naming a
// texture-page entry (its page is drawn with and coordinates are mapped onto
// it); anything else draws without a texture.
void GR_Prim3D_Begin(int kind, int64_t texture);
// Draws (or appends to the target mesh) what the recorder holds. The count
// stays, so vertices added afterwards extend the same primitive.
void GR_Prim3D_End();
// Ends the piece so far and starts the next with the vertices that keep the
// primitive connected.
void GR_Prim3D_Flush();
// Writes one finished vertex without the flush check (the block's 36 vertices).
void GR_Prim3D_PutVertex(const VertexPosNormalColourTex& v);

// The vertex forms. Colours given are 0x00BBGGRR with an alpha of 0..1;
// without one the current drawing colour is used. The lowest bit of the
// stored colour word tells the two apart (set for a given colour), so that a
// model can recolour only the vertices that took the drawing colour.
void GR_Prim3D_Vertex(float x, float y, float z);
void GR_Prim3D_VertexColour(float x, float y, float z, uint32_t colour, double alpha);
void GR_Prim3D_VertexTexture(float x, float y, float z, float u, float v);
void GR_Prim3D_VertexTextureColour(float x, float y, float z, float u, float v, uint32_t colour, double alpha);
void GR_Prim3D_VertexNormal(float x, float y, float z, float nx, float ny, float nz);
void GR_Prim3D_VertexNormalColour(float x, float y, float z, float nx, float ny, float nz, uint32_t colour,
                                  double alpha);
void GR_Prim3D_VertexNormalTexture(float x, float y, float z, float nx, float ny, float nz, float u, float v);
void GR_Prim3D_VertexNormalTextureColour(float x, float y, float z, float nx, float ny, float nz, float u, float v,
                                         uint32_t colour, double alpha);

// A vertex whose colour word is already made (the shapes use it).
void GR_Prim3D_VertexNormalTextureColourWord(float x, float y, float z, float nx, float ny, float nz, float u, float v,
                                             uint32_t colourWord);

// The drawing colour as the 3D vertices take it (lowest bit cleared).
uint32_t GR_Prim3D_VertexColourWord();

// Shapes between two corners, with the texture repeated h times across and
// v times up; steps is clamped to 3..128.
void GR_Draw3D_Block(float x1, float y1, float z1, float x2, float y2, float z2, int64_t texture, float h, float v);
void GR_Draw3D_Cylinder(float x1, float y1, float z1, float x2, float y2, float z2, int64_t texture, float h,
                        float v, bool closed, int steps);
void GR_Draw3D_Cone(float x1, float y1, float z1, float x2, float y2, float z2, int64_t texture, float h, float v,
                    bool closed, int steps);
void GR_Draw3D_Ellipsoid(float x1, float y1, float z1, float x2, float y2, float z2, int64_t texture, float h,
                         float v, int steps);
void GR_Draw3D_Wall(float x1, float y1, float z1, float x2, float y2, float z2, int64_t texture, float h, float v);
void GR_Draw3D_Floor(float x1, float y1, float z1, float x2, float y2, float z2, int64_t texture, float h, float v);

// Back to the start: empty, no kind, no target (end of a run).
void GR_Prim3D_Reset();
