// Debug information of bytecode: a table of {code offset, source position}
// pairs per code unit, and the unit's source text, so that errors and the
// debugger can name the source line. "#line <name> <n>" directives in the
// source rename the code and renumber the lines that follow them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct VMDebugEntry {
    int32_t codeOffset;   // bytes from the start of the unit's bytecode
    int32_t sourcePos;    // byte position in the unit's source text
};

// The last entry whose code offset is not above offset (entries ascend by
// offset); null when there are none or the first is already larger.
const VMDebugEntry* DebugInfo_FindEntry(const VMDebugEntry* entries, size_t count, int32_t offset);

// Line number of an entry in the source (CR LF lines, counted from 1), or -1
// for a null entry or a negative position. A "#line" directive above the
// position names the code (written to outName when given) and sets the line
// that follows it to its number.
int DebugInfo_GetLineNumber(const VMDebugEntry* entry, std::string_view source, std::string* outName);

// The text of the entry's line (at most 255 bytes), or "<unknown source line>"
// for a null entry. The position counts UTF-8 characters here.
std::string DebugInfo_GetSourceLine(const VMDebugEntry* entry, std::string_view source);

// The debug-information file: a FORM block with DBGI, SCPT and INST chunks.
struct DebugInfo {
    uint8_t* data = nullptr;          // our copy of the file
    uint32_t size = 0;
    const uint8_t* dbgi = nullptr;    // just past the count word
    uint32_t dbgiCount = 0;
    const uint8_t* scpt = nullptr;
    uint32_t scptCount = 0;
    const uint8_t* inst = nullptr;
    uint32_t instCount = 0;
};
extern DebugInfo g_DebugInfo;

// Keeps a copy of the file and its chunk pointers; a block whose container is
// bad is ignored (false).
bool DebugInfo_Load(const uint8_t* data, size_t size);
void DebugInfo_Free();
