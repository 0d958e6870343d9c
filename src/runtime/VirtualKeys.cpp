/*
 * Keeps a table of screen rectangles and turns pointer contact with them into key and mouse button
 * events. The table is numbered and freed during static initialisation, then filled from the ini
 * file or from a save; a slot counts as free when its flags are 0. Once a step
 * IO_UpdateVirtualKeys compares the slots touched now with g_VirtualKeyTouched from the step
 * before and writes the differences into g_InputState. Loading has two stages, IO_ReadVirtualKeys
 * and then IO_ApplyVirtualKeys, so that damaged save data can be refused before the table changes.
 */
#include "runtime/VirtualKeys.h"

#include "core/ArgConvert.h"
#include "core/Code_Constant.h"
#include "core/RValue.h"
#include "core/RealConvert.h"
#include "runtime/IO.h"
#include "core/IniFile.h"

#include <cstdio>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// Unknown names give 0, which means no key or button. Converting a double outside the range of
// long long is undefined, so such values, and NaN, which fails both comparisons, become 0 first.
// Only the low byte is kept: 257 gives 1 and -1 gives 255.
int ConstantLowByte(const char* name)
{
    double value = 0;
    if (!g_pfnFindConstant(name, &value)) return 0;
    // The value's low byte; constants of keys and buttons are small integers.
    long long whole = (value >= -9.0e18 && value <= 9.0e18) ? (long long)value : 0;
    return int(whole & 0xFF);
}

} // namespace

SVirtualKey g_VirtualKeys[kVirtualKeySlots];
int g_VirtualKeyCount = kVirtualKeySlots;
std::string g_VirtualKeyTexture;
uint32_t g_VirtualKeyTouched = 0;
void (*g_pfnWindowToGui)(float& x, float& y) = IO_WindowToGuiAsIs;
namespace {
bool FindConstant(const char* name, double* value)
{
    const RValue* v = Code_Constant_Find(name);
    if (!v) return false;
    *value = RValue_ToReal(*v);
    return true;
}
} // namespace

bool (*g_pfnFindConstant)(const char* name, double* value) = FindConstant;

namespace {
// Its constructor runs before main and numbers the slots. It stands below the globals it resets
// because objects in one source file are initialised in order of definition.
struct TableInit {
    TableInit() { IO_ResetVirtualKeys(); }
} g_TableInit;
} // namespace

void IO_ResetVirtualKeys()
{
    for (int i = 0; i < kVirtualKeySlots; ++i) {
        g_VirtualKeys[i] = SVirtualKey{};
        g_VirtualKeys[i].slot = int16_t(i);
    }
    g_VirtualKeyCount = kVirtualKeySlots;
    g_VirtualKeyTouched = 0;
}

SVirtualKey* IO_FindFreeVirtualKey()
{
    // The count is capped because g_VirtualKeyCount is a writable global. After a save with fewer
    // slots is applied, only that many are searched. A slot with just the drawn bit set is not
    // free either.
    int count = g_VirtualKeyCount < kVirtualKeySlots ? g_VirtualKeyCount : kVirtualKeySlots;
    for (int i = 0; i < count; ++i)
        if (g_VirtualKeys[i].flags == 0) return &g_VirtualKeys[i];
    return nullptr;
}

void IO_DeleteVirtualKey(int slot)
{
    // Only the flags are cleared; the old rectangle and key stay until the slot is filled again.
    // Numbers outside the table are ignored.
    if (slot >= 0 && slot < kVirtualKeySlots) g_VirtualKeys[slot].flags = 0;
}

void IO_ClearVirtualKeys()
{
    for (SVirtualKey& k : g_VirtualKeys) k.flags = 0;
}

// A VK_ name is looked up as a constant; other text stands for its first byte, so "A" gives 65 and
// "a" gives 97. An MB_ name gives 0, which lets IO_UpdateVirtualKeys fall through to the slot's
// button.
int IO_VirtualKeyFromText(const char* text)
{
    if (!text || text[0] == '\0') return 0;
    if (std::strncmp(text, "VK_", 3) == 0) return ConstantLowByte(text);
    if (std::strncmp(text, "MB_", 3) == 0) return 0;
    unsigned char first = static_cast<unsigned char>(text[0]);
    if (first == ' ' || first == '\t' || first == '\r' || first == '\n' || first == '\v' || first == '\f') return 0;
    return first;
}

int IO_VirtualButtonFromText(const char* text)
{
    if (!text || std::strncmp(text, "MB_", 3) != 0) return 0;
    return ConstantLowByte(text);
}

void IO_ReadVirtualButtons(const IniFile& ini)
{
    const int n = ini.ReadInt("IO_VIRTUAL_BUTTONS", "NUM_BUTTONS", 0);
    if (const IniKey* texture = ini.FindKey("IO_VIRTUAL_BUTTONS", "TEXTURE")) g_VirtualKeyTexture = texture->value;
    // More sections than slots can never fill a slot; stop once none is free.
    for (int i = 0; i < n; ++i) {
        SVirtualKey* k = IO_FindFreeVirtualKey();
        if (!k) break;
        char section[32];
        std::snprintf(section, sizeof section, "IO_BUTTON_%d", i);
        const int x = ini.ReadInt(section, "X", 0), y = ini.ReadInt(section, "Y", 0);
        const int w = ini.ReadInt(section, "W", 0), h = ini.ReadInt(section, "H", 0);
        k->x = x;
        k->y = y;
        k->w = w;
        k->h = h;
        k->u = ini.ReadInt(section, "U", 0);
        k->v = ini.ReadInt(section, "V", 0);
        // Sums in 64 bits: a hostile file must not overflow.
        long long right = (long long)x + w, bottom = (long long)y + h;
        // With x = 2147483600 and w = 100 the sum 2147483700 exceeds the int32 maximum 2147483647,
        // so it is brought into range before it is stored.
        k->right = Int64_HoldToInt32(right);
        k->bottom = Int64_HoldToInt32(bottom);
        const IniKey* key = ini.FindKey(section, "KEY");
        const IniKey* button = ini.FindKey(section, "BUTTON");
        k->key = IO_VirtualKeyFromText(key ? key->value.c_str() : nullptr);
        k->button = IO_VirtualButtonFromText(button ? button->value.c_str() : nullptr);
        // Set last, since this is what claims the slot: without it the next turn of the loop would
        // get the same slot and overwrite this button.
        k->flags = kVirtualKeyInUse;
    }
}

void IO_UpdateVirtualKeys()
{
    constexpr int kMaskBits = 32;
    // The touched mask has one bit per slot and shifting a 32-bit value by 32 is undefined, so
    // later slots are never tested.
    const int count = g_VirtualKeyCount < kMaskBits ? g_VirtualKeyCount : kMaskBits;
    uint32_t touched = 0;
    for (const PointerRecord& p : g_Pointers) {
        if ((uint32_t(p.state) & 0x80000000u) == 0) continue;
        float fx = float(p.x), fy = float(p.y);
        g_pfnWindowToGui(fx, fy);
        const int32_t gx = Real_ToInt32(fx), gy = Real_ToInt32(fy);
        for (int j = 0; j < count; ++j) {
            const SVirtualKey& k = g_VirtualKeys[j];
            // The right and bottom edges are exclusive: x = 10 and right = 30 covers 10..29, so a
            // neighbour starting at 30 is not hit by the same point.
            if ((k.flags & kVirtualKeyInUse) && k.x <= gx && gx < k.right && k.y <= gy && gy < k.bottom)
                touched |= 1u << j;
        }
        // The record keeps its state: every take-over copies it afresh, and
        // the rest of the step still sees the pointer down.
    }
    const uint32_t changed = g_VirtualKeyTouched ^ touched;
    InputState& s = g_InputState;
    for (int j = 0; j < count; ++j) {
        const SVirtualKey& k = g_VirtualKeys[j];
        if (!(k.flags & kVirtualKeyInUse)) continue;
        const bool t = touched & (1u << j), c = changed & (1u << j);
        uint8_t *pressed = nullptr, *held = nullptr, *released = nullptr;
        // The key takes precedence and the button counts only when there is no valid key. Buttons
        // are numbered from 1 but their arrays from 0, hence the - 1.
        if (k.key > 0 && k.key < kIOKeyCount) {
            pressed = &s.keysPressed[k.key];
            held = &s.keysHeld[k.key];
            released = &s.keysReleased[k.key];
        } else if (k.button >= 1 && k.button <= kIOButtons) {
            pressed = &s.buttonsPressed[0][k.button - 1];
            held = &s.buttonsHeld[0][k.button - 1];
            released = &s.buttonsReleased[0][k.button - 1];
        } else {
            continue;
        }
        // A touch lasting three steps gives pressed, held, held, and then released in the fourth.
        // Entries are only ever set to 1 here, so input from a real keyboard or mouse is not
        // erased.
        if (t && c) *pressed = 1;
        if (t && !c) *held = 1;
        if (!t && c) *released = 1;
    }
    g_VirtualKeyTouched = touched;
}

void IO_SaveVirtualKeys(ValueWriter& out)
{
    out.WriteS32(kVirtualKeySaveTag);
    const int count = g_VirtualKeyCount < 0 ? 0 : g_VirtualKeyCount > kVirtualKeySlots ? kVirtualKeySlots : g_VirtualKeyCount;
    out.WriteS32(count);
    for (int i = 0; i < count; ++i) {
        const SVirtualKey& k = g_VirtualKeys[i];
        out.WriteS16(k.flags);
        out.WriteS16(k.slot);
        // This order is the save format and must match the list in IO_ReadVirtualKeys.
        for (int32_t v : {k.x, k.y, k.right, k.bottom, k.w, k.h, k.u, k.v, k.key, k.button}) out.WriteS32(v);
    }
}

bool IO_ReadVirtualKeys(ValueReader& in, std::vector<SVirtualKey>& keys)
{
    keys.clear();
    if (in.ReadS32() != kVirtualKeySaveTag || !in.ok()) return false;
    int32_t count = in.ReadS32();
    // The table has 128 slots: a larger count would write past it.
    if (!in.ok() || count < 0 || count > kVirtualKeySlots) return false;
    keys.resize(size_t(count));
    for (SVirtualKey& k : keys) {
        k.flags = in.ReadS16();
        k.slot = in.ReadS16();
        for (int32_t* v : {&k.x, &k.y, &k.right, &k.bottom, &k.w, &k.h, &k.u, &k.v, &k.key, &k.button}) *v = in.ReadS32();
    }
    // If the data ends early, keys may already hold partly read slots, so a caller must not apply
    // them after false.
    return in.ok();
}

void IO_ApplyVirtualKeys(const std::vector<SVirtualKey>& keys)
{
    const size_t n = keys.size() < size_t(kVirtualKeySlots) ? keys.size() : size_t(kVirtualKeySlots);
    for (size_t i = 0; i < size_t(kVirtualKeySlots); ++i) {
        if (i < n) {
            g_VirtualKeys[i] = keys[i];
        } else {
            g_VirtualKeys[i] = SVirtualKey{};
            g_VirtualKeys[i].slot = int16_t(i);
        }
    }
    g_VirtualKeyCount = int(n);
    // Touches are not saved; a pointer still down on a slot after loading counts as a new press.
    g_VirtualKeyTouched = 0;
}
