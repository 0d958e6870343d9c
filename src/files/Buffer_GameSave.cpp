/*
 * Lets game save and load reach pooled buffers and the save area through callbacks, which
 * GameSaveBuffer_Connect puts into g_GameSaveHost. The caller's write function receives a
 * BufferValueWriter, either over a pooled buffer or over a temporary one whose bytes then go to a
 * file. Ids without a buffer are answered with false or ignored.
 */
#include "files/Buffer_GameSave.h"

#include "core/MemoryManager.h"
#include "files/Buffer_Pool.h"
#include "files/LoadSave.h"

#include <climits>

bool GameSaveBuffer_Write(int id, GameSaveWriteFn write)
{
    IBuffer* buffer = Buffer_Lookup(id);
    if (!buffer) return false;
    BufferValueWriter out(buffer);
    write(out);
    return true;
}

bool GameSaveBuffer_Bytes(int id, GameSaveBytes* out)
{
    IBuffer* buffer = Buffer_Lookup(id);
    if (!buffer) return false;
    // The pointer is lent, not copied: it belongs to the buffer and must not be used once that is
    // destroyed. Without data the size is given as 0, and a negative position is given as 0 too.
    out->data = buffer->GetData();
    out->size = buffer->GetData() ? size_t(buffer->Size()) : 0;
    out->position = buffer->Position() > 0 ? size_t(buffer->Position()) : 0;
    out->alignment = buffer->Alignment();
    return true;
}

void GameSaveBuffer_SetPosition(int id, size_t position)
{
    IBuffer* buffer = Buffer_Lookup(id);
    if (buffer && position <= size_t(INT32_MAX)) buffer->Seek(0, int(position));
}

bool GameSaveBuffer_WriteFile(const char* name, GameSaveWriteFn write)
{
    // A buffer of the game's own, outside the pool: scripts never see it.
    Buffer_Standard buffer(kGameSaveFileBufferSize, buffer_grow, 1);
    BufferValueWriter out(&buffer);
    write(out);
    static const uint8_t kNothing = 0;
    const uint8_t* data = buffer.GetData() ? buffer.GetData() : &kNothing;
    // The bytes written: the buffer starts zero-filled over its whole size.
    return LoadSave_WriteFile(name, data, size_t(buffer.Position()));
}

int GameSaveBuffer_ReadFile(const char* name, std::string* path)
{
    *path = LoadSave_ReadOrderPath(name);
    if (path->empty()) return -1;
    size_t size = 0;
    uint8_t* data = LoadSave_ReadFile(path->c_str(), &size);
    if (!data) return -1;
    // Buffer sizes are ints, so a larger file is refused before a slot is taken; path stays filled
    // even though the result is -1.
    if (size > size_t(INT32_MAX)) {
        MEM_FREE(data);
        return -1;
    }
    const int id = Buffer_Create(int(size), buffer_grow, 1);
    if (IBuffer* buffer = Buffer_Lookup(id)) buffer->CopyFromMemory(data, int(size), 0, int(size), 0);
    MEM_FREE(data);
    return id;
}

void GameSaveBuffer_Delete(int id) { Buffer_Delete(id); }

void GameSaveBuffer_Connect()
{
    g_GameSaveHost.writeToBuffer = GameSaveBuffer_Write;
    g_GameSaveHost.bufferBytes = GameSaveBuffer_Bytes;
    g_GameSaveHost.setBufferPosition = GameSaveBuffer_SetPosition;
    g_GameSaveHost.writeToFile = GameSaveBuffer_WriteFile;
    g_GameSaveHost.readFileToBuffer = GameSaveBuffer_ReadFile;
    g_GameSaveHost.deleteBuffer = GameSaveBuffer_Delete;
}
