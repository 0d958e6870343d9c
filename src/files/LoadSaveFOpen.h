// File handles that never keep an operating-system file open: opening reads
// the whole file into a growable byte buffer, every read, write and seek
// works on that memory, and closing a writable handle writes the whole
// content back in one piece through the save area (LoadSave_WriteFile). The
// calls have the shape of classic buffered stream functions.
//
// The handle's length is the buffer's used size; the buffer's own size is
// room reserved for growth (doubled as writes pass it), so writing a file a
// line at a time costs no copy of everything written before. Bytes between
// the length and the reserved size are always zero, which is what a seek
// past the end followed by a write leaves in the gap.
//
// Main thread only; a handle is never shared between threads.
#pragma once
#include "files/IBuffer.h"

#include <cstddef>
#include <string>

struct LoadSaveFile {
    Buffer_Standard buffer;   // grow, alignment 1: content, position and length
    bool text = false;        // opened with "t": a UTF-8 byte-order mark was skipped
    std::string name;         // the path written back at close; set only when writable
    bool writable = false;
};

// Opens an already resolved path. Mode letters in any order (others, such as
// "b", are ignored): "r" reads the existing content, "w" makes the handle
// writable without reading, "a" reads, makes it writable and starts at the
// end, "+" makes it writable, "t" skips a UTF-8 byte-order mark at the start.
// The content is looked for in the game folder, then in the save area. Null
// only when nothing could be read and the mode is not writable.
LoadSaveFile* LoadSave_FOpen(const char* path, const char* mode);
// A read-only handle over a copy of the given bytes (no mark skipped); it
// never writes anything.
LoadSaveFile* LoadSave_FOpenMemory(const void* data, size_t size);
// Writes a writable handle back (through IBuffer::Save, so into the save
// area) and frees everything. False only when a write-back failed. A null
// handle is nothing to close.
bool LoadSave_FClose(LoadSaveFile* file);

// The file's length in bytes.
inline int LoadSave_FLength(const LoadSaveFile* file) { return file->buffer.GetUsedSize(); }
inline int LoadSave_FTell(const LoadSaveFile* file) { return file->buffer.Position(); }
// Origin 0 from the start (max(offset, 0), no upper bound), 1 from the
// position (stops at 0), 2 back from the end (length - min(length, max(offset,
// 0))); any other origin leaves the position. The new position.
int LoadSave_FSeek(LoadSaveFile* file, int offset, int origin);
// At or past the end.
inline bool LoadSave_FEof(const LoadSaveFile* file) { return LoadSave_FTell(file) >= LoadSave_FLength(file); }
// At the end, or at a carriage return or line feed (not consumed).
bool LoadSave_FEoln(const LoadSaveFile* file);
// The byte at the position, 0..255; at or past the end the position still
// moves on by one and the end marker 255 is the result.
int LoadSave_FGetC(LoadSaveFile* file);
// Skips white space, then parses the longest decimal (or hexadecimal,
// infinity, not-a-number) number of the C locale at the position, never
// looking past the content. Stores it (0 when there is none), moves past it
// and returns how many characters it took (the skipped blanks not counted).
int LoadSave_FReadReal(LoadSaveFile* file, double* value);
// Raw bytes at the position; a read stops at the end, a write past the end
// grows the file (a write that would pass the buffer cap writes nothing).
// The bytes moved.
int LoadSave_FRead(void* destination, int elementSize, int count, LoadSaveFile* file);
int LoadSave_FWrite(const void* source, int elementSize, int count, LoadSaveFile* file);
// Writes text with every line feed that no carriage return precedes turned
// into CR LF (one at the very start counts); the bytes written. A null or
// empty text writes nothing.
int LoadSave_FWriteText(LoadSaveFile* file, const char* text);
int LoadSave_FWriteText(LoadSaveFile* file, const char* text, size_t length);

// The content from the position to the end (or nothing past the end), for
// readers that scan it in place rather than one byte per call.
inline const uint8_t* LoadSave_FData(const LoadSaveFile* file, int* available)
{
    const int pos = LoadSave_FTell(file);
    const int length = LoadSave_FLength(file);
    if (available) *available = pos < length ? length - pos : 0;
    return file->buffer.GetData() + (pos < length ? pos : length);
}
