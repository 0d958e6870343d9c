#include "files/Nixa_Hash.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "core/ArgConvert.h"
#include "core/Base64.h"
#include "core/RValue.h"
#include "core/Utf8.h"
#include "files/Digest.h"
#include "files/LoadSave.h"
#include "files/LoadSaveFOpen.h"

namespace {

constexpr size_t kFilePiece = 2048;

// The text as UTF-16 code units, each stored low byte first. NUL bytes are
// kept (as the unit 0), since a string's length may pass one.
std::vector<uint8_t> UnicodeBytes(const char* text, size_t length)
{
    std::vector<uint8_t> bytes;
    bytes.reserve(length * 2);
    size_t at = 0;
    while (text && at <= length) {
        const size_t piece = strnlen(text + at, length - at);
        std::string part(text + at, piece);
        for (char16_t unit : UTF8_ToUTF16(part.c_str())) {
            bytes.push_back(uint8_t(unit & 0xFF));
            bytes.push_back(uint8_t(unit >> 8));
        }
        at += piece;
        if (at >= length) break;
        bytes.push_back(0);   // the NUL byte itself
        bytes.push_back(0);
        ++at;
    }
    return bytes;
}

// Feeds a file to feed(bytes, count): the save-area copy in pieces of at most
// 2048 bytes until its size is reached or a read gives nothing, else the
// game folder's copy through a file handle in one piece. False when the name
// names no file in either place.
template <typename Feed>
bool FeedFile(const char* name, Feed feed)
{
    if (!name || !*name) return false;
    const std::string path = LoadSave_ReadOrderPath(name);
    if (path.empty()) return false;
    const std::string& save = g_pfnLoadSaveRoots().save;
    if (!save.empty() && path.compare(0, save.size(), save) == 0) {
        const int fd = LoadSave_OpenRead(path);
        if (fd < 0) return false;
        struct stat st;
        const uint64_t size = fstat(fd, &st) == 0 ? uint64_t(st.st_size) : 0;
        uint8_t piece[kFilePiece];
        for (uint64_t done = 0; done < size;) {
            const size_t want = size - done < kFilePiece ? size_t(size - done) : kFilePiece;
            const ssize_t got = read(fd, piece, want);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            feed(piece, size_t(got));
            done += uint64_t(got);
        }
        close(fd);
        return true;
    }
    LoadSaveFile* file = LoadSave_FOpen(path.c_str(), "rb");
    if (!file) return false;
    int available = 0;
    const uint8_t* data = LoadSave_FData(file, &available);
    feed(data, size_t(available));
    LoadSave_FClose(file);
    return true;
}

// The text of the string argument: its bytes up to its length, or null (the
// converter reports any other kind).
const char* TextArgument(const RValue* args, size_t& length)
{
    if (args[0].Kind() == VALUE_STRING) {
        const char* text = RValue_GetString(args[0]);
        length = text ? RValue_GetStringLength(args[0]) : 0;
        return text ? text : "";
    }
    const char* text = Arg_GetString(args, 0);
    length = text ? std::strlen(text) : 0;
    return text;
}

void SetText(RValue& result, std::string_view text)
{
    RValue_SetUndefined(result);
    RValue_SetStringLength(result, text.data(), text.size());
}

// The digest of the string argument as the result, or "" for no text.
void SetTextDigest(RValue& result, const RValue* args, std::string (*digest)(const char*, size_t))
{
    size_t length = 0;
    const char* text = TextArgument(args, length);
    SetText(result, text ? digest(text, length) : std::string());
}

} // namespace

std::string Hash_MD5Utf8(const char* text, size_t length)
{
    return Digest_MD5Hex(text, text ? length : 0);
}

std::string Hash_MD5Unicode(const char* text, size_t length)
{
    const std::vector<uint8_t> bytes = UnicodeBytes(text, length);
    return Digest_MD5Hex(bytes.data(), bytes.size());
}

std::string Hash_SHA1Utf8(const char* text, size_t length)
{
    return Digest_SHA1Hex(text, text ? length : 0);
}

std::string Hash_SHA1Unicode(const char* text, size_t length)
{
    const std::vector<uint8_t> bytes = UnicodeBytes(text, length);
    return Digest_SHA1Hex(bytes.data(), bytes.size());
}

std::string Hash_MD5File(const char* name)
{
    MD5Context c;
    if (!FeedFile(name, [&](const uint8_t* bytes, size_t count) { Digest_MD5Update(c, bytes, count); }))
        return std::string();
    Digest_MD5Final(c);
    return Digest_Hex(c.digest, sizeof c.digest);
}

std::string Hash_SHA1File(const char* name)
{
    SHA1Context c;
    if (!FeedFile(name, [&](const uint8_t* bytes, size_t count) { Digest_SHA1Input(c, bytes, count); }))
        return std::string();
    if (!Digest_SHA1Result(c)) return std::string();
    return Digest_Hex(c.digest, sizeof c.digest);
}

void F_Base64Encode(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    size_t length = 0;
    const char* text = TextArgument(args, length);
    SetText(result, text ? Base64_EncodeString(text, length) : std::string());
}

void F_Base64Decode(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    size_t length = 0;
    const char* text = TextArgument(args, length);
    const std::vector<uint8_t> bytes = Base64_DecodeBytes(text);
    // Cut at the first zero byte: the result is text.
    const void* zero = bytes.empty() ? nullptr : std::memchr(bytes.data(), 0, bytes.size());
    const size_t keep = zero ? size_t(static_cast<const uint8_t*>(zero) - bytes.data()) : bytes.size();
    SetText(result, std::string_view(reinterpret_cast<const char*>(bytes.data()), keep));
}

void F_Md5StringUnicode(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetTextDigest(result, args, Hash_MD5Unicode);
}

void F_Md5StringUtf8(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetTextDigest(result, args, Hash_MD5Utf8);
}

void F_Md5File(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    size_t length = 0;
    const char* name = TextArgument(args, length);
    SetText(result, Hash_MD5File(name));
}

void F_Sha1StringUnicode(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetTextDigest(result, args, Hash_SHA1Unicode);
}

void F_Sha1StringUtf8(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetTextDigest(result, args, Hash_SHA1Utf8);
}

void F_Sha1File(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    size_t length = 0;
    const char* name = TextArgument(args, length);
    SetText(result, Hash_SHA1File(name));
}
