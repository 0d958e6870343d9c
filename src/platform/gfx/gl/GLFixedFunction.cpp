/*
 * Turns a fixed-function state key into the GLSL 3.30 source of a vertex and a fragment shader,
 * and packs the same key into an integer. Decisions that change the shape of a program are taken
 * here from the key, while values such as matrices, colours and lights stay uniforms, so that one
 * program serves many draws. Both generators build text from the shared uniform block and must be
 * given the same key, since they agree on the varyings and on what v_fog carries. The small
 * helpers return GLSL expressions as strings, which the fragment generator puts together; nothing
 * here calls GL.
 */
#include "platform/gfx/gl/GLFixedFunction.h"

#include "platform/gfx/GfxTypes.h"

// Fields are laid end to end from bit 0, so rhw and hasDiffuse alone give 1 + 4 = 5. The widths
// add up to 62 of the 64 bits: a new key field that changes the generated text must be added here
// too, or two different programs share one value, and only two bits are left for it.
uint64_t GLFixedKey::Pack() const
{
    uint64_t k = 0;
    int at = 0;
    // Masking keeps an oversized value from spilling into its neighbours, but its high bits are
    // lost, so each width must hold the largest value of its field.
    auto put = [&](uint64_t v, int bits) {
        k |= (v & ((1ull << bits) - 1)) << at;
        at += bits;
    };
    put(rhw, 1); put(hasNormal, 1); put(hasDiffuse, 1); put(hasSpecular, 1); put(hasTexCoord, 1);
    put(textureBound, 1); put(colorOp, 5); put(colorArg1, 6); put(colorArg2, 6); put(alphaOp, 5);
    put(alphaArg1, 6); put(alphaArg2, 6); put(lighting, 1); put(normalizeNormals, 1); put(colorVertex, 1);
    put(diffuseSource, 2); put(ambientSource, 2); put(emissiveSource, 2); put(fogKind, 2); put(fogMode, 2);
    put(rangeFog, 1); put(fogFromW, 1); put(alphaFunc, 4); put(specularAdd, 1); put(flat, 1);
    put(fixedPointTarget, 1);
    return k;
}

namespace {

// Both stages paste in the same block because a uniform declared in two linked stages must have
// the same type in each. The linker may drop those a program doesn't use, and their location is
// then -1.
const char* kUniforms = R"(
uniform mat4 u_wvp;
uniform mat4 u_wv;
uniform mat3 u_normalMatrix;
uniform vec4 u_viewport;        // x, y, width, height of the viewport in pixels
uniform vec2 u_clipScale;       // the device viewport's share of the wider GL viewport
uniform vec4 u_fog;             // start, end, density, 0
uniform vec4 u_fogColour;
uniform vec4 u_textureFactor;
uniform vec4 u_stageConstant;
uniform float u_alphaRef;       // 0..255
uniform vec4 u_globalAmbient;
uniform vec4 u_matDiffuse;
uniform vec4 u_matAmbient;
uniform vec4 u_matEmissive;
uniform int  u_lightType[8];    // 0 off, 1 point, 2 spot, 3 directional
uniform vec4 u_lightDiffuse[8];
uniform vec4 u_lightAmbient[8];
uniform vec3 u_lightPosition[8];    // eye space
uniform vec3 u_lightDirection[8];   // eye space, towards where the light shines
uniform vec4 u_lightRange[8];       // range, attenuation 0, 1, 2
uniform vec3 u_lightSpot[8];        // cos(theta/2), cos(phi/2), falloff
)";

// The result is the share of the fragment's own colour that is kept: 1 is no fog, 0 is all fog.
// Linear fog from 100 to 200 gives (200 - 150) / 100 = 0.5 at depth 150. The factor isn't limited
// to 0..1 here; callers clamp it. The max avoids a division by zero when start equals end.
std::string FogFactor(int mode, const char* depth)
{
    std::string d = depth;
    switch (mode) {
    case GfxFog_Exp: return "exp(-u_fog.z * " + d + ")";
    case GfxFog_Exp2: return "exp(-(u_fog.z * " + d + ") * (u_fog.z * " + d + "))";
    default: return "(u_fog.y - " + d + ") / max(u_fog.y - u_fog.x, 1e-20)";
    }
}

// One argument of the texture stage, with its modifiers.
std::string StageArg(uint32_t arg, bool forAlpha)
{
    std::string base;
    switch (arg & GfxTA_SelectMask) {
    // Only stage 0 is emulated, and the current colour on entry to it is the diffuse colour.
    case GfxTA_Diffuse: case GfxTA_Current: base = "diffuse"; break;
    case GfxTA_Texture: base = "tex"; break;
    case GfxTA_TFactor: base = "u_textureFactor"; break;
    case GfxTA_Specular: base = "specular"; break;
    case GfxTA_Constant: base = "u_stageConstant"; break;
    default: base = "vec4(0.0)"; break;   // temp register: starts at zero
    }
    // The modifiers nest in this order: with both set, the texture argument becomes (vec4(1.0) -
    // vec4((tex).a)).
    if (arg & GfxTA_AlphaReplicate) base = "vec4((" + base + ").a)";
    if (arg & GfxTA_Complement) base = "(vec4(1.0) - " + base + ")";
    (void)forAlpha;
    return base;
}

// Arguments are pasted in without added parentheses, so each must already be a single operand, as
// StageArg makes them. The result may be a bare sum: callers wrap it in parentheses before taking
// .rgb or .a.
std::string StageOp(uint32_t op, const std::string& a, const std::string& b)
{
    switch (op) {
    case GfxTOP_SelectArg1: return a;
    case GfxTOP_SelectArg2: return b;
    case GfxTOP_Modulate: return a + " * " + b;
    case GfxTOP_Modulate2x: return "2.0 * " + a + " * " + b;
    case GfxTOP_Modulate4x: return "4.0 * " + a + " * " + b;
    case GfxTOP_Add: return a + " + " + b;
    case GfxTOP_AddSigned: return a + " + " + b + " - vec4(0.5)";
    case GfxTOP_AddSigned2x: return "2.0 * (" + a + " + " + b + " - vec4(0.5))";
    case GfxTOP_Subtract: return a + " - " + b;
    case GfxTOP_AddSmooth: return a + " + " + b + " - " + a + " * " + b;
    // GLSL's mix returns its first operand at 0, hence b before a: the result is a * alpha + b *
    // (1 - alpha).
    case GfxTOP_BlendDiffuseAlpha: return "mix(" + b + ", " + a + ", diffuse.a)";
    case GfxTOP_BlendTextureAlpha: return "mix(" + b + ", " + a + ", tex.a)";
    case GfxTOP_BlendFactorAlpha: return "mix(" + b + ", " + a + ", u_textureFactor.a)";
    case GfxTOP_BlendCurrentAlpha: return "mix(" + b + ", " + a + ", diffuse.a)";
    default: return a + " * " + b;
    }
}

// The text refers to a local named a, which the fragment shader must declare before the test, on
// the same 0..255 scale as u_alphaRef.
const char* Compare(uint32_t func)
{
    switch (func) {
    case GfxCmp_Never: return "false";
    case GfxCmp_Less: return "a < u_alphaRef";
    case GfxCmp_Equal: return "a == u_alphaRef";
    case GfxCmp_LessEqual: return "a <= u_alphaRef";
    case GfxCmp_Greater: return "a > u_alphaRef";
    case GfxCmp_NotEqual: return "a != u_alphaRef";
    case GfxCmp_GreaterEqual: return "a >= u_alphaRef";
    default: return "true";
    }
}

}  // namespace

std::string GL_FixedVertexSource(const GLFixedKey& k)
{
    std::string s = "#version 330 core\n";
    s += kUniforms;
    // The locations are fixed in the source, so the vertex arrays must feed these indices. Inputs
    // the key says are absent are never read; constants stand in for them.
    s += "layout(location = 0) in vec4 a_position;\n";
    s += "layout(location = 1) in vec3 a_normal;\n";
    s += "layout(location = 2) in vec4 a_diffuse;\n";
    s += "layout(location = 3) in vec4 a_specular;\n";
    s += "layout(location = 4) in vec4 a_texcoord;\n";
    // Both stages derive the qualifier from the key, as GLSL 3.30 requires the interpolation of an
    // output and its matching input to agree.
    const char* q = k.flat ? "flat " : "";
    s += std::string(q) + "out vec4 v_diffuse;\n";
    s += std::string(q) + "out vec4 v_specular;\n";
    s += "out vec2 v_texcoord;\nout float v_fog;\n";
    s += "void main() {\n";
    s += k.hasDiffuse ? "  vec4 vertexDiffuse = a_diffuse;\n" : "  vec4 vertexDiffuse = vec4(1.0);\n";
    s += k.hasSpecular ? "  vec4 vertexSpecular = a_specular;\n" : "  vec4 vertexSpecular = vec4(0.0);\n";
    s += k.hasTexCoord ? "  v_texcoord = a_texcoord.xy;\n" : "  v_texcoord = vec2(0.0);\n";
    s += "  v_fog = 1.0;\n";
    // With a 640 pixel wide viewport at 0, x = 0 gives 0.5 / 640 * 2 - 1 = -0.9984, the centre of
    // the first pixel. Multiplying by w cancels GL's divide yet leaves w in place for
    // perspective-correct interpolation. y isn't negated, because row 0 is stored at GL's bottom.
    if (k.rhw) {
        // Pre-transformed: x and y are pixels with centres on integers, w is 1/rhw.
        s += "  float w = a_position.w > 0.0 ? 1.0 / a_position.w : 1.0;\n"
             "  vec2 ndc = (a_position.xy + vec2(0.5) - u_viewport.xy) / u_viewport.zw * 2.0 - vec2(1.0);\n"
             "  gl_Position = vec4(ndc * u_clipScale * w, (a_position.z * 2.0 - 1.0) * w, w);\n"
             "  v_diffuse = vertexDiffuse;\n  v_specular = vertexSpecular;\n";
        // Pre-transformed vertices have no eye position to measure from, so the vertex fog factor
        // is read from the specular alpha.
        if (k.fogKind == 2) s += "  v_fog = vertexSpecular.a;\n";
        s += "}\n";
        return s;
    }
    s += "  vec4 pos = vec4(a_position.xyz, 1.0);\n"
         "  vec4 clip = u_wvp * pos;\n";
    // Taken from the clip position before the half-pixel shift and the depth mapping, so z / w is
    // still on the 0..1 scale.
    if (k.fogKind == 1) s += k.fogFromW ? "  float fogDepth = clip.w;\n" : "  float fogDepth = clip.z / clip.w;\n";
    // Pixel centres on integers and y downwards on the target: shift by half a
    // pixel, turn y over (targets are stored top row first) and map depth 0..1
    // onto -1..1.
    s += "  gl_Position = vec4((clip.x + clip.w / u_viewport.z) * u_clipScale.x,"
         " (-clip.y + clip.w / u_viewport.w) * u_clipScale.y, clip.z * 2.0 - clip.w, clip.w);\n";
    // Point and spot lights need the eye-space position as well as vertex fog.
    if (k.lighting || k.fogKind == 2) s += "  vec3 eye = (u_wv * pos).xyz;\n";
    // For this kind v_fog carries a depth, and the fragment shader works out the factor per pixel;
    // for kind 2 it carries the finished factor.
    if (k.fogKind == 1) s += "  v_fog = fogDepth;\n";
    if (k.fogKind == 2) {
        s += k.rangeFog ? "  float d = length(eye);\n" : "  float d = eye.z;\n";
        s += "  v_fog = clamp(" + FogFactor(k.fogMode, "d") + ", 0.0, 1.0);\n";
    }
    // This branch closes main itself; the lit path leaves that to the end of the lighting text.
    if (!k.lighting) {
        s += "  v_diffuse = vertexDiffuse;\n  v_specular = vertexSpecular;\n}\n";
        return s;
    }
    // A vertex colour is used only if the vertex really has it; otherwise the material's colour
    // stands in.
    auto source = [&](uint8_t src, const char* material) -> std::string {
        if (k.colorVertex && src == GfxMCS_Color1 && k.hasDiffuse) return "a_diffuse";
        if (k.colorVertex && src == GfxMCS_Color2 && k.hasSpecular) return "a_specular";
        return material;
    };
    s += "  vec4 cd = " + source(k.diffuseSource, "u_matDiffuse") + ";\n";
    s += "  vec4 ca = " + source(k.ambientSource, "u_matAmbient") + ";\n";
    s += "  vec4 ce = " + source(k.emissiveSource, "u_matEmissive") + ";\n";
    // Without a normal every dot product is zero, leaving just the emissive and ambient terms.
    s += k.hasNormal ? "  vec3 n = u_normalMatrix * a_normal;\n" : "  vec3 n = vec3(0.0);\n";
    if (k.normalizeNormals && k.hasNormal) s += "  n = length(n) > 0.0 ? normalize(n) : n;\n";
    // Lights out of range are skipped whole, their ambient included, and outside a spot's outer
    // cone atten = 0 removes both terms too. Between the cones the light falls off: with cosines
    // 0.9 and 0.7, falloff 1 and rho 0.8, it is scaled by 0.1 / 0.2 = 0.5. A zero attenuation sum
    // counts as 1, avoiding a division by zero. Alpha comes from the diffuse source alone,
    // unaffected by the lights.
    s += R"(  vec3 diffuseSum = vec3(0.0);
  vec3 ambientSum = u_globalAmbient.rgb;
  for (int i = 0; i < 8; ++i) {
    int type = u_lightType[i];
    if (type == 0) continue;
    vec3 l;
    float atten = 1.0;
    if (type == 3) {
      l = -normalize(u_lightDirection[i]);
    } else {
      vec3 toLight = u_lightPosition[i] - eye;
      float d = length(toLight);
      if (d > u_lightRange[i].x) continue;
      l = d > 0.0 ? toLight / d : vec3(0.0);
      float den = u_lightRange[i].y + u_lightRange[i].z * d + u_lightRange[i].w * d * d;
      atten = den > 0.0 ? 1.0 / den : 1.0;
      if (type == 2) {
        float rho = dot(-l, normalize(u_lightDirection[i]));
        if (rho <= u_lightSpot[i].y) atten = 0.0;
        else if (rho <= u_lightSpot[i].x)
          atten *= pow(max((rho - u_lightSpot[i].y) / max(u_lightSpot[i].x - u_lightSpot[i].y, 1e-6), 0.0),
                       u_lightSpot[i].z);
      }
    }
    diffuseSum += u_lightDiffuse[i].rgb * max(dot(n, l), 0.0) * atten;
    ambientSum += u_lightAmbient[i].rgb * atten;
  }
  v_diffuse = clamp(vec4(ce.rgb + ca.rgb * ambientSum + cd.rgb * diffuseSum, cd.a), 0.0, 1.0);
  v_specular = vec4(0.0);
}
)";
    return s;
}

std::string GL_FixedFragmentSource(const GLFixedKey& k)
{
    std::string s = "#version 330 core\n";
    s += kUniforms;
    const char* q = k.flat ? "flat " : "";
    s += std::string(q) + "in vec4 v_diffuse;\n";
    s += std::string(q) + "in vec4 v_specular;\n";
    s += "in vec2 v_texcoord;\nin float v_fog;\n";
    s += "uniform sampler2D u_texture0;\n";
    s += "out vec4 o_colour;\n";
    s += "void main() {\n";
    // Without a vertex colour or lighting the colour is opaque white: the
    // program says so itself rather than reading it from the vertex stage
    // (the same value), which spares the rasterizer an interpolated input.
    s += k.hasDiffuse || k.lighting ? "  vec4 diffuse = v_diffuse;\n" : "  vec4 diffuse = vec4(1.0);\n";
    s += "  vec4 specular = v_specular;\n";
    // An unbound stage reads opaque white, so untextured draws keep their colour.
    s += k.textureBound ? "  vec4 tex = texture(u_texture0, v_texcoord);\n" : "  vec4 tex = vec4(1.0);\n";
    s += "  vec4 colour;\n";
    // A disabled colour operation ends the stage, so the alpha operation is ignored as well.
    if (k.colorOp == GfxTOP_Disable || k.colorOp == 0) {
        s += "  colour = diffuse;\n";
    } else {
        // The clamp is left to GL where the result goes straight to a
        // fixed-point target: the same stored values, and a program of a
        // texture read times a colour alone, which the software rasterizer
        // runs on its 8-bit paths.
        const bool clamp = !k.fixedPointTarget || k.specularAdd || k.alphaFunc || k.fogKind;
        // Later steps need a colour already in range: a doubled modulate reaching 1.8, mixed half
        // and half with black fog, would give 0.9 instead of 0.5 if left unclamped.
        auto clamped = [clamp](const std::string& v) { return clamp ? "clamp(" + v + ", 0.0, 1.0)" : v; };
        std::string c = StageOp(k.colorOp, StageArg(k.colorArg1, false), StageArg(k.colorArg2, false));
        // Colour and alpha are computed as separate vec4 expressions, each giving only its own
        // channels.
        s += "  colour.rgb = " + clamped("(" + c + ").rgb") + ";\n";
        if (k.alphaOp == GfxTOP_Disable || k.alphaOp == 0) {
            s += "  colour.a = diffuse.a;\n";
        } else {
            std::string a = StageOp(k.alphaOp, StageArg(k.alphaArg1, true), StageArg(k.alphaArg2, true));
            s += "  colour.a = " + clamped("(" + a + ").a") + ";\n";
        }
    }
    if (k.specularAdd) s += "  colour.rgb = clamp(colour.rgb + specular.rgb, 0.0, 1.0);\n";
    // Zero means no alpha test, so no discard is generated. Rounding makes both sides whole
    // numbers, which lets the equality tests work: alpha 0.5 becomes floor(128.0) = 128.
    if (k.alphaFunc) {
        // The comparison works on the 8-bit alpha, as the reference value does.
        s += "  float a = floor(colour.a * 255.0 + 0.5);\n";
        s += std::string("  if (!(") + Compare(k.alphaFunc) + ")) discard;\n";
    }
    if (k.fogKind == 1) s += "  float f = clamp(" + FogFactor(k.fogMode, "v_fog") + ", 0.0, 1.0);\n";
    if (k.fogKind == 2) s += "  float f = clamp(v_fog, 0.0, 1.0);\n";
    // Fog comes last, over the added specular too, and leaves alpha as it was.
    if (k.fogKind) s += "  colour.rgb = mix(u_fogColour.rgb, colour.rgb, f);\n";
    s += "  o_colour = colour;\n}\n";
    return s;
}
