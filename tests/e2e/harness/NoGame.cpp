// The plain capture runner: the game comes from the package file alone.
#include "core/CompiledGame.h"

const CompiledGameDescriptor* CaptureRun_Game()
{
    return nullptr;
}

int CaptureRun_GameOptions(int, char**, int first)
{
    return first;
}

void CaptureRun_GameFrame(int) {}
