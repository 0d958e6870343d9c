// A stand-in for the desktop's URL opener: appends its argument vector to the
// file named by TQL_URL_RECORD, as the argument count and each argument
// ended by a zero byte, so a test sees exactly what the runner started.
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv)
{
    const char* path = std::getenv("TQL_URL_RECORD");
    if (!path) return 2;
    FILE* f = std::fopen(path, "ab");
    if (!f) return 3;
    std::fprintf(f, "%d", argc);
    std::fputc('\0', f);
    for (int i = 0; i < argc; ++i) std::fwrite(argv[i], 1, std::strlen(argv[i]) + 1, f);
    std::fclose(f);
    return 0;
}
