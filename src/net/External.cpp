/*
 * Opens shared libraries from the game folder, finds functions in them by name and calls these
 * with script values turned into doubles and C strings. External_Define appends to s_Functions and
 * returns the index, which is the id External_Call takes. External_Free closes a library but keeps
 * its entries, so ids do not shift and calls to them give 0; External_FreeAll empties the list.
 * Entries may share a module, so it is cleared from each of them before it is closed.
 */
#include "net/External.h"

#include "core/Console.h"
#include "core/CoreSettings.h"
#include "files/LoadSave.h"
#include "platform/SharedLibrary.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

ExternalServices g_ExternalServices;

int External_NoMapStore(int, ...)
{
    return -1;
}

namespace {

struct ExternalFunction {
    std::string given;          // the library name as the game wrote it
    std::string path;           // the file it was loaded from
    std::string name;
    SharedLibrary* module = nullptr;  // null once freed
    void* entry = nullptr;
    int argc = 0;
    int types[kExternalMaxArguments] = {};
    bool resultIsString = false;
    bool realsOnly = false;     // numbers in and a number out: the call's short path
};

std::vector<ExternalFunction> s_Functions;

// Windows' "module not found" and "bad executable format" codes, which the
// failed-load line has always carried.
constexpr int kNotFound = 126;
constexpr int kBadFormat = 193;

bool EndsWithDll(const std::string& s)
{
    if (s.size() < 4) return false;
    // Setting bit 0x20 lowers an ASCII letter ('D' 0x44 becomes 'd' 0x64), so ".DLL" and ".Dll"
    // match too.
    const char* e = s.c_str() + s.size() - 4;
    return e[0] == '.' && (e[1] | 0x20) == 'd' && (e[2] | 0x20) == 'l' && (e[3] | 0x20) == 'l';
}

// The names a library is looked for under, relative to the game folder, in
// order; none when the name is absolute or has a ".." part.
std::vector<std::string> Candidates(const char* library)
{
    std::vector<std::string> out;
    std::string n = library ? library : "";
    // Done before the tests below, so that a leading backslash and "..\" parts are caught like
    // their slash forms.
    for (char& c : n)
        if (c == '\\') c = '/';
    if (n.empty() || n[0] == '/') return out;
    // Whole parts are compared: "a/../b" is refused, while "a..b" passes.
    for (size_t at = 0; at <= n.size();) {
        size_t end = n.find('/', at);
        if (end == std::string::npos) end = n.size();
        if (n.compare(at, end - at, "..") == 0) return out;
        at = end + 1;
    }
    out.push_back(n);
    // "bin/Snd.dll" gives "bin/Snd.dll", "bin/Snd.so" and "bin/libSnd.so"; "Snd" gives "Snd" and
    // "libSnd". The prefix goes on the file name, not on the folder, and is not added twice.
    std::string so = n;
    if (EndsWithDll(so)) {
        so.replace(so.size() - 4, 4, ".so");
        out.push_back(so);
    }
    const size_t slash = so.rfind('/');
    const size_t file = slash == std::string::npos ? 0 : slash + 1;
    if (so.compare(file, 3, "lib") != 0) out.push_back(so.substr(0, file) + "lib" + so.substr(file));
    return out;
}

bool IsRegularFile(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The module for a library name: one already loaded from the same file is
// shared; else the first candidate file of the game folder that loads.
SharedLibrary* Load(const char* library, std::string* path)
{
    const std::string& folder = g_pfnLoadSaveRoots().game;
    std::string reason = "no such library in the game folder";
    int code = kNotFound;
    const std::vector<std::string> names = Candidates(library);
    if (names.empty()) reason = "the name leaves the game folder";
    // With no game folder set nothing is tried, as the bare names would otherwise be looked for in
    // the working directory.
    for (const std::string& name : folder.empty() ? std::vector<std::string>{} : names) {
        // The name is appended as it is, so folder has to end in a slash.
        const std::string full = folder + name;
        if (!IsRegularFile(full)) continue;
        for (auto it = s_Functions.rbegin(); it != s_Functions.rend(); ++it) {
            // Entries whose module was freed do not count; the file is then opened anew.
            if (it->path == full && it->module) {
                *path = full;
                return it->module;
            }
        }
        if (SharedLibrary* m = SharedLibrary_Open(full, &reason)) {
            *path = full;
            return m;
        }
        // A file was there but did not open, so the reported code changes from 126 to 193 and
        // stays so even if later candidates do not exist.
        code = kBadFormat;
    }
    g_OutputConsole->Output("LoadLibraryA failed with error code %d: %s\n", code, reason.c_str());
    return nullptr;
}

bool ModuleInUse(const SharedLibrary* m)
{
    for (const ExternalFunction& f : s_Functions)
        if (f.module == m) return true;
    return false;
}

// The number a real argument passes.
double RealOf(const RValue& v)
{
    switch (v.Kind()) {
    case VALUE_REAL:
    case VALUE_BOOL: return v.val;
    case VALUE_INT32: return double(v.v32);
    // Beyond 2^53 a double cannot hold every integer, so large values may be rounded.
    case VALUE_INT64: return double(v.v64);
    // Strings and other kinds pass as 0.
    default: return 0.0;
    }
}

// Calls entry with the first n arguments (at most 4), each a double or a text
// pointer by its kind: one function type per signature.
template <class R, class... Done>
R CallMixed(void* entry, int n, const int* types, const double* reals, char* const* texts, Done... done)
{
    // Done holds the arguments settled so far and i is the next one. Each step adds a text pointer
    // or a double, until the cast at the end names the exact signature: kinds string, real give R
    // (*)(const char*, double). The exact type matters because common calling conventions pass
    // pointers and doubles in different registers. The limit of 4 ends the recursion for the
    // compiler, at 31 signatures per result type.
    constexpr int i = int(sizeof...(Done));
    if constexpr (i < 4) {
        if (i < n) {
            if (types[i] == kExternalString)
                return CallMixed<R>(entry, n, types, reals, texts, done..., static_cast<const char*>(texts[i]));
            return CallMixed<R>(entry, n, types, reals, texts, done..., reals[i]);
        }
    }
    return reinterpret_cast<R (*)(Done...)>(entry)(done...);
}

// Ignores its index, so that expanding a pack of N indexes writes double N times.
template <size_t>
using RealArg = double;

template <class R, size_t... I>
R CallRealsOf(void* entry, const double* reals, std::index_sequence<I...>)
{
    return reinterpret_cast<R (*)(RealArg<I>...)>(entry)(reals[I]...);
}

template <class R>
R CallReals(void* entry, int n, const double* r)
{
    // The count is known only at run time but the function type is fixed at compile time, so each
    // count needs a case of its own.
    switch (n) {
    case 0: return CallRealsOf<R>(entry, r, std::make_index_sequence<0>());
    case 1: return CallRealsOf<R>(entry, r, std::make_index_sequence<1>());
    case 2: return CallRealsOf<R>(entry, r, std::make_index_sequence<2>());
    case 3: return CallRealsOf<R>(entry, r, std::make_index_sequence<3>());
    case 4: return CallRealsOf<R>(entry, r, std::make_index_sequence<4>());
    case 5: return CallRealsOf<R>(entry, r, std::make_index_sequence<5>());
    case 6: return CallRealsOf<R>(entry, r, std::make_index_sequence<6>());
    case 7: return CallRealsOf<R>(entry, r, std::make_index_sequence<7>());
    case 8: return CallRealsOf<R>(entry, r, std::make_index_sequence<8>());
    case 9: return CallRealsOf<R>(entry, r, std::make_index_sequence<9>());
    case 10: return CallRealsOf<R>(entry, r, std::make_index_sequence<10>());
    case 11: return CallRealsOf<R>(entry, r, std::make_index_sequence<11>());
    case 12: return CallRealsOf<R>(entry, r, std::make_index_sequence<12>());
    case 13: return CallRealsOf<R>(entry, r, std::make_index_sequence<13>());
    case 14: return CallRealsOf<R>(entry, r, std::make_index_sequence<14>());
    case 15: return CallRealsOf<R>(entry, r, std::make_index_sequence<15>());
    default: return CallRealsOf<R>(entry, r, std::make_index_sequence<16>());
    }
}

template <class R>
R Invoke(const ExternalFunction& f, const double* reals, char* const* texts)
{
    // Above four arguments there are only reals, since External_Define refuses anything else, so
    // texts is not needed there.
    if (f.argc <= 4) return CallMixed<R>(f.entry, f.argc, f.types, reals, texts);
    return CallReals<R>(f.entry, f.argc, reals);
}

using RegisterCallbacksFn = void (*)(ExternalPostMapFn, ExternalCreateMapFn, ExternalAddRealFn, ExternalAddStringFn);

} // namespace

int External_Define(const char* library, const char* name, int convention, int argc, const int* types,
                    bool resultIsString)
{
    (void)convention;
    if (!name || argc < 0 || argc > kExternalMaxArguments) return -1;
    // Strings are taken with up to four arguments only: string and three reals are accepted,
    // string and four reals give -1.
    if (argc > 4)
        for (int i = 0; i < argc; ++i)
            if (types[i] != kExternalReal) return -1;
    // With external calls off ("-ext") no library is opened, since opening
    // one runs its code: the definition is kept, and its calls give 0.
    if (g_CoreSettings.externalCallsOff) {
        ExternalFunction f;
        f.given = library ? library : "";
        f.name = name;
        f.argc = argc;
        for (int i = 0; i < argc; ++i) f.types[i] = types[i] == kExternalString ? kExternalString : kExternalReal;
        f.resultIsString = resultIsString;
        s_Functions.push_back(std::move(f));
        return int(s_Functions.size()) - 1;
    }
    std::string path;
    SharedLibrary* module = Load(library, &path);
    if (!module) return -1;
    void* entry = SharedLibrary_Symbol(module, name);
    if (!entry) {
        // A module that no definition holds goes again.
        if (!ModuleInUse(module)) SharedLibrary_Close(module);
        return -1;
    }
    ExternalFunction f;
    f.given = library;
    // The resolved path serves two searches: Load shares an open module by it, and External_Free
    // accepts it in place of the name the game gave.
    f.path = path;
    f.name = name;
    f.module = module;
    f.entry = entry;
    f.argc = argc;
    for (int i = 0; i < argc; ++i) f.types[i] = types[i] == kExternalString ? kExternalString : kExternalReal;
    f.resultIsString = resultIsString;
    // A function without arguments passes this test as well, so with a number as result it takes
    // the short path.
    f.realsOnly = !resultIsString && std::all_of(f.types, f.types + argc, [](int t) { return t == kExternalReal; });
    s_Functions.push_back(std::move(f));
    // A function with this text in its name is called as soon as it is defined and must have the
    // signature of RegisterCallbacksFn. The callbacks are passed by value, so g_ExternalServices
    // has to be filled in earlier.
    if (std::strstr(name, "RegisterCallbacks") && !g_CoreSettings.externalCallsOff) {
        const ExternalServices& s = g_ExternalServices;
        reinterpret_cast<RegisterCallbacksFn>(entry)(s.postMapEvent, s.createMap, s.addReal, s.addString);
    }
    return int(s_Functions.size()) - 1;
}

void External_Call(int id, int argc, const RValue* args, RValue& result)
{
    // Set to a real 0 first, so that each early return answers 0 and the later writes to
    // result.val land in a value already marked as real.
    RValue_Release(result);
    result = RValue_MakeReal(0.0);
    if (id < 0 || id >= int(s_Functions.size())) return;
    const ExternalFunction& f = s_Functions[size_t(id)];
    // The count must match exactly, because the function type is built from f.argc.
    if (argc != f.argc || !f.module || !f.entry || g_CoreSettings.externalCallsOff) return;
    if (f.realsOnly) {
        double numbers[kExternalMaxArguments];
        for (int i = 0; i < argc; ++i) numbers[i] = RealOf(args[i]);
        result.val = CallReals<double>(f.entry, argc, numbers);
        return;
    }
    double reals[kExternalMaxArguments] = {};
    // Strings go as private copies: a library that writes into its argument
    // cannot change the game's text. Only the first four arguments can be
    // strings (External_Define refuses more).
    std::string copies[4];
    char* texts[kExternalMaxArguments] = {};
    // A text argument given neither a string nor a pointer stays null, and a real slot given a
    // string gets 0.
    for (int i = 0; i < argc; ++i) {
        if (f.types[i] != kExternalString || i >= 4) {
            reals[i] = RealOf(args[i]);
        } else if (args[i].Kind() == VALUE_STRING && RValue_GetString(args[i])) {
            copies[i].assign(RValue_GetString(args[i]), RValue_GetStringLength(args[i]));
            // Points into copies, which therefore has to outlive the call below.
            texts[i] = copies[i].data();
        } else if (args[i].Kind() == VALUE_PTR) {
            // A pointer value is handed over without a copy, so the library works on the memory
            // itself.
            texts[i] = static_cast<char*>(args[i].ptr);
        }
    }
    if (f.resultIsString) {
        const char* text = Invoke<const char*>(f, reals, texts);
        RValue_SetString(result, text);
    } else {
        result.val = Invoke<double>(f, reals, texts);
    }
}

void External_Free(const char* library)
{
    if (!library) return;
    bool closed = false;
    for (ExternalFunction& f : s_Functions) {
        // Either the name as the game wrote it or the resolved path will do; both are compared
        // exactly, letter case included.
        if (f.given != library && f.path != library) continue;
        if (f.module && !closed) {
            // Kept in a local, because the loop below clears f.module too.
            SharedLibrary* m = f.module;
            // Every definition that shares the module lets it go.
            for (ExternalFunction& g : s_Functions)
                if (g.module == m) g.module = nullptr;
            SharedLibrary_Close(m);
            closed = true;
        }
        f.module = nullptr;
    }
}

int External_Count()
{
    // Freed and unbound definitions count as well, since they keep their ids.
    return int(s_Functions.size());
}

void External_FreeAll()
{
    for (ExternalFunction& f : s_Functions) {
        if (!f.module) continue;
        // Clearing the module from all its entries before closing it makes the outer loop skip
        // them, so a shared module is closed once.
        SharedLibrary* m = f.module;
        for (ExternalFunction& g : s_Functions)
            if (g.module == m) g.module = nullptr;
        SharedLibrary_Close(m);
    }
    // New ids start at 0 again, so those kept from before, such as the ones in
    // g_ExtensionExternalIndex, no longer name their functions.
    s_Functions.clear();
}
