#include "files/ZipExtract.h"

#include "core/Console.h"
#include "files/LoadSave.h"
#include "platform/FullPath.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <unistd.h>
#include <vector>
#include <zip.h>

namespace {

// Longest entry path written, as the extractor's path buffer allows.
constexpr size_t kEntryPathLimit = 1024;
constexpr size_t kPiece = 64 * 1024;

bool IsDriveName(const std::string& name)
{
    return name.size() >= 2 && name[1] == ':' &&
           ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
}

} // namespace

std::string Zip_EntryPath(const std::string& folder, const char* entryName)
{
    if (!entryName || !*entryName || folder.empty()) return std::string();
    std::string name = entryName;
    for (char& c : name)
        if (c == '\\') c = '/';
    if (name[0] == '/' || IsDriveName(name) || name.back() == '/') return std::string();
    // Any ".." part climbs, wherever it stands.
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        if (name.compare(start, end - start, "..") == 0 && end - start == 2) return std::string();
        start = end + 1;
    }
    std::string base = folder;
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    std::string path = Platform_FullPath(base + "/" + name, std::string_view(), kEntryPathLimit);
    const std::string prefix = base == "/" ? base : base + "/";
    if (path.size() <= prefix.size() || path.compare(0, prefix.size(), prefix) != 0) return std::string();
    return path;
}

int Zip_ExtractArchive(zip_t* archive, const std::string& folder)
{
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    if (count <= 0) return 0;
    std::vector<uint8_t> piece(kPiece);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* name = zip_get_name(archive, zip_uint64_t(i), ZIP_FL_ENC_RAW);
        zip_stat_t st;
        zip_stat_init(&st);
        if (!name || zip_stat_index(archive, zip_uint64_t(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) continue;
        // Folders and empty files carry nothing to write.
        if (st.size == 0) continue;
        const std::string path = Zip_EntryPath(folder, name);
        if (path.empty()) {
            g_DebugConsole->Output("UNZIP: Skipped entry outside the target folder: %s\n", name);
            continue;
        }
        zip_file_t* entry = zip_fopen_index(archive, zip_uint64_t(i), 0);
        LoadSaveWriter writer;
        if (!entry || !LoadSave_OpenWrite(path, writer)) {
            if (entry) zip_fclose(entry);
            g_DebugConsole->Output("UNZIP: Failed to write compressed file entry :o\n");
            continue;
        }
        zip_uint64_t got = 0;
        bool failed = false;
        while (got < st.size) {
            const zip_uint64_t want = std::min<zip_uint64_t>(kPiece, st.size - got);
            const zip_int64_t n = zip_fread(entry, piece.data(), want);
            if (n <= 0) break;
            if (!writer.Write(piece.data(), size_t(n))) {
                failed = true;
                break;
            }
            got += zip_uint64_t(n);
        }
        zip_fclose(entry);
        if (!failed && got < st.size) {
            // A short entry is dropped whole: the writer never commits it.
            std::printf("read underflow detected\n");
            continue;
        }
        if (failed || !writer.Commit()) g_DebugConsole->Output("UNZIP: Failed to write compressed file entry :o\n");
    }
    return int(std::min<zip_int64_t>(count, INT32_MAX));
}

int Zip_ExtractAll(const char* archivePath, const char* folder)
{
    // Opened through the save area's reader, so no link below the save
    // folder is followed; the archive owns the descriptor once open.
    int error = 0;
    const int fd = archivePath && *archivePath ? LoadSave_OpenRead(archivePath) : -1;
    zip_t* archive = fd >= 0 ? zip_fdopen(fd, 0, &error) : nullptr;
    if (!archive && fd >= 0) close(fd);
    if (!archive) {
        g_DebugConsole->Output("Unable to open %s for decompression\n", archivePath ? archivePath : "");
        return 0;
    }
    const int count = Zip_ExtractArchive(archive, folder ? folder : "");
    zip_discard(archive);
    return count;
}
