/*
 * Keeps one flag for whether builtins check their arguments; the script function and the reset
 * both change it through one setter, which stores the flag before the switchers run with the same
 * value.
 */
#include "runtime/ReleaseMode.h"

#include "core/ArgConvert.h"
#include "core/Code_Function.h"

bool g_ReleaseModeChecks = true;
HookList<void (*)(bool)> g_ReleaseModeSwitchers;

void Runner_SetReleaseMode(bool checks)
{
    g_ReleaseModeChecks = checks;
    g_ReleaseModeSwitchers.Run(checks);
}

void Runner_ResetReleaseMode()
{
    Runner_SetReleaseMode(true);
}

namespace {

// tql_release_mode(enable): release mode on (checks off) from 0.5 up.
void F_TqlReleaseMode(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    Runner_SetReleaseMode(Arg_GetReal(args, 0) < 0.5);
}

} // namespace

void InitReleaseModeFunctions()
{
    Code_Function_Add("tql_release_mode", F_TqlReleaseMode, 1, true);
}
