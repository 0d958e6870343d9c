/*
 * Writes each light definition to the arrays first and then to the device through the Set
 * functions. Those flush the batch before they change the device, so geometry already queued is
 * drawn under the old lights. With no device they return early, while the arrays still take the
 * value. The Define functions that take an index report a bad one and stop; the Set functions skip
 * it silently.
 */
#include "graphics/GR_Light.h"

#include <cmath>
#include <cstring>

#include "core/Console.h"
#include "core/Error.h"
#include "graphics/GR_Device.h"
#include "graphics/GR_Flush.h"
#include "graphics/GR_RenderState.h"

float    g_LightDirection[kLightCount][4];
float    g_LightPosRange[kLightCount][4];
float    g_LightColour[kLightCount][4];
float    g_LightEnable[kLightCount];
uint32_t g_LightAmbient = 0xFFFFFFFFu;
bool     g_LightingOn = false;

namespace {

constexpr const char* kIndexMessage = "Light index out of range - must be between 0 and 7 (inclusive)";

// Red sits in the low byte: 0x000080FF gives r 1, g about 0.502 and b 0. The top byte is ignored.
GfxColorF Diffuse(uint32_t colour)
{
    return GfxColorF{float(colour & 0xFF) / 255.0f, float((colour >> 8) & 0xFF) / 255.0f,
                     float((colour >> 16) & 0xFF) / 255.0f, 0.0f};
}

void SetShaderColour(int i, uint32_t colour)
{
    const GfxColorF c = Diffuse(colour);
    g_LightColour[i][0] = c.r;
    g_LightColour[i][1] = c.g;
    g_LightColour[i][2] = c.b;
    g_LightColour[i][3] = 1.0f;
}

bool IndexOk(int index)
{
    if (index >= 0 && index < kLightCount) return true;
    Error_Show_Action(kIndexMessage, false);
    return false;
}

}  // namespace

void GR_Light_SetAmbient(uint32_t colour)
{
    if (!g_pD3DDevice) return;
    GraphicsFlush();
    // The white material lets each light's colour through unscaled.
    GfxMaterial m;
    m.diffuse = m.ambient = m.specular = GfxColorF{1, 1, 1, 1};
    m.emissive = GfxColorF{0, 0, 0, 0};
    m.power = 1;
    g_pD3DDevice->SetMaterial(m);
    // Swaps red and blue for the device's ARGB order: 0x00112233 becomes 0x00332211.
    const uint32_t argb = (colour & 0xFF00FF00u) | ((colour & 0xFF) << 16) | ((colour >> 16) & 0xFF);
    g_pD3DDevice->SetRenderState(GfxRS::Ambient, argb);
}

void GR_Light_SetDirectional(int index, float x, float y, float z, uint32_t colour)
{
    if (!g_pD3DDevice || index < 0 || index >= kLightCount) return;
    GraphicsFlush();
    GfxLight l;
    l.type = GfxLightType::Directional;
    l.diffuse = Diffuse(colour);
    l.direction = GfxVector3{x, y, z};
    g_pD3DDevice->SetLight(uint32_t(index), l);
}

void GR_Light_SetPoint(int index, float x, float y, float z, float range, uint32_t colour)
{
    if (!g_pD3DDevice || index < 0 || index >= kLightCount) return;
    GraphicsFlush();
    GfxLight l;
    l.type = GfxLightType::Point;
    l.diffuse = Diffuse(colour);
    l.direction = GfxVector3{};
    l.position = GfxVector3{x, y, z};
    l.range = range;
    l.attenuation0 = 1.0f;
    // With the constant term 1, brightness falls as 1 / (1 + d / range): range 200 gives 0.005,
    // which leaves half at distance 200. A range of zero or less has no distance term.
    l.attenuation1 = range > 0 ? 1.0f / range : 0.0f;
    g_pD3DDevice->SetLight(uint32_t(index), l);
}

void GR_Light_Enable(int index, bool on)
{
    if (!g_pD3DDevice || index < 0 || index >= kLightCount) return;
    GraphicsFlush();
    g_pD3DDevice->LightEnable(uint32_t(index), on);
}

void GR_Light_DefineAmbient(uint32_t colour)
{
    g_LightAmbient = colour;
    GR_Light_SetAmbient(colour);
}

void GR_Light_DefineDirection(int index, float dx, float dy, float dz, uint32_t colour)
{
    if (!IndexOk(index)) return;
    const float length = std::sqrt(dx * dx + dy * dy + dz * dz);
    // The negated test also catches NaN, and isfinite catches squares that overflow, such as those
    // of 1e20. Leaving before any write keeps the arrays and the device in step.
    if (!(length > 0.0f) || !std::isfinite(length)) {
        g_DebugConsole->Output("d3d_light_define_direction: light %d has no direction; left as it was\n", index);
        return;
    }
    const float f = 1.0f / length;
    const float nx = dx * f, ny = dy * f, nz = dz * f;
    SetShaderColour(index, colour);
    // The device takes the way the light travels, the array the way back: (0, 0, -2) has length 2,
    // so the device gets (0, 0, -1) and the array (0, 0, 1).
    g_LightDirection[index][0] = -nx;
    g_LightDirection[index][1] = -ny;
    g_LightDirection[index][2] = -nz;
    g_LightDirection[index][3] = 1.0f;
    // A slot holds one kind of light, so defining one kind zeroes the array of the other.
    std::memset(g_LightPosRange[index], 0, sizeof g_LightPosRange[index]);
    GR_Light_SetDirectional(index, nx, ny, nz, colour);
}

void GR_Light_DefinePoint(int index, float x, float y, float z, float range, uint32_t colour)
{
    if (!IndexOk(index)) return;
    g_LightPosRange[index][0] = x;
    g_LightPosRange[index][1] = y;
    g_LightPosRange[index][2] = z;
    g_LightPosRange[index][3] = range;
    std::memset(g_LightDirection[index], 0, sizeof g_LightDirection[index]);
    SetShaderColour(index, colour);
    GR_Light_SetPoint(index, x, y, z, range, colour);
}

void GR_Light_DefineEnable(int index, bool on)
{
    if (!IndexOk(index)) return;
    g_LightEnable[index] = on ? 1.0f : 0.0f;
    GR_Light_Enable(index, on);
}

void GR_Light_SetLighting(bool on)
{
    g_LightingOn = on;
    GR_D3D_SetLighting(on);
}

// Resets only these variables; the device's own lights are not touched.
void GR_Light_ResetRunState()
{
    std::memset(g_LightDirection, 0, sizeof g_LightDirection);
    std::memset(g_LightPosRange, 0, sizeof g_LightPosRange);
    std::memset(g_LightColour, 0, sizeof g_LightColour);
    std::memset(g_LightEnable, 0, sizeof g_LightEnable);
    g_LightAmbient = 0xFFFFFFFFu;
    g_LightingOn = false;
}
