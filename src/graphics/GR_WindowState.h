// The window state the game sees and changes (caption, full screen, size
// requests, position, size limits, colour, cursor) and the mapping of mouse
// positions between the window and the room through the views as they were
// last drawn. Size and full-screen changes are requests: the frame's reset
// countdown (g_PendingResize) applies them, full screen at the next frame, a
// new size ten frames after the latest request.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

constexpr int kViewMappingCount = 32;

struct ViewMapping {
    bool active = false;
    float viewX = 0, viewY = 0, viewWidth = 0, viewHeight = 0;
    float portX = 0, portY = 0, portWidth = 0, portHeight = 0;
    float angle = 0;       // degrees
    int32_t surface = -1;
};
extern ViewMapping g_ViewMappings[kViewMappingCount];
extern int g_ViewMappingCount;

// Caption (UTF-8; null is empty); window creation sets the first one.
void GR_Window_SetCaption(const char* text);
const char* GR_Window_GetCaption();

void GR_Window_SetFullscreen(bool on);
bool GR_Window_GetFullscreen();
void GR_Window_SetPosition(int x, int y);
int GR_Window_GetX();
int GR_Window_GetY();
int GR_Window_GetWidth();
int GR_Window_GetHeight();
// Ignored unless both are above 0; schedules the resize ten frames on unless
// the client already has that size, full screen is on, or a full-screen
// switch is pending.
void GR_Window_SetSize(int width, int height);
void GR_Window_SetRectangle(int x, int y, int width, int height);
void GR_Window_SetMinWidth(int v);
void GR_Window_SetMaxWidth(int v);
void GR_Window_SetMinHeight(int v);
void GR_Window_SetMaxHeight(int v);

// Stored as 0xFF000000 | colour; read back as the low 24 bits (0x00BBGGRR).
void GR_Window_SetColour(uint32_t colour);
uint32_t GR_Window_GetColour();

// Cursor constants 0..-22 choose a system cursor (shown at once when the game
// shows the system pointer); others are stored and change nothing else.
void GR_Window_SetCursor(int constant);
int GR_Window_GetCursor();
// The platform cursor kind of a constant; -2 for constants outside -22..0.
int GR_Window_CursorKind(int constant);

void GR_Window_MouseSet(int x, int y);
// Eight values per monitor: the part of (x1, y1, x2, y2) on it (zeros when
// they do not overlap), then the monitor's usable rectangle.
std::vector<double> GR_Window_GetVisibleRects(int x1, int y1, int x2, int y2);

struct GR_ContentRect { int left = 0, top = 0, right = 0, bottom = 0; };
GR_ContentRect GR_Window_GetContentRect();

void GR_Window_InitViews();
void GR_Window_SetViewMapping(int view, float portX, float portY, float portWidth, float portHeight, float viewX,
                              float viewY, float viewWidth, float viewHeight, float angle, int surface);
void GR_Window_ClearViewMapping(int view);
// A window point relative to the content rectangle through view n; the
// outputs are left alone for an inactive record, a zero port or a zero
// client size (a minimised window).
void GR_Window_WindowToRoom(int view, int wx, int wy, int* rx, int* ry);
void GR_Window_PointToView(int view, double x, double y, int* px, int* py);
void GR_Window_PointToRoom(int x, int y, int* rx, int* ry);
void GR_Window_DeviceMouseToRoom(int device, int* rx, int* ry);
int GR_Window_ViewsMouseGetX(int device);
int GR_Window_ViewsMouseGetY(int device);
int GR_Window_ViewMouseGetX(int view);
int GR_Window_ViewMouseGetY(int view);
int GR_Window_MouseGetX();
int GR_Window_MouseGetY();

// The step's mouse position in room coordinates (device 0).
bool GR_Window_MouseInRoom(float* x, float* y);
// Back to the start-up state (tests and the run reset).
void GR_WindowState_Reset();
