#include "files/ZipExtract.h"

#include "core/ByteReader.h"
#include "core/Console.h"
#include "files/LoadSave.h"
#include "platform/FullPath.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <zip.h>

namespace {

// Longest entry path written, as the extractor's path buffer allows.
constexpr size_t kEntryPathLimit = 1024;
constexpr size_t kPiece = 64 * 1024;

// What one call may write. Deflate packs a run of one byte about 1000 to 1,
// so an archive of a megabyte can unpack to a gigabyte; ordinary game
// content (text, pictures, sounds, levels) packs well under 20 to 1, and 100
// to 1 leaves room for sparse data while stopping such an archive early.
constexpr uint64_t kUnzipRatioLimit = 100;
// Up to this many bytes the ratio does not count: a small archive may hold a
// blank level or an empty save that packs to almost nothing, and 16 MB is no
// burden on a save area.
constexpr uint64_t kUnzipSmallAllowance = uint64_t(16) << 20;
// Whatever the archive's size, one call writes at most 1 GB: more than any
// game's downloaded content, and a bound on how much of the user's disk one
// call can take.
constexpr uint64_t kUnzipTotalLimit = uint64_t(1) << 30;

// Records of the zip format that the overlap check reads.
constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kEnd64LocatorSignature = 0x07064b50;
constexpr uint32_t kEnd64Signature = 0x06064b50;
constexpr uint32_t kCentralSignature = 0x02014b50;
constexpr size_t kEndSize = 22;
constexpr size_t kEnd64LocatorSize = 20;
constexpr size_t kEnd64Size = 56;
constexpr size_t kCentralSize = 46;
constexpr uint64_t kLocalSize = 30;
constexpr uint16_t kZip64Extra = 0x0001;
constexpr uint32_t kOverflow32 = 0xFFFFFFFFu;

bool IsDriveName(const std::string& name)
{
    return name.size() >= 2 && name[1] == ':' &&
           ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
}

// One entry as the central directory places it: its local header starts at
// start, and its header and data take at least up to end.
struct DirectoryEntry {
    uint64_t start = 0;
    uint64_t end = 0;
    uint64_t compressed = 0;
    std::string name;
};

// The count entries of a central directory of size bytes at offset.
bool ReadDirectory(const ZipBytes& bytes, uint64_t offset, uint64_t size, uint64_t count,
                   std::vector<DirectoryEntry>& out)
{
    out.clear();
    if (offset > bytes.size || size > bytes.size - offset || count > size / kCentralSize) return false;
    std::vector<uint8_t> block(static_cast<size_t>(size));
    if (size > 0 && !bytes.read(offset, block.data(), size_t(size))) return false;
    ByteReader r(block.data(), block.size());
    out.reserve(size_t(count));
    for (uint64_t i = 0; i < count; ++i) {
        if (r.u32() != kCentralSignature) return false;
        r.skip(16);   // versions, flags, method, time, date, CRC
        uint64_t compressed = r.u32();
        uint64_t uncompressed = r.u32();
        const uint16_t nameLength = r.u16();
        const uint16_t extraLength = r.u16();
        const uint16_t commentLength = r.u16();
        r.skip(8);    // disk, internal and external attributes
        uint64_t local = r.u32();
        const uint8_t* name = r.take(nameLength);
        const uint8_t* extra = r.take(extraLength);
        r.skip(commentLength);
        if (!r.ok()) return false;
        // Fields that overflowed 32 bits are in the zip64 extra field, in
        // this order, each only when its own word overflowed.
        ByteReader fields(extra, extraLength);
        while (fields.remaining() >= 4) {
            const uint16_t id = fields.u16();
            const uint16_t length = fields.u16();
            const uint8_t* body = fields.take(length);
            if (!body) return false;
            if (id != kZip64Extra) continue;
            ByteReader z(body, length);
            if (uncompressed == kOverflow32) uncompressed = z.u64();
            if (compressed == kOverflow32) compressed = z.u64();
            if (local == kOverflow32) local = z.u64();
            if (!z.ok()) return false;
            break;
        }
        DirectoryEntry e;
        e.start = local;
        e.compressed = compressed;
        // Data that cannot lie inside the archive end with it (libzip then
        // fails to read them): the sum never overflows.
        e.end = std::min(local, bytes.size) + kLocalSize + std::min(compressed, bytes.size);
        e.name.assign(reinterpret_cast<const char*>(name), nameLength);
        out.push_back(std::move(e));
    }
    return true;
}

// The directory an end record at pos of the archive's tail names,
// through the zip64 end record when the plain one overflowed.
bool DirectoryAt(const ZipBytes& bytes, const std::vector<uint8_t>& tail, size_t pos, std::vector<DirectoryEntry>& out)
{
    ByteReader end(tail.data() + pos, tail.size() - pos);
    end.skip(10);   // signature, disk numbers, entries on this disk
    uint64_t count = end.u16();
    uint64_t size = end.u32();
    uint64_t offset = end.u32();
    if (!end.ok()) return false;
    if (count == 0xFFFF || size == kOverflow32 || offset == kOverflow32) {
        if (pos < kEnd64LocatorSize) return false;
        ByteReader locator(tail.data() + pos - kEnd64LocatorSize, kEnd64LocatorSize);
        if (locator.u32() != kEnd64LocatorSignature) return false;
        locator.skip(4);
        const uint64_t recordAt = locator.u64();
        uint8_t record[kEnd64Size];
        if (recordAt > bytes.size || bytes.size - recordAt < kEnd64Size || !bytes.read(recordAt, record, kEnd64Size))
            return false;
        ByteReader r(record, sizeof record);
        if (r.u32() != kEnd64Signature) return false;
        r.skip(28);   // record size, versions, disk numbers, entries on this disk
        count = r.u64();
        size = r.u64();
        offset = r.u64();
    }
    return ReadDirectory(bytes, offset, size, count, out);
}

// Entry i's raw name and its sizes, when libzip knows them both.
bool EntryAt(zip_t* archive, zip_int64_t i, const char*& name, zip_stat_t& st)
{
    name = zip_get_name(archive, zip_uint64_t(i), ZIP_FL_ENC_RAW);
    zip_stat_init(&st);
    return name && zip_stat_index(archive, zip_uint64_t(i), 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE);
}

// The directory lists what libzip opened: as many entries, with the same
// names and packed sizes in the same order.
bool SameAsOpened(zip_t* archive, const std::vector<DirectoryEntry>& entries)
{
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    if (count < 0 || uint64_t(count) != entries.size()) return false;
    for (size_t i = 0; i < entries.size(); ++i) {
        const char* name;
        zip_stat_t st;
        if (!EntryAt(archive, zip_int64_t(i), name, st)) return false;
        if (std::strcmp(name, entries[i].name.c_str()) != 0) return false;
        if ((st.valid & ZIP_STAT_COMP_SIZE) && st.comp_size != entries[i].compressed) return false;
    }
    return true;
}

// Streams every entry that has a place under folder, counting its bytes;
// with write, into its file (the files committed are added to written).
// False, with nothing more written, as soon as the bytes would pass limit.
bool RunEntries(zip_t* archive, const std::string& folder, uint64_t limit, bool write,
                std::vector<std::string>* written)
{
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    std::vector<uint8_t> piece(kPiece);
    uint64_t total = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* name;
        zip_stat_t st;
        if (!EntryAt(archive, i, name, st)) continue;
        // Folders and empty files carry nothing to write.
        if (st.size == 0) continue;
        const std::string path = Zip_EntryPath(folder, name);
        if (path.empty()) {
            if (write) g_DebugConsole->Output("UNZIP: Skipped entry outside the target folder: %s\n", name);
            continue;
        }
        zip_file_t* entry = zip_fopen_index(archive, zip_uint64_t(i), 0);
        LoadSaveWriter writer;
        if (!entry || (write && !LoadSave_OpenWrite(path, writer))) {
            if (entry) zip_fclose(entry);
            if (write) g_DebugConsole->Output("UNZIP: Failed to write compressed file entry :o\n");
            continue;
        }
        zip_uint64_t got = 0;
        bool failed = false;
        bool over = false;
        while (got < st.size) {
            const zip_uint64_t want = std::min<zip_uint64_t>(kPiece, st.size - got);
            const zip_int64_t n = zip_fread(entry, piece.data(), want);
            if (n <= 0) break;
            if (uint64_t(n) > limit - total) {
                over = true;
                break;
            }
            total += uint64_t(n);
            if (write && !writer.Write(piece.data(), size_t(n))) {
                failed = true;
                break;
            }
            got += zip_uint64_t(n);
        }
        zip_fclose(entry);
        if (over) return false;   // the open writer drops its temporary file
        if (!write) continue;
        if (!failed && got < st.size) {
            // A short entry is dropped whole: the writer never commits it.
            std::printf("read underflow detected\n");
            continue;
        }
        if (failed || !writer.Commit()) g_DebugConsole->Output("UNZIP: Failed to write compressed file entry :o\n");
        else if (written) written->push_back(path);
    }
    return true;
}

// What the entries that have a place under folder claim to hold (no entry
// gives more than it claims), saturating.
uint64_t ClaimedBytes(zip_t* archive, const std::string& folder)
{
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    uint64_t total = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* name;
        zip_stat_t st;
        if (!EntryAt(archive, i, name, st)) continue;
        if (st.size == 0 || Zip_EntryPath(folder, name).empty()) continue;
        total = st.size > UINT64_MAX - total ? UINT64_MAX : total + st.size;
    }
    return total;
}

} // namespace

uint64_t Zip_WriteLimit(uint64_t archiveSize)
{
    const uint64_t byRatio =
        archiveSize > kUnzipTotalLimit / kUnzipRatioLimit ? kUnzipTotalLimit : archiveSize * kUnzipRatioLimit;
    return std::min(kUnzipTotalLimit, std::max(kUnzipSmallAllowance, byRatio));
}

bool Zip_EntriesApart(zip_t* archive, const ZipBytes& bytes)
{
    if (!archive || !bytes.read || bytes.size < kEndSize) return false;
    // The end record lies in the last 64 KB and 22 bytes (its comment is at
    // most 65535 bytes). Each candidate from the end is tried; the one that
    // lists what libzip opened is the directory.
    const uint64_t tailSize = std::min<uint64_t>(bytes.size, kEndSize + 0xFFFF);
    const uint64_t tailAt = bytes.size - tailSize;
    std::vector<uint8_t> tail(static_cast<size_t>(tailSize));
    if (!bytes.read(tailAt, tail.data(), tail.size())) return false;
    std::vector<DirectoryEntry> entries;
    bool found = false;
    for (size_t pos = tail.size() - kEndSize + 1; pos-- > 0;) {
        uint32_t signature;
        std::memcpy(&signature, tail.data() + pos, 4);
        if (signature != kEndSignature) continue;
        if (DirectoryAt(bytes, tail, pos, entries) && SameAsOpened(archive, entries)) {
            found = true;
            break;
        }
    }
    if (!found) return false;
    std::sort(entries.begin(), entries.end(),
              [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.start < b.start; });
    // Sorted by start with none overlapping so far, the ends rise too: each
    // entry need only be checked against the one before it.
    for (size_t i = 1; i < entries.size(); ++i)
        if (entries[i].start < entries[i - 1].end) return false;
    return true;
}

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

int Zip_ExtractArchive(zip_t* archive, const ZipBytes& bytes, const std::string& folder, uint64_t limit)
{
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    if (count <= 0) return 0;
    if (!Zip_EntriesApart(archive, bytes)) {
        g_DebugConsole->Output("UNZIP: Archive refused: its entries overlap, or its directory cannot be read\n");
        return 0;
    }
    auto refuse = [&] {
        g_DebugConsole->Output("UNZIP: Archive refused: it would write more than %llu bytes from %llu\n",
                               static_cast<unsigned long long>(limit), static_cast<unsigned long long>(bytes.size));
        return 0;
    };
    // No entry gives more than it claims, so only an archive that claims
    // more than the bound is inflated once without writing, to find whether
    // it really would pass it: a refused archive writes nothing.
    if (ClaimedBytes(archive, folder) > limit && !RunEntries(archive, folder, limit, false, nullptr)) return refuse();
    std::vector<std::string> written;
    if (!RunEntries(archive, folder, limit, true, &written)) {
        // The archive changed under the call: what it wrote goes again.
        for (const std::string& path : written) LoadSave_DeleteFile(path.c_str());
        return refuse();
    }
    return int(std::min<zip_int64_t>(count, INT32_MAX));
}

int Zip_ExtractAll(const char* archivePath, const char* folder)
{
    // Opened through the save area's reader, so no link below the save
    // folder is followed. libzip takes a copy of the descriptor (and closes
    // the one it is given); the overlap check reads the original at offsets.
    int error = 0;
    const int fd = archivePath && *archivePath ? LoadSave_OpenRead(archivePath) : -1;
    struct stat st;
    const bool sized = fd >= 0 && fstat(fd, &st) == 0 && st.st_size >= 0;
    const int given = sized ? dup(fd) : -1;
    zip_t* archive = given >= 0 ? zip_fdopen(given, 0, &error) : nullptr;
    if (!archive) {
        if (given >= 0) close(given);
        if (fd >= 0) close(fd);
        g_DebugConsole->Output("Unable to open %s for decompression\n", archivePath ? archivePath : "");
        return 0;
    }
    ZipBytes bytes;
    bytes.size = uint64_t(st.st_size);
    bytes.read = [fd](uint64_t offset, void* out, size_t n) {
        auto* p = static_cast<uint8_t*>(out);
        while (n > 0) {
            const ssize_t got = pread(fd, p, n, off_t(offset));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return false;
            p += got;
            n -= size_t(got);
            offset += uint64_t(got);
        }
        return true;
    };
    const int count = Zip_ExtractArchive(archive, bytes, folder ? folder : "", Zip_WriteLimit(bytes.size));
    zip_discard(archive);
    close(fd);
    return count;
}
