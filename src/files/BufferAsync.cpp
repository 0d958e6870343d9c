/*
 * Turns script calls for buffer saves and loads into requests that do their file work later. A
 * save entry takes a copy of the bytes at the call, while a load entry keeps the buffer itself and
 * raises its in-use count. Entries gather in g_BufferGroup until BufferAsync_Start moves the list
 * to a request, at once when no group is open and otherwise at the group's end. Whichever of the
 * two holds a list, group or request, frees it.
 */
#include "files/BufferAsync.h"

#include "core/ArgConvert.h"
#include "core/Console.h"
#include "core/Error.h"
#include "core/MemoryManager.h"
#include "core/RValue.h"
#include "files/Buffer_Pool.h"
#include "files/LoadSave.h"

#include <cstring>
#include <string>

BufferGroup g_BufferGroup;

namespace {

char* CopyText(const char* text)
{
    if (!text) text = "";
    const size_t n = std::strlen(text);
    auto* copy = static_cast<char*>(MEM_ALLOC(n + 1));
    std::memcpy(copy, text, n + 1);
    return copy;
}

// The target of a load entry when it is still the pooled buffer it was.
IBuffer* LiveTarget(const AsyncSaveLoadEntry* e)
{
    if (!e->target) return nullptr;
    // The pointer is compared, not followed, since the buffer may have been destroyed after it was
    // queued. If slot 3 is now empty or holds another buffer, looking up id 3 gives a different
    // pointer and the result is null.
    return Buffer_Lookup(e->targetId) == e->target ? e->target : nullptr;
}

void FreeList(AsyncSaveLoadEntry* list)
{
    while (list) {
        AsyncSaveLoadEntry* next = list->next;
        AsyncSaveLoadEntry_Free(list);
        list = next;
    }
}

void CloseGroup()
{
    // A non-null name marks a group as open. The queued lists and the options are left as they
    // are.
    if (g_BufferGroup.name) MEM_FREE(g_BufferGroup.name);
    g_BufferGroup.name = nullptr;
}

// A file of the save area, else of the bundle; null when in neither.
uint8_t* ReadEither(const std::string& name, size_t* size)
{
    // The save area comes first, so a saved file hides a bundled one of the same name. A saved
    // file that exists but cannot be read falls through to the bundle.
    if (LoadSave_SaveFileExists(name.c_str())) {
        if (uint8_t* d = LoadSave_ReadSaveFile(name.c_str(), size)) return d;
    }
    return LoadSave_ReadBundleFile(name.c_str(), size);
}

} // namespace

void AsyncSaveLoadEntry_Free(AsyncSaveLoadEntry* e)
{
    if (!e) return;
    if (IBuffer* b = LiveTarget(e)) b->ReleaseUse();
    if (e->name) MEM_FREE(e->name);
    if (e->data) MEM_FREE(e->data);
    delete e;
}

ASYNC_SAVE_LOAD_REQ_CONTEXT::ASYNC_SAVE_LOAD_REQ_CONTEXT(bool save_, AsyncSaveLoadEntry* entries_, const char* group,
                                                         bool inGroup_)
    : HTTP_REQ_CONTEXT(nullptr, 0, BufferAsync_PostResult, nullptr, nullptr, false),
      entries(entries_), groupName(CopyText(group)), save(save_), inGroup(inGroup_)
{
    poll = BufferAsync_Process;
}

ASYNC_SAVE_LOAD_REQ_CONTEXT::~ASYNC_SAVE_LOAD_REQ_CONTEXT()
{
    FreeList(entries);
    if (groupName) MEM_FREE(groupName);
}

int BufferAsync_Start(bool save, AsyncSaveLoadEntry* entries, const char* group, bool inGroup)
{
    // The list passes to the request, so the group must let go of it first; otherwise
    // BufferAsync_ResetRunState would free entries that the request frees too.
    if (entries == g_BufferGroup.saves) g_BufferGroup.saves = nullptr;
    if (entries == g_BufferGroup.loads) g_BufferGroup.loads = nullptr;
    auto* request = new ASYNC_SAVE_LOAD_REQ_CONTEXT(save, entries, group, inGroup);
    return request->id;
}

void BufferAsync_Process(HTTP_REQ_CONTEXT* base)
{
    auto* request = static_cast<ASYNC_SAVE_LOAD_REQ_CONTEXT*>(base);
    if (request->status.load() == kRequestFinished) return;
    const std::string group = request->groupName ? request->groupName : "default";
    for (AsyncSaveLoadEntry* e = request->entries; e; e = e->next) {
        const std::string name = e->name ? e->name : "";
        if (request->save) {
            // Resolved through the save area, which makes missing folders
            // and refuses names that would leave it.
            const std::string path = group + "/" + name;
            static const uint8_t kNothing = 0;
            // An entry without data has size 0, and kNothing then gives the writer a non-null
            // pointer. A failure clears the status, but the remaining files are still written.
            if (!LoadSave_WriteFile(path.c_str(), e->data ? e->data : &kNothing, size_t(e->size)))
                request->resultStatus = 0;
            continue;
        }
        size_t length = 0;
        // Up to four places are tried: for group "default" and name "a.dat", default/a.dat in the
        // save area, then in the bundle, then a.dat alone in the same order.
        uint8_t* bytes = ReadEither(group + "/" + name, &length);
        if (!bytes) bytes = ReadEither(name, &length);
        IBuffer* target = LiveTarget(e);
        // The copy takes the length as an int, so a larger file fails instead of being cut by the
        // conversion. A target destroyed in the meantime also counts as a failure.
        bool ok = bytes && target && length <= size_t(INT32_MAX);
        if (ok)
            ok = Buffer_CopyFromMemory(target, bytes, int(length), 0, e->size, e->offset, true, false, false) >= 0;
        if (bytes) MEM_FREE(bytes);
        if (!ok) request->resultStatus = 0;
        // The target is free to go from here on.
        if (target) target->ReleaseUse();
        // Cleared so that AsyncSaveLoadEntry_Free, run later by the request's destructor, does not
        // release the same hold again.
        e->target = nullptr;
    }
    request->status.store(kRequestFinished);
}

int32_t BufferAsync_PostResult(HTTP_REQ_CONTEXT* base, void*, int* asyncLoad)
{
    auto* request = static_cast<ASYNC_SAVE_LOAD_REQ_CONTEXT*>(base);
    const AsyncPair pairs[] = {
        {"id", false, double(request->id), nullptr},
        {"status", false, double(request->resultStatus), nullptr},
        {"error", false, double(request->errorValue), nullptr},
    };
    *asyncLoad = g_AsyncHooks.createMap(pairs, 3);
    return kAsyncEventBufferSaveLoad;
}

void F_BUFFER_Save_Async(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // -1 stays the answer on an error and also for a file queued in an open group, where the
    // request id comes from the group's end.
    result = RValue_MakeReal(-1);
    if (g_BufferGroup.loads) {
        Runtime_Error("mixing async save and loads in the same group");
        return;
    }
    const int id = Arg_GetInt32(args, 0);
    const char* name = Arg_GetString(args, 1);
    const int offset = Arg_GetInt32(args, 2);
    const int size = Arg_GetInt32(args, 3);
    IBuffer* b = Buffer_Lookup(id);
    if (!b) {
        Error_Show_Action("Illegal Buffer Index", false);
        return;
    }
    // The bytes as they are now, the range clamped to the buffer.
    uint8_t* block = nullptr;
    int n = 0;
    b->CopyToMemory(&block, &n, offset, size);
    auto* e = new AsyncSaveLoadEntry;
    e->name = CopyText(name);
    // The entry takes over the block and frees it with MEM_FREE, so later writes to the buffer do
    // not reach the file.
    e->data = block;
    e->size = block ? n : 0;
    e->offset = offset;
    e->next = g_BufferGroup.saves;
    g_BufferGroup.saves = e;
    if (g_BufferGroup.name) return;
    result = RValue_MakeReal(BufferAsync_Start(true, g_BufferGroup.saves, "default", false));
}

void F_BUFFER_Load_Async(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    result = RValue_MakeReal(-1);
    if (g_BufferGroup.saves) {
        Runtime_Error("mixing async save and loads in the same group");
        return;
    }
    const int id = Arg_GetInt32(args, 0);
    const char* name = Arg_GetString(args, 1);
    const int offset = Arg_GetInt32(args, 2);
    const int size = Arg_GetInt32(args, 3);
    IBuffer* b = Buffer_Lookup(id);
    if (!b) {
        Error_Show_Action("Illegal Buffer Index", false);
        return;
    }
    auto* e = new AsyncSaveLoadEntry;
    e->target = b;
    e->targetId = id;
    b->AddUse();   // buffer_delete refuses it until the load is done
    e->name = CopyText(name);
    e->size = size;
    e->offset = offset;
    e->next = g_BufferGroup.loads;
    g_BufferGroup.loads = e;
    if (g_BufferGroup.name) return;
    result = RValue_MakeReal(BufferAsync_Start(false, g_BufferGroup.loads, "default", false));
}

void F_BUFFER_Async_Group_Begin(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    result = RValue_MakeUndefined();
    if (g_BufferGroup.name) {
        Runtime_Error("only one buffer group at a time");
        return;
    }
    const char* name = Arg_GetString(args, 0);
    // An empty name still opens a group, since only a null name counts as closed. Slashes are
    // refused below because BufferAsync_Process uses the name as one part of each path.
    if (!name) name = "";
    if (std::strpbrk(name, " \t\r\n\\/")) {
        Runtime_Error("Group name should not contain whitespace or slash characters.");
        return;
    }
    g_BufferGroup.name = CopyText(name);
}

void F_BUFFER_Async_Group_End(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    result = RValue_MakeReal(-1);
    if (!g_BufferGroup.name) {
        Runtime_Error("no matching buffer_group_begin");
        return;
    }
    int id = -1;
    // At most one list can hold entries, because each of the two builtins refuses while the
    // other's list is filled, so the order of these tests decides nothing.
    if (g_BufferGroup.loads) id = BufferAsync_Start(false, g_BufferGroup.loads, g_BufferGroup.name, true);
    else if (g_BufferGroup.saves) id = BufferAsync_Start(true, g_BufferGroup.saves, g_BufferGroup.name, true);
    // Closing comes after the start because the request's constructor copies the name that is
    // freed here. An empty group is closed as well, before its error is raised.
    CloseGroup();
    if (id < 0) {
        Runtime_Error("no content in group to save");
        return;
    }
    result = RValue_MakeReal(id);
}

void F_BUFFER_Async_Group_Option(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // Only subtitle, slottitle and showdialog answer 1; the other options leave this 0 even when
    // they store a value.
    result = RValue_MakeReal(0);
    if (args[0].Kind() != VALUE_STRING || !RValue_GetString(args[0])) return;
    const std::string option = RValue_GetString(args[0]);
    const RValue& value = args[1];
    const char* text = value.Kind() == VALUE_STRING ? RValue_GetString(value) : nullptr;
    BufferGroupOptions& o = g_BufferGroup.options;
    if (option == "subtitle" || option == "slottitle") {
        std::string& target = option == "subtitle" ? o.subtitle : o.slotTitle;
        bool& has = option == "subtitle" ? o.hasSubtitle : o.hasSlotTitle;
        target = text ? text : "";
        has = text != nullptr;
        result = RValue_MakeReal(1);
    } else if (option == "showdialog") {
        o.showDialog = RValue_ToReal(value) > 0;
        result = RValue_MakeReal(1);
    } else if (option == "temprloc") {
        // Only a folder inside the temporary folder (or the save area) may be
        // opened to writes: the text is made canonical first (a backslash
        // part climbs as a '/' part does), the entry names that folder and
        // what lies below it by whole parts, and no link inside leads out.
        LoadSave_AddWriteFolder(text, "buffer_async_group_option: temprloc");
    } else if (option == "savepadindex") {
        o.savePadIndex = Real_ToInt32(RValue_ToReal(value));
    } else if (option == "saveslotsize") {
        o.saveSlotSize = Real_ToInt32(RValue_ToReal(value));
    } else {
        g_DebugConsole->Output("unknown option %s passed to F_BUFFER_Async_Group_Option\n", option.c_str());
    }
}

void BufferAsync_ResetRunState()
{
    // Only entries not yet handed to a request are here; those of started requests are freed by
    // the requests' own destructors.
    FreeList(g_BufferGroup.saves);
    FreeList(g_BufferGroup.loads);
    g_BufferGroup.saves = g_BufferGroup.loads = nullptr;
    CloseGroup();
    g_BufferGroup.options = BufferGroupOptions{};
}
