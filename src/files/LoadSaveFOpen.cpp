/*
 * Holds a file's content in memory behind a stream-like handle. Opening pulls the bytes into the
 * handle's buffer. Reads, writes and seeks then share that buffer's position and used size.
 * Closing a writable handle saves the content under the name kept at opening, so writes reach disk
 * at that point and not before. Writers ask for room first, which separates the reserved size from
 * the length that end-of-file tests use. Number parsing measures its text before converting it,
 * because the buffer carries no terminator.
 */
#include "files/LoadSaveFOpen.h"

#include "core/Console.h"
#include "core/MemoryManager.h"
#include "files/LoadSave.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Smallest size reserved on growth: a first one-byte write to an empty handle reserves 256 bytes,
// and needing 600 gives 256, 512, 1024.
constexpr int kFirstReserve = 256;

bool IsBlank(uint8_t c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }
// Setting bit 0x20 maps 'A'..'F' onto 'a'..'f', so one range test covers both cases.
bool IsHexDigit(uint8_t c) { return IsDigit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); }
bool IsWordChar(uint8_t c) { return IsDigit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') || c == '_'; }

// Whether the bytes at p (n of them) begin with word, ignoring letter case.
bool StartsNoCase(const uint8_t* p, size_t n, const char* word)
{
    // word must be given in lower case, since the fold is applied to p alone.
    const size_t k = std::strlen(word);
    if (n < k) return false;
    for (size_t i = 0; i < k; ++i)
        if ((p[i] | 0x20) != uint8_t(word[i])) return false;
    return true;
}

size_t SkipDigits(const uint8_t* p, size_t n, size_t i, bool hex)
{
    while (i < n && (hex ? IsHexDigit(p[i]) : IsDigit(p[i]))) ++i;
    return i;
}

// How many bytes of p the C library's string-to-double conversion could
// take: a sign, then a decimal or "0x" hexadecimal number with an optional
// exponent, or "inf", "infinity", "nan" and "nan(word)". Only these bytes are
// copied for the conversion, so it never reads past the content and a long
// text costs no more than the number at its start.
size_t NumberExtent(const uint8_t* p, size_t n)
{
    size_t i = 0;
    if (i < n && (p[i] == '+' || p[i] == '-')) ++i;
    // The longer word is tested first; otherwise "infinity" would match "inf" and leave "inity"
    // unread.
    if (StartsNoCase(p + i, n - i, "infinity")) return i + 8;
    if (StartsNoCase(p + i, n - i, "inf")) return i + 3;
    if (StartsNoCase(p + i, n - i, "nan")) {
        i += 3;
        if (i < n && p[i] == '(') {
            // Without a closing parenthesis i stays just after "nan", so "nan(ab" counts as 3
            // bytes.
            size_t j = i + 1;
            while (j < n && IsWordChar(p[j])) ++j;
            if (j < n && p[j] == ')') i = j + 1;
        }
        return i;
    }
    // A hexadecimal digit must follow the prefix, directly or after a point. For "0xg" this is
    // false and the decimal path takes just the "0".
    const bool hex = i + 2 < n && p[i] == '0' && (p[i + 1] | 0x20) == 'x' &&
                     (IsHexDigit(p[i + 2]) || (p[i + 2] == '.' && i + 3 < n && IsHexDigit(p[i + 3])));
    if (hex) i += 2;
    const size_t start = i;
    i = SkipDigits(p, n, i, hex);
    bool digits = i > start;
    if (i < n && p[i] == '.') {
        const size_t after = SkipDigits(p, n, i + 1, hex);
        // One digit on either side of the point is enough: ".5" and "5." both count 2 bytes, a
        // lone "." counts 0.
        digits = digits || after > i + 1;
        i = after;
    }
    if (!digits) return 0;
    const uint8_t mark = hex ? 'p' : 'e';
    if (i < n && (p[i] | 0x20) == mark) {
        size_t j = i + 1;
        if (j < n && (p[j] == '+' || p[j] == '-')) ++j;
        const size_t end = SkipDigits(p, n, j, false);
        // An exponent mark without digits is left unread: "1e+" has extent 1. Exponent digits are
        // decimal even after a hexadecimal number.
        if (end > j) i = end;
    }
    return i;
}

// Makes room for need bytes, doubling what is reserved; false past the cap.
bool Reserve(LoadSaveFile* file, int64_t need)
{
    IBuffer& b = file->buffer;
    if (need <= b.Size()) return true;
    if (need > kBufferMaxSize) return false;
    // Doubling starts from the current size, so a full 1000-byte buffer that needs 1001 grows to
    // 2000. The 64-bit arithmetic lets the doubling pass the cap before it is clamped.
    int64_t size = std::max<int64_t>(b.Size(), kFirstReserve);
    while (size < need) size *= 2;
    b.Resize(int(std::min<int64_t>(size, kBufferMaxSize)));
    return true;
}

} // namespace

LoadSaveFile* LoadSave_FOpen(const char* path, const char* mode)
{
    if (!path) path = "";
    if (!mode) mode = "";
    // "a" counts as reading because appending needs the old content; "w+" does not, so it starts
    // empty while "r+" keeps what was there.
    const bool reading = std::strpbrk(mode, "ra") != nullptr;
    const bool writable = std::strpbrk(mode, "wa+") != nullptr;
    const bool appending = std::strchr(mode, 'a') != nullptr;
    const bool text = std::strchr(mode, 't') != nullptr;

    LoadSaveFile* file = nullptr;
    if (reading) {
        size_t size = 0;
        uint8_t* content = LoadSave_ReadBundleFile(path, &size);
        if (!content) content = LoadSave_ReadSaveFile(path, &size);
        // A file larger than a buffer can hold is treated as unreadable.
        if (content && size > size_t(kBufferMaxSize)) {
            MEM_FREE(content);
            content = nullptr;
        }
        if (content) {
            // The buffer takes the block over: no second copy of the file.
            file = new LoadSaveFile;
            file->buffer.InitWrap(content, int(size), buffer_grow, 1, true);
            // The mark is stepped over, not removed: it still counts in the length and is written
            // back at close. Appending then moves the position to the end anyway.
            if (text && size > 2 && content[0] == 0xEF && content[1] == 0xBB && content[2] == 0xBF)
                file->buffer.Seek(0, 3);
        }
    }
    if (writable) {
        if (!file) {
            file = new LoadSaveFile;
            file->buffer.InitAlloc(0, buffer_grow, 1);
        } else if (appending) {
            file->buffer.Seek(0, file->buffer.GetUsedSize());
        }
        file->name = path;
        file->writable = true;
    }
    if (file) file->text = text;
    return file;
}

// Name and writable keep their defaults, so LoadSave_FClose skips the write-back. Writes are not
// refused on such a handle; they change its memory alone. Null when size exceeds the buffer cap.
LoadSaveFile* LoadSave_FOpenMemory(const void* data, size_t size)
{
    if (size > size_t(kBufferMaxSize)) return nullptr;
    LoadSaveFile* file = new LoadSaveFile;
    file->buffer.InitAlloc(int(size), buffer_grow, 1);
    if (size > 0 && data) std::memcpy(file->buffer.GetData(), data, size);
    return file;
}

bool LoadSave_FClose(LoadSaveFile* file)
{
    if (!file) return true;
    bool ok = true;
    if (file->writable && !file->name.empty()) {
        // Saves from offset 0 to the used size, wherever the position stands, so the reserved tail
        // stays out of the file. The handle is freed even when this fails, so the caller cannot
        // retry with it.
        ok = file->buffer.Save(file->name.c_str(), 0, file->buffer.GetUsedSize());
        if (!ok) g_DebugConsole->Output("Error writing file %s\n", file->name.c_str());
    }
    delete file;
    return ok;
}

int LoadSave_FSeek(LoadSaveFile* file, int offset, int origin)
{
    switch (origin) {
    case 0:
    case 1:
        return file->buffer.Seek(origin, offset);
    case 2: {
        const int length = LoadSave_FLength(file);
        // The offset counts backwards: with length 100, offset 10 gives 90, 150 gives 0 and -5
        // gives 100.
        return file->buffer.Seek(0, length - std::min(length, std::max(offset, 0)));
    }
    default:
        return file->buffer.Position();
    }
}

bool LoadSave_FEoln(const LoadSaveFile* file)
{
    // Tested first so that the byte below is not fetched from beyond the content.
    if (LoadSave_FEof(file)) return true;
    const uint8_t c = file->buffer.GetData()[file->buffer.Position()];
    return c == '\r' || c == '\n';
}

int LoadSave_FGetC(LoadSaveFile* file)
{
    const int pos = file->buffer.Position();
    if (pos >= LoadSave_FLength(file)) {
        // Since 255 is also a valid byte value, callers tell the two apart with LoadSave_FEof
        // before reading.
        file->buffer.Seek(1, 1);
        return 255;
    }
    const uint8_t c = file->buffer.GetData()[pos];
    file->buffer.Seek(0, pos + 1);
    return c;
}

int LoadSave_FReadReal(LoadSaveFile* file, double* value)
{
    const uint8_t* data = file->buffer.GetData();
    const int length = LoadSave_FLength(file);
    int pos = file->buffer.Position();
    while (pos < length && IsBlank(data[pos])) ++pos;
    // Blanks stay consumed even when no number follows.
    file->buffer.Seek(0, pos);

    double v = 0.0;
    int taken = 0;
    if (pos < length) {
        const size_t extent = NumberExtent(data + pos, size_t(length - pos));
        if (extent > 0) {
            const std::string copy(reinterpret_cast<const char*>(data + pos), extent);
            char* end = nullptr;
            v = std::strtod(copy.c_str(), &end);
            // The position moves by what strtod accepted, not by the extent. For "  12.5abc" from
            // 0, the blanks move it to 2, four characters are taken and it ends at 6.
            taken = int(end - copy.c_str());
            if (taken == 0) v = 0.0;
        }
    }
    if (value) *value = v;
    if (taken > 0) file->buffer.Seek(0, pos + taken);
    return taken;
}

int LoadSave_FRead(void* destination, int elementSize, int count, LoadSaveFile* file)
{
    // Widened before multiplying, as 65536 * 65536 would overflow an int.
    const int64_t total = int64_t(elementSize) * count;
    const int pos = file->buffer.Position();
    const int length = LoadSave_FLength(file);
    if (total <= 0 || !destination || pos >= length) return 0;
    // The result counts bytes, not elements: asking for 10 elements of 4 with 7 bytes left asks
    // the buffer for 7, a partial element included.
    const int n = int(std::min<int64_t>(total, length - pos));
    return file->buffer.ReadBytes(destination, 1, n);
}

int LoadSave_FWrite(const void* source, int elementSize, int count, LoadSaveFile* file)
{
    const int64_t total = int64_t(elementSize) * count;
    if (total <= 0 || !source) return 0;
    // Room for the whole write is secured beforehand, counted from the position, so a refused
    // write leaves the content untouched.
    if (!Reserve(file, int64_t(file->buffer.Position()) + total)) return 0;
    return file->buffer.WriteBytes(source, 1, int(total));
}

int LoadSave_FWriteText(LoadSaveFile* file, const char* text)
{
    return LoadSave_FWriteText(file, text, text ? std::strlen(text) : 0);
}

int LoadSave_FWriteText(LoadSaveFile* file, const char* text, size_t length)
{
    if (!text || length == 0) return 0;
    // Written in pieces: the text up to each line feed that no carriage
    // return precedes, then CR LF in its place. No copy of the text is made.
    int written = 0;
    // from marks the start of the unwritten run, at where the search resumes. "a\nb\r\nc" goes out
    // as "a", CR LF, then "b\r\nc": 7 bytes from 6.
    size_t from = 0;
    for (size_t at = 0; at < length;) {
        const void* lf = std::memchr(text + at, '\n', length - at);
        if (!lf) break;
        const size_t i = size_t(static_cast<const char*>(lf) - text);
        at = i + 1;
        // from stays put, so an existing CR LF goes out unchanged with the run around it.
        if (i > 0 && text[i - 1] == '\r') continue;
        written += LoadSave_FWrite(text + from, 1, int(std::min<size_t>(i - from, size_t(INT32_MAX))), file);
        written += LoadSave_FWrite("\r\n", 1, 2, file);
        from = at;
    }
    written += LoadSave_FWrite(text + from, 1, int(std::min<size_t>(length - from, size_t(INT32_MAX))), file);
    return written;
}
