// A program of the checked build, linked like the runner, that drops a heap
// block on purpose: the leak checker must still report it with the project's
// default sanitizer options in force. (Blocks of the memory manager stay
// reachable from its own bookkeeping, so the planted block comes from new.)
#include <cstdio>
#include <cstring>

namespace {
char* volatile g_Dropped;

void PlantLeak()
{
    g_Dropped = new char[77];
    g_Dropped = nullptr;
}
}

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "leak") == 0) {
        PlantLeak();
    }
    std::puts("probe done");
    return 0;
}
