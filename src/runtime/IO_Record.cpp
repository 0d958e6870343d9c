#include "runtime/IO_Record.h"

#include "core/ByteReader.h"
#include "core/Console.h"
#include "core/FileRead.h"

#include <bit>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

FILE* s_File = nullptr;
bool s_Record = false;
bool s_Playback = false;

// Little-endian writers over a record being built.
struct RecordWriter {
    uint8_t* at;
    void u8s(const uint8_t* v, size_t n)
    {
        std::memcpy(at, v, n);
        at += n;
    }
    void u16(uint16_t v)
    {
        at[0] = uint8_t(v);
        at[1] = uint8_t(v >> 8);
        at += 2;
    }
    // Little-endian 16-bit units; on a little-endian machine their bytes as they lie.
    void u16s(const uint16_t* v, size_t n)
    {
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(at, v, n * 2);
            at += n * 2;
        } else {
            for (size_t i = 0; i < n; ++i) u16(v[i]);
        }
    }
    void i32(int32_t v)
    {
        const uint32_t u = uint32_t(v);
        for (int i = 0; i < 4; ++i) at[i] = uint8_t(u >> (8 * i));
        at += 4;
    }
};

// Reads one field of count items when the record still holds all of it.
template <class T, class Read>
bool Field(ByteReader& r, T* out, size_t count, size_t itemSize, Read read, int& fields)
{
    if (!r.fits(count, itemSize)) return false;
    for (size_t i = 0; i < count; ++i) out[i] = T(read(r));
    ++fields;
    return true;
}

int StringLength(const uint16_t* units)
{
    int n = 0;
    while (n < kIOKeyboardStringMax && units[n]) ++n;
    return n;
}

}  // namespace

void IO_RecordEncode(const InputState& s, uint8_t out[kIORecordSize])
{
    RecordWriter w{out};
    w.u16(s.lastChar);
    w.u16s(s.keyboardString, std::size(s.keyboardString));
    w.i32(s.lastKey);
    w.i32(s.currentKey);
    w.u8s(s.keysHeld, kIOKeyCount);
    w.u8s(s.keysReleased, kIOKeyCount);
    w.u8s(s.keysPressed, kIOKeyCount);
    for (int32_t b : s.lastButton) w.i32(b);
    for (int32_t b : s.currentButton) w.i32(b);
    w.u8s(&s.buttonsHeld[0][0], kIOMouseDevices * kIOButtons);
    w.u8s(&s.buttonsReleased[0][0], kIOMouseDevices * kIOButtons);
    w.u8s(&s.buttonsPressed[0][0], kIOMouseDevices * kIOButtons);
    w.u8s(s.wheelUp, kIOMouseDevices);
    w.u8s(s.wheelDown, kIOMouseDevices);
    w.i32(s.cursorX);
    w.i32(s.cursorY);
    w.i32(s.mouseX);
    w.i32(s.mouseY);
}

int IO_RecordDecode(const uint8_t* bytes, size_t size, InputState& s)
{
    ByteReader r(bytes, size);
    int fields = 0;
    auto u8 = [](ByteReader& b) { return b.u8(); };
    auto u16 = [](ByteReader& b) { return b.u16(); };
    auto i32 = [](ByteReader& b) { return b.i32(); };
    constexpr size_t kButtonBytes = kIOMouseDevices * kIOButtons;
    // Each field is set only when the record holds it whole; the first one
    // that does not fit ends the record.
    (void)(Field(r, &s.lastChar, 1, 2, u16, fields) &&
           Field(r, s.keyboardString, kIOKeyboardStringMax + 1, 2, u16, fields) &&
           Field(r, &s.lastKey, 1, 4, i32, fields) && Field(r, &s.currentKey, 1, 4, i32, fields) &&
           Field(r, s.keysHeld, kIOKeyCount, 1, u8, fields) &&
           Field(r, s.keysReleased, kIOKeyCount, 1, u8, fields) &&
           Field(r, s.keysPressed, kIOKeyCount, 1, u8, fields) &&
           Field(r, s.lastButton, kIOMouseDevices, 4, i32, fields) &&
           Field(r, s.currentButton, kIOMouseDevices, 4, i32, fields) &&
           Field(r, &s.buttonsHeld[0][0], kButtonBytes, 1, u8, fields) &&
           Field(r, &s.buttonsReleased[0][0], kButtonBytes, 1, u8, fields) &&
           Field(r, &s.buttonsPressed[0][0], kButtonBytes, 1, u8, fields) &&
           Field(r, s.wheelUp, kIOMouseDevices, 1, u8, fields) &&
           Field(r, s.wheelDown, kIOMouseDevices, 1, u8, fields) &&
           Field(r, &s.cursorX, 1, 4, i32, fields) && Field(r, &s.cursorY, 1, 4, i32, fields) &&
           Field(r, &s.mouseX, 1, 4, i32, fields) && Field(r, &s.mouseY, 1, 4, i32, fields));
    // The string must end inside the buffer whatever the file held; units
    // after a terminator are kept as they came.
    if (fields >= 2 && StringLength(s.keyboardString) == kIOKeyboardStringMax)
        s.keyboardString[kIOKeyboardStringMax] = 0;
    return fields;
}

void IO_OpenRecording(bool record, bool playback, const std::string& file)
{
    IO_CloseRecording();
    if ((!record && !playback) || file.empty()) return;
    s_Playback = playback;
    s_Record = record && !playback;
    if (s_Playback) {
        // Like the game file, the playback file must be a regular file: a
        // FIFO without a writer would hold the start-up for ever.
        FileReadResult why = FileReadResult::Missing;
        const int fd = File_OpenRegular(file, &why);
        if (fd >= 0) s_File = fdopen(fd, "rb");
        if (fd >= 0 && !s_File) ::close(fd);
        if (why == FileReadResult::NotRegular) {
            g_DebugConsole->Output("Input playback file %s is not a regular file\n", file.c_str());
            return;
        }
    } else {
        s_File = std::fopen(file.c_str(), "w+b");
    }
    if (!s_File) {
        g_DebugConsole->Output("Input %s file %s could not be opened\n", s_Playback ? "playback" : "record",
                               file.c_str());
        return;
    }
    // Every record reaches the file as it is written; no copy lingers in a buffer.
    std::setvbuf(s_File, nullptr, _IONBF, 0);
}

void IO_CloseRecording()
{
    if (s_File) std::fclose(s_File);
    s_File = nullptr;
    s_Record = s_Playback = false;
}

bool IO_IsRecording() { return s_Record; }
bool IO_IsPlayingBack() { return s_Playback; }

void IO_PlaybackRead()
{
    if (!s_File) return;
    uint8_t record[kIORecordSize];
    const size_t got = std::fread(record, 1, sizeof record, s_File);
    if (got == 0) return;
    const int fields = IO_RecordDecode(record, got, g_InputState);
    if (fields >= 2) g_KeyboardStringLength = StringLength(g_InputState.keyboardString);
    if (fields >= 17) g_MouseDeviceX[0] = g_InputState.mouseX;
    if (fields >= 18) g_MouseDeviceY[0] = g_InputState.mouseY;
}

void IO_RecordWrite()
{
    if (!s_File || !s_Record) return;
    uint8_t record[kIORecordSize];
    IO_RecordEncode(g_InputState, record);
    std::fwrite(record, 1, sizeof record, s_File);
    std::fflush(s_File);
}
