// Fennick's executable: hands the command line to the runner.
#include "runtime/TorvaneM.h"

int main(int argc, char** argv)
{
    return WinMain(argc, argv, nullptr);
}
