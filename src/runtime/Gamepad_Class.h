// Game pads: four slots, one per pad user of the pad layer
// (platform/input/PadLayer.h). Each slot keeps its connected state, 16 button
// and 4 axis values of this step and the last, a button threshold, an axis
// dead zone, two motor strengths and a description. Connected pads are read
// once a step (XInput_Poll, from IO_Update); a pad that stops answering is
// lost at once, new pads are found only by XInput_Detect (set-up and the
// window's device-change message). Every change of a slot's connected state
// reaches the game as system asynchronous event 75 with a map of
// "event_type" and "pad_index". Polling and detection run only while bit
// value 4 of the package's capability mask is set.
#pragma once
#include <cstdint>

#include "platform/input/PadLayer.h"

constexpr int kAsyncEventSystem = 75;
constexpr int kGamepadButtons = 16;
constexpr int kGamepadAxes = 4;
constexpr uint64_t kCapabilityGamepads = 4;
constexpr int kGamepadDescriptionMax = 512;

// Index bits of button and axis numbers: read the other kind, the negative
// direction of an axis, negate the result.
constexpr int kPadIndexOtherKind = 0x1000;
constexpr int kPadIndexNegativeAxis = 0x2000;
constexpr int kPadIndexIgnored = 0x4000;
constexpr int kPadIndexNegate = 0x8000;

class CGamepad {
public:
    CGamepad(int buttonCount, int axisCount);
    ~CGamepad();
    CGamepad(const CGamepad&) = delete;
    CGamepad& operator=(const CGamepad&) = delete;

    void ClearValues();
    // Stores the state; a change posts "gamepad discovered" or "gamepad
    // lost". Values are cleared whenever the slot ends up not connected.
    void SetConnected(bool connected);
    bool Connected() const { return m_Connected; }
    void SetDescription(const char* text);
    const char* Description() const { return m_Description; }
    // The counts while connected, else 0.
    int ButtonCount() const { return m_Connected ? m_ButtonCount : 0; }
    int AxisCount() const { return m_Connected ? m_AxisCount : 0; }
    // This step's values become the last step's; the new ones this step's.
    void UpdateValues(const float* buttons, const float* axes);
    // Each clamped into 0..1.
    void SetVibration(float left, float right);
    float VibrationLeft() const { return m_VibrationLeft; }
    float VibrationRight() const { return m_VibrationRight; }
    void SetColour(int) {}

    bool ButtonDown(int b) const;
    bool ButtonPressed(int b) const;
    bool ButtonReleased(int b) const;
    float ButtonValue(int b) const;
    float AxisValue(int a) const;
    // An axis read as a button (b carries kPadIndexOtherKind) from one of the
    // axis arrays; 0 for an axis the slot does not have.
    float AxisAsButton(int b, const float* values) const;

    const float* PreviousAxes() const { return m_PreviousAxes; }

    float threshold = 0.5f;
    float deadZone = 0.0f;

private:
    // The button's value now and a step ago; false when b names nothing.
    bool Values(int b, float* now, float* before) const;

    bool m_Connected = false;
    int m_ButtonCount;
    int m_AxisCount;
    float* m_PreviousButtons;
    float* m_Buttons;
    float* m_Axes;
    float* m_PreviousAxes;
    float m_VibrationLeft = 0.0f;
    float m_VibrationRight = 0.0f;
    char m_Description[kGamepadDescriptionMax + 1] = {};
};

extern CGamepad** g_Gamepads;
extern int g_GamepadCount;

// Slots.
void Gamepad_Init();
void Gamepad_Shutdown();
void Gamepad_SetSlotCount(int count);
void Gamepad_AnnounceAll();
// The slot of a pad number, or null.
CGamepad* Gamepad_Get(int pad);
// gp_* constants to slots; other numbers of 32768 and up give 0.
int Gamepad_MapButton(int b);
int Gamepad_MapAxis(int a);
// Whether the package lets the runner read pads (bit value 4).
bool Gamepad_Allowed();
// End of a run: slots deleted, the missing-layer line may be logged again,
// the layer's devices closed.
void Gamepad_ResetRunState();

// The pad layer as the slots use it.
void XInput_Load();
bool XInput_IsLoaded();
void XInput_WarnMissing();
void XInput_Detect();
void XInput_Poll();
void XInput_ReadCapabilities(int pad);
void XInput_PollPad(int pad, const PadState& state);
// The description of a pad subtype; null for subtypes without one.
const char* XInput_SubtypeDescription(int subType);
