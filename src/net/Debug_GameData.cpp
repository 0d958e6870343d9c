/*
 * Builds and sends the packet that describes the game's fixed content to the debugger: bytecode,
 * objects with their events, scripts, name tables, creation code and timelines.
 * Debug_WriteGameStructure rewinds the buffer, writes a header and then the sections, each behind
 * its tag; Debug_SendGameStructure hands the result to the link. The sections carry no byte
 * length, so a reader must parse them in order and every count must match what follows it. Code is
 * referred to by index and by handles from VM_CodeHandle, the same handles that the paused-state
 * answers use.
 */
#include "net/Debug_GameData.h"

#include "core/ByteReader.h"
#include "core/Code.h"
#include "core/Code_Function.h"
#include "core/Code_Variable.h"
#include "core/Console.h"
#include "core/DebugInfo.h"
#include "core/Hash.h"
#include "core/ObjectLookup.h"
#include "core/Package.h"
#include "core/Script.h"
#include "core/VM.h"
#include "core/VMDebug.h"
#include "core/Variable.h"
#include "files/IBuffer.h"
#include "net/Debug_NetworkInterface.h"
#include "platform/OSInfo.h"
#include "runtime/Event.h"
#include "runtime/Object_Class.h"
#include "runtime/Room.h"
#include "runtime/Timeline.h"

#include <string>

namespace {

// The event types the debugger is told about.
constexpr int kDebugEventTypes = 11;

// Gives 0 when there is no code or its index is negative, so callers can pass null.
uint64_t HandleOf(const CCode* code) { return code && code->m_index >= 0 ? VM_CodeHandle(code->m_index, 0) : 0; }

// Prefers the code object's own name and falls back to the entry table when it has none. The index
// is checked against the table's size first; without a name from either source the result is null.
const char* NameOf(const CCode* code)
{
    if (!code) return nullptr;
    if (code->m_pName) return code->m_pName;
    if (code->m_index >= 0 && size_t(code->m_index) < g_CodeEntries.size()) return g_CodeEntries[size_t(code->m_index)].name;
    return nullptr;
}

void WriteCode(IBuffer* b)
{
    const int count = int(g_CodeEntries.size());
    Debug_WriteU32(b, uint32_t(count));
    for (int i = 0; i < count; ++i) {
        Debug_WriteU32(b, uint32_t(i));
        Debug_WriteString(b, g_CodeEntries[size_t(i)].name);
        // The unit's bytes as the package holds them (the CODE loader
        // checked that they lie inside the chunk).
        const CodeEntry& e = g_CodeEntries[size_t(i)];
        // The end is computed in 64 bits so that a large offset plus length cannot wrap round and
        // pass. In a package of 1000 bytes, offset 990 with length 16 ends at 1006, so the unit is
        // listed with length 0 and the later units keep their places.
        const bool inside = g_Package.data && uint64_t(e.bytecode) + e.length <= g_Package.size;
        const uint32_t length = inside ? e.length : 0;
        Debug_WriteU32(b, length);
        if (length) b->WriteBytes(g_Package.data + e.bytecode, 1, int(length));
        static const uint8_t kZeros[4] = {};
        // Pads to a multiple of four: 10 bytes get 2 zeros, 12 get none. The length sent above is
        // the unpadded one, so the reader has to round it up itself.
        if (length % 4) b->WriteBytes(kZeros, 1, int(4 - length % 4));
    }
}

void WriteObjects(IBuffer* b)
{
    const int countAt = b->Position();
    Debug_WriteU32(b, 0);
    uint32_t written = 0;
    if (g_ObjectHash) {
        // Visits occupied buckets and their chains, so objects arrive in hash order. The reader
        // has to go by the index in each record, not by position.
        for (int i = g_ObjectHash->NextUsed(0); i >= 0; i = g_ObjectHash->NextUsed(i + 1)) {
            for (auto* n = g_ObjectHash->UsedHead(i); n; n = n->next) {
                const CObject* o = n->value;
                if (!o) continue;
                ++written;
                Debug_WriteU32(b, uint32_t(o->index));
                // Packs three properties in one word: a solid, persistent object that is not
                // visible gives 1 + 4 = 5.
                Debug_WriteU32(b, (o->Solid() ? 1u : 0u) | (o->Visible() ? 2u : 0u) | (o->Persistent() ? 4u : 0u));
                Debug_WriteU32(b, uint32_t(o->spriteIndex));
                Debug_WriteU32(b, uint32_t(o->maskIndex));
                Debug_WriteU32(b, uint32_t(o->depth));
                Debug_WriteU32(b, uint32_t(o->parentIndex));
                Debug_WriteString(b, o->name);
                for (int type = 0; type < kDebugEventTypes; ++type) {
                    const CEventList& list = o->events[type];
                    uint32_t defined = 0;
                    // Counts the events that have code. The test must stay the same as the one
                    // that skips events in the loop below, or the count would disagree with the
                    // entries and the rest of the packet would be misread.
                    for (int e = 0; e < list.count; ++e) defined += list.events[e] && list.events[e]->code;
                    Debug_WriteU32(b, defined);
                    for (int e = 0; e < list.count; ++e) {
                        const CEvent* ev = list.events[e];
                        if (!ev || !ev->code) continue;
                        Debug_WriteU32(b, uint32_t(e));
                        Debug_WriteU32(b, uint32_t(ev->code->m_index));
                        Debug_WriteU64(b, HandleOf(ev->code));
                        Debug_WriteString(b, NameOf(ev->code));
                    }
                }
            }
        }
    }
    // The next section is appended right after this, so patching has to leave the write position
    // at the end.
    Debug_PatchU32(b, countAt, written);
}

void WriteScripts(IBuffer* b)
{
    const int countAt = b->Position();
    Debug_WriteU32(b, 0);
    uint32_t written = 0;
    for (int i = 0; i < g_ScriptCount; ++i) {
        const CScript* s = g_Scripts ? g_Scripts[i] : nullptr;
        if (!s) continue;
        ++written;
        const CCode* code = s->GetCode();
        // Falls back to the index stored in the script when no code object is attached.
        const int32_t index = code ? code->m_index : s->m_codeIndex;
        Debug_WriteU32(b, uint32_t(index));
        // The handle is left out when the index is negative, so the reader must test the index as
        // a signed number to know whether eight more bytes follow. Timelines differ: there the
        // handle is always written.
        if (index >= 0) Debug_WriteU64(b, VM_CodeHandle(index, 0));
        Debug_WriteString(b, s->m_pName ? s->m_pName : (g_ScriptNames ? g_ScriptNames[i] : nullptr));
    }
    Debug_PatchU32(b, countAt, written);
}

void WriteNames(IBuffer* b)
{
    Debug_WriteU32(b, uint32_t(g_BuiltinFunctionCount));
    for (int i = 0; i < g_BuiltinFunctionCount; ++i) Debug_WriteString(b, g_BuiltinFunctions[i].name);
    Debug_WriteU32(b, uint32_t(g_BuiltinVariableCount));
    for (int i = 0; i < g_BuiltinVariableCount; ++i) Debug_WriteString(b, g_BuiltinVariables[i].name);
    const bool separate = Code_Variable_UsesSeparateTables();
    // When the tables are shared, the same count serves both lists, and the names are asked for
    // once in global and once in self scope.
    const int globals = separate ? Code_Variable_GlobalCount() : Code_Variable_SharedCount();
    Debug_WriteU32(b, uint32_t(globals));
    for (int i = 0; i < globals; ++i) {
        // Globals are sent with ids from 0 although the lookup needs kVariableIdBase added; the
        // instance names below are sent with the base included.
        Debug_WriteS32(b, i);
        Debug_WriteString(b, Code_Variable_GetName(nullptr, kScopeGlobal, kVariableIdBase + i));
    }
    const int instance = separate ? Code_Variable_InstanceCount() : Code_Variable_SharedCount();
    Debug_WriteU32(b, uint32_t(instance));
    for (int i = 0; i < instance; ++i) {
        Debug_WriteS32(b, kVariableIdBase + i);
        Debug_WriteString(b, Code_Variable_GetName(nullptr, kScopeSelf, kVariableIdBase + i));
    }
    Debug_WriteU32(b, 0);   // the table of ids from 200000: nothing fills it
    // The string table's address: the debugger names strings by index, and
    // no memory address leaves the runner.
    Debug_WriteU64(b, 0);
    Debug_WriteU32(b, g_StringCount);
    for (uint32_t i = 0; i < g_StringCount; ++i) {
        size_t length = 0;
        const char* text = g_VMHost.packageString(i, &length);
        // An empty or missing string still takes its place as a null one, because strings are
        // known by their position in the list.
        Debug_WriteString(b, text && *text ? text : nullptr);
    }
}

void WriteCreationCode(IBuffer* b)
{
    Debug_WriteU32(b, uint32_t(g_RoomCount));
    // Runs on across rooms, since the names form a single list, and moves only when an instance is
    // written. If the first room writes 3 entries, the next room's first entry takes name 3.
    uint32_t nameIndex = 0;
    for (int r = 0; r < g_RoomCount; ++r) {
        const CRoom* room = g_Rooms ? g_Rooms[r] : nullptr;
        Debug_WriteString(b, room ? room->name : (g_RoomNames ? g_RoomNames[r] : nullptr));
        if (room && room->code && room->code->m_index >= 0) {
            Debug_WriteU32(b, uint32_t(room->code->m_index));
            Debug_WriteU64(b, HandleOf(room->code));
        } else {
            // A room without creation code gets this one word and no handle, so the instance count
            // comes directly after it.
            Debug_WriteU32(b, 0xFFFFFFFFu);
        }
        const int countAt = b->Position();
        Debug_WriteU32(b, 0);
        uint32_t written = 0;
        if (room && room->record) {
            for (const RoomInstanceEntry& e : room->record->instances) {
                // Entries without an id or creation code are passed over before nameIndex is
                // touched, so they use up no name.
                if (e.id < 0 || e.codePos < 0) continue;
                const CCode* code = CCode_GetByIndex(e.codePos);
                if (!code || code->m_index < 0) continue;
                ++written;
                Debug_WriteU32(b, uint32_t(code->m_index));
                Debug_WriteU64(b, HandleOf(code));
                Debug_WriteString(b, Debug_InstanceCreationName(nameIndex++));
                Debug_WriteU32(b, uint32_t(e.id));
            }
        }
        Debug_PatchU32(b, countAt, written);
    }
}

void WriteTimelines(IBuffer* b)
{
    Debug_WriteU32(b, uint32_t(g_TimeLines.size()));
    for (size_t t = 0; t < g_TimeLines.size(); ++t) {
        const CTimeLine* line = g_TimeLines[t];
        // The name list may be shorter than the list of timelines; those beyond it are sent
        // without a name.
        Debug_WriteString(b, t < g_TimeLineNames.size() ? g_TimeLineNames[t].c_str() : nullptr);
        const int moments = line ? line->GetMomentCount() : 0;
        Debug_WriteU32(b, uint32_t(moments));
        for (int m = 0; m < moments; ++m) {
            const TimelineAction a = line->GetMomentAction(m);
            // Only a moment that holds an event can have code here. Other moments send index -1
            // and handle 0, which keeps all moments the same size.
            const CCode* code = a.kind == TimelineAction::kEvent && a.event ? a.event->code : nullptr;
            Debug_WriteU32(b, uint32_t(line->GetMomentTime(m)));
            Debug_WriteU32(b, uint32_t(code ? code->m_index : -1));
            Debug_WriteU64(b, HandleOf(code));
        }
    }
}

}  // namespace

const char* Debug_InstanceCreationName(uint32_t n)
{
    const DebugInfo& d = g_DebugInfo;
    if (!d.data || !d.inst || n >= d.instCount) return nullptr;
    // The table: a count, then one offset per name of a NUL-terminated text
    // inside the file; both read within the file's bounds.
    ByteReader file(d.data, d.size);
    ByteReader table = file.from(size_t(d.inst - d.data));
    // Entry n needs n + 1 offsets of four bytes, so name 2 needs 12 bytes and is read from bytes 8
    // to 11. The addition is done in 64 bits so that the largest n cannot wrap to 0.
    if (!table.fits(uint64_t(n) + 1, 4)) return nullptr;
    table.skip(size_t(n) * 4);
    const uint32_t offset = table.u32();
    if (!table.ok()) return nullptr;
    // The offset counts from the start of the file, not of the table, so the text is fetched
    // through the first reader.
    return file.cstrAt(offset);
}

void Debug_WriteGameStructure(IBuffer* reply)
{
    // The packet has to start at position 0, because the size is patched at a fixed position at
    // the end; whatever the buffer held before is overwritten.
    reply->Seek(0, 0);
    Debug_WriteU32(reply, kDebugMagic);
    // Placeholder for the packet size, in bytes 4 to 7 behind the magic word.
    Debug_WriteU32(reply, 0);
    Debug_WriteU32(reply, 2);
    Debug_WriteU32(reply, kDebugTagVersion);
    Debug_WriteU32(reply, kDebugStructureVersion);
    Debug_WriteU32(reply, uint32_t(OS_GetType()));
    Debug_WriteU32(reply, kDebugTagCode);
    WriteCode(reply);
    Debug_WriteU32(reply, kDebugTagObjects);
    WriteObjects(reply);
    Debug_WriteU32(reply, kDebugTagScripts);
    WriteScripts(reply);
    Debug_WriteU32(reply, kDebugTagNames);
    WriteNames(reply);
    Debug_WriteU32(reply, kDebugTagCreation);
    WriteCreationCode(reply);
    Debug_WriteU32(reply, kDebugTagTimelines);
    WriteTimelines(reply);
    // By now the position is the length of the whole packet, header included, so this must come
    // after the last section.
    Debug_PatchU32(reply, 4, uint32_t(reply->Position()));
}

void Debug_SendGameStructure(DebugLink* link, IBuffer* reply)
{
    Debug_WriteGameStructure(reply);
    g_DebugConsole->Output("Debug_SendGameStructure: packet size %d\n", reply->Position());
    Debug_LinkSend(link, reply);
}
