// Game saves in byte buffers: a ValueWriter over a buffer's typed writes, and
// the buffer and save-area services that game save and load reach through
// g_GameSaveHost (the wiring connects them).
#pragma once
#include "core/RValue.h"
#include "files/IBuffer.h"
#include "runtime/GameSave.h"

#include <string>

// Writes each value with the buffer's typed write at its position, so a
// buffer of alignment above 1 places every value at the next multiple of it.
// Texts go through the buffer's text write (a null text as the byte 4).
class BufferValueWriter : public ValueWriter {
public:
    explicit BufferValueWriter(IBuffer* buffer) : m_buffer(buffer) {}
    void WriteS32(int32_t v) override { Put(buffer_s32, double(v)); }
    void WriteF64(double v) override { Put(buffer_f64, v); }
    void WriteString(const char* text) override { m_buffer->WriteString(text); }
    void WriteS16(int16_t v) override { Put(buffer_s16, double(v)); }
    void WriteU32(uint32_t v) override { Put(buffer_u32, double(v)); }
    void WriteF32(float v) override { Put(buffer_f32, double(v)); }

private:
    void Put(int type, double v)
    {
        m_scratch.val = v;
        m_buffer->Write(type, m_scratch);
    }
    IBuffer* m_buffer;
    RValue m_scratch = RValue_MakeReal(0.0);
};

bool GameSaveBuffer_Write(int buffer, GameSaveWriteFn write);
bool GameSaveBuffer_Bytes(int buffer, GameSaveBytes* out);
void GameSaveBuffer_SetPosition(int buffer, size_t position);
bool GameSaveBuffer_WriteFile(const char* name, GameSaveWriteFn write);
int GameSaveBuffer_ReadFile(const char* name, std::string* path);
void GameSaveBuffer_Delete(int buffer);
// Connects g_GameSaveHost to the functions above.
void GameSaveBuffer_Connect();
