// The cores of the untextured drawing builtins: the current colour and alpha,
// points, lines, wide lines, triangles, rectangles, circles and ellipses with
// their precision, rounded rectangles, arrows, buttons, health bars, and the
// user primitive (begin, vertices, end). Each writes its vertices straight
// into the batch. Colours given to the colour forms are 0x00BBGGRR and take
// the current alpha.
#pragma once
#include <cstdint>

struct TPageEntry;

extern uint32_t g_DrawColour;      // 0xAARRGGBB, opaque black at start
extern uint32_t g_DrawAlphaByte;   // 255 at start
extern int      g_CirclePrecision; // multiple of 4 in 4..64

void     GR_Draw_Init();
void     GR_Draw_SetColour(uint32_t colour);
uint32_t GR_Draw_GetColour();      // 0x00BBGGRR
void     GR_Draw_SetAlpha(double alpha);
double   GR_Draw_GetAlpha();
uint32_t GR_Draw_GetAlphaByte();
uint32_t GR_Colour_FromRGB(int red, int green, int blue);
// 0x00BBGGRR and an alpha byte to 0xAARRGGBB.
uint32_t GR_VertexColour(uint32_t colour, uint32_t alphaByte);

void GR_Draw_Point(float x, float y);
void GR_Draw_PointColour(float x, float y, uint32_t colour);
void GR_Draw_Line(float x1, float y1, float x2, float y2);
void GR_Draw_LineColour(float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2);
void GR_Draw_LineWidth(float x1, float y1, float x2, float y2, float w);
void GR_Draw_LineWidthColour(float x1, float y1, float x2, float y2, float w, uint32_t c1, uint32_t c2);
void GR_Draw_Triangle(float x1, float y1, float x2, float y2, float x3, float y3, bool outline);
void GR_Draw_TriangleColour(float x1, float y1, float x2, float y2, float x3, float y3, uint32_t c1, uint32_t c2,
                            uint32_t c3, bool outline);
void GR_Draw_Rectangle(float x1, float y1, float x2, float y2, bool outline);
void GR_Draw_RectangleColour(float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2, uint32_t c3,
                             uint32_t c4, bool outline);
void GR_Draw_SetCirclePrecision(int n);
void GR_Draw_Circle(float x, float y, float r, bool outline);
void GR_Draw_CircleColour(float x, float y, float r, uint32_t c1, uint32_t c2, bool outline);
void GR_Draw_Ellipse(float x1, float y1, float x2, float y2, bool outline);
void GR_Draw_EllipseColour(float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2, bool outline);
void GR_Draw_Roundrect(float x1, float y1, float x2, float y2, float rx, float ry, bool outline);
void GR_Draw_RoundrectColour(float x1, float y1, float x2, float y2, float rx, float ry, uint32_t c1, uint32_t c2,
                             bool outline);
void GR_Draw_Arrow(float x1, float y1, float x2, float y2, float size);
void GR_Draw_Button(float x1, float y1, float x2, float y2, bool up);
void GR_Draw_Healthbar(float x1, float y1, float x2, float y2, double amount, uint32_t back, uint32_t minColour,
                       uint32_t midColour, uint32_t maxColour, int direction, bool showBack, bool showBorder);

// The texture-page entry of the user primitive being recorded, 2D or 3D, and
// the size of its page: coordinates given to the textured vertex forms are
// mapped onto the entry's rectangle. A begin of either kind replaces it.
struct PrimitiveMapping {
    TPageEntry* entry = nullptr;
    float       pageWidth = 1, pageHeight = 1;
};
extern PrimitiveMapping g_PrimitiveMapping;
// (u, v) in the entry's own 0..1 range to page coordinates; unchanged without an entry.
void GR_PrimitiveMapping_Apply(float& u, float& v);

constexpr int kPrimitiveMaxVertices = 1001;
// texture: -1 none, a texture id, or a value of 16385 or more naming a
// texture-page entry. Anything else reports "Illegal texture supplied.".
void GR_Draw_PrimitiveBegin(int kind, int64_t texture);
void GR_Draw_Vertex(float x, float y);
void GR_Draw_VertexColour(float x, float y, uint32_t colour, double alpha);
void GR_Draw_VertexTexture(float x, float y, float u, float v);
void GR_Draw_VertexTextureColour(float x, float y, float u, float v, uint32_t colour, double alpha);
void GR_Draw_PrimitiveEnd();
int  GR_Draw_PrimitiveVertexCount();
