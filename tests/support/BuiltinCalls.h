// Builtins called by name through the builtin table, as the interpreter
// calls them: arguments and results as values that release what they hold.
#pragma once
#include "core/Code_Function.h"
#include "core/RValue.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

class CInstance;

// A value that releases what it holds: a real, a string, or undefined.
struct Value {
    RValue v = RValue_MakeUndefined();
    Value() = default;
    Value(double d) { v = RValue_MakeReal(d); }
    Value(int i) { v = RValue_MakeReal(double(i)); }
    Value(const char* s) { RValue_InitString(v, s); }
    Value(const Value& o) { RValue_CopyInto(v, o.v); }
    Value& operator=(const Value&) = delete;
    ~Value() { RValue_Release(v); }
    bool IsUndefined() const { return v.kind == VALUE_UNDEFINED; }
    bool IsReal() const { return v.kind == VALUE_REAL; }
    std::string Text() const { return v.kind == VALUE_STRING ? RValue_GetString(v) : "<not a string>"; }
};

// The builtin's index in the table (a failed expectation when it has none).
inline int BuiltinId(const char* name)
{
    int id = -1;
    EXPECT_TRUE(Code_Function_Find(name, &id)) << name;
    return id;
}

// The call with the arguments' own copies, which it may change.
inline Value CallBuiltinWith(const char* name, std::vector<Value> values, CInstance* self = nullptr,
                             CInstance* other = nullptr)
{
    std::vector<RValue*> ptrs;
    for (Value& a : values) ptrs.push_back(&a.v);
    Value result;
    Builtin_Call(self, other, &result.v, int(ptrs.size()), BuiltinId(name), ptrs.data());
    return result;
}

inline Value CallBuiltin(const char* name, std::initializer_list<Value> args = {}, CInstance* self = nullptr,
                         CInstance* other = nullptr)
{
    return CallBuiltinWith(name, std::vector<Value>(args), self, other);
}

// The result as a number (reals and bools).
inline double CallBuiltinNumber(const char* name, std::initializer_list<Value> args = {}, CInstance* self = nullptr,
                                CInstance* other = nullptr)
{
    Value r = CallBuiltin(name, args, self, other);
    EXPECT_TRUE(r.v.kind == VALUE_REAL || r.v.kind == VALUE_BOOL) << name << " kind " << r.v.kind;
    return r.v.val;
}
