// Fennick's executable: hands the runner the compiled game's descriptor (its
// embedded package, variables, builtins and native functions) and the
// command line.
#include "FennickGame.h"
#include "runtime/TorvaneM.h"

int main(int argc, char** argv)
{
    CompiledGameDescriptor descriptor{};
    CompiledGame_GetDescriptor(&descriptor);
    return WinMain(argc, argv, &descriptor);
}
