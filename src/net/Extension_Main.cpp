/*
 * Turns the EXTN chunk into package objects, then into two tables indexed by function id through
 * which calls are dispatched. Extension_Load fills g_ExtensionPackages by following offsets from
 * package to file to function; Extension_Prepare then sizes the tables to the highest id and binds
 * library functions through External_Define. Until it has run the tables are empty, and
 * Extension_CallFunction refuses every id. RunEach walks the same packages for initialisation and
 * finalisation, and Extension_FreeAll clears packages and tables together.
 */
#include "net/Extension_Main.h"

#include "core/ByteReader.h"
#include "core/Console.h"
#include "core/CoreSettings.h"
#include "core/Error.h"
#include "core/Script.h"
#include "core/VM.h"
#include "net/External.h"
#include "runtime/Instance.h"

#include <algorithm>
#include <cstdio>
#include <string>

std::vector<CExtensionPackage*> g_ExtensionPackages;
int g_ExtensionHighestId = 0;
std::vector<int> g_ExtensionExternalIndex;
std::vector<int> g_ExtensionDispatchKind;

namespace {

// A text of the chunk: offset 0 is absent (the empty text); any other offset
// must start a NUL-terminated text that ends inside the package.
bool Text(ByteReader& pkg, uint32_t offset, std::string& out, const char* what, uint32_t index)
{
    out.clear();
    if (offset == 0) return true;
    ByteReader probe = pkg;
    const char* s = probe.cstrAt(offset);
    if (!s) return Package_Fail("EXTN: %s %u: the text at offset %u does not end inside the package", what, index, offset);
    out = s;
    return true;
}

// A record of fixed words at offset, then count words of a list: all inside
// the package, the count checked before anything of the list is read.
bool Record(ByteReader& pkg, uint32_t offset, size_t words, ByteReader& out, const char* what, uint32_t index)
{
    out = pkg.at(offset, words * 4);
    // Offset 0 stands for an absent record, so callers that allow one skip it before they get
    // here. With the whole record checked at once, they read its words without testing each.
    if (offset == 0 || !out.ok())
        return Package_Fail("EXTN: %s %u at offset %u lies outside the package", what, index, offset);
    return true;
}

// List entries the EXTN load may still take. Packages, files and functions
// are found through offsets, so many may share one record; all lists
// together take no more entries than the package has 4-byte words, or a
// small package of shared records would make every package hold every file
// and every file every function.
uint64_t g_ListEntriesLeft = UINT64_MAX;

bool List(ByteReader& pkg, size_t at, uint32_t count, ByteReader& out, const char* what, uint32_t index)
{
    ByteReader rest = pkg.from(at);
    // Both limits are tested before callers make an object per entry. In a package of 4000 bytes
    // the budget is 1000 entries: if two files share one list of 600 functions, the first takes
    // 600 and the second is refused, as only 400 are left.
    if (!rest.fits(count, 4))
        return Package_Fail("EXTN: %s %u lists %u entries, more than the package holds", what, index, count);
    if (count > g_ListEntriesLeft)
        return Package_Fail("EXTN: %s %u: the extensions list more entries than a package of %zu bytes holds", what,
                            index, pkg.size());
    g_ListEntriesLeft -= count;
    // The count is widened before it is multiplied, since a 32-bit product would wrap from 2^30
    // entries on.
    out = rest.at(0, size_t(count) * 4);
    return true;
}

bool LoadFunction(ByteReader& pkg, uint32_t offset, uint32_t index, CExtensionFunction& f)
{
    ByteReader r;
    if (!Record(pkg, offset, 6, r, "function", index)) return false;
    std::string name, external;
    // The words are read in the order they lie in the record, so these reads cannot change places.
    // The argument types follow the six words, hence offset + 24 below.
    const uint32_t nameAt = r.u32();
    const uint32_t id = r.u32();
    const uint32_t kind = r.u32();
    const uint32_t returnType = r.u32();
    const uint32_t externalAt = r.u32();
    const uint32_t argc = r.u32();
    if (!Text(pkg, nameAt, name, "function", index) || !Text(pkg, externalAt, external, "function", index))
        return false;
    // The tables made by Extension_Prepare have highest id + 1 entries, so one huge id would blow
    // up both. The limit also keeps the cast to int from going negative.
    if (id > kExtensionMaxId)
        return Package_Fail("EXTN: function %s has the id %u, above the highest allowed (%u)", name.c_str(), id,
                            kExtensionMaxId);
    ByteReader types;
    if (!List(pkg, size_t(offset) + 24, argc, types, "function", index)) return false;
    f.SetName(name.c_str());
    f.SetExternalName(external.c_str());
    f.SetId(int(id));
    f.SetKind(int(kind));
    f.SetReturnType(int(returnType));
    // The count is kept in full while the types stop at 16: a function that lists 20 arguments has
    // the count 20 and its first 16 types.
    f.SetArgCount(int(std::min<uint32_t>(argc, INT32_MAX)));
    for (uint32_t i = 0; i < argc && i < uint32_t(kExtensionMaxArguments); ++i) f.SetArgType(int(i), int(types.u32()));
    return true;
}

bool LoadFile(ByteReader& pkg, uint32_t offset, uint32_t index, CExtensionFile& file)
{
    ByteReader r;
    if (!Record(pkg, offset, 5, r, "file", index)) return false;
    std::string name, finalName, initName;
    const uint32_t nameAt = r.u32();
    const uint32_t finalAt = r.u32();
    const uint32_t initAt = r.u32();
    const uint32_t kind = r.u32();
    const uint32_t count = r.u32();
    if (!Text(pkg, nameAt, name, "file", index) || !Text(pkg, finalAt, finalName, "file", index) ||
        !Text(pkg, initAt, initName, "file", index))
        return false;
    ByteReader list;
    if (!List(pkg, size_t(offset) + 20, count, list, "file", index)) return false;
    file.SetFileName(name.c_str());
    file.SetFinalFunction(finalName.c_str());
    file.SetInitFunction(initName.c_str());
    file.SetKind(int(kind));
    // All slots are made before the loop fills them, so GetFunction(i) is not null for any i below
    // count. The list budget holds count to a quarter of the package's bytes, so it fits an int.
    file.SetFunctionCount(int(count));
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t at = list.u32();
        // An absent function stays a default one, which no look-up finds.
        if (at == 0) continue;
        // A failure leaves this file partly filled; the false travels up to Extension_Load, which
        // deletes everything read so far.
        if (!LoadFunction(pkg, at, i, *file.GetFunction(int(i)))) return false;
    }
    return true;
}

bool LoadPackage(ByteReader& pkg, uint32_t offset, uint32_t index, CExtensionPackage& p)
{
    ByteReader r;
    if (!Record(pkg, offset, 4, r, "package", index)) return false;
    std::string name, second, third;
    const uint32_t nameAt = r.u32();
    const uint32_t secondAt = r.u32();
    const uint32_t thirdAt = r.u32();
    const uint32_t count = r.u32();
    if (!Text(pkg, nameAt, name, "package", index) || !Text(pkg, secondAt, second, "package", index) ||
        !Text(pkg, thirdAt, third, "package", index))
        return false;
    ByteReader list;
    // The file offsets follow the four fixed words, hence offset + 16.
    if (!List(pkg, size_t(offset) + 16, count, list, "package", index)) return false;
    p.SetName(name.c_str());
    p.SetSecond(second.c_str());
    p.SetThird(third.c_str());
    p.SetFileCount(int(count));
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t at = list.u32();
        if (at == 0) continue;   // a default file: no name, kind 0, no functions
        if (!LoadFile(pkg, at, i, *p.GetFile(int(i)))) return false;
    }
    return true;
}

// Calls fn(package, file) for every file of every package present.
template <class Fn>
bool EachFile(Fn fn)
{
    // A false from fn ends the walk at once, so in RunEach one failed function keeps those of
    // later files from running.
    for (CExtensionPackage* p : g_ExtensionPackages) {
        if (!p) continue;
        for (int i = 0; i < p->GetFileCount(); ++i)
            if (CExtensionFile* file = p->GetFile(i); file && !fn(p, file)) return false;
    }
    return true;
}

bool RunEach(bool init)
{
    return EachFile([&](CExtensionPackage* p, CExtensionFile* file) {
        const std::string& name = init ? file->GetInitFunction() : file->GetFinalFunction();
        if (name.empty()) return true;
        // A stand-in instance: it names object 0 without looking it up, so a
        // game without objects still starts.
        CInstance* temp = new CInstance(0.0f, 0.0f, 0, 0, false);
        bool ok = true;
        RValue result = RValue_MakeReal(0);
        // A script of that name goes first. Only without one is an extension function looked up,
        // and then just in the package that holds the file, though in any of its files.
        if (const int script = Script_Find(name.c_str()); script >= 0) {
            // Emptied first, so that an error left by an earlier script is not reported as this
            // one's.
            g_VMLastError.clear();
            if (!Script_Perform(script, temp, temp, 0, &result, nullptr)) {
                const std::string text = g_VMLastError.empty() ? "Script " + name + " failed" : g_VMLastError;
                Error_Show(text.c_str(), true);
                ok = false;
            }
        } else if (CExtensionFunction* f = p->FindFunction(name.c_str())) {
            // The outcome of the call does not touch ok: a library function that was not bound
            // gives 0 and the walk goes on.
            Extension_CallFunction(f->GetId(), 0, nullptr, &result);
        } else {
            char text[512];
            std::snprintf(text, sizeof text,
                          init ? "Could not locate initialization function %s" : "Could not locate finalization function %s",
                          name.c_str());
            Error_Show(text, true);
            ok = false;
        }
        // A script or library function may have left a string in result, so it is released on
        // every path.
        RValue_Release(result);
        delete temp;
        return ok;
    });
}

} // namespace

bool Extension_Load(const PackageChunk& chunk, uint8_t* package, uint32_t size)
{
    // Packages are appended below, so the list has to start empty.
    Extension_FreeAll();
    ByteReader pkg(package, size);
    ByteReader r = pkg.at(chunk.offset, chunk.size);
    const uint32_t count = r.u32();
    if (!r.ok() || !r.fits(count, 4))
        return Package_Fail("EXTN: list of %u packages does not fit in a chunk of %u bytes", count, chunk.size);
    g_ListEntriesLeft = size / 4;
    // The budget holds for this load only; the destructor lifts it again on each way out, the
    // early returns included.
    struct EndBudget {
        ~EndBudget() { g_ListEntriesLeft = UINT64_MAX; }
    } endBudget;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t at = r.u32();
        if (at == 0) {
            // An absent package still takes a slot, which keeps list positions equal to those in
            // the chunk.
            g_ExtensionPackages.push_back(nullptr);
            continue;
        }
        auto* p = new CExtensionPackage;
        // Listed before it is filled, so that Extension_FreeAll deletes it too when LoadPackage
        // fails half-way.
        g_ExtensionPackages.push_back(p);
        if (!LoadPackage(pkg, at, i, *p)) {
            Extension_FreeAll();
            return false;
        }
    }
    return true;
}

bool Extension_Prepare()
{
    for (CExtensionPackage*& p : g_ExtensionPackages) {
        if (p && p->GetName() == kExtensionIgnoredPackage) {
            delete p;
            // The slot is emptied, not erased, so the other packages keep their positions; the
            // walks over the list skip null.
            p = nullptr;
        }
    }
    // A first walk finds the highest id, because the tables need their full size before the second
    // walk indexes them. Ids 3 and 7 give 8 entries; no functions at all still give one.
    int highest = 0;
    EachFile([&](CExtensionPackage*, CExtensionFile* file) {
        for (int i = 0; i < file->GetFunctionCount(); ++i) highest = std::max(highest, file->GetFunction(i)->GetId());
        return true;
    });
    g_ExtensionHighestId = highest;
    // An id that no function uses keeps -1 and the external kind, so calling it reaches
    // External_Call, which answers 0.
    g_ExtensionExternalIndex.assign(size_t(highest) + 1, -1);
    g_ExtensionDispatchKind.assign(size_t(highest) + 1, kExtensionDispatchExternal);
    // A game run with "-ext" opens no library: opening one runs its code.
    const bool bind = !g_CoreSettings.externalCallsOff;
    bool said = false;
    EachFile([&](CExtensionPackage* p, CExtensionFile* file) {
        for (int i = 0; i < file->GetFunctionCount(); ++i) {
            CExtensionFunction* f = file->GetFunction(i);
            f->SetPackage(p);
            // When functions share an id, the entries written last stand.
            const size_t id = size_t(f->GetId());
            if (file->GetKind() == kExtensionFileLibrary) {
                if (!bind) {
                    if (!said) g_DebugConsole->Output("Extension functions are not bound: external calls are off\n");
                    said = true;
                    continue;
                }
                int types[kExtensionMaxArguments];
                // Any type other than string is bound as a real.
                for (int a = 0; a < kExtensionMaxArguments; ++a)
                    types[a] = f->GetArgType(a) == kExtensionTypeString ? kExternalString : kExternalReal;
                const int convention = f->GetKind() == kExtensionCallStdcall ? 0 : 1;
                // A library or symbol that cannot be found leaves -1 here: preparation goes on,
                // and calls to this id give 0.
                g_ExtensionExternalIndex[id] =
                    External_Define(file->GetFileName().c_str(), f->GetExternalName().c_str(), convention,
                                    f->GetArgCount(), types, f->GetReturnType() == kExtensionTypeString);
                g_ExtensionDispatchKind[id] = kExtensionDispatchExternal;
            } else if (file->GetKind() == kExtensionFileRegistered) {
                f->SetScriptName(nullptr);
                g_ExtensionDispatchKind[id] = kExtensionDispatchRegistered;
            }
        }
        return true;
    });
    return true;
}

int Extension_FindFunction(const char* name)
{
    if (!name) return -1;
    // Names resolve as the package loads, before the preparation drops the
    // ignored package: it is passed over here too.
    for (CExtensionPackage* p : g_ExtensionPackages)
        if (p && p->GetName() != kExtensionIgnoredPackage)
            if (CExtensionFunction* f = p->FindFunction(name)) return f->GetId();
    return -1;
}

int Extension_FunctionCount()
{
    return int(g_ExtensionDispatchKind.size());
}

bool Extension_CallFunction(int id, int argc, RValue* args, RValue* result)
{
    if (id < 0 || id >= int(g_ExtensionDispatchKind.size())) return false;
    switch (g_ExtensionDispatchKind[size_t(id)]) {
    case kExtensionDispatchExternal:
        // The result pointer is dereferenced, so it must not be null, and it must hold a valid
        // value, since External_Call releases that before writing.
        External_Call(g_ExtensionExternalIndex[size_t(id)], argc, args, *result);
        return true;
    case kExtensionDispatchRegistered:
        // The local id goes where a global one is expected: nothing runs.
        return Extension_CallById(id, argc, args, result);
    default:
        return false;
    }
}

bool Extension_CallById(int id, int argc, RValue* args, RValue* result)
{
    // Global id 500007 is local id 7. Anything below 500000 becomes negative and is refused with
    // false.
    return Extension_CallFunction(id - 500000, argc, args, result);
}

bool Extension_RunInit()
{
    return RunEach(true);
}

bool Extension_RunFinal()
{
    return RunEach(false);
}

void Extension_FreeAll()
{
    // Deleting a null slot does nothing, so absent and dropped packages need no test. Definitions
    // made through External_Define stay until External_FreeAll.
    for (CExtensionPackage* p : g_ExtensionPackages) delete p;
    g_ExtensionPackages.clear();
    g_ExtensionHighestId = 0;
    g_ExtensionExternalIndex.clear();
    g_ExtensionDispatchKind.clear();
}
