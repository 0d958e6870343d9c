/*
 * Maps bytecode offsets to source lines and keeps the loaded debug-information block.
 * DebugInfo_FindEntry picks the entry for an offset, and the two source functions turn that
 * entry's position into a line number or the text of the line. DebugInfo_Load replaces the global
 * g_DebugInfo, whose chunk pointers all point into its own copy of the data.
 */
#include "core/DebugInfo.h"

#include "core/ByteReader.h"
#include "core/Console.h"
#include "core/MemoryManager.h"
#include "core/Package.h"

#include <cctype>
#include <cstring>

const VMDebugEntry* DebugInfo_FindEntry(const VMDebugEntry* entries, size_t count, int32_t offset)
{
    const VMDebugEntry* found = nullptr;
    for (size_t i = 0; i < count; ++i) {
        // Stopping here relies on the ascending order. With offsets 0, 8 and 20, a search for 12
        // returns the entry at 8; of several equal offsets the last one wins.
        if (entries[i].codeOffset > offset) break;
        found = &entries[i];
    }
    return found;
}

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Reads "<name> <number>" after a "#line " at pos; false when the number is missing.
bool ReadDirective(std::string_view s, size_t pos, std::string& name, long& number)
{
    size_t i = pos;
    while (i < s.size() && IsBlank(s[i])) ++i;
    size_t nameStart = i;
    while (i < s.size() && !IsBlank(s[i]) && s[i] != '\r' && s[i] != '\n') ++i;
    name.assign(s.substr(nameStart, i - nameStart));
    while (i < s.size() && IsBlank(s[i])) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
    if (i >= s.size() || !std::isdigit(static_cast<unsigned char>(s[i]))) return false;
    long n = 0;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
        // Once n has nine digits, further digits are skipped but not added, so n stays at or below
        // 999999999 and cannot overflow.
        if (n < 100000000) n = n * 10 + (s[i] - '0');
        ++i;
    }
    number = negative ? -n : n;
    return true;
}

}  // namespace

int DebugInfo_GetLineNumber(const VMDebugEntry* entry, std::string_view source, std::string* outName)
{
    if (!entry) return -1;
    int64_t p = entry->sourcePos;
    // A position past the end counts as the last byte; an empty source then gives -1 and is
    // refused below.
    if (p >= int64_t(source.size())) p = int64_t(source.size()) - 1;
    if (p < 0) return -1;
    static constexpr std::string_view kLine = "#line ";
    int feeds = 0;
    // Walks back from the byte before the position, counting line feeds, until a directive is
    // found right after one. A line feed at the position itself still belongs to the line it ends.
    for (int64_t i = p - 1; i >= 0; --i) {
        if (source[size_t(i)] != '\n') continue;
        std::string_view after = source.substr(size_t(i) + 1);
        if (after.substr(0, kLine.size()) == kLine) {
            std::string name;
            long n = 0;
            // A directive without a number is treated as an ordinary line, and outName stays
            // untouched.
            if (ReadDirective(after, kLine.size(), name, n)) {
                if (outName) *outName = name;
                // The directive's own line feed is among those counted, hence the - 1: after
                // "#line foo 10" the next line has feeds 1 and gives 10, the one below it 11.
                return int(n + feeds - 1);
            }
        }
        ++feeds;
    }
    return feeds + 1;
}

std::string DebugInfo_GetSourceLine(const VMDebugEntry* entry, std::string_view source)
{
    if (!entry) return "<unknown source line>";
    // Character count of the text: every byte that is not a continuation byte.
    int64_t chars = 0;
    for (char c : source)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++chars;
    int64_t want = entry->sourcePos;
    // Clamped to the last character; in an empty source it becomes 0 and the result is an empty
    // line.
    if (want > chars - 1) want = chars - 1;
    if (want < 0) want = 0;
    size_t lineStart = 0;
    size_t i = 0;
    for (int64_t walked = 0; walked < want && i < source.size(); ++walked) {
        // A line feed moves the start only once it has been passed, so a position on the line feed
        // still yields the line before it.
        if (source[i] == '\n') lineStart = i + 1;
        ++i;
        while (i < source.size() && (static_cast<unsigned char>(source[i]) & 0xC0) == 0x80) ++i;
    }
    std::string line;
    for (size_t j = lineStart; j < source.size() && line.size() < 255; ++j) {
        if (source[j] == '\r' || source[j] == '\n') break;
        line.push_back(source[j]);
    }
    return line;
}

DebugInfo g_DebugInfo;

bool DebugInfo_Load(const uint8_t* data, size_t size)
{
    // The old block goes first, so a failed load leaves g_DebugInfo empty.
    DebugInfo_Free();
    std::vector<PackageChunk> chunks;
    std::string error;
    if (!Package_Walk(data, size, chunks, error)) {
        g_DebugConsole->Output("Debug information ignored: %s\n", error.c_str());
        return false;
    }
    DebugInfo info;
    info.data = static_cast<uint8_t*>(MemoryManager_Alloc(size, __FILE__, __LINE__, false));
    std::memcpy(info.data, data, size);
    info.size = uint32_t(size);
    ByteReader all(info.data, size);
    for (const PackageChunk& c : chunks) {
        g_DebugConsole->Output("Process Chunk: %s   %d\n", c.name, int(c.size));
        ByteReader r = all.at(c.offset, c.size);
        uint32_t count = r.u32();
        // A chunk too short for its count word is passed over and the others are still read.
        if (!r.ok()) continue;
        const uint8_t* after = info.data + c.offset + 4;
        if (c.tag == Package_Tag("DBGI") || c.tag == Package_Tag("SCPT")) {
            if (!r.fits(count, 4)) {
                g_DebugConsole->Output("Debug information ignored: %s lists more entries than it holds\n", c.name);
                MEM_FREE(info.data);
                return false;
            }
            if (c.tag == Package_Tag("DBGI")) {
                info.dbgi = after;
                info.dbgiCount = count;
            } else {
                info.scpt = after;
                info.scptCount = count;
            }
        } else if (c.tag == Package_Tag("INST")) {
            info.inst = after;
            info.instCount = count;
        }
    }
    // Published only after the whole walk, so no half-filled record is ever seen; ownership of the
    // copy passes to the global.
    g_DebugInfo = info;
    return true;
}

void DebugInfo_Free()
{
    if (g_DebugInfo.data) MEM_FREE(g_DebugInfo.data);
    // The chunk pointers point into the freed block, so the whole record is reset. A second call
    // then does nothing.
    g_DebugInfo = {};
}
