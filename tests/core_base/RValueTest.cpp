/*
 * Exercises a 16-byte tagged value that can hold numbers, counted strings, copy-on-write arrays
 * and owned pointers, along with its text, hash and binary forms. Tests build values through small
 * helpers, then copy, move, write or serialise them and compare reference counts, owner pointers
 * and the memory manager's block count. An array record remembers the address of the value that
 * owns it, and this decides whether a write happens in place or on a private copy, so it matters
 * where a value lives. Plain assignment copies the bytes and takes no reference, and references
 * are given back by explicit release calls.
 */
#include "core/ByteReader.h"
#include "core/MemoryManager.h"
#include "core/RValue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Packs a row and an element into the single index that the array calls take. Idx(2, 5) is two
// strides plus 5. An element of kArrayRowStride or more would name a cell in a later row.
int32_t Idx(int32_t row, int32_t element)
{
    return row * kArrayRowStride + element;
}

// The new string record starts with one reference, which passes to the caller with the returned
// value, so the caller has to release it.
RValue Str(const char* text)
{
    RValue v;
    RValue_InitString(v, text);
    return v;
}

// Makes v (holding nothing) an array value of rows of reals, owned by v.
RValue& RealArray(RValue& v, const std::vector<std::vector<double>>& rows)
{
    RValue_SetUndefined(v);
    // A row without elements causes no write. It exists in the result only if a later row has
    // elements: {{1}, {}, {4}} gives three rows, but an empty row at the end would be missing.
    for (size_t r = 0; r < rows.size(); ++r)
        for (size_t e = 0; e < rows[r].size(); ++e)
            RValue_WriteIndexed(v, RValue_MakeReal(rows[r][e]), Idx(int32_t(r), int32_t(e)));
    return v;
}

// Reads one cell that is expected to exist and hold a real. The read can make v the owner of an
// array that has none, so this is not a pure observation.
double Cell(RValue& v, int32_t row, int32_t element)
{
    RValue out = RValue_MakeUndefined();
    EXPECT_TRUE(RValue_ReadIndexed(out, v, Idx(row, element)));
    // The number is taken before the release, which clears the payload.
    double d = out.val;
    RValue_Release(out);
    return d;
}

// Counts memory-manager blocks so tests can prove that releases free
// everything they should.
struct LeakCheck {
    // Taken when the check is declared, so it belongs ahead of the values it covers, and these
    // must be released before the scope ends.
    int64_t blocks = MemoryManager_BlocksInUse();
    ~LeakCheck() { EXPECT_EQ(MemoryManager_BlocksInUse(), blocks) << "memory-manager blocks leaked"; }
};

// Reports its own destruction through a counter in the test, so a test can tell whether releasing
// a value deleted the object, and how many times. The counter must outlive the object.
class Probe : public RValueOwnedObject {
public:
    explicit Probe(int* deaths) : m_deaths(deaths) {}
    ~Probe() override { ++*m_deaths; }

private:
    int* m_deaths;
};

} // namespace

TEST(RValue, LayoutIsSixteenBytes)
{
    // Flags at 8 and kind at 12 leave the first 8 bytes for the payload and fill the 16 bytes
    // without a gap.
    EXPECT_EQ(sizeof(RValue), 16u);
    EXPECT_EQ(offsetof(RValue, flags), 8u);
    EXPECT_EQ(offsetof(RValue, kind), 12u);
}

TEST(RValue, ReleaseLeavesUndefinedForEveryKind)
{
    LeakCheck leaks;
    int deaths = 0;
    RValue arr;
    RealArray(arr, {{1, 2}});
    // The vector receives bytewise copies, so the releases in the loop give back the references
    // that these values were made with. Releasing arr as well would give its reference back twice.
    std::vector<RValue> values = {RValue_MakeReal(2.5), Str("text"), arr,
                                  RValue_MakePtr(new Probe(&deaths), VALUE_FLAG_OWNED),
                                  RValue_MakeInt32(-7), RValue_MakeInt64(1LL << 40), RValue_MakeBool(true),
                                  RValue_MakeKind(VALUE_NULL), RValue_MakeKind(VALUE_UNSET)};
    for (RValue& v : values) {
        // A flag is set first so that the zero checked afterwards shows that release clears the
        // flags too.
        v.flags |= VALUE_FLAG_WRITABLE;
        RValue_Release(v);
        EXPECT_EQ(v.kind, uint32_t(VALUE_UNDEFINED));
        EXPECT_EQ(v.flags, 0u);
        EXPECT_EQ(v.v64, 0);
    }
    EXPECT_EQ(deaths, 1);
}

TEST(RValue, MarksAboveTheKindBitsDoNotChangeRelease)
{
    LeakCheck leaks;
    RValue v = Str("marked");
    // Kind() leaves the high bit out. A release that compared the raw word would not see a string
    // here, and the leak check would report the record.
    v.kind |= 0x80000000u;
    EXPECT_EQ(v.Kind(), uint32_t(VALUE_STRING));
    RValue_Release(v);
    EXPECT_EQ(v.kind, uint32_t(VALUE_UNDEFINED));
}

TEST(RValue, StringCopiesShareOneRecord)
{
    LeakCheck leaks;
    RValue a = Str("hello");
    RValue b = RValue_MakeReal(1);
    // The copy replaces a real and takes a second reference on the same record, without copying
    // the text.
    RValue_Copy(b, a);
    ASSERT_EQ(a.pStr, b.pStr);
    EXPECT_EQ(a.pStr->refCount, 2);
    EXPECT_EQ(a.pStr->length, 5u);
    RValue_Release(a);
    // The text outlives the value it was made for: the count has gone from 2 to 1 and b still
    // reads the same record.
    EXPECT_STREQ(RValue_GetString(b), "hello");
    EXPECT_EQ(b.pStr->refCount, 1);
    RValue_Release(b);
}

TEST(RValue, SetStringOfNullTextHasNullRecordText)
{
    LeakCheck leaks;
    RValue v = RValue_MakeReal(3);
    // Null text still gets a record, so the value is a string whose text pointer is null and whose
    // length is 0. Code that reads string text has to allow for this; the conversion to text gives
    // an empty string.
    RValue_SetString(v, nullptr);
    ASSERT_EQ(v.Kind(), uint32_t(VALUE_STRING));
    ASSERT_NE(v.pStr, nullptr);
    EXPECT_EQ(v.pStr->text, nullptr);
    EXPECT_EQ(v.pStr->length, 0u);
    EXPECT_EQ(RValue_GetString(v), nullptr);
    EXPECT_EQ(RValue_ToText(v), "");
    RValue_Release(v);
}

TEST(RValue, SetStringFromItsOwnText)
{
    LeakCheck leaks;
    RValue v = Str("self");
    // The source text belongs to the record being replaced. It has to be copied before that record
    // is released, or the copy would read freed memory.
    RValue_SetString(v, RValue_GetString(v));
    EXPECT_STREQ(RValue_GetString(v), "self");
    RValue_Release(v);
}

TEST(RValue, SetStringSharedAddsAReference)
{
    LeakCheck leaks;
    RValue a = Str("shared");
    RValue b = RValue_MakeUndefined();
    // Each value now holds one reference, so both releases below are needed before the record goes
    // away.
    RValue_SetStringShared(b, a.pStr);
    EXPECT_EQ(a.pStr->refCount, 2);
    RValue_Release(a);
    RValue_Release(b);
}

// Every way of making a string record: the text and length it holds, and the
// release giving back all it took (one block for the makers' single-block
// records; the record and its separate text for the older forms).
TEST(RValue, EveryStringMakerHoldsItsBytesAndReleasesAll)
{
    struct Case {
        const char* name;
        CountedString* (*make)();
        const char* text;  // null: a record without text
        size_t length;
    };
    // The inner zero tells a stored length from a measured one: strlen would give 1 here, while
    // the record has to report 3.
    static const char kWithZero[] = {'a', 0, 'b'};
    const Case cases[] = {
        {"NewLength", [] { return CountedString_NewLength("hello", 5); }, "hello", 5},
        {"NewLength inner NUL", [] { return CountedString_NewLength(kWithZero, 3); }, kWithZero, 3},
        {"NewLength empty", [] { return CountedString_NewLength(nullptr, 0); }, "", 0},
        {"New", [] { return CountedString_New("text"); }, "text", 4},
        {"New empty", [] { return CountedString_New(""); }, "", 0},
        {"New null", [] { return CountedString_New(nullptr); }, nullptr, 0},
        {"NewUninitialised",
         [] {
             CountedString* s = CountedString_NewUninitialised(3);
             // Three bytes are written and no terminator. The zero that the loop below expects at
             // text[3] has to come from the maker.
             std::memcpy(s->text, "xyz", 3);
             return s;
         },
         "xyz", 3},
        {"InitWithLength",
         [] {
             auto* s = new CountedString;
             CountedString_InitWithLength(s, 2);
             std::memcpy(s->text, "ok", 2);
             return s;
         },
         "ok", 2},
        {"InitFromText",
         [] {
             auto* s = new CountedString;
             CountedString_InitFromText(s, "init");
             return s;
         },
         "init", 4},
        {"TakeBlock",
         [] {
             // Five bytes hold four characters and the terminator. The length passed on below is
             // 4, without the terminator.
             char* block = static_cast<char*>(MemoryManager_Alloc(5, __FILE__, __LINE__, false));
             std::memcpy(block, "take", 5);
             RValue v = RValue_MakeUndefined();
             RValue_SetStringTakeBlock(v, block, 4);
             // The record's one reference leaves with the returned pointer, so v is dropped here
             // without a release.
             return v.pStr;
         },
         "take", 4},
    };
    for (const Case& c : cases) {
        // Declared inside the loop, so a leak is reported for the maker that caused it and not at
        // the end of the table.
        LeakCheck leaks;
        CountedString* s = c.make();
        ASSERT_NE(s, nullptr) << c.name;
        EXPECT_EQ(s->refCount, 1) << c.name;
        EXPECT_EQ(s->length, c.length) << c.name;
        if (!c.text) {
            EXPECT_EQ(s->text, nullptr) << c.name;
        } else {
            ASSERT_NE(s->text, nullptr) << c.name;
            EXPECT_EQ(std::memcmp(s->text, c.text, c.length), 0) << c.name;
            EXPECT_EQ(s->text[c.length], 0) << c.name;
        }
        // A second holder keeps the text alive past the first release.
        RValue a = RValue_MakeUndefined(), b = RValue_MakeUndefined();
        // Setting the fields by hand takes over the reference that the maker returned. The copy to
        // b adds another, so the count runs 1, 2, 1 and then 0 at the last release.
        a.pStr = s;
        a.kind = VALUE_STRING;
        RValue_Copy(b, a);
        RValue_Release(a);
        // memcmp is used because the text may contain a zero, where a string comparison would stop
        // early.
        if (c.text) EXPECT_EQ(std::memcmp(RValue_GetString(b), c.text, c.length), 0) << c.name;
        RValue_Release(b);
    }
}

TEST(RValue, ReleaseOfUncountedStringOnlyDecrements)
{
    // The count of 0 stands for a record that nobody counts. It lives on the stack, so release may
    // lower the count to -1 but must not try to free it.
    CountedString s{nullptr, 0, 0};
    CountedString_Release(&s);
    EXPECT_EQ(s.refCount, -1);
}

TEST(RValue, CopyOfOwnedPointerDoesNotOwn)
{
    int deaths = 0;
    RValue a = RValue_MakePtr(new Probe(&deaths), VALUE_FLAG_OWNED | VALUE_FLAG_ENUMERABLE);
    RValue b = RValue_MakeUndefined();
    // The copy loses the owned flag and keeps the enumerable one, so a single value stays
    // responsible for deleting the object. If b kept the flag, the two releases would delete the
    // object twice.
    RValue_Copy(b, a);
    EXPECT_EQ(b.ptr, a.ptr);
    EXPECT_EQ(b.flags, uint32_t(VALUE_FLAG_ENUMERABLE));
    RValue_Release(b);
    EXPECT_EQ(deaths, 0);
    RValue_Release(a);
    EXPECT_EQ(deaths, 1);
}

TEST(RValue, CopyCarriesFlagsAndPayloadByKind)
{
    struct Case {
        RValue source;
        int64_t payload;
    };
    RValue i32 = RValue_MakeInt32(-5);
    // The expected payload is the whole 64-bit word. For int32 -5 it is 0x00000000FFFFFFFB, with a
    // zero upper half instead of a sign extension. A bool carries the bits of the real 1.
    Case cases[] = {
        {RValue_MakeReal(1.5), RValue_MakeReal(1.5).v64},
        {RValue_MakeInt64(-3), -3},
        {i32, int64_t(uint32_t(-5))},
        {RValue_MakeBool(true), RValue_MakeReal(1).v64},
        {RValue_MakeKind(VALUE_NULL), 0},
    };
    for (Case& c : cases) {
        c.source.flags = VALUE_FLAG_WRITABLE | VALUE_FLAG_CONFIGURABLE;
        // The target holds a string first, so each copy also has to replace a value that owns
        // something.
        RValue t = Str("old");
        RValue_Copy(t, c.source);
        EXPECT_EQ(t.kind, c.source.kind);
        EXPECT_EQ(t.flags, c.source.flags);
        EXPECT_EQ(t.v64, c.payload) << c.source.kind;
        RValue_Release(t);
    }
}

TEST(RValue, CopyOfAnElementIntoItsOwnArrayVariable)
{
    LeakCheck leaks;
    // a = a[0,0] where the array's last reference is a itself.
    RValue a = RValue_MakeUndefined();
    RValue s = Str("survivor");
    RValue_WriteIndexed(a, s, 0);
    RValue_Release(s);
    // The source cell lies inside the array that this copy gives up. Releasing the array first
    // would free the cell before its string could be read, so the new value has to be secured
    // before the old one goes.
    RValue_Copy(a, a.pArr->rows[0].items[0]);
    EXPECT_STREQ(RValue_GetString(a), "survivor");
    RValue_Release(a);
}

TEST(RValue, WriteElementOfUndefinedGrowsRowsAndCells)
{
    LeakCheck leaks;
    RValue v = RValue_MakeUndefined();
    // One write turns the undefined value into an array of three rows. Rows 0 and 1 are empty, and
    // row 2 has six cells, of which the first five are filled with real 0.
    RValue_WriteIndexed(v, RValue_MakeReal(9), Idx(2, 5));
    ASSERT_EQ(v.Kind(), uint32_t(VALUE_ARRAY));
    CountedArray* a = v.pArr;
    EXPECT_EQ(a->rowCount, 3);
    EXPECT_EQ(a->rows[0].length, 0);
    EXPECT_EQ(a->rows[1].length, 0);
    ASSERT_EQ(a->rows[2].length, 6);
    for (int e = 0; e < 5; ++e) {
        EXPECT_EQ(a->rows[2].items[e].Kind(), uint32_t(VALUE_REAL));
        EXPECT_EQ(a->rows[2].items[e].val, 0.0);
    }
    EXPECT_EQ(a->rows[2].items[5].val, 9.0);
    // The value whose write created the array becomes its owner and holds its single reference.
    EXPECT_EQ(a->owner, &v);
    EXPECT_EQ(a->refCount, 1);
    RValue_Release(v);
}

TEST(RValue, FillingARowElementByElementMovesItsStorageRarely)
{
    // 10,000 stores at the next index: the row's storage grows by half again
    // at least, so it takes a new size a few dozen times, not 10,000 times;
    // every element reads back, and the cells past the length that the
    // storage holds are never seen.
    LeakCheck leaks;
    RValue v = RValue_MakeUndefined();
    size_t sizes = 0, lastSize = 0;
    for (int e = 0; e < 10000; ++e) {
        RValue_WriteIndexed(v, RValue_MakeReal(e), Idx(0, e));
        // Sizes are compared and not addresses, since a resize can leave a block where it is.
        const size_t size = MemoryManager_BlockSize(v.pArr->rows[0].items);
        if (size != lastSize) ++sizes;
        lastSize = size;
    }
    // Growing by half each time, reaching 10,000 takes about ln(10000) / ln(1.5), or 23 steps. The
    // limit of 40 leaves room for the small sizes at the start.
    EXPECT_LT(sizes, 40u);
    ASSERT_EQ(v.pArr->rows[0].length, 10000);
    for (int e = 0; e < 10000; e += 997) EXPECT_EQ(v.pArr->rows[0].items[e].val, double(e));
    // A store far past the length reads the gap as real 0.
    RValue_WriteIndexed(v, RValue_MakeReal(7), Idx(0, 10010));
    for (int e = 10000; e < 10010; ++e) {
        EXPECT_EQ(v.pArr->rows[0].items[e].Kind(), uint32_t(VALUE_REAL));
        EXPECT_EQ(v.pArr->rows[0].items[e].val, 0.0);
    }
    RValue_Release(v);
}

// Every row of an array keeps its capacity in step with its block: never
// below its length, never past what the block holds, and 0 exactly when it
// holds no block. The interpreter appends in place on that word alone.
void ExpectRowsKeepTheirCapacity(const RValue& v, const std::string& name)
{
    // A failed ASSERT leaves this helper and not the test that called it, so the caller goes on
    // with its own checks.
    ASSERT_EQ(v.Kind(), uint32_t(VALUE_ARRAY)) << name;
    const CountedArray* a = v.pArr;
    for (int32_t r = 0; r < a->rowCount; ++r) {
        const ArrayRow& row = a->rows[r];
        EXPECT_GE(row.capacity, row.length) << name << " row " << r;
        EXPECT_EQ(row.capacity == 0, row.items == nullptr) << name << " row " << r;
        // For a row without storage the left side is 0, so this holds whatever size is reported
        // for the null pointer.
        EXPECT_LE(size_t(row.capacity) * sizeof(RValue), MemoryManager_BlockSize(row.items)) << name << " row " << r;
    }
}

TEST(RValue, RowsKeepTheirCapacityHoweverTheyAreMade)
{
    LeakCheck leaks;
    struct Case {
        const char* name;
        void (*make)(RValue& v);  // v holds nothing before
        // Expected length of each row, in order. The number of entries is also the expected row
        // count, and there must be at least one, because the loop below grows row 0.
        std::vector<int32_t> lengths;
    };
    const Case cases[] = {
        {"filled element by element",
         [](RValue& v) {
             RValue_SetUndefined(v);
             for (int e = 0; e < 5000; ++e) RValue_WriteIndexed(v, RValue_MakeReal(e), Idx(0, e));
         },
         {5000}},
        {"rows skipped and a store far past the end",
         [](RValue& v) {
             RValue_SetUndefined(v);
             RValue_WriteIndexed(v, RValue_MakeReal(1), Idx(0, 3));
             RValue_WriteIndexed(v, RValue_MakeReal(2), Idx(2, 700));
             // Length is the last index plus one, so row 0 ends at 9001 and row 2 at 701, while
             // row 1 was skipped and stays at 0.
             RValue_WriteIndexed(v, RValue_MakeReal(3), Idx(0, 9000));
         },
         {9001, 0, 701}},
        {"one row made whole",
         [](RValue& v) { RValue_NewArrayRow(v, 7); },
         {7}},
        {"empty row made whole",
         [](RValue& v) { RValue_NewArrayRow(v, 0); },
         {0}},
        {"private copy on a second holder's write, then grown",
         [](RValue& v) {
             RValue a;
             RealArray(a, {{1, 2, 3}, {}, {4}});
             RValue_SetUndefined(v);
             RValue_Copy(v, a);
             // The record still belongs to a, so this first write gives v its own copy. The next
             // one grows a copied row, from one element to two, which works only if the copy
             // recorded its capacity correctly.
             RValue_WriteIndexed(v, RValue_MakeReal(9), Idx(0, 0));
             RValue_WriteIndexed(v, RValue_MakeReal(8), Idx(2, 1));
             // Released after the writes, since v would otherwise be the sole holder and would
             // write without copying.
             RValue_Release(a);
         },
         {3, 0, 2}},
        {"read back from its binary form",
         [](RValue& v) {
             RValue a;
             RealArray(a, {{1, 2}, {}, {3, 4, 5}});
             ByteValueWriter w;
             RValue_Serialise(a, w);
             // The bytes carry no reference to the array, so it can go before they are read. The
             // writer has to stay, because the reader works on its buffer.
             RValue_Release(a);
             ByteReader r(w.bytes.data(), w.bytes.size());
             RValue_Deserialise(v, r);
         },
         {2, 0, 3}},
    };
    for (const Case& c : cases) {
        RValue v;
        c.make(v);
        ExpectRowsKeepTheirCapacity(v, c.name);
        ASSERT_EQ(v.pArr->rowCount, int32_t(c.lengths.size())) << c.name;
        for (size_t r = 0; r < c.lengths.size(); ++r) EXPECT_EQ(v.pArr->rows[r].length, c.lengths[r]) << c.name;
        // Growth after any of these keeps the capacity right and the old
        // elements in place.
        RValue_WriteIndexed(v, RValue_MakeReal(6), Idx(0, c.lengths[0] + 40));
        ExpectRowsKeepTheirCapacity(v, std::string(c.name) + ", grown");
        EXPECT_EQ(Cell(v, 0, c.lengths[0] + 40), 6.0) << c.name;
        // This element was never stored. It lies in the gap before the new one, index 39 for the
        // row that started empty, and has to read as real 0.
        EXPECT_EQ(Cell(v, 0, c.lengths[0] + 39), 0.0) << c.name;
        RValue_Release(v);
    }
}

TEST(RValue, RowsKnowWhenNoCellHoldsAnythingToRelease)
{
    // The mark lets freeing and moving a row skip its cells, so it must be
    // clear whenever a cell may hold a string or an array: the leak check
    // fails if freeing skipped one.
    LeakCheck leaks;
    struct Case {
        const char* name;
        void (*make)(RValue& v);  // v holds nothing before
        // Expected mark for each row. A false mark costs a walk over the cells, but a true one
        // over a string or an array would leave that reference unreleased.
        std::vector<bool> marks;   // per row
    };
    const Case cases[] = {
        {"reals stored one by one", [](RValue& v) { RealArray(v, {{1, 2, 3}, {4}}); }, {true, true}},
        {"a string stored",
         [](RValue& v) {
             RealArray(v, {{1, 2}, {3}});
             RValue s = Str("kept");
             // Index 40 makes the row grow and store a string in one call. Only the row that
             // received the string loses its mark.
             RValue_WriteIndexed(v, s, Idx(1, 40));
             RValue_Release(s);
         },
         {true, false}},
        {"a string stored, then a real over it",
         [](RValue& v) {
             RValue_SetUndefined(v);
             RValue s = Str("gone");
             RValue_WriteIndexed(v, s, Idx(0, 0));
             RValue_Release(s);
             // The mark stays off after the string is overwritten, even though the row now holds
             // nothing but a real. It is not worked out again from the cells.
             RValue_WriteIndexed(v, RValue_MakeReal(1), Idx(0, 0));
         },
         {false}},
        {"an array stored in a row that then grows and moves",
         [](RValue& v) {
             RValue inner;
             RealArray(inner, {{5}});
             RValue_SetUndefined(v);
             RValue_WriteIndexed(v, inner, Idx(0, 0));
             RValue_Release(inner);
             // After inner is released the cell holds the last reference to the nested array.
             // These writes make the row outgrow its storage several times, and the reference has
             // to survive each move and be released once at the end.
             for (int e = 1; e < 3000; ++e) RValue_WriteIndexed(v, RValue_MakeReal(e), Idx(0, e));
         },
         {false}},
        {"a private copy of a marked row and of an unmarked one",
         [](RValue& v) {
             RValue a;
             RealArray(a, {{1}, {2}});
             RValue s = Str("shared");
             RValue_WriteIndexed(a, s, Idx(1, 1));
             RValue_Release(s);
             RValue_SetUndefined(v);
             RValue_Copy(v, a);
             // This write gives v its private copy. Row 0 holds reals and keeps its mark; row 1
             // holds a string, so the copied row must stay unmarked or the added reference would
             // leak.
             RValue_WriteIndexed(v, RValue_MakeReal(9), Idx(0, 0));
             RValue_Release(a);
         },
         {true, false}},
        {"one row made whole", [](RValue& v) { RValue_NewArrayRow(v, 3); }, {false}},
        {"read back from its binary form",
         [](RValue& v) {
             RValue a;
             RealArray(a, {{1, 2}});
             ByteValueWriter w;
             RValue_Serialise(a, w);
             RValue_Release(a);
             ByteReader r(w.bytes.data(), w.bytes.size());
             RValue_Deserialise(v, r);
         },
         {false}},
    };
    for (const Case& c : cases) {
        RValue v;
        c.make(v);
        ASSERT_EQ(v.Kind(), uint32_t(VALUE_ARRAY)) << c.name;
        ASSERT_EQ(v.pArr->rowCount, int32_t(c.marks.size())) << c.name;
        // Rows made whole or read back are expected to be unmarked even when they hold just reals.
        // RValue_NewArrayRow hands its cells out for direct assignment, and such a store could not
        // clear a mark.
        for (size_t r = 0; r < c.marks.size(); ++r)
            EXPECT_EQ(v.pArr->rows[r].nothingToRelease, c.marks[r]) << c.name << " row " << r;
        ExpectRowsKeepTheirCapacity(v, c.name);
        RValue_Release(v);
    }
}

TEST(RValue, AFullRowTakesNoMoreThanItsIndexRange)
{
    // A row filled one element at a time up to its last index: its storage
    // stops at the row's index range, not half again past the last growth.
    LeakCheck leaks;
    RValue v = RValue_MakeUndefined();
    // The last index written is kArrayRowStride - 1. One more would belong to row 1.
    for (int e = 0; e < kArrayRowStride; ++e) RValue_WriteIndexed(v, RValue_MakeReal(e), Idx(0, e));
    ExpectRowsKeepTheirCapacity(v, "full row");
    EXPECT_EQ(v.pArr->rows[0].length, kArrayRowStride);
    EXPECT_EQ(v.pArr->rows[0].capacity, kArrayRowStride);
    // The match is exact: one 16-byte cell for each index in the row's range, and no spare room
    // behind it.
    EXPECT_EQ(MemoryManager_BlockSize(v.pArr->rows[0].items), size_t(kArrayRowStride) * sizeof(RValue));
    EXPECT_EQ(Cell(v, 0, kArrayRowStride - 1), double(kArrayRowStride - 1));
    RValue_Release(v);
}

TEST(RValue, WriteWithNegativeIndexStoresNothing)
{
    LeakCheck leaks;
    struct Case {
        int32_t index, row, element;
    };
    // Division truncates toward zero, so the sign can show up in either part. Index -1 splits into
    // row 0 and element -1, and -kArrayRowStride - 3 into row -1 and element -3. Both parts
    // therefore need a check.
    const Case cases[] = {{-kArrayRowStride, -1, 0}, {-1, 0, -1}, {-kArrayRowStride - 3, -1, -3}};
    for (const Case& c : cases) {
        RValue v;
    RealArray(v, {{1}});
        // The error record is a global that keeps its last contents, so it is cleared for each
        // case. Otherwise a failure from the case before would satisfy the check.
        g_ArrayIndexError = {};
        RValue_WriteIndexed(v, RValue_MakeReal(5), c.index);
        EXPECT_TRUE(g_ArrayIndexError.failed) << c.index;
        EXPECT_EQ(g_ArrayIndexError.row, c.row);
        EXPECT_EQ(g_ArrayIndexError.element, c.element);
        // The refused write must leave the row's length and its one element as they were.
        EXPECT_EQ(v.pArr->rows[0].length, 1);
        EXPECT_EQ(Cell(v, 0, 0), 1.0);
        RValue_Release(v);
    }
}

TEST(RValue, ReadOutOfRangeFillsTheErrorRecord)
{
    LeakCheck leaks;
    RValue v;
    RealArray(v, {{1, 2, 3}});
    RValue out = Str("old");
    g_ArrayIndexError = {};
    // The row has elements 0 to 2, so 3 is the first index past its end. The failed read still
    // replaces the old string in out with real 0, and the leak check covers the release of that
    // string.
    EXPECT_FALSE(RValue_ReadIndexed(out, v, Idx(0, 3)));
    EXPECT_EQ(out.Kind(), uint32_t(VALUE_REAL));
    EXPECT_EQ(out.val, 0.0);
    EXPECT_TRUE(g_ArrayIndexError.failed);
    EXPECT_EQ(g_ArrayIndexError.row, 0);
    EXPECT_EQ(g_ArrayIndexError.element, 3);
    EXPECT_EQ(g_ArrayIndexError.rowCount, 1);
    EXPECT_EQ(g_ArrayIndexError.rowLength, 3);

    // Row 4 does not exist. Its length is reported as -1, which tells it apart from an existing
    // row of length 0.
    EXPECT_FALSE(RValue_ReadIndexed(out, v, Idx(4, 0)));
    EXPECT_EQ(g_ArrayIndexError.rowLength, -1);
    RValue_Release(v);
}

TEST(RValue, ReadOfNonArrayReportsAndCopiesTheWholeValue)
{
    LeakCheck leaks;
    static std::string reported;
    // The hook is a global, so the old one is kept and put back at the end for the tests that
    // follow.
    auto saved = g_pValueErrorHook;
    g_pValueErrorHook = [](const char* text) { reported = text; };
    RValue v = RValue_MakeReal(7);
    RValue out = RValue_MakeUndefined();
    // Indexing a real reports an error through the hook but still returns true, and out receives
    // the whole value 7.
    EXPECT_TRUE(RValue_ReadIndexed(out, v, Idx(0, 1)));
    EXPECT_EQ(reported, "trying to index a variable which is not an array");
    EXPECT_EQ(out.val, 7.0);
    reported.clear();
    // With kArrayNoIndex the caller asks for the value itself, so a value that is not an array is
    // no error.
    EXPECT_TRUE(RValue_ReadIndexed(out, v, kArrayNoIndex));
    EXPECT_EQ(reported, "");
    g_pValueErrorHook = saved;
}

// Copy on write: the owner writes in place and every other holder sees it;
// a holder that is not the owner copies first and leaves the others alone.
TEST(RValue, CopyOnWrite)
{
    LeakCheck leaks;
    struct Case {
        const char* name;
        bool ownerWrites;
        double seenByA, seenByB;
        bool shared;
    };
    const Case cases[] = {
        {"second holder copies", false, 1, 9, false},
        {"owner writes in place", true, 9, 9, true},
    };
    for (const Case& c : cases) {
        RValue a;
    RealArray(a, {{1, 2}});
        RValue b = RValue_MakeUndefined();
        RValue_Copy(b, a);
        ASSERT_EQ(a.pArr, b.pArr);
        // Copying adds a reference but leaves the owner alone, so a stays the one that may write
        // in place.
        EXPECT_EQ(a.pArr->owner, &a) << c.name;
        EXPECT_EQ(a.pArr->refCount, 2);
        RValue_WriteIndexed(c.ownerWrites ? a : b, RValue_MakeReal(9), Idx(0, 0));
        EXPECT_EQ(Cell(a, 0, 0), c.seenByA) << c.name;
        EXPECT_EQ(Cell(b, 0, 0), c.seenByB) << c.name;
        EXPECT_EQ(a.pArr == b.pArr, c.shared) << c.name;
        if (!c.shared) {
            // The split takes b's reference off the old record, leaving one holder on each. The
            // element that was not written, 2, has to come along in the copy.
            EXPECT_EQ(a.pArr->refCount, 1);
            EXPECT_EQ(b.pArr->refCount, 1);
            EXPECT_EQ(b.pArr->owner, &b);
            EXPECT_EQ(Cell(b, 0, 1), 2.0);
        }
        RValue_Release(a);
        RValue_Release(b);
    }
}

TEST(RValue, ReleasingTheOwnerLetsTheNextHolderTakeOver)
{
    LeakCheck leaks;
    RValue a;
    RealArray(a, {{1}});
    RValue b = RValue_MakeUndefined();
    RValue_Copy(b, a);
    RValue_Release(a);
    // The owner pointer is cleared together with the owner's reference. A pointer left behind
    // would name a value that no longer holds the array.
    EXPECT_EQ(b.pArr->owner, nullptr);
    EXPECT_EQ(b.pArr->refCount, 1);
    CountedArray* before = b.pArr;
    // With no owner and a single reference, the write lets b take the array over. Copying would be
    // wasted work, since nobody else can see the record.
    RValue_WriteIndexed(b, RValue_MakeReal(4), Idx(0, 0));
    EXPECT_EQ(b.pArr, before);  // sole holder: no copy
    EXPECT_EQ(b.pArr->owner, &b);
    RValue_Release(b);
}

TEST(RValue, PrivateCopyKeepsStringsAndNestedArraysShared)
{
    LeakCheck leaks;
    RValue inner;
    RealArray(inner, {{5}});
    RValue s = Str("cell");
    RValue a = RValue_MakeUndefined();
    RValue_WriteIndexed(a, s, Idx(0, 0));
    RValue_WriteIndexed(a, inner, Idx(0, 1));
    RValue b = RValue_MakeUndefined();
    RValue_Copy(b, a);
    // Writing through b, which is not the owner, forces the private copy. Only rows and cells are
    // duplicated: a string or nested array inside a cell stays shared and gains a reference.
    RValue_WriteIndexed(b, RValue_MakeReal(1), Idx(1, 0));
    ASSERT_NE(a.pArr, b.pArr);
    EXPECT_EQ(a.pArr->rows[0].items[0].pStr, b.pArr->rows[0].items[0].pStr);
    // The three holders are s, the cell in a and the cell in b. The nested array below is counted
    // the same way.
    EXPECT_EQ(s.pStr->refCount, 3);
    EXPECT_EQ(a.pArr->rows[0].items[1].pArr, b.pArr->rows[0].items[1].pArr);
    EXPECT_EQ(inner.pArr->refCount, 3);
    RValue_Release(a);
    RValue_Release(b);
    // Releasing both outer arrays gives back one reference each, from 3 down to 1, so s and inner
    // still own what they hold.
    EXPECT_EQ(s.pStr->refCount, 1);
    EXPECT_EQ(inner.pArr->refCount, 1);
    RValue_Release(s);
    RValue_Release(inner);
}

TEST(RValue, StoringAnElementOfTheSameArrayWhileTheRowGrows)
{
    LeakCheck leaks;
    RValue a = RValue_MakeUndefined();
    RValue s = Str("moved");
    RValue_WriteIndexed(a, s, Idx(0, 0));
    RValue_Release(s);
    // The source cell lives in the row that must grow to hold element 100.
    RValue_WriteIndexed(a, a.pArr->rows[0].items[0], Idx(0, 100));
    // Growing may move the row's storage and free the old block, so the source cell has to be
    // taken care of before its place is gone. Reading it afterwards would touch freed memory.
    EXPECT_STREQ(RValue_GetString(a.pArr->rows[0].items[100]), "moved");
    // The two references are cells 0 and 100 of the same row.
    EXPECT_EQ(a.pArr->rows[0].items[0].pStr->refCount, 2);
    RValue_Release(a);
}

TEST(RValue, CellsKeepOwningNestedArraysWhenTheirRowMoves)
{
    LeakCheck leaks;
    RValue inner = RValue_MakeUndefined();
    RValue a = RValue_MakeUndefined();
    {
        RValue tmp;
        RealArray(tmp, {{1}});
        RValue_Move(inner, tmp);
        // The move names inner as the owner and leaves tmp undefined, so tmp can go out of scope
        // without a release.
        EXPECT_EQ(inner.pArr->owner, &inner);
    }
    RValue_WriteIndexed(a, inner, Idx(0, 0));
    RValue_Release(inner);
    // The cell keeps the array alive, but the owner was inner, so after its release nobody owns
    // the record.
    EXPECT_EQ(a.pArr->rows[0].items[0].pArr->owner, nullptr);
    // The next read through the cell makes the cell the owner.
    RValue out = RValue_MakeUndefined();
    RValue_ReadIndexed(out, a.pArr->rows[0].items[0], kArrayNoIndex);
    RValue_Release(out);
    EXPECT_EQ(a.pArr->rows[0].items[0].pArr->owner, &a.pArr->rows[0].items[0]);
    // Element 500 makes the row grow. If the cells move, the nested array's owner pointer has to
    // follow its cell, or it would point into the old storage.
    RValue_WriteIndexed(a, RValue_MakeReal(1), Idx(0, 500));
    // Looked up again after the write, because a reference taken earlier could point into storage
    // the row has left.
    RValue& cell = a.pArr->rows[0].items[0];
    EXPECT_EQ(cell.pArr->owner, &cell);
    RValue_Release(a);
}

TEST(RValue, MoveKeepsTheOwnerRight)
{
    LeakCheck leaks;
    RValue src;
    RealArray(src, {{1}});
    RValue dst;
    RValue_Move(dst, src);
    // The source ends up undefined, so the reference passes over without the count changing, and
    // src needs no release.
    EXPECT_EQ(src.kind, uint32_t(VALUE_UNDEFINED));
    EXPECT_EQ(dst.pArr->owner, &dst);
    RValue_WriteIndexed(dst, RValue_MakeReal(3), 0);
    EXPECT_EQ(Cell(dst, 0, 0), 3.0);

    RValue table[2];
    table[0] = dst;  // bytewise, as a table grows
    // After the bytewise copy the array still names dst as its owner. The call gets the new cells,
    // how many there are and where they used to be, and redirects the owner pointer to table[0].
    RValue_Relocated(table, 1, &dst);
    EXPECT_EQ(table[0].pArr->owner, &table[0]);
    // dst still contains the same bytes, but there is one reference between the two, so just one
    // of them may be released.
    RValue_Release(table[0]);
}

TEST(RValue, Equality)
{
    LeakCheck leaks;
    RValue s1 = Str("abc"), s2 = Str("abc"), s3 = Str("abd"), sn = RValue_MakeUndefined();
    RValue_InitString(sn, nullptr);
    RValue arr, other, arrCopy = RValue_MakeUndefined();
    RealArray(arr, {{1}});
    RealArray(other, {{1}});
    // Shares the record with arr, while other has equal contents in a record of its own. Arrays
    // compare by record, so the first pair is equal and the second is not.
    RValue_Copy(arrCopy, arr);
    int x = 0, y = 0;
    struct Case {
        const char* name;
        RValue a, b;
        bool equal;
    };
    const Case cases[] = {
        {"reals within epsilon", RValue_MakeReal(1.0), RValue_MakeReal(1.0 + 1e-11), true},
        {"reals apart", RValue_MakeReal(1.0), RValue_MakeReal(1.001), false},
        {"NaN", RValue_MakeReal(NAN), RValue_MakeReal(NAN), false},
        {"kinds differ", RValue_MakeReal(1), RValue_MakeInt32(1), false},
        {"equal strings", s1, s2, true},
        {"different strings", s1, s3, false},
        {"null text against text", sn, s1, false},
        {"same array record", arr, arrCopy, true},
        {"equal contents, other record", arr, other, false},
        {"int32", RValue_MakeInt32(4), RValue_MakeInt32(4), true},
        {"int64", RValue_MakeInt64(1LL << 40), RValue_MakeInt64(1LL << 40), true},
        {"int64 differ", RValue_MakeInt64(1LL << 40), RValue_MakeInt64(1LL << 41), false},
        {"ptr same", RValue_MakePtr(&x), RValue_MakePtr(&x), true},
        {"ptr other", RValue_MakePtr(&x), RValue_MakePtr(&y), false},
        {"undefined", RValue_MakeUndefined(), RValue_MakeUndefined(), true},
        {"bools never", RValue_MakeBool(true), RValue_MakeBool(true), false},
        {"null never", RValue_MakeKind(VALUE_NULL), RValue_MakeKind(VALUE_NULL), false},
    };
    // The table holds bytewise copies without references of their own, so the values declared
    // above must stay alive until this loop ends and are released once each after it.
    for (const Case& c : cases) EXPECT_EQ(RValue_Equals(c.a, c.b), c.equal) << c.name;

    double saved = g_CompareEpsilon;
    // The two reals differ by 0.001. That is too much for the default epsilon, as the table shows,
    // but less than 0.01, so the same pair now counts as equal.
    g_CompareEpsilon = 0.01;
    EXPECT_TRUE(RValue_Equals(RValue_MakeReal(1.0), RValue_MakeReal(1.001)));
    g_CompareEpsilon = saved;
    for (RValue* v : {&s1, &s2, &s3, &sn, &arr, &arrCopy, &other}) RValue_Release(*v);
}

TEST(RValue, Hash)
{
    LeakCheck leaks;
    RValue s = Str("abc"), sn = RValue_MakeUndefined(), arr;
    RealArray(arr, {{1}});
    RValue_InitString(sn, nullptr);
    struct Case {
        const char* name;
        RValue v;
        uint32_t hash;
    };
    // Numbers are cut to 32 bits: -7.9 truncates to -7, or 0xFFFFFFF9, and an int64 keeps its low
    // word, here 9. An array hashes by the address of its row table, so its hash can change when
    // that table moves.
    const Case cases[] = {
        {"real truncates", RValue_MakeReal(7.9), 7u},
        {"negative real truncates toward zero", RValue_MakeReal(-7.9), uint32_t(-7)},
        {"real out of range", RValue_MakeReal(1e300), 0x80000000u},
        {"string is its CRC", s, 0xCADBBE3Du},
        {"undefined", RValue_MakeUndefined(), 0u},
        {"int32", RValue_MakeInt32(-2), 0xFFFFFFFEu},
        {"int64 low word", RValue_MakeInt64(0x1234567800000009LL), 9u},
        {"array is its row table", arr, uint32_t(reinterpret_cast<uintptr_t>(arr.pArr->rows))},
    };
    for (const Case& c : cases) EXPECT_EQ(RValue_Hash(c.v), c.hash) << c.name;
    // Equal strings hash alike.
    RValue s2 = Str("abc");
    EXPECT_EQ(RValue_Hash(s2), RValue_Hash(s));
    for (RValue* v : {&s, &sn, &arr, &s2}) RValue_Release(*v);
}

TEST(RValueText, KindsTable)
{
    LeakCheck leaks;
    RValue one = RValue_MakeUndefined();
    RValue sa = Str("a");
    RValue_WriteIndexed(one, sa, 0);
    RValue_Release(sa);
    RValue_WriteIndexed(one, RValue_MakeReal(2), 1);
    RValue empty = RValue_MakeUndefined();
    // Built by hand, because a successful indexed write always leaves at least one row behind and
    // could not produce an array without rows.
    empty.kind = VALUE_ARRAY;
    empty.pArr = CountedArray_New(&empty);
    RValue row123;
    RealArray(row123, {{1, 2, 3}});
    RValue two;
    RealArray(two, {{1}, {2.5, -1}});
    struct Case {
        const char* name;
        RValue v;
        const char* text;
    };
    // Whole reals print without decimals and others with two, but 1e20 gets ".00" although it is
    // whole, so size matters as well. In an array each row has its own braces, its elements are
    // joined by commas, and the last row is followed by a comma and two spaces.
    const Case cases[] = {
        {"whole real", RValue_MakeReal(3), "3"},
        {"real with fraction", RValue_MakeReal(3.5), "3.50"},
        {"negative fraction", RValue_MakeReal(-0.25), "-0.25"},
        {"1e15", RValue_MakeReal(1e15), "1000000000000000"},
        {"1e20", RValue_MakeReal(1e20), "100000000000000000000.00"},
        {"NaN", RValue_MakeReal(NAN), "NaN"},
        {"undefined", RValue_MakeUndefined(), "undefined"},
        {"int32", RValue_MakeInt32(-12), "-12"},
        {"int64", RValue_MakeInt64(-(1LL << 40)), "-1099511627776"},
        {"bool false", RValue_MakeBool(false), "0"},
        {"bool true", RValue_MakeBool(true), "1"},
        {"null object", RValue_MakeKind(VALUE_OBJECT), "null"},
        {"null kind", RValue_MakeKind(VALUE_NULL), ""},
        {"unset", RValue_MakeKind(VALUE_UNSET), ""},
        {"vec3", RValue_MakeKind(VALUE_VEC3), ""},
        {"empty array", empty, "{  }"},
        {"one row", row123, "{ { 1,2,3 },  }"},
        {"strings without quotes", one, "{ { a,2 },  }"},
        {"two rows", two, "{ { 1 }, { 2.50,-1 },  }"},
    };
    for (const Case& c : cases) EXPECT_EQ(RValue_ToText(c.v), c.text) << c.name;
    EXPECT_EQ(RValue_ToText(RValue_MakePtr(nullptr)).empty(), false);
    for (RValue* v : {&one, &empty, &row123, &two}) RValue_Release(*v);
}

TEST(RValueText, SelfContainingArrayTerminates)
{
    RValue a;
    RealArray(a, {{1}});
    // Store the array in its own cell (a cycle; the count never reaches zero,
    // so break it by hand afterwards).
    RValue_WriteIndexed(a, a, Idx(0, 1));
    // The array expands once. When the conversion meets the same record again inside it, it writes
    // an empty pair of braces instead of descending without end.
    EXPECT_EQ(RValue_ToText(a), "{ { 1,{  } },  }");
    // The next conversion expands it again.
    EXPECT_EQ(RValue_ToText(a), "{ { 1,{  } },  }");
    CountedArray* rec = a.pArr;
    // The array holds a reference to itself through this cell. Giving it back first lets the
    // release of a bring the count to zero.
    RValue_Release(rec->rows[0].items[1]);
    RValue_Release(a);
}

TEST(RValueText, SameArrayTwiceInOneConversionShowsOnce)
{
    LeakCheck leaks;
    RValue inner;
    RealArray(inner, {{7}});
    RValue outer = RValue_MakeUndefined();
    RValue_WriteIndexed(outer, inner, Idx(0, 0));
    RValue_WriteIndexed(outer, inner, Idx(0, 1));
    // There is no cycle here, yet the second mention also prints as empty braces. A record is
    // expanded once per conversion, wherever it turns up again.
    EXPECT_EQ(RValue_ToText(outer), "{ { { { 7 },  },{  } },  }");
    RValue_Release(inner);
    RValue_Release(outer);
}

TEST(RValueText, AppendsIntoAGrowingManagerBuffer)
{
    LeakCheck leaks;
    char* buffer = nullptr;
    char* cursor = nullptr;
    size_t capacity = 0;
    RValue s = Str("abc");
    // The three variables start out null and zero, and the calls update them as the buffer is made
    // and grows. The cursor has to be updated with the buffer, since a move would leave it
    // pointing into the old block.
    for (int i = 0; i < 100; ++i) RValue_AppendText(cursor, buffer, capacity, s);
    RValue_AppendText(cursor, buffer, capacity, RValue_MakeReal(1.5));
    ASSERT_NE(buffer, nullptr);
    // 100 times 3 characters plus 4 for "1.50" makes 304. The terminator is not counted by the
    // cursor but needs room, hence a capacity of at least 305.
    EXPECT_EQ(size_t(cursor - buffer), 304u);
    EXPECT_EQ(*cursor, 0);
    EXPECT_GE(capacity, 305u);
    EXPECT_EQ(std::string(buffer + 297), "abc1.50");
    // The buffer belongs to the memory manager and to the caller, who has to free it.
    MEM_FREE(buffer);
    RValue_Release(s);
}

// The text of reals agrees with Python's %-formatting (tests/data/core/make_real_text.py).
TEST(RValueText, RealsAgreeWithPythonFormatting)
{
    std::ifstream in(std::string(RUNNER_TEST_DATA) + "/core/real_text.txt");
    ASSERT_TRUE(in) << "missing real_text.txt";
    std::string line;
    int count = 0;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::string hex, expect;
        ls >> hex >> expect;
        // The file gives each real as the hex digits of its 64 bits, so the exact value arrives
        // and no decimal parsing can round it.
        uint64_t bits = std::stoull(hex, nullptr, 16);
        double d;
        std::memcpy(&d, &bits, 8);
        std::string got;
        Real_AppendText(got, d);
        EXPECT_EQ(got, expect) << hex;
        ++count;
    }
    // Without this a file that was empty or cut short would pass, because the loop would have
    // little or nothing to compare.
    EXPECT_GT(count, 3000);
}

TEST(RValueSerialise, TwoRowArrayRoundTrips)
{
    LeakCheck leaks;
    RValue a = RValue_MakeUndefined();
    RValue s = Str("first");
    RValue_WriteIndexed(a, s, Idx(0, 0));
    RValue_WriteIndexed(a, RValue_MakeReal(2.5), Idx(0, 1));
    RValue_WriteIndexed(a, RValue_MakeReal(-7), Idx(1, 0));
    // This gives s a new record, so the cell at row 0, element 0 keeps its reference to "first".
    RValue_SetString(s, "second");
    RValue_WriteIndexed(a, s, Idx(1, 1));
    RValue_WriteIndexed(a, RValue_MakeKind(VALUE_UNDEFINED), Idx(1, 2));
    ByteValueWriter w;
    ASSERT_TRUE(RValue_Serialise(a, w));

    ByteReader r(w.bytes.data(), w.bytes.size());
    RValue b;
    ASSERT_TRUE(RValue_Deserialise(b, r));
    // Nothing may be left over: the reader has to consume exactly the bytes that the writer
    // produced.
    EXPECT_EQ(r.remaining(), 0u);
    ASSERT_EQ(b.Kind(), uint32_t(VALUE_ARRAY));
    ASSERT_NE(b.pArr, a.pArr);
    EXPECT_EQ(b.pArr->refCount, 1);
    // Reading back builds a separate record with b as its owner and sole holder, so later writes
    // through b happen in place.
    EXPECT_EQ(b.pArr->owner, &b);
    ASSERT_EQ(b.pArr->rowCount, 2);
    for (int row = 0; row < 2; ++row) {
        ASSERT_EQ(b.pArr->rows[row].length, a.pArr->rows[row].length);
        for (int e = 0; e < a.pArr->rows[row].length; ++e) {
            const RValue& x = a.pArr->rows[row].items[e];
            const RValue& y = b.pArr->rows[row].items[e];
            EXPECT_EQ(x.kind, y.kind);
            EXPECT_EQ(RValue_ToText(x), RValue_ToText(y));
            if (x.Kind() != VALUE_UNDEFINED) {
                EXPECT_TRUE(RValue_Equals(x, y)) << row << "," << e;
            }
        }
    }
    RValue_Release(a);
    RValue_Release(b);
    RValue_Release(s);
}

TEST(RValueSerialise, ByteLayout)
{
    RValue v = RValue_MakeReal(1.0);
    ByteValueWriter w;
    ASSERT_TRUE(RValue_Serialise(v, w));
    // Four bytes of kind, 0 for a real, come before the eight bytes of the number, low byte first.
    // 1.0 has the bits 0x3FF0000000000000, so its last two bytes are F0 and 3F.
    const uint8_t expect[] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F};
    ASSERT_EQ(w.bytes.size(), sizeof expect);
    EXPECT_EQ(std::memcmp(w.bytes.data(), expect, sizeof expect), 0);

    ByteValueWriter ws;
    RValue s = Str("hi");
    s.kind |= 0x40000000u;  // marks above the kind bits travel with it
    ASSERT_TRUE(RValue_Serialise(s, ws));
    // The string kind 1 with the mark 0x40000000 is stored as 01 00 00 40. The text follows up to
    // and including its terminator, with no length in front, so the terminator is what ends it
    // when reading.
    const uint8_t expectS[] = {1, 0, 0, 0x40, 'h', 'i', 0};
    ASSERT_EQ(ws.bytes.size(), sizeof expectS);
    EXPECT_EQ(std::memcmp(ws.bytes.data(), expectS, sizeof expectS), 0);
    ByteReader r(ws.bytes.data(), ws.bytes.size());
    RValue back;
    ASSERT_TRUE(RValue_Deserialise(back, r));
    EXPECT_EQ(back.kind, s.kind);
    RValue_Release(back);
    RValue_Release(s);
}

namespace {

// Appends the four bytes in the machine's own order, which on a little-endian machine is the order
// the format uses.
void PutS32(std::vector<uint8_t>& b, int32_t v)
{
    uint8_t x[4];
    std::memcpy(x, &v, 4);
    b.insert(b.end(), x, x + 4);
}

} // namespace

TEST(RValueSerialise, BadInputIsRefused)
{
    LeakCheck leaks;
    ByteValueWriter good;
    RValue a;
    RealArray(a, {{1, 2}, {3}});
    ASSERT_TRUE(RValue_Serialise(a, good));
    RValue_Release(a);

    std::vector<std::pair<const char*, std::vector<uint8_t>>> cases;
    // Covers each shorter prefix of a good stream, from no bytes at all to one byte missing, so
    // the reader is cut off at every possible place.
    for (size_t cut = 0; cut < good.bytes.size(); ++cut)
        cases.emplace_back("truncated", std::vector<uint8_t>(good.bytes.begin(), good.bytes.begin() + long(cut)));
    {
        std::vector<uint8_t> b;
        PutS32(b, VALUE_ARRAY);
        PutS32(b, 0x7FFFFFFF);  // rows far beyond the bytes
        cases.emplace_back("oversized row count", b);
    }
    {
        std::vector<uint8_t> b;
        PutS32(b, VALUE_ARRAY);
        PutS32(b, 1);
        PutS32(b, 100000000);  // elements far beyond the bytes
        cases.emplace_back("oversized element count", b);
    }
    {
        std::vector<uint8_t> b;
        PutS32(b, VALUE_ARRAY);
        PutS32(b, -1);
        cases.emplace_back("negative row count", b);
    }
    {
        // Two elements claimed, each an array claiming all that is left.
        std::vector<uint8_t> b;
        PutS32(b, VALUE_ARRAY);
        PutS32(b, 1);
        PutS32(b, 2);
        PutS32(b, VALUE_ARRAY);
        // Three rows are claimed and three words are left, so their lengths would use up the rest
        // and leave nothing for the second element of the outer row. The reader has to refuse the
        // claim.
        PutS32(b, 3);
        for (int i = 0; i < 3; ++i) PutS32(b, 0);
        cases.emplace_back("claims beyond the siblings' share", b);
    }
    {
        std::vector<uint8_t> b;
        // Each level is an array of one row with one element, and a real sits at the bottom. The
        // data is complete, so its depth is the one reason to refuse it.
        for (int d = 0; d < 200; ++d) {
            PutS32(b, VALUE_ARRAY);
            PutS32(b, 1);
            PutS32(b, 1);
        }
        PutS32(b, VALUE_REAL);
        for (int i = 0; i < 8; ++i) b.push_back(0);
        cases.emplace_back("nested too deep", b);
    }
    for (uint32_t kind : {uint32_t(VALUE_PTR), uint32_t(VALUE_OBJECT), uint32_t(VALUE_ACCESSOR),
                          uint32_t(VALUE_ITERATOR), 15u, 0x123456u}) {
        std::vector<uint8_t> b;
        PutS32(b, int32_t(kind));
        // Eight payload bytes follow the kind word, so the refusal comes from the kind and not
        // from running out of input.
        for (int i = 0; i < 8; ++i) b.push_back(0);
        cases.emplace_back("kind never written from outside", b);
    }
    {
        std::vector<uint8_t> b;
        PutS32(b, VALUE_STRING);
        b.push_back('a');  // no terminator
        cases.emplace_back("unterminated string", b);
    }
    for (auto& [name, bytes] : cases) {
        ByteReader r(bytes.data(), bytes.size());
        RValue v;
        EXPECT_FALSE(RValue_Deserialise(v, r)) << name << " size " << bytes.size();
        EXPECT_FALSE(r.ok()) << name;
        // A failed read leaves v undefined and the reader marked as failed. Whatever was built
        // before the error has to be released by then, which the leak check confirms for all cases
        // together.
        EXPECT_EQ(v.kind, uint32_t(VALUE_UNDEFINED)) << name;
    }
}

TEST(RValueSerialise, DeepOrSelfContainingArraysAreNotWritten)
{
    RValue a;
    RealArray(a, {{1}});
    RValue_WriteIndexed(a, a, Idx(0, 1));
    ByteValueWriter w;
    // The array contains itself, so writing it out in full would never end. The writer gives up
    // and leaves no partial bytes behind.
    EXPECT_FALSE(RValue_Serialise(a, w));
    EXPECT_TRUE(w.bytes.empty());
    CountedArray* rec = a.pArr;
    // Gives back the array's reference to itself, so that the release of a can free the record.
    RValue_Release(rec->rows[0].items[1]);
    RValue_Release(a);
}

// Bit 24 of the kind word: an int32, int64 or bool payload follows.
constexpr uint32_t kValueSavedPayload = 0x01000000u;

TEST(RValueSerialise, IntegersAndBooleansCarryTheirPayloadAndTheOlderFormStillReads)
{
    struct Case {
        RValue value;
        size_t bytes;   // kind word and payload
    };
    const Case cases[] = {
        {RValue_MakeInt32(-123456), 8},
        {RValue_MakeInt32(0), 8},
        {RValue_MakeInt64(INT64_MIN + 7), 12},
        {RValue_MakeBool(true), 12},
        {RValue_MakeBool(false), 12},
    };
    // The sizes are the 4-byte kind word plus 4 bytes for an int32, or 8 for an int64 or a bool,
    // whose payload is stored as a real.
    for (const Case& c : cases) {
        ByteValueWriter w;
        ASSERT_TRUE(RValue_Serialise(c.value, w));
        ASSERT_EQ(w.bytes.size(), c.bytes) << c.value.kind;
        uint32_t word = 0;
        std::memcpy(&word, w.bytes.data(), 4);
        // The payload mark exists only in the stored word. After reading, the kind has to equal
        // the original again, without the mark.
        EXPECT_EQ(word, c.value.kind | kValueSavedPayload);
        ByteReader r(w.bytes.data(), w.bytes.size());
        RValue back;
        ASSERT_TRUE(RValue_Deserialise(back, r));
        EXPECT_EQ(back.kind, c.value.kind);
        EXPECT_EQ(back.v64, c.value.v64) << c.value.kind;
        EXPECT_EQ(r.pos(), c.bytes);
        // The older form: the kind word alone, then the next value.
        std::vector<uint8_t> old(w.bytes.begin(), w.bytes.begin() + 4);
        // Byte 3 holds bits 24 to 31 of the word. Clearing it removes the payload mark and leaves
        // the bare kind of the older form.
        old[3] = 0;
        const std::vector<uint8_t> next = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x14, 0x40};   // the real 5
        old.insert(old.end(), next.begin(), next.end());
        ByteReader o(old.data(), old.size());
        ASSERT_TRUE(RValue_Deserialise(back, o));
        EXPECT_EQ(back.kind, c.value.kind);
        // Without the mark there is no payload to read, so the value comes back as 0 whatever it
        // was before.
        EXPECT_EQ(back.v64, 0);
        // Getting the real 5 here shows that the older form used up just its kind word. Had the
        // reader taken payload bytes as well, it would now start in the middle of this value.
        ASSERT_TRUE(RValue_Deserialise(back, o));
        EXPECT_EQ(back.val, 5.0);
        // A payload cut short is refused.
        ByteReader cut(w.bytes.data(), w.bytes.size() - 1);
        EXPECT_FALSE(RValue_Deserialise(back, cut));
    }
}

TEST(RValueSerialise, OtherKindsKeepOnlyTheirKind)
{
    for (uint32_t kind : {uint32_t(VALUE_UNDEFINED), uint32_t(VALUE_NULL), uint32_t(VALUE_UNSET)}) {
        RValue v = RValue_MakeKind(kind);
        // A payload is planted to show that it is not written. Four bytes of kind go out, and the
        // value read back has a payload of 0.
        v.v32 = 5;
        ByteValueWriter w;
        ASSERT_TRUE(RValue_Serialise(v, w));
        EXPECT_EQ(w.bytes.size(), 4u);
        ByteReader r(w.bytes.data(), w.bytes.size());
        RValue back;
        ASSERT_TRUE(RValue_Deserialise(back, r));
        EXPECT_EQ(back.kind, kind);
        EXPECT_EQ(back.v64, 0);
    }
}

TEST(RValue, MakersForBuiltins)
{
    LeakCheck leaks;
    RValue arr;
    RValue* cells = RValue_NewArrayRow(arr, 3);
    ASSERT_NE(cells, nullptr);
    // Plain assignment is enough, since the new cells start as real 0 and hold nothing that would
    // need a release.
    cells[1] = RValue_MakeReal(4);
    EXPECT_EQ(arr.pArr->owner, &arr);
    EXPECT_EQ(RValue_ToText(arr), "{ { 0,4,0 },  }");
    RValue_Release(arr);

    RValue s = RValue_MakeUndefined();
    char* block = static_cast<char*>(MEM_ALLOC(4));
    std::memcpy(block, "abc", 4);
    RValue_SetStringTakeBlock(s, block, 3);
    // The value takes over the block itself without copying, so the block must not be freed
    // separately. It goes when the value lets go of the string.
    EXPECT_EQ(RValue_GetString(s), block);
    EXPECT_EQ(RValue_GetStringLength(s), 3u);
    RValue_SetStringLength(s, "xy\0z", 4);
    EXPECT_EQ(RValue_GetStringLength(s), 4u);
    // Five bytes are compared: the four counted ones, including the inner zero, and the terminator
    // behind them.
    EXPECT_EQ(std::memcmp(RValue_GetString(s), "xy\0z", 5), 0);
    RValue_Release(s);

    // Storing into a value that is not an array stores nothing.
    RValue r = RValue_MakeReal(1);
    CountedArray_SetElement(r, RValue_MakeReal(2), 0);
    EXPECT_EQ(r.Kind(), uint32_t(VALUE_REAL));
    EXPECT_EQ(CountedString_ReleaseChecked(nullptr), nullptr);
}

TEST(VMStrings, Helpers)
{
    LeakCheck leaks;
    EXPECT_EQ(VM_StrDup(nullptr), nullptr);
    char* p = VM_StrDup("copy");
    EXPECT_STREQ(p, "copy");
    EXPECT_TRUE(MemoryManager_IsAllocated(p));
    VM_Free(p);
    // Starts at a value no call here returns, so the 0 checked below shows that the length is
    // written for null input too.
    size_t n = 99;
    EXPECT_EQ(VM_StrDupLen(nullptr, &n), nullptr);
    EXPECT_EQ(n, 0u);
    p = VM_StrDupLen("four", &n);
    EXPECT_EQ(n, 4u);
    VM_Free(p);
    const char bytes[] = {'a', 'b', 0, 'c'};
    // Three ways to stop: at the zero at index 2, at a limit of 1 before any zero, and, in the
    // last case, at a limit that ends just before the terminator.
    EXPECT_EQ(VM_StrNLen(bytes, 4), 2u);
    EXPECT_EQ(VM_StrNLen(bytes, 1), 1u);
    EXPECT_EQ(VM_StrNLen("abc", 3), 3u);
}
