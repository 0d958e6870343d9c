#include "runtime/Function_Game.h"

#include "core/Code_Function.h"
#include "core/RValue.h"
#include "runtime/Command.h"

namespace {

// game_end(): the game ends at the end of this frame.
void F_GameEnd(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    RValue_SetUndefined(result);
    Command_GameEnd();
}

} // namespace

void InitGameFunctions()
{
    Code_Function_Add("game_end", F_GameEnd, 0, false);
}
