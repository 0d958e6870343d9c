#include "platform/steam/SteamStore.h"

#include "platform/WriteTemporary.h"

#include <json-c/json.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A json-c tree owned for the scope.
struct JsonTree {
    json_object* root = nullptr;
    ~JsonTree() { json_object_put(root); }
};

bool Parse(const uint8_t* data, size_t size, JsonTree& tree)
{
    if (!data || size == 0 || size > kSteamStoreMaxFile) return false;
    json_tokener* tok = json_tokener_new();
    if (!tok) return false;
    tree.root = json_tokener_parse_ex(tok, reinterpret_cast<const char*>(data), int(size));
    const bool whole = json_tokener_get_error(tok) == json_tokener_success &&
                       size_t(json_tokener_get_parse_end(tok)) == size;
    json_tokener_free(tok);
    if (!whole || !json_object_is_type(tree.root, json_type_object)) return false;
    return true;
}

json_object* Member(json_object* o, const char* key, json_type type)
{
    json_object* v = nullptr;
    if (!json_object_object_get_ex(o, key, &v) || !json_object_is_type(v, type)) return nullptr;
    return v;
}

bool Number(json_object* o, const char* key, double& out)
{
    json_object* v = nullptr;
    if (!json_object_object_get_ex(o, key, &v)) return false;
    if (!json_object_is_type(v, json_type_double) && !json_object_is_type(v, json_type_int)) return false;
    out = json_object_get_double(v);
    return std::isfinite(out);
}

bool Int32(json_object* o, const char* key, int32_t& out)
{
    double d;
    if (!Number(o, key, d) || d < -2147483648.0 || d > 2147483647.0) return false;
    out = int32_t(d);
    return true;
}

// 64-bit ids are kept as decimal text (a JSON number loses their low bits
// in most readers).
bool Id(json_object* o, const char* key, uint64_t& out)
{
    json_object* v = Member(o, key, json_type_string);
    if (!v) return false;
    const char* s = json_object_get_string(v);
    if (!*s || std::strlen(s) > 20) return false;
    for (const char* p = s; *p; ++p)
        if (*p < '0' || *p > '9') return false;
    errno = 0;
    char* end = nullptr;
    const unsigned long long n = std::strtoull(s, &end, 10);
    if (errno || *end) return false;
    out = n;
    return true;
}

std::string IdText(uint64_t id)
{
    return std::to_string(id);
}

std::string ToText(json_object* root)
{
    std::string text = json_object_to_json_string_ext(root, JSON_C_TO_STRING_PRETTY | JSON_C_TO_STRING_NOSLASHESCAPE);
    json_object_put(root);
    return text + "\n";
}

} // namespace

std::string SteamStore_CutName(std::string_view name)
{
    if (name.size() <= kSteamNameMax) return std::string(name);
    size_t n = kSteamNameMax;
    while (n > 0 && (uint8_t(name[n]) & 0xC0) == 0x80) --n;
    return std::string(name.substr(0, n));
}

bool SteamStore_ParseStats(const uint8_t* data, size_t size, SteamStats& out)
{
    out = {};
    JsonTree tree;
    if (!Parse(data, size, tree)) return false;
    json_object* stats = Member(tree.root, "stats", json_type_object);
    json_object* achievements = Member(tree.root, "achievements", json_type_object);
    if (!stats || !achievements) return false;
    if (size_t(json_object_object_length(stats)) + size_t(json_object_object_length(achievements)) > kSteamMaxStats)
        return false;
    json_object_object_foreach(stats, key, value)
    {
        if (!json_object_is_type(value, json_type_object)) return out = {}, false;
        SteamStat s;
        double kind;
        if (!Number(value, "kind", kind) || kind < 0 || kind > 2 || !Number(value, "value", s.value))
            return out = {}, false;
        s.kind = int(kind);
        if (s.kind == kSteamStatAvgRate && (!Number(value, "count", s.count) || !Number(value, "seconds", s.seconds)))
            return out = {}, false;
        out.stats[SteamStore_CutName(key)] = s;
    }
    json_object_object_foreach(achievements, name, achieved)
    {
        if (!json_object_is_type(achieved, json_type_boolean)) return out = {}, false;
        out.achievements[SteamStore_CutName(name)] = json_object_get_boolean(achieved) != 0;
    }
    return true;
}

std::string SteamStore_WriteStats(const SteamStats& s)
{
    json_object* root = json_object_new_object();
    json_object* stats = json_object_new_object();
    for (const auto& [name, st] : s.stats) {
        json_object* o = json_object_new_object();
        json_object_object_add(o, "kind", json_object_new_int(st.kind));
        json_object_object_add(o, "value", json_object_new_double(st.value));
        if (st.kind == kSteamStatAvgRate) {
            json_object_object_add(o, "count", json_object_new_double(st.count));
            json_object_object_add(o, "seconds", json_object_new_double(st.seconds));
        }
        json_object_object_add(stats, name.c_str(), o);
    }
    json_object* achievements = json_object_new_object();
    for (const auto& [name, achieved] : s.achievements)
        json_object_object_add(achievements, name.c_str(), json_object_new_boolean(achieved));
    json_object_object_add(root, "stats", stats);
    json_object_object_add(root, "achievements", achievements);
    return ToText(root);
}

bool SteamStore_ParseBoards(const uint8_t* data, size_t size, std::vector<SteamBoard>& out)
{
    out.clear();
    JsonTree tree;
    if (!Parse(data, size, tree)) return false;
    json_object* boards = Member(tree.root, "boards", json_type_array);
    if (!boards || json_object_array_length(boards) > kSteamMaxBoards) return false;
    const size_t count = json_object_array_length(boards);
    for (size_t b = 0; b < count; ++b) {
        json_object* o = json_object_array_get_idx(boards, b);
        if (!json_object_is_type(o, json_type_object)) return out.clear(), false;
        SteamBoard board;
        json_object* name = Member(o, "name", json_type_string);
        json_object* entries = Member(o, "entries", json_type_array);
        int32_t sort = 0, display = 0;
        if (!name || !entries || !Int32(o, "sort_method", sort) || !Int32(o, "display_type", display) ||
            json_object_array_length(entries) > kSteamMaxBoardEntries)
            return out.clear(), false;
        board.name = SteamStore_CutName(json_object_get_string(name));
        board.sortMethod = sort;
        board.displayType = display;
        const size_t n = json_object_array_length(entries);
        board.entries.reserve(n);
        for (size_t i = 0; i < n; ++i) {
            json_object* e = json_object_array_get_idx(entries, i);
            if (!json_object_is_type(e, json_type_object)) return out.clear(), false;
            SteamBoardEntry entry;
            json_object* persona = Member(e, "persona", json_type_string);
            json_object* details = Member(e, "details", json_type_array);
            if (!persona || !details || !Id(e, "steam_id", entry.user) || !Int32(e, "score", entry.score) ||
                !Id(e, "content", entry.content) || json_object_array_length(details) > size_t(kSteamMaxDetails))
                return out.clear(), false;
            entry.persona = SteamStore_CutName(json_object_get_string(persona));
            for (size_t d = 0; d < json_object_array_length(details); ++d) {
                json_object* v = json_object_array_get_idx(details, d);
                if (!json_object_is_type(v, json_type_int)) return out.clear(), false;
                const int64_t x = json_object_get_int64(v);
                if (x < INT32_MIN || x > INT32_MAX) return out.clear(), false;
                entry.details.push_back(int32_t(x));
            }
            board.entries.push_back(std::move(entry));
        }
        SteamStore_SortBoard(board);
        out.push_back(std::move(board));
    }
    return true;
}

std::string SteamStore_WriteBoards(const std::vector<SteamBoard>& boards)
{
    json_object* root = json_object_new_object();
    json_object* list = json_object_new_array();
    for (const SteamBoard& b : boards) {
        json_object* o = json_object_new_object();
        json_object_object_add(o, "name", json_object_new_string_len(b.name.data(), int(b.name.size())));
        json_object_object_add(o, "sort_method", json_object_new_int(b.sortMethod));
        json_object_object_add(o, "display_type", json_object_new_int(b.displayType));
        json_object* entries = json_object_new_array();
        for (const SteamBoardEntry& e : b.entries) {
            json_object* x = json_object_new_object();
            json_object_object_add(x, "steam_id", json_object_new_string(IdText(e.user).c_str()));
            json_object_object_add(x, "persona", json_object_new_string_len(e.persona.data(), int(e.persona.size())));
            json_object_object_add(x, "score", json_object_new_int(e.score));
            json_object* details = json_object_new_array();
            for (int32_t d : e.details) json_object_array_add(details, json_object_new_int(d));
            json_object_object_add(x, "details", details);
            json_object_object_add(x, "content", json_object_new_string(IdText(e.content).c_str()));
            json_object_array_add(entries, x);
        }
        json_object_object_add(o, "entries", entries);
        json_object_array_add(list, o);
    }
    json_object_object_add(root, "boards", list);
    return ToText(root);
}

void SteamStore_SortBoard(SteamBoard& board)
{
    const bool ascending = board.sortMethod == 1;
    std::stable_sort(board.entries.begin(), board.entries.end(),
                     [ascending](const SteamBoardEntry& a, const SteamBoardEntry& b) {
                         return ascending ? a.score < b.score : a.score > b.score;
                     });
}

std::string SteamStore_EncodeCloudName(std::string_view name)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < name.size(); ++i) {
        const uint8_t c = uint8_t(name[i]);
        if (c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c == '%' || (i == 0 && c == '.')) {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += char(c);
        }
    }
    if (out.empty() || out.size() > 255) return std::string();
    return out;
}

bool SteamStore_DecodeCloudName(std::string_view file, std::string& name)
{
    name.clear();
    if (file.empty() || file.size() > 255 || file[0] == '.') return false;
    auto hex = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (size_t i = 0; i < file.size(); ++i) {
        const char c = file[i];
        if (c == '%') {
            if (i + 2 >= file.size()) return name.clear(), false;
            const int hi = hex(file[i + 1]), lo = hex(file[i + 2]);
            if (hi < 0 || lo < 0) return name.clear(), false;
            name += char(hi * 16 + lo);
            i += 2;
        } else {
            name += c;
        }
    }
    // Only the canonical form of a name decodes: every name has one file.
    if (SteamStore_EncodeCloudName(name) != file) return name.clear(), false;
    return true;
}

bool SteamStore_ReadFile(const std::string& path, std::vector<uint8_t>& out, size_t limit)
{
    out.clear();
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || size_t(st.st_size) > limit) {
        close(fd);
        return false;
    }
    out.resize(size_t(st.st_size));
    size_t got = 0;
    while (got < out.size()) {
        const ssize_t n = read(fd, out.data() + got, out.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += size_t(n);
    }
    close(fd);
    out.resize(got);
    return true;
}

bool SteamStore_WriteFile(const std::string& path, const void* data, size_t size)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos || !SteamStore_MakeFolder(path.substr(0, slash))) return false;
    const std::string name = path.substr(slash + 1);
    const int folder = open(path.substr(0, slash).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0) return false;
    // The temporary file's name starts with a dot, which no cloud file's
    // name does, so a write never passes over another file of the folder;
    // what killed writes of this file left goes first.
    std::string temporary;
    const int fd = WriteTemporary_Create(folder, name, temporary);
    if (fd < 0) {
        close(folder);
        return false;
    }
    const uint8_t* p = static_cast<const uint8_t*>(data);
    size_t done = 0;
    bool ok = true;
    while (done < size) {
        const ssize_t n = write(fd, p + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        done += size_t(n);
    }
    if (close(fd) != 0) ok = false;
    if (ok && renameat(folder, temporary.c_str(), folder, name.c_str()) != 0) ok = false;
    if (!ok) unlinkat(folder, temporary.c_str(), 0);
    WriteTemporary_Done(temporary);
    close(folder);
    return ok;
}

bool SteamStore_MakeFolder(const std::string& path)
{
    if (path.empty()) return false;
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    const size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0 && !SteamStore_MakeFolder(path.substr(0, slash))) return false;
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
