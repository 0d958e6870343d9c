// Any bytes as a zip archive, extracted into a folder of the save area: the
// extraction never crashes and never writes outside the target folder, and
// archives that would write too much or whose entries overlap are refused.
#include "core/Console.h"
#include "files/LoadSave.h"
#include "files/Support_FileM.h"
#include "files/ZipExtract.h"

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

namespace {

struct QuietConsole : tagIConsole {
    void Output(const char*, ...) override {}
};

constexpr uint64_t kFuzzWriteLimit = 1 << 20;

LoadSaveRoots g_Roots;
const LoadSaveRoots& Roots() { return g_Roots; }

// The names directly in a folder, "." and ".." aside.
int CountEntries(const std::string& folder)
{
    DIR* dir = opendir(folder.c_str());
    if (!dir) return -1;
    int n = 0;
    while (dirent* e = readdir(dir))
        if (!FilePath_IsDotName(e->d_name)) ++n;
    closedir(dir);
    return n;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QuietConsole quiet;
    static std::string root;
    static bool ready = [] {
        g_DebugConsole = &quiet;
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/tql_fuzz_unzip_XXXXXX";
        if (!mkdtemp(pattern.data())) std::abort();
        root = pattern;
        mkdir((root + "/save").c_str(), 0700);
        mkdir((root + "/save/out").c_str(), 0700);
        g_Roots = {root + "/save", root + "/game/", root + "/game/", root + "/save/"};
        g_pfnLoadSaveRoots = Roots;
        std::atexit([] { Directory_Delete(root.c_str()); });
        return true;
    }();
    (void)ready;

    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(data, size, 0, &error);
    zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
    if (!archive && source) zip_source_free(source);
    zip_error_fini(&error);
    if (!archive) return 0;
    ZipBytes bytes;
    bytes.size = size;
    bytes.read = [data, size](uint64_t offset, void* out, size_t n) {
        if (offset > size || n > size - offset) return false;
        if (n > 0) std::memcpy(out, data + offset, n);
        return true;
    };
    // A far smaller bound than the runner's, so that inputs of the shape of
    // a zip bomb reach the refusal after little work.
    Zip_ExtractArchive(archive, bytes, root + "/save/out", std::min<uint64_t>(Zip_WriteLimit(size), kFuzzWriteLimit));
    zip_discard(archive);

    // Nothing beside the target folder, in the save folder or above it.
    if (CountEntries(root) != 1 || CountEntries(root + "/save") != 1) __builtin_trap();
    const int out = open((root + "/save/out").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (out < 0) __builtin_trap();
    Directory_DeleteContents(out);
    close(out);
    return 0;
}
