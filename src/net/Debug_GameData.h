// The debugger's picture of the loaded game (command 2): code units with
// their bytecode, objects with their events, scripts, the names of builtin
// functions and variables, the package's strings, the rooms' creation code
// and the timelines, in seven tagged sections. Code addresses are the
// handles of core/VMDebug.h.
#pragma once
#include <cstdint>

class DebugLink;
class IBuffer;

// Section tags: four characters read as a big-endian number, written as a
// little-endian u32 (so 'VER_' goes out as the bytes "_REV").
constexpr uint32_t kDebugTagVersion = 0x5645525Fu;    // 'VER_'
constexpr uint32_t kDebugTagCode = 0x434F4445u;       // 'CODE'
constexpr uint32_t kDebugTagObjects = 0x4F424A5Fu;    // 'OBJ_'
constexpr uint32_t kDebugTagScripts = 0x53435254u;    // 'SCRT'
constexpr uint32_t kDebugTagNames = 0x46554E43u;      // 'FUNC'
constexpr uint32_t kDebugTagCreation = 0x43434F44u;   // 'CCOD'
constexpr uint32_t kDebugTagTimelines = 0x544D4C4Eu;  // 'TMLN'
constexpr uint32_t kDebugStructureVersion = 4;

// Writes the whole reply into reply (from offset 0) and sends it on link.
void Debug_SendGameStructure(DebugLink* link, IBuffer* reply);
// The reply without sending it (tests, fuzzing).
void Debug_WriteGameStructure(IBuffer* reply);
// The name of entry n of the debug information's instance table, or null.
const char* Debug_InstanceCreationName(uint32_t n);
