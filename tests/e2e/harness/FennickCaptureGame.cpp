// The capture runner with Fennick's compiled game in it: the descriptor the
// fennick executable hands WinMain (its embedded package, variables,
// builtins and native functions).
#include "FennickGame.h"
#include "core/CompiledGame.h"

const CompiledGameDescriptor* CaptureRun_Game()
{
    static CompiledGameDescriptor descriptor{};
    CompiledGame_GetDescriptor(&descriptor);
    return &descriptor;
}
