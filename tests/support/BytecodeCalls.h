// Straight-line code of builtin calls for a unit of a package made with
// BytecodePackage: constants pushed as values, calls by name (each name one
// FUNC entry of the package, shared by the units that use the same map),
// results printed or dropped. Arguments are pushed last first.
#pragma once
#include "BytecodePackage.h"

#include <cstdint>
#include <map>
#include <string>

struct BytecodeCalls {
    BytecodePackage& p;
    std::map<std::string, uint32_t>& ids;
    std::string text;
    uint32_t Id(const char* f)
    {
        auto it = ids.find(f);
        if (it == ids.end()) it = ids.emplace(f, p.Add(f, true)).first;
        return it->second;
    }
    BytecodeCalls& Str(const char* s)
    {
        text += std::string("push.s \"") + s + "\"\nconv.s.v\n";
        return *this;
    }
    BytecodeCalls& Num(int v)
    {
        text += "push.i.e " + std::to_string(v) + "\nconv.i.v\n";
        return *this;
    }
    BytecodeCalls& Call(const char* f, int n)
    {
        text += "call.i " + std::to_string(Id(f)) + " " + std::to_string(n) + "\n";
        return *this;
    }
    BytecodeCalls& Drop()
    {
        text += "popz.v\n";
        return *this;
    }
    BytecodeCalls& Show() { return Call("show_debug_message", 1).Drop(); }
    BytecodeCalls& Label(const char* label) { return Str(label).Show(); }
    // Prints a label, then the builtin's result.
    BytecodeCalls& Labelled(const char* label, const char* f, int n) { return Str(label).Show().Call(f, n).Show(); }
    // The value variable_global_get gives for the name.
    BytecodeCalls& Global(const char* name) { return Str(name).Call("variable_global_get", 1); }
};
