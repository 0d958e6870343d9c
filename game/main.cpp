// Fennick's executable: hands the runner the embedded game package and the
// command line. The game's compiled scripts are not part of it yet, so the
// descriptor carries no native functions and no variable or builtin references.
#include "FennickPackage.h"
#include "core/CompiledGame.h"
#include "runtime/TorvaneM.h"

namespace {
CompiledVarRef* g_NoVariableRefs[] = {nullptr};
CompiledFuncRef* g_NoBuiltinRefs[] = {nullptr};

const CompiledGameDescriptor kFennick = {
    g_FennickPackage,
    int32_t(g_FennickPackageSize),
    0,
    0,
    0,
    g_NoVariableRefs,
    g_NoBuiltinRefs,
    nullptr,
};
} // namespace

int main(int argc, char** argv)
{
    return WinMain(argc, argv, &kFennick);
}
