// GLSL programs that do the work of the fixed-function pipeline: transform
// with the device's pixel-centre and depth rules, up to 8 lights with the
// material, vertex or table fog, texture stage 0 and the alpha test.
//
// Each combination of the switches that change the program's structure is a
// key; the program for a key is generated once and cached by the device.
// Values that only change numbers (matrices, colours, fog range, light
// parameters) are uniforms.
#pragma once
#include <cstdint>
#include <string>

struct GLFixedKey {
    // vertex layout
    bool rhw = false;            // positions already on the target (x, y in pixels, z, 1/w)
    bool hasNormal = false;
    bool hasDiffuse = false;
    bool hasSpecular = false;
    bool hasTexCoord = false;    // the coordinate set stage 0 reads is present
    // stage 0
    bool     textureBound = false;
    uint8_t  colorOp = 0, colorArg1 = 0, colorArg2 = 0;
    uint8_t  alphaOp = 0, alphaArg1 = 0, alphaArg2 = 0;
    // lighting
    bool     lighting = false;
    bool     normalizeNormals = false;
    bool     colorVertex = false;
    uint8_t  diffuseSource = 0, ambientSource = 0, emissiveSource = 0;
    // fog: kind 0 none, 1 per pixel (table), 2 per vertex; mode 1 exp, 2 exp2, 3 linear
    uint8_t  fogKind = 0, fogMode = 0;
    bool     rangeFog = false;
    bool     fogFromW = false;   // table fog on eye depth (perspective projection) rather than device z
    // output
    uint8_t  alphaFunc = 0;      // 0 no alpha test, else the comparison
    bool     specularAdd = false;
    bool     flat = false;
    // Every bound colour target stores unsigned normalised values, which GL
    // clamps to 0..1 itself before blending and storing: the stage's own
    // clamp of its result can go where nothing reads the result before that.
    bool     fixedPointTarget = false;

    uint64_t Pack() const;
};

// Generated sources for a key.
std::string GL_FixedVertexSource(const GLFixedKey& key);
std::string GL_FixedFragmentSource(const GLFixedKey& key);

// Vertex attribute locations the generated programs read.
enum : uint32_t {
    kGLAttrPosition = 0, kGLAttrNormal = 1, kGLAttrDiffuse = 2, kGLAttrSpecular = 3, kGLAttrTexCoord = 4,
};
