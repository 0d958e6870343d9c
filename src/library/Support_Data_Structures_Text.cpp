// The text forms of the data structures. A record text is read whole into a
// new block of slots first and put in place only when every count fitted, so
// a refused text leaves the structure as it was.
#include <algorithm>
#include <cstring>
#include <emmintrin.h>
#include <memory>
#include <string>
#include <vector>

#include "core/MemoryManager.h"
#include "files/Support_Stream.h"
#include "library/Support_Data_Structures.h"
#include "library/Support_Data_Structures_Grid.h"

namespace {

constexpr int32_t kStackHeader = 101;
constexpr int32_t kQueueHeader = 201;
constexpr int32_t kListHeader = 301;
constexpr int32_t kPriorityHeader = 501;
constexpr int32_t kGridHeader = 601;

const char kHexDigits[] = "0123456789ABCDEF";

int HexValue(char c)
{
    return (static_cast<unsigned char>(c) & 15) + ((static_cast<unsigned char>(c) >> 6) & 1) * 9;
}

// Branch-free forms of the digit tests, so the loops over long texts vectorise.
inline int IsHexByte(unsigned char c)
{
    return (unsigned(c - '0') < 10u) | (unsigned((c | 0x20) - 'a') < 6u);
}

inline uint8_t HexByteValue(unsigned char c)
{
    return uint8_t((c & 15) + ((c >> 6) & 1) * 9);
}

bool IsSeparator(char c)
{
    return c == ':' || c == ',' || c == '\0';
}

int64_t BytesLeft(const CStream& s)
{
    const int64_t p = s.GetPosition();
    return (p >= 0 && p < s.GetSize()) ? s.GetSize() - p : 0;
}

// True when count items of at least `each` bytes can still be in the stream.
bool CountFits(const CStream& s, int64_t count, int64_t each = 4)
{
    return count >= 0 && count <= BytesLeft(s) / each;
}

// The stream's integer and real reads with the whole-value case inline; a
// short or outside read goes to the stream (missing bytes read as 0).
inline int32_t ReadI32(CStream* s)
{
    const int64_t p = s->GetPosition();
    if (p >= 0 && s->GetSize() - p >= 4) {
        int32_t v;
        std::memcpy(&v, s->GetMemory() + p, 4);
        s->SetPosition(p + 4);
        return v;
    }
    return s->ReadInteger();
}

inline double ReadF64(CStream* s)
{
    const int64_t p = s->GetPosition();
    if (p >= 0 && s->GetSize() - p >= 8) {
        double v;
        std::memcpy(&v, s->GetMemory() + p, 8);
        s->SetPosition(p + 8);
        return v;
    }
    return s->ReadReal();
}

// Kinds a text may bring in. Objects, accessors and iterators name memory of
// a run that is gone; a pointer comes back null, which names nothing.
bool KindAccepted(uint32_t k)
{
    switch (k) {
    case VALUE_REAL:
    case VALUE_STRING:
    case VALUE_ARRAY:
    case VALUE_PTR:
    case VALUE_VEC3:
    case VALUE_UNDEFINED:
    case VALUE_INT32:
    case VALUE_VEC4:
    case VALUE_MATRIX:
    case VALUE_INT64:
    case VALUE_NULL:
    case VALUE_BOOL:
    case VALUE_UNSET:
        return true;
    default:
        return false;
    }
}

void WriteValueAt(CStream* s, const RValue& v, int depth);

// WriteValueAt with a plain real written in place when the stream has room.
inline void WriteOne(CStream* s, const RValue& v)
{
    const int64_t p = s->GetPosition();
    if (v.kind == VALUE_REAL && p >= 0 && s->GetSize() - p >= 12) {
        uint8_t* m = s->GetMemory() + p;
        const uint32_t kind = VALUE_REAL;
        std::memcpy(m, &kind, 4);
        std::memcpy(m + 4, &v.val, 8);
        s->SetPosition(p + 12);
        return;
    }
    WriteValueAt(s, v, 0);
}

void WriteValueAt(CStream* s, const RValue& v, int depth)
{
    s->WriteInteger(int32_t(v.kind));
    switch (v.kind) {
    case VALUE_REAL:
        s->WriteReal(v.val);
        break;
    case VALUE_STRING: {
        const uint32_t n = v.pStr && v.pStr->text ? uint32_t(v.pStr->length) : 0;
        s->WriteBuffer(&n, 4);
        if (n) s->WriteBuffer(v.pStr->text, n);
        break;
    }
    case VALUE_ARRAY: {
        // Arrays nested deeper than a reader takes are written empty.
        const CountedArray* a = depth < kDsTextMaxDepth ? v.pArr : nullptr;
        const int32_t rows = a ? a->rowCount : 0;
        s->WriteInteger(rows);
        for (int32_t r = 0; r < rows; ++r) {
            const ArrayRow& row = a->rows[r];
            s->WriteInteger(row.length);
            for (int32_t e = 0; e < row.length; ++e) WriteValueAt(s, row.items[e], depth + 1);
        }
        break;
    }
    default:
        break;
    }
}

// The slot holds nothing on entry; on failure it is left undefined with
// whatever it had read released.
bool ReadValueAt(RValue& slot, CStream* s, bool legacy, int depth)
{
    RValue_SetUndefined(slot);
    const uint32_t kindWord = uint32_t(ReadI32(s)) & ~kDsMarkBits;
    if (legacy) {
        s->ReadReal();
        char* text = nullptr;
        const int64_t n = s->ReadString(&text);
        RValue_SetStringLength(slot, text ? text : "", size_t(text ? n : 0));
        MEM_FREE(text);
        return true;
    }
    if (!KindAccepted(kindWord)) return false;
    slot.flags = 0;
    slot.v64 = 0;
    switch (kindWord) {
    case VALUE_REAL:
        slot.val = ReadF64(s);
        slot.kind = VALUE_REAL;
        return true;
    case VALUE_STRING: {
        char* text = nullptr;
        const int64_t n = s->ReadString(&text);
        RValue_SetStringLength(slot, text ? text : "", size_t(text ? n : 0));
        MEM_FREE(text);
        return true;
    }
    case VALUE_ARRAY: {
        const int32_t rows = ReadI32(s);
        if (!CountFits(*s, rows) || (rows > 0 && depth >= kDsTextMaxDepth)) return false;
        CountedArray* a = CountedArray_New(&slot);
        slot.pArr = a;
        slot.kind = VALUE_ARRAY;
        if (rows > 0) {
            a->rows = static_cast<ArrayRow*>(MemoryManager_Alloc(size_t(rows) * sizeof(ArrayRow), __FILE__, __LINE__, true));
            a->rowCount = rows;
        }
        for (int32_t r = 0; r < rows; ++r) {
            const int32_t n = ReadI32(s);
            if (!CountFits(*s, n)) {
                RValue_Release(slot);
                return false;
            }
            ArrayRow& row = a->rows[r];
            ArrayRow_Allocate(row, n, true);
            for (int32_t e = 0; e < n; ++e)
                if (!ReadValueAt(row.items[e], s, false, depth + 1)) {
                    RValue_Release(slot);
                    return false;
                }
        }
        return true;
    }
    default:
        slot.kind = kindWord;  // a kind without payload in the text
        return true;
    }
}

// ReadValueAt with a plain real read in place: most record values are one.
inline bool ReadOne(RValue& slot, CStream* s, bool legacy)
{
    const int64_t p = s->GetPosition();
    if (!legacy && p >= 0 && s->GetSize() - p >= 12) {
        const uint8_t* m = s->GetMemory() + p;
        uint32_t kind;
        std::memcpy(&kind, m, 4);
        if (kind == VALUE_REAL) {
            slot.flags = 0;
            slot.kind = VALUE_REAL;
            std::memcpy(&slot.val, m + 4, 8);
            s->SetPosition(p + 12);
            return true;
        }
    }
    return ReadValueAt(slot, s, legacy, 0);
}

// A zeroed block of n slots (null for none).
RValue* NewSlots(int64_t n)
{
    if (n <= 0) return nullptr;
    return static_cast<RValue*>(MemoryManager_Alloc(size_t(n) * sizeof(RValue), __FILE__, __LINE__, true));
}

void FreeSlots(RValue* slots, int64_t n)
{
    for (int64_t i = 0; i < n; ++i) RValue_Release(slots[i]);
    MEM_FREE(slots);
}

// Reads n values into slots[i * stride]; on failure frees the whole block.
bool ReadInto(RValue*& slots, int64_t total, CStream* s, bool legacy, int64_t from, int64_t n)
{
    for (int64_t i = from; i < from + n; ++i)
        if (!ReadOne(slots[i], s, legacy)) {
            FreeSlots(slots, total);
            slots = nullptr;
            return false;
        }
    return true;
}

// Each byte's two upper-case digits.
struct HexTables {
    char pair[256][2];
};

const HexTables& Tables()
{
    static const HexTables t = [] {
        HexTables h{};
        for (int b = 0; b < 256; ++b) h.pair[b][0] = kHexDigits[b >> 4], h.pair[b][1] = kHexDigits[b & 15];
        return h;
    }();
    return t;
}

// A writer's stream, sized for the record it will hold (it grows if wrong).
int64_t Estimate(int64_t values, int64_t headerBytes)
{
    const int64_t n = headerBytes + values * 12;  // a kind word and a real each
    return n > 0x7FFFFFFF ? 0 : n;
}

// The record's text: a memory-manager block, the empty text for none.
// 16 bytes at a time with SSE2: high and low nibbles interleaved, then
// '0' added, and 7 more for the letters.
char* RecordText(const CStream& s)
{
    const int64_t n = std::max<int64_t>(0, std::min(s.GetPosition(), s.GetSize()));
    char* text = static_cast<char*>(MemoryManager_Alloc(size_t(n) * 2 + 1, __FILE__, __LINE__, false));
    const uint8_t* bytes = s.GetMemory();
    const __m128i low4 = _mm_set1_epi8(0x0F), nine = _mm_set1_epi8(9), seven = _mm_set1_epi8(7), zero = _mm_set1_epi8('0');
    auto digits = [&](__m128i d) { return _mm_add_epi8(_mm_add_epi8(d, zero), _mm_and_si128(_mm_cmpgt_epi8(d, nine), seven)); };
    int64_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
        const __m128i hi = _mm_and_si128(_mm_srli_epi16(b, 4), low4), lo = _mm_and_si128(b, low4);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(text + 2 * i), digits(_mm_unpacklo_epi8(hi, lo)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(text + 2 * i + 16), digits(_mm_unpackhi_epi8(hi, lo)));
    }
    const HexTables& t = Tables();
    for (; i < n; ++i) std::memcpy(text + 2 * i, t.pair[bytes[i]], 2);
    text[2 * n] = '\0';
    return text;
}

char* CopyText(const std::string& t)
{
    char* text = static_cast<char*>(MemoryManager_Alloc(t.size() + 1, __FILE__, __LINE__, false));
    std::memcpy(text, t.c_str(), t.size() + 1);
    return text;
}

// Decodes every digit pair of the text into out (strlen(text) / 2 bytes) and
// returns how many pairs are well formed: 16 pairs at a time with SSE2, the
// rest one by one, with the same digit values as the loop below.
size_t DecodeHex(const unsigned char* u, uint8_t* out, size_t pairs)
{
    size_t valid = 0, i = 0;
    const __m128i low4 = _mm_set1_epi8(0x0F), bit6 = _mm_set1_epi8(0x40), nine = _mm_set1_epi8(9);
    const __m128i flip = _mm_set1_epi8(char(0x80)), zero = _mm_set1_epi8('0'), a = _mm_set1_epi8('a');
    const __m128i ten = _mm_set1_epi8(char(0x80 + 10)), six = _mm_set1_epi8(char(0x80 + 6));
    const __m128i lower = _mm_set1_epi8(0x20), byteMask = _mm_set1_epi16(0x00FF), ones = _mm_set1_epi16(-1);
    auto values = [&](__m128i c) {
        const __m128i letter = _mm_and_si128(_mm_cmpeq_epi8(_mm_and_si128(c, bit6), bit6), nine);
        return _mm_add_epi8(_mm_and_si128(c, low4), letter);
    };
    // Digit bytes as 0xFF: (c - '0') < 10 or ((c | 0x20) - 'a') < 6, unsigned.
    auto digits = [&](__m128i c) {
        const __m128i d = _mm_cmplt_epi8(_mm_xor_si128(_mm_sub_epi8(c, zero), flip), ten);
        const __m128i l = _mm_cmplt_epi8(_mm_xor_si128(_mm_sub_epi8(_mm_or_si128(c, lower), a), flip), six);
        return _mm_or_si128(d, l);
    };
    // Each 16-bit lane holds a pair, high digit in its low byte.
    auto pack = [&](__m128i v) { return _mm_and_si128(_mm_add_epi16(_mm_slli_epi16(_mm_and_si128(v, byteMask), 4), _mm_srli_epi16(v, 8)), byteMask); };
    for (; i + 16 <= pairs; i += 16) {
        const __m128i c0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(u + 2 * i));
        const __m128i c1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(u + 2 * i + 16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(pack(values(c0)), pack(values(c1))));
        const __m128i p0 = _mm_cmpeq_epi16(digits(c0), ones), p1 = _mm_cmpeq_epi16(digits(c1), ones);
        valid += size_t(__builtin_popcount(unsigned(_mm_movemask_epi8(p0))) + __builtin_popcount(unsigned(_mm_movemask_epi8(p1)))) / 2;
    }
    for (; i < pairs; ++i) {
        out[i] = uint8_t(16 * HexByteValue(u[2 * i]) + HexByteValue(u[2 * i + 1]));
        valid += size_t(IsHexByte(u[2 * i]) & IsHexByte(u[2 * i + 1]));
    }
    return valid;
}

// The record of a text, as CStream::FromHex makes it: as many bytes as the
// text holds well-formed digit pairs, converted from the start. Null when
// the record does not start with the header.
std::unique_ptr<CStream> OpenRecord(const char* text, int32_t header)
{
    if (!text) return nullptr;
    const size_t pairs = std::min<size_t>(std::strlen(text) / 2, 0x7FFFFFFF);
    if (pairs == 0) return nullptr;
    auto s = std::make_unique<CStream>(int64_t(pairs));
    const size_t valid = DecodeHex(reinterpret_cast<const unsigned char*>(text), s->GetMemory(), pairs);
    if (valid < pairs) {
        // Rare: a text with stray characters keeps only its first valid-count bytes.
        if (valid == 0) return nullptr;
        auto cut = std::make_unique<CStream>(int64_t(valid));
        std::memcpy(cut->GetMemory(), s->GetMemory(), valid);
        s = std::move(cut);
    }
    if (ReadI32(s.get()) != header) return nullptr;
    return s;
}

void AppendHexBytes(std::string& out, const char* bytes, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        const unsigned char b = static_cast<unsigned char>(bytes[i]);
        out += kHexDigits[b >> 4];
        out += kHexDigits[b & 15];
    }
}

void AppendMapField(std::string& out, const RValue& v)
{
    if (v.kind == VALUE_STRING) {
        if (v.pStr && v.pStr->text) AppendHexBytes(out, v.pStr->text, v.pStr->length);
        return;
    }
    DS_RealToHex(out, uint64_t(v.v64));
}

void ReadMapField(RValue& out, const char*& p, bool isString)
{
    if (isString) {
        DS_HexToString(out, p);
        return;
    }
    const uint64_t bits = DS_HexToReal(p);
    out = RValue_MakeReal(0.0);
    std::memcpy(&out.val, &bits, 8);
}

} // namespace

// ---------------------------------------------------------------------------
// Values and fields

void DS_WriteValue(CStream* stream, const RValue& value)
{
    WriteValueAt(stream, value, 0);
}

bool DS_ReadValue(RValue* slot, CStream* stream, bool legacy)
{
    RValue_Release(*slot);
    return ReadValueAt(*slot, stream, legacy, 0);
}

void DS_RealToHex(std::string& out, uint64_t bits)
{
    for (int i = 7; i >= 0; --i) {
        const uint64_t rest = i == 7 ? bits : bits & ((uint64_t(1) << (8 * (i + 1))) - 1);
        if (rest == 0) break;
        const unsigned b = unsigned(bits >> (8 * i)) & 0xFF;
        out += kHexDigits[b >> 4];
        out += kHexDigits[b & 15];
    }
}

// Digits past the sixteenth, and a lone last digit, are passed over: the
// cursor always ends on the field's separator (or the end).
uint64_t DS_HexToReal(const char*& p)
{
    uint64_t bits = 0;
    int byte = 7;
    while (!IsSeparator(*p)) {
        if (IsSeparator(p[1])) {
            ++p;
            break;
        }
        if (byte >= 0) bits |= uint64_t(16 * HexValue(p[0]) + HexValue(p[1])) << (8 * byte);
        --byte;
        p += 2;
    }
    return bits;
}

void DS_HexToString(RValue& out, const char*& p)
{
    size_t count = 0;
    while (!IsSeparator(p[count])) ++count;
    const size_t n = count / 2;
    std::string bytes(n, '\0');
    for (size_t i = 0; i < n; ++i) bytes[i] = char(16 * HexValue(p[2 * i]) + HexValue(p[2 * i + 1]));
    RValue_SetUndefined(out);
    RValue_SetStringLength(out, bytes.data(), n);
    p += count;
}

// ---------------------------------------------------------------------------
// Stacks

char* CDS_Stack::WriteText() const
{
    CStream s(Estimate(m_count, 8));
    s.WriteInteger(kStackHeader);
    s.WriteInteger(m_count);
    for (int i = 0; i < m_count; ++i) WriteOne(&s, m_elements[i]);
    return RecordText(s);
}

bool CDS_Stack::ReadText(const char* text, bool legacy)
{
    std::unique_ptr<CStream> record = OpenRecord(text, kStackHeader);
    if (!record) return false;
    CStream& s = *record;
    const int32_t n = s.ReadInteger();
    if (!CountFits(s, n)) return false;
    RValue* slots = NewSlots(n);
    if (!ReadInto(slots, n, &s, legacy, 0, n)) return false;
    Clear();
    m_elements = slots;
    m_count = m_capacity = n;
    return true;
}

// ---------------------------------------------------------------------------
// Queues: every slot of the storage, with the head and tail indices.

char* CDS_Queue::WriteText() const
{
    CStream s(Estimate(m_capacity, 16));
    s.WriteInteger(kQueueHeader);
    s.WriteInteger(m_tail);
    s.WriteInteger(m_head);
    s.WriteInteger(m_capacity);
    for (int i = 0; i < m_capacity; ++i) WriteOne(&s, m_elements[i]);
    return RecordText(s);
}

bool CDS_Queue::ReadText(const char* text, bool legacy)
{
    std::unique_ptr<CStream> record = OpenRecord(text, kQueueHeader);
    if (!record) return false;
    CStream& s = *record;
    const int32_t tail = s.ReadInteger();
    const int32_t head = s.ReadInteger();
    const int32_t n = s.ReadInteger();
    if (head < 0 || head > tail || tail > n || !CountFits(s, n)) return false;
    RValue* slots = NewSlots(n);
    if (!ReadInto(slots, n, &s, legacy, 0, n)) return false;
    FreeSlots(m_elements, m_storage);
    m_elements = slots;
    m_storage = m_capacity = n;
    m_head = head;
    m_tail = tail;
    return true;
}

// ---------------------------------------------------------------------------
// Lists

char* CDS_List::WriteText() const
{
    CStream s(Estimate(m_count, 8));
    s.WriteInteger(kListHeader);
    s.WriteInteger(m_count);
    for (int i = 0; i < m_count; ++i) WriteOne(&s, m_elements[i]);
    return RecordText(s);
}

// The old elements go as in Clear: the structures they mark are destroyed
// last, as one of them may be this list.
bool CDS_List::ReadText(const char* text, bool legacy)
{
    std::unique_ptr<CStream> record = OpenRecord(text, kListHeader);
    if (!record) return false;
    CStream& s = *record;
    const int32_t n = s.ReadInteger();
    if (!CountFits(s, n)) return false;
    RValue* slots = NewSlots(n);
    if (!ReadInto(slots, n, &s, legacy, 0, n)) return false;
    RValue* old = m_elements;
    const int oldCount = m_count;
    m_elements = slots;
    m_count = m_capacity = m_storage = n;
    m_onlyReals = true;
    for (int i = 0; i < n && m_onlyReals; ++i) m_onlyReals = slots[i].kind == VALUE_REAL;
    std::vector<RValue> nested;
    for (int i = 0; i < oldCount; ++i) {
        RValue& e = old[i];
        if ((e.kind & 0xFFFFu) == 0 && (e.kind & (kDsMarkList | kDsMarkMap)) != 0) nested.push_back(e);
        e.kind &= ~kDsMarkBits;
        RValue_Release(e);
    }
    MEM_FREE(old);
    for (const RValue& e : nested) DS_DestroyNested(e);
    return true;
}

// ---------------------------------------------------------------------------
// Priority queues: the priorities, then the values.

char* CDS_Priority::WriteText() const
{
    CStream s(Estimate(int64_t(m_count) * 2, 8));
    s.WriteInteger(kPriorityHeader);
    s.WriteInteger(m_count);
    for (int i = 0; i < m_count; ++i) WriteOne(&s, m_priorities[i]);
    for (int i = 0; i < m_count; ++i) WriteOne(&s, m_values[i]);
    return RecordText(s);
}

bool CDS_Priority::ReadText(const char* text, bool legacy)
{
    std::unique_ptr<CStream> record = OpenRecord(text, kPriorityHeader);
    if (!record) return false;
    CStream& s = *record;
    const int32_t n = s.ReadInteger();
    if (!CountFits(s, n, 8)) return false;
    RValue* priorities = NewSlots(n);
    if (!ReadInto(priorities, n, &s, legacy, 0, n)) return false;
    RValue* values = NewSlots(n);
    if (!ReadInto(values, n, &s, legacy, 0, n)) {
        FreeSlots(priorities, n);
        return false;
    }
    Clear();
    m_priorities = priorities;
    m_values = values;
    m_count = m_capacity = n;
    return true;
}

// ---------------------------------------------------------------------------
// Grids: column by column.

char* CDS_Grid::WriteText() const
{
    CStream s(Estimate(CellCount(), 12));
    s.WriteInteger(kGridHeader);
    s.WriteInteger(m_width);
    s.WriteInteger(m_height);
    // A grid of no cells may still be wide (a text can say 2^30 by 0): the
    // columns are walked only when they hold something.
    for (int x = 0; m_height > 0 && x < m_width; ++x)
        for (int y = 0; y < m_height; ++y) WriteOne(&s, At(x, y));
    return RecordText(s);
}

bool CDS_Grid::ReadText(const char* text, bool legacy)
{
    std::unique_ptr<CStream> record = OpenRecord(text, kGridHeader);
    if (!record) return false;
    CStream& s = *record;
    const int32_t w = s.ReadInteger();
    const int32_t h = s.ReadInteger();
    if (w < 0 || h < 0) return false;
    const int64_t n = int64_t(w) * h;  // at most 2^62: no overflow
    if (!CountFits(s, n)) return false;
    RValue* cells = NewSlots(n);
    for (int x = 0; h > 0 && x < w; ++x)
        for (int y = 0; y < h; ++y)
            if (!ReadOne(cells[x + int64_t(y) * w], &s, legacy)) {
                FreeSlots(cells, n);
                return false;
            }
    TakeCells(cells, w, h);
    return true;
}

// ---------------------------------------------------------------------------
// Maps

char* CDS_Map::WriteText() const
{
    std::string out;
    bool first = true;
    ForEach([&](const DsMapEntry& e) {
        if (!first) out += ',';
        first = false;
        out += char('0' + (e.key.kind == VALUE_STRING ? 1 : 0) + (e.value.kind == VALUE_STRING ? 2 : 0));
        out += ':';
        AppendMapField(out, e.key);
        out += ':';
        AppendMapField(out, e.value);
    });
    return CopyText(out);
}

// Every entry goes (nested structures stay); a key named twice keeps its
// first entry. The end of the text is tested before every skip.
bool CDS_Map::ReadText(const char* text, bool)
{
    RemoveAll();
    const char* p = text ? text : "";
    while (*p) {
        const int f = static_cast<unsigned char>(*p++);
        if (*p) ++p;
        RValue key, value;
        ReadMapField(key, p, (f & 1) != 0);
        if (*p) ++p;
        ReadMapField(value, p, (f & 2) != 0);
        Add(key, value);
        RValue_Release(key);
        RValue_Release(value);
        if (!*p) break;
        ++p;
    }
    return true;
}
