// The external-call builtins: they read and check their arguments and hand
// the definition, the call or the unloading to the external-function layer.
#include "library/Function_Misc.h"

#include "core/ArgConvert.h"
#include "core/Code_Function.h"
#include "core/CoreSettings.h"
#include "core/Error.h"
#include "core/RealConvert.h"
#include "core/RValue.h"
#include "net/External.h"

namespace {

// A kind argument names a string exactly when its integer value is 1.
int KindOf(const RValue* args, int n)
{
    return Arg_GetInt32(args, n) == kExternalString ? kExternalString : kExternalReal;
}

// external_define4's kinds and the ids of external_call: the value by its
// kind, rounded to nearest.
int32_t RoundedArg(const RValue* args, int n)
{
    return Real_RoundToInt32(Arg_GetReal(args, n));
}

// Shared last step of the define builtins. The script gets the id as a real; a failed definition
// stores -1 and is reported as well, so a script can test the result for -1.
void Define(RValue& result, const char* library, const char* name, int convention, int argc, const int* kinds,
            bool resultIsString)
{
    const int id = External_Define(library, name, convention, argc, kinds, resultIsString);
    RValue_Release(result);
    result = RValue_MakeReal(id);
    if (id == -1) Error_Show_Action("Error defining an external function.", false);
}

// (library, name, call type, result kind, n, kind 1, ..., kind n)
void F_ExternalDefine(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // Arguments 0 to 4 are read next, so fewer than five must stop here. This return and the error
    // returns below leave the result as it came in.
    if (argc <= 4) {
        Error_Show_Action("Wrong number of arguments to external_define()", false);
        return;
    }
    const char* library = Arg_GetString(args, 0);
    const char* name = Arg_GetString(args, 1);
    const int convention = Arg_GetInt32(args, 2);
    const int resultKind = Arg_GetInt32(args, 3);
    const int n = Arg_GetInt32(args, 4);
    // The count the script states must match what it passed: n = 2 needs exactly 7 arguments. That
    // equality also keeps args[5 + i] in the loop within the passed arguments.
    if (n < 0 || argc != n + 5) {
        Error_Show_Action("Wrong number of arguments to external_define()", false);
        return;
    }
    // Must come before the loop, which writes n entries into an array of kExternalMaxArguments.
    if (n > kExternalMaxArguments) {
        Error_Show_Action("DLL functions can have at most 16 arguments", false);
        return;
    }
    int kinds[kExternalMaxArguments] = {};
    for (int i = 0; i < n; ++i) {
        const int32_t k = Arg_GetInt32(args, 5 + i);
        // Past four arguments a nonzero kind is refused, not just the string kind: a kind of 2
        // counts as real when n is 4 but is an error when n is 5. The result kind has no such
        // limit.
        if (n > 4 && k != 0) {
            Error_Show_Action("DLL functions with more than 4 arguments cannot have string arguments", false);
            return;
        }
        kinds[i] = k == kExternalString ? kExternalString : kExternalReal;
    }
    Define(result, library, name, convention, n, kinds, resultKind == kExternalString);
}

// external_define0 to external_define3: (library, name, kind 1..N, result kind).
template <int N>
void F_ExternalDefineN(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // Four slots although N is at most 3, because N = 0 would otherwise declare an array of length
    // zero.
    int kinds[4] = {};
    for (int i = 0; i < N; ++i) kinds[i] = KindOf(args, 2 + i);
    // The result kind follows the argument kinds, so for N = 2 the kinds are args[2] and args[3]
    // and the result kind is args[4].
    Define(result, Arg_GetString(args, 0), Arg_GetString(args, 1), 0, N, kinds, KindOf(args, 2 + N) == kExternalString);
}

void F_ExternalDefine4(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    int kinds[4];
    // Rounding decides the kind here: 1.4 becomes 1 and means string, 1.6 becomes 2 and means
    // real.
    for (int i = 0; i < 4; ++i) kinds[i] = RoundedArg(args, 2 + i) == kExternalString ? kExternalString : kExternalReal;
    Define(result, Arg_GetString(args, 0), Arg_GetString(args, 1), 0, 4, kinds, RoundedArg(args, 6) == kExternalString);
}

// external_define5 to external_define8: (library, name, result kind), all reals.
template <int N>
void F_ExternalDefineReals(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const int kinds[N] = {};
    Define(result, Arg_GetString(args, 0), Arg_GetString(args, 1), 0, N, kinds, KindOf(args, 2) == kExternalString);
}

// (id, argument 1, ...): more than 16 arguments is no call (result 0).
void F_ExternalCall(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // Without an id there is nothing to call. The upper limit is 17 arguments in all, the id and
    // 16 for the function; beyond it the result is 0 with no error shown.
    if (argc < 1 || argc - 1 > kExternalMaxArguments) {
        RValue_Release(result);
        result = RValue_MakeReal(0.0);
        return;
    }
    External_Call(RoundedArg(args, 0), argc - 1, args + 1, result);
}

// Passes on N arguments without looking at the count, so the table must register each instance
// with N + 1.
template <int N>
void F_ExternalCallN(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    External_Call(Arg_GetInt32(args, 0), N, args + 1, result);
}

// Takes the library's text, not an id from a define call. An argument of another kind is ignored,
// and the result is not written.
void F_ExternalFree(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (args[0].Kind() == VALUE_STRING) External_Free(RValue_GetString(args[0]));
}

} // namespace

// The setting is read only here, at registration, so it must be set before this call; changing it
// later neither adds nor removes names.
void Misc_AddExternalFunctions()
{
    // With external calls off the game sees none of them.
    if (g_CoreSettings.externalCallsOff) return;
    struct Row {
        const char* name;
        BuiltinHandler handler;
        int argc;
    };
    // An argc of -1 goes with the handlers that check the count themselves. The others index args
    // unchecked, so each count must cover what its handler reads: external_define3 needs 2 + 3 + 1
    // = 6.
    static const Row kRows[] = {
        {"external_define", F_ExternalDefine, -1},
        {"external_call", F_ExternalCall, -1},
        {"external_free", F_ExternalFree, 1},
        {"external_define0", F_ExternalDefineN<0>, 3},
        {"external_define1", F_ExternalDefineN<1>, 4},
        {"external_define2", F_ExternalDefineN<2>, 5},
        {"external_define3", F_ExternalDefineN<3>, 6},
        {"external_define4", F_ExternalDefine4, 7},
        {"external_define5", F_ExternalDefineReals<5>, 3},
        {"external_define6", F_ExternalDefineReals<6>, 3},
        {"external_define7", F_ExternalDefineReals<7>, 3},
        {"external_define8", F_ExternalDefineReals<8>, 3},
        {"external_call0", F_ExternalCallN<0>, 1},
        {"external_call1", F_ExternalCallN<1>, 2},
        {"external_call2", F_ExternalCallN<2>, 3},
        {"external_call3", F_ExternalCallN<3>, 4},
        {"external_call4", F_ExternalCallN<4>, 5},
        {"external_call5", F_ExternalCallN<5>, 6},
        {"external_call6", F_ExternalCallN<6>, 7},
        {"external_call7", F_ExternalCallN<7>, 8},
        {"external_call8", F_ExternalCallN<8>, 9},
    };
    for (const Row& r : kRows) Code_Function_Add(r.name, r.handler, r.argc, true);
}
