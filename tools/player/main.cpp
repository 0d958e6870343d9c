// The runner without a compiled game: plays the game package "data.win" beside
// the executable, or the one named by -game. Used to run packages that bring
// their code as bytecode, and by the whole-run tests.
#include "runtime/TorvaneM.h"

int main(int argc, char** argv)
{
    return WinMain(argc, argv, nullptr);
}
