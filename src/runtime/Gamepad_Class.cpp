/*
 * Keeps a table of game pad slots and feeds them from the pad layer. XInput_Detect marks slots
 * connected or lost, and XInput_Poll moves a connected slot's current values into its previous
 * ones before storing new ones, so that the button queries can compare two steps. A change of
 * connection goes out as an asynchronous event carrying the slot's position in g_Gamepads. Slots
 * must exist before detection or polling, since both walks skip null entries. Motor strengths are
 * stored in the slot and reach the pad at its next poll.
 */
#include "runtime/Gamepad_Class.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/Console.h"
#include "core/MemoryManager.h"
#include "runtime/AsyncRequests.h"
#include "runtime/LoadGameData.h"

// Holds g_GamepadCount owned pointers. Entries added by Gamepad_SetSlotCount start null, so an
// entry has to be tested before it is used.
CGamepad** g_Gamepads = nullptr;
int g_GamepadCount = 0;

namespace {

bool s_WarnedMissing = false;

float* NewValues(int count)
{
    // A count of zero or less still asks for one float, so a negative count never turns into a
    // huge size_t.
    return static_cast<float*>(MemoryManager_Alloc(sizeof(float) * size_t(count > 0 ? count : 1), __FILE__,
                                                   __LINE__, true));
}

int SlotIndex(const CGamepad* pad)
{
    for (int i = 0; i < g_GamepadCount; ++i)
        if (g_Gamepads[i] == pad) return i;
    // For a pad that is not in the table, the posted event carries a pad_index of -1.
    return -1;
}

void PostConnection(bool connected, int index)
{
    const AsyncPair pairs[2] = {
        {"event_type", true, 0.0, connected ? "gamepad discovered" : "gamepad lost"},
        {"pad_index", false, double(index), nullptr},
    };
    const int map = g_AsyncHooks.createMap(pairs, 2);
    // A negative index means there is no map to hand over, so no event is posted.
    if (map >= 0) Async_PostMapEvent(map, kAsyncEventSystem);
}

} // namespace

CGamepad::CGamepad(int buttonCount, int axisCount)
    : m_ButtonCount(buttonCount > 0 ? buttonCount : 0),
      m_AxisCount(axisCount > 0 ? axisCount : 0),
      m_PreviousButtons(NewValues(buttonCount)),
      m_Buttons(NewValues(buttonCount)),
      m_Axes(NewValues(axisCount)),
      m_PreviousAxes(NewValues(axisCount))
{
    g_DebugConsole->Output("GAMEPAD: %d axis values (last) at 0x%" PRIxPTR "\n", m_AxisCount,
                           reinterpret_cast<uintptr_t>(m_PreviousAxes));
    ClearValues();
}

CGamepad::~CGamepad()
{
    MemoryManager_Free(m_PreviousButtons);
    MemoryManager_Free(m_Buttons);
    MemoryManager_Free(m_Axes);
    MemoryManager_Free(m_PreviousAxes);
}

void CGamepad::ClearValues()
{
    // The sizes come from the stored counts, not from ButtonCount() and AxisCount(): those return
    // 0 while the slot is not connected, which is exactly when the constructor and
    // SetConnected(false) need the arrays cleared.
    std::memset(m_PreviousButtons, 0, sizeof(float) * size_t(m_ButtonCount));
    std::memset(m_Buttons, 0, sizeof(float) * size_t(m_ButtonCount));
    std::memset(m_Axes, 0, sizeof(float) * size_t(m_AxisCount));
    std::memset(m_PreviousAxes, 0, sizeof(float) * size_t(m_AxisCount));
}

void CGamepad::SetConnected(bool connected)
{
    if (connected != m_Connected) {
        // The new state is stored before the event goes out. A call that repeats the current state
        // posts nothing.
        m_Connected = connected;
        PostConnection(connected, SlotIndex(this));
    }
    if (!m_Connected) ClearValues();
}

void CGamepad::SetDescription(const char* text)
{
    if (!text) text = "";
    // Equal text returns early. This also covers passing Description() back in, since snprintf
    // must not copy a buffer onto itself. Longer text is cut to kGamepadDescriptionMax bytes plus
    // the terminator.
    if (std::strcmp(text, m_Description) == 0) return;
    std::snprintf(m_Description, sizeof m_Description, "%s", text);
}

void CGamepad::UpdateValues(const float* buttons, const float* axes)
{
    // The current values have to be saved first, because the later copies overwrite them. Both
    // inputs must hold the slot's full counts, connected or not.
    std::memcpy(m_PreviousButtons, m_Buttons, sizeof(float) * size_t(m_ButtonCount));
    std::memcpy(m_PreviousAxes, m_Axes, sizeof(float) * size_t(m_AxisCount));
    std::memcpy(m_Buttons, buttons, sizeof(float) * size_t(m_ButtonCount));
    std::memcpy(m_Axes, axes, sizeof(float) * size_t(m_AxisCount));
}

void CGamepad::SetVibration(float left, float right)
{
    // XInput_PollPad scales these strengths to 16 bits; the clamp keeps that conversion in range.
    auto unit = [](float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); };
    m_VibrationLeft = unit(left);
    m_VibrationRight = unit(right);
}

float CGamepad::AxisAsButton(int b, const float* values) const
{
    b &= ~(kPadIndexOtherKind | kPadIndexIgnored);
    const bool negative = (b & kPadIndexNegativeAxis) != 0;
    const int axis = b & ~kPadIndexNegativeAxis;
    if (axis < 0 || axis >= AxisCount()) return 0.0f;
    const float v = values[axis];
    // The value is not rescaled past the dead zone as in AxisValue: with a dead zone of 0.2, an
    // axis at -0.6 read in its negative direction gives 0.6, and read in its positive direction
    // gives 0.
    if (negative) return v < -deadZone ? -v : 0.0f;
    return v > deadZone ? v : 0.0f;
}

bool CGamepad::Values(int b, float* now, float* before) const
{
    // Negative numbers have their high bits set and would otherwise pass the flag test below.
    if (b < 0) return false;
    if (b & kPadIndexOtherKind) {
        *now = AxisAsButton(b, m_Axes);
        *before = AxisAsButton(b, m_PreviousAxes);
        return true;
    }
    // ButtonCount() is 0 for a lost pad, so a button held at that moment reports no release.
    if (b >= ButtonCount()) return false;
    *now = m_Buttons[b];
    *before = m_PreviousButtons[b];
    return true;
}

bool CGamepad::ButtonDown(int b) const
{
    float now, before;
    return Values(b, &now, &before) && now >= threshold;
}

bool CGamepad::ButtonPressed(int b) const
{
    float now, before;
    // Both steps are judged by the present threshold, so changing it between steps can itself
    // produce or hide a press.
    return Values(b, &now, &before) && now >= threshold && before < threshold;
}

bool CGamepad::ButtonReleased(int b) const
{
    float now, before;
    return Values(b, &now, &before) && now < threshold && before >= threshold;
}

float CGamepad::ButtonValue(int b) const
{
    float now, before;
    return Values(b, &now, &before) ? now : 0.0f;
}

float CGamepad::AxisValue(int a) const
{
    if (a < 0) return 0.0f;
    // With this flag the number names a button, and its value is returned without dead zone or
    // negation.
    if (a & kPadIndexOtherKind) {
        const int b = a & ~kPadIndexOtherKind;
        return b < ButtonCount() ? m_Buttons[b] : 0.0f;
    }
    const bool negate = (a & kPadIndexNegate) != 0;
    a &= ~kPadIndexNegate;
    if (a >= AxisCount()) return 0.0f;
    float v = m_Axes[a];
    if (deadZone > 0.0f) {
        const float magnitude = std::fabs(v);
        // A dead zone of 1 leaves no range to rescale: every axis reads 0.
        if (deadZone >= 1.0f || magnitude < deadZone) return 0.0f;
        // Rescales the rest of the range so that output starts at 0 on the edge of the dead zone:
        // with 0.2, an axis at -0.6 gives (0.6 - 0.2) / 0.8 = 0.5, returned as -0.5.
        v = std::copysign((magnitude - deadZone) / (1.0f - deadZone), v);
    }
    return negate ? -v : v;
}

// ---------------------------------------------------------------------------
// Slots.

void Gamepad_SetSlotCount(int count)
{
    if (count < 0) count = 0;
    // Shrinking deletes the slots past the new end while the old table still exists. No "gamepad
    // lost" event is posted for them.
    for (int i = count; i < g_GamepadCount; ++i) delete g_Gamepads[i];
    if (count == 0) {
        MemoryManager_Free(g_Gamepads);
        g_Gamepads = nullptr;
    } else {
        g_Gamepads = static_cast<CGamepad**>(
            MemoryManager_ReAlloc(g_Gamepads, sizeof(CGamepad*) * size_t(count), __FILE__, __LINE__, false));
        // Only the added entries are nulled, which needs the old g_GamepadCount, so the count is
        // updated last. Growing from 2 to 4 nulls entries 2 and 3.
        for (int i = g_GamepadCount; i < count; ++i) g_Gamepads[i] = nullptr;
    }
    g_GamepadCount = count;
}

void Gamepad_Init()
{
    // Old slots are dropped first so that each one starts fresh. The layer is loaded and the slots
    // are made before XInput_Detect, which does nothing without the layer and finds nothing
    // without slots.
    Gamepad_Shutdown();
    XInput_Load();
    Gamepad_SetSlotCount(kPadUsers);
    for (int i = 0; i < g_GamepadCount; ++i) g_Gamepads[i] = new CGamepad(kGamepadButtons, kGamepadAxes);
    XInput_Detect();
}

void Gamepad_Shutdown()
{
    Gamepad_SetSlotCount(0);
}

void Gamepad_AnnounceAll()
{
    // Repeats the "discovered" event for pads already connected; their state does not change.
    for (int i = 0; i < g_GamepadCount; ++i)
        if (g_Gamepads[i] && g_Gamepads[i]->Connected()) PostConnection(true, i);
}

CGamepad* Gamepad_Get(int pad)
{
    return (pad >= 0 && pad < g_GamepadCount) ? g_Gamepads[pad] : nullptr;
}

int Gamepad_MapButton(int b)
{
    // gp_face1 (32769) .. gp_padr (32784) in order.
    static const int kSlots[16] = {12, 13, 14, 15, 8, 9, 10, 11, 5, 4, 6, 7, 0, 1, 2, 3};
    if (b < 32768) return b;
    // Constant 32775 has index 6 and gives slot 10, which XInput_PollPad fills from the left
    // trigger.
    if (b >= 32769 && b <= 32784) return kSlots[b - 32769];
    return 0;
}

int Gamepad_MapAxis(int a)
{
    if (a < 32768) return a;
    switch (a) {
    case 32785: return 0;
    // The vertical axes carry the negate flag for AxisValue. Map a number only once: 1 |
    // kPadIndexNegate is 32769, which mapped again falls to the default and gives 0.
    case 32786: return 1 | kPadIndexNegate;
    case 32787: return 2;
    case 32788: return 3 | kPadIndexNegate;
    default: return 0;
    }
}

bool Gamepad_Allowed()
{
    return (g_GameHeader.capabilities & kCapabilityGamepads) != 0;
}

void Gamepad_ResetRunState()
{
    Gamepad_Shutdown();
    s_WarnedMissing = false;
    PadLayer_Reset();
}

// ---------------------------------------------------------------------------
// The pad layer.

void XInput_Load()
{
    PadLayer_Load();
}

bool XInput_IsLoaded()
{
    return PadLayer_IsLoaded();
}

void XInput_WarnMissing()
{
    // Logged at most once until Gamepad_ResetRunState clears the flag.
    if (XInput_IsLoaded() || s_WarnedMissing) return;
    s_WarnedMissing = true;
    g_DebugConsole->Output("!!!!! xinput1_3.dll not found. Gamepad support disabled\n");
}

const char* XInput_SubtypeDescription(int subType)
{
    switch (subType) {
    case 1: return "Xbox 360 Controller (XInput STANDARD GAMEPAD)";
    case 2: return "Xbox 360 Controller (XInput WHEEL)";
    case 3: return "Xbox 360 Controller (XInput ARCADE STICK)";
    case 4: return "Xbox 360 Controller (XInput FLIGHT STICK)";
    case 5: return "Xbox 360 Controller (XInput DANCE PAD)";
    case 6: return "Xbox 360 Controller (XInput GUITAR)";
    case 8: return "Xbox 360 Controller (XInput DRUM KIT)";
    default: return nullptr;
    }
}

void XInput_ReadCapabilities(int pad)
{
    CGamepad* slot = Gamepad_Get(pad);
    PadCapabilities caps;
    if (!slot || !PadLayer_GetCapabilities(pad, &caps)) return;
    // A subtype without a text leaves the slot's description as it was.
    if (const char* text = XInput_SubtypeDescription(caps.subType)) slot->SetDescription(text);
}

void XInput_Detect()
{
    if (!XInput_IsLoaded() || !Gamepad_Allowed()) return;
    PadLayer_Rescan();
    for (int pad = 0; pad < g_GamepadCount && pad < kPadUsers; ++pad) {
        CGamepad* slot = g_Gamepads[pad];
        if (!slot) continue;
        PadState state;
        if (!PadLayer_GetState(pad, &state)) {
            // The description is emptied before SetConnected posts the loss. A slot that was
            // already unconnected only has its values cleared again.
            if (slot->Connected()) slot->SetDescription("");
            slot->SetConnected(false);
        } else if (!slot->Connected()) {
            // Only a slot that was not connected gets here, so a rescan posts no second event for
            // a known pad.
            slot->SetConnected(true);
            XInput_ReadCapabilities(pad);
        }
    }
}

void XInput_Poll()
{
    if (!XInput_IsLoaded()) return;
    // The layer is updated even when the package does not allow pads; only reading the slots is
    // skipped.
    PadLayer_Update();
    if (!Gamepad_Allowed()) return;
    for (int pad = 0; pad < g_GamepadCount && pad < kPadUsers; ++pad) {
        CGamepad* slot = g_Gamepads[pad];
        if (!slot || !slot->Connected()) continue;
        PadState state;
        if (!PadLayer_GetState(pad, &state)) {
            slot->SetDescription("");
            slot->SetConnected(false);
            continue;
        }
        XInput_PollPad(pad, state);
    }
}

void XInput_PollPad(int pad, const PadState& state)
{
    CGamepad* slot = Gamepad_Get(pad);
    if (!slot) return;
    float buttons[kGamepadButtons];
    for (int j = 0; j < kGamepadButtons; ++j) buttons[j] = (state.buttons & (1u << j)) ? 1.0f : 0.0f;
    // The triggers replace whatever bits 10 and 11 gave. A raw 128 becomes 0.5, which just meets
    // the default threshold.
    buttons[10] = float(state.leftTrigger) / 256.0f;
    buttons[11] = float(state.rightTrigger) / 256.0f;
    // Dividing by 32768 maps -32768 to exactly -1, while 32767 stays just below 1.
    const float axes[kGamepadAxes] = {
        float(state.thumbLX) / 32768.0f, float(state.thumbLY) / 32768.0f,
        float(state.thumbRX) / 32768.0f, float(state.thumbRY) / 32768.0f,
    };
    slot->UpdateValues(buttons, axes);
    // Sent on each poll, so a strength set during a step takes effect here. A strength of 0.5
    // gives 32767, as the fraction is dropped.
    PadLayer_SetState(pad, uint16_t(slot->VibrationLeft() * 65535.0f), uint16_t(slot->VibrationRight() * 65535.0f));
}
