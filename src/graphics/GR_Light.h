// Lights: up to eight directional or point lights and an ambient colour.
// Each definition goes two ways: into the device's fixed-function lights and
// material (used while lighting is on and no shader is current), and into
// the float arrays that a shader receives as its built-in light uniforms.
// The arrays live for the whole run; a device reset keeps the device side
// (graphics/GR_Frame.cpp puts lights, material and ambient back).
#pragma once
#include <cstdint>

constexpr int kLightCount = 8;

extern float    g_LightDirection[kLightCount][4];   // towards the light, w 1 for a directional light
extern float    g_LightPosRange[kLightCount][4];    // x, y, z, range of a point light
extern float    g_LightColour[kLightCount][4];      // r, g, b, 1
extern float    g_LightEnable[kLightCount];         // 1 or 0
extern uint32_t g_LightAmbient;                     // 0x00BBGGRR word as given, 0xFFFFFFFF at start
extern bool     g_LightingOn;                       // d3d_set_lighting, for the shader uniforms

// Device side. colour words are 0x00BBGGRR.
void GR_Light_SetAmbient(uint32_t colour);
void GR_Light_SetDirectional(int index, float x, float y, float z, uint32_t colour);
void GR_Light_SetPoint(int index, float x, float y, float z, float range, uint32_t colour);
void GR_Light_Enable(int index, bool on);

// The cores of the light builtins. An index outside 0..7 reports
// "Light index out of range - must be between 0 and 7 (inclusive)" and
// changes nothing. A zero direction has no normal: it changes nothing and
// says so on the debug console.
void GR_Light_DefineAmbient(uint32_t colour);
void GR_Light_DefineDirection(int index, float dx, float dy, float dz, uint32_t colour);
void GR_Light_DefinePoint(int index, float x, float y, float z, float range, uint32_t colour);
void GR_Light_DefineEnable(int index, bool on);
void GR_Light_SetLighting(bool on);

// The arrays as at program start (end of a run).
void GR_Light_ResetRunState();
