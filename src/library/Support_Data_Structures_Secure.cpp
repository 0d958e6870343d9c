#include "library/Support_Data_Structures_Secure.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "core/Base64.h"
#include "core/Console.h"
#include "files/DSJson.h"
#include "files/Digest.h"
#include "files/LoadSave.h"
#include "files/LoadSaveFOpen.h"
#include "files/Nixa_Functions.h"

namespace {

void Sha1Of(const std::string& text, uint8_t out[20])
{
    SHA1Context c;
    Digest_SHA1Reset(c);
    Digest_SHA1Input(c, text.data(), text.size());
    Digest_SHA1Result(c);
    std::memcpy(out, c.digest, 20);
}

} // namespace

std::string DS_SecureHeaderFor(const std::string& machineGuid)
{
    uint8_t first[20], second[20];
    Sha1Of(kDsSecureSaltFirst + machineGuid, first);
    Sha1Of(machineGuid + kDsSecureSaltSecond, second);
    // A digest word is four bytes most significant first, so its eight hex
    // digits are the hex of those bytes in order.
    std::string header;
    header.reserve(kDsSecureHeaderSize);
    for (int word = 0; word < 5; ++word) {
        for (const uint8_t* digest : {first, second}) header += Digest_Hex(digest + word * 4, 4);
    }
    return header;
}

std::string DS_SecureHeader()
{
    std::string guid;
    OS_GetMachineGuid(guid);
    return DS_SecureHeaderFor(guid);
}

bool DS_SecureHeaderMatches(const char* text, size_t length)
{
    if (!text || length < kDsSecureHeaderSize) return false;
    const std::string header = DS_SecureHeader();
    // Every group is compared (no early exit), so the time taken says nothing
    // about how much of the header matched.
    unsigned differ = 0;
    for (size_t i = 0; i < kDsSecureHeaderSize; ++i) differ |= unsigned(uint8_t(text[i]) ^ uint8_t(header[i]));
    return differ == 0;
}

std::string DS_SecureFileContent(int id)
{
    std::string json;
    DSJson_EncodeMap(id, json);
    if (json.empty()) json = "{ }";
    // The text goes in with its terminating zero byte.
    const size_t bytes = json.size() + 1;
    std::string content = DS_SecureHeader();
    content.resize(kDsSecureHeaderSize + Base64_EncodedSize(bytes));
    const size_t n = Base64_Encode(json.c_str(), bytes, content.data() + kDsSecureHeaderSize);
    content.resize(kDsSecureHeaderSize + n);
    return content;
}

void DS_SecureSave(int id, const char* name)
{
    const std::string content = DS_SecureFileContent(id);
    // A refused name is logged by the resolution itself.
    const std::string path = LoadSave_SavePath(std::string_view(name ? name : ""));
    if (path.empty()) return;
    if (!LoadSave_WriteResolved(path, content.data(), content.size()))
        g_DebugConsole->Output("ds_map_secure_save: could not write '%s'\n", name);
}

int DS_SecureDecode(const char* bytes, size_t size)
{
    if (!DS_SecureHeaderMatches(bytes, size)) return -1;
    const char* body = bytes + kDsSecureHeaderSize;
    const size_t bodySize = size - kDsSecureHeaderSize;
    // The Base64 text ends at the content's end (or at an earlier zero byte,
    // where decoding would stop anyway).
    std::string text(body, bodySize);
    std::vector<uint8_t> decoded(bodySize / 4 * 3 + 4);
    const size_t n = Base64_Decode(text.c_str(), decoded.size(), decoded.data(), true);
    // The JSON text ends at its own zero byte, and at the decoded length at
    // the latest.
    decoded[n] = 0;
    return DSJson_DecodeToMap(reinterpret_cast<const char*>(decoded.data()), -1);
}

int DS_SecureLoad(const char* name)
{
    char path[1024];
    LoadSave_SavePath(path, sizeof path, name);
    if (!path[0]) return -1;
    LoadSaveFile* file = LoadSave_FOpen(path, "rb");
    if (!file) return -1;
    LoadSave_FSeek(file, 0, 2);
    const int size = LoadSave_FTell(file);
    LoadSave_FSeek(file, 0, 0);
    std::vector<char> content(size_t(size) + 1);
    const int got = LoadSave_FRead(content.data(), 1, size, file);
    LoadSave_FClose(file);
    return DS_SecureDecode(content.data(), size_t(got));
}
