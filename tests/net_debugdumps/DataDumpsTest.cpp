// The debugger's data answers over the fake link, read as a debugger reads
// them: data-structure windows of every kind (lists, maps in iteration
// order, stacks from the top, queues from the head, priority pairs, grids
// column by column), writes into each kind and their refusals, array rows
// and object properties behind handles (forged handles name nothing),
// buffer pages, and requests that run short.
#include "net_debugger/DebugLinkSupport.h"

#include "library_ds/DsFixture.h"

#include "core/NXObjectBase.h"
#include "files/Buffer_Pool.h"
#include "library/Support_Data_Structures_Grid.h"
#include "net/Debug_Dumps.h"
#include "runtime/Run.h"
#include "runtime/Wiring.h"

#include <cmath>
#include <map>

namespace {

// Fixture that joins the data-structure builtins with a fake debugger connection. Tests build
// structures through the builtins, then ask for them with Ask and read the reply word by word in
// the order it was written.
class DataDumps : public DsTest {
protected:
    void SetUp() override
    {
        DsTest::SetUp();
        Runner_Connect();
        int id;
        // The grid builtins are registered only when the lookup fails, so a table that already has
        // them does not get them a second time.
        if (!Code_Function_Find("ds_grid_create", &id)) InitDSGridFunctions();
        Debug_SetServer(&m_server);
        Debug_ClientConnected();
    }
    void TearDown() override
    {
        // Debugger state and buffers are dropped before the base fixture is torn down, so no
        // handle or buffer made by one test reaches the next.
        Debug_ResetState();
        Buffer_FreeAll();
        DsTest::TearDown();
    }
    // Sends one command; the one reply's reader, past its header (checked).
    DebugReply Ask(uint32_t command, const DebugRequest& body)
    {
        m_server.queue.push_back(body.Packet(command));
        // Forgetting earlier replies makes the size check below count only what this command
        // sends.
        m_server.link.sent.clear();
        m_server.Service();
        EXPECT_EQ(m_server.link.sent.size(), 1u);
        // With no reply an empty one is stored, so the reader still has something to refer to and
        // the header checks fail instead of back() being called on an empty container.
        m_replies.push_back(m_server.link.sent.empty() ? std::vector<uint8_t>() : m_server.link.sent.back());
        DebugReply r(m_replies.back());
        EXPECT_EQ(r.U32(), kDebugMagic);
        // The second header word is the length of the whole packet, header included.
        EXPECT_EQ(r.U32(), uint32_t(m_replies.back().size()));
        EXPECT_EQ(r.U32(), command);
        return r;
    }
    static double F64(DebugReply& r)
    {
        const uint64_t bits = r.U64();
        double d;
        std::memcpy(&d, &bits, 8);
        return d;
    }
    // A value record that must be a real; its value (NaN otherwise).
    static double RealRecord(DebugReply& r)
    {
        // A record is a kind word followed by its payload. On another kind only that word has been
        // consumed, and NaN equals nothing, so the caller's EXPECT_EQ fails whatever value it
        // wanted.
        if (r.U32() != VALUE_REAL) return std::nan("");
        return F64(r);
    }
    static std::string StringRecord(DebugReply& r)
    {
        if (r.U32() != VALUE_STRING) return "<not a string>";
        return r.Str();
    }
    // Element i holds the value i, so a window that starts at position s must begin with the value
    // s.
    int NewList(int items)
    {
        const int id = int(CallReal("ds_list_create", {}));
        for (int i = 0; i < items; ++i) Call("ds_list_add", {Num(id), Num(i)});
        return id;
    }

    FakeDebugServer m_server;
    // A deque keeps references to its elements valid across push_back, so a reader made from an
    // earlier reply can still be used after another Ask.
    std::deque<std::vector<uint8_t>> m_replies;
};

TEST_F(DataDumps, ListWindows)
{
    const int list = NewList(60);
    struct Case {
        int32_t start;
        uint32_t echoed, count;
        double first;
    };
    // With 60 elements, start 0 is cut off at 50 and start 55 leaves 60 - 55 = 5. A negative start
    // is echoed as 0, not as it was sent.
    static const Case kCases[] = {
        {0, 0, 50, 0},     // at most 50
        {55, 55, 5, 55},   // the rest
        {-1, 0, 0, 0},     // a negative start lists all, or none above 50
        {60, 60, 0, 0},    // past the end
    };
    for (const Case& c : kCases) {
        // The request is a count of windows, then the kind, the index and the start of each. The
        // reply repeats those, then gives the total and the number of records that follow.
        DebugReply r = Ask(13, DebugRequest().U32(1).U32(0).U32(uint32_t(list)).U32(uint32_t(c.start)));
        EXPECT_EQ(r.U32(), 1u);
        EXPECT_EQ(r.U32(), 0u);   // kind
        EXPECT_EQ(r.U32(), uint32_t(list));
        EXPECT_EQ(r.U32(), c.echoed) << c.start;
        EXPECT_EQ(r.U32(), 60u);   // total
        ASSERT_EQ(r.U32(), c.count) << c.start;
        for (uint32_t i = 0; i < c.count; ++i) EXPECT_EQ(RealRecord(r), c.first + i) << c.start;
        EXPECT_TRUE(r.ok && r.AtEnd()) << c.start;
    }
    // A small list with a negative start lists whole.
    const int small = NewList(3);
    // 0xFFFFFFFF is -1 as a signed start. Three elements are within the limit of 50, so all are
    // listed, unlike the list of 60 above.
    DebugReply r = Ask(13, DebugRequest().U32(1).U32(0).U32(uint32_t(small)).U32(0xFFFFFFFFu));
    r.U32();
    r.U32();
    r.U32();
    EXPECT_EQ(r.U32(), 0u);
    EXPECT_EQ(r.U32(), 3u);
    EXPECT_EQ(r.U32(), 3u);
}

TEST_F(DataDumps, StacksQueuesPrioritiesAndMissingStructures)
{
    const int stack = int(CallReal("ds_stack_create", {}));
    const int queue = int(CallReal("ds_queue_create", {}));
    const int prio = int(CallReal("ds_priority_create", {}));
    for (int v : {1, 2, 3}) {
        Call("ds_stack_push", {Num(stack), Num(v)});
        Call("ds_queue_enqueue", {Num(queue), Num(v * 10)});
    }
    Call("ds_priority_add", {Num(prio), Str("low"), Num(1)});
    Call("ds_priority_add", {Num(prio), Str("high"), Num(9)});
    // Stack from the top (start 1: one below it), queue from the head, then
    // a missing list, an unknown kind (nothing written) and a priority queue.
    DebugRequest q;
    // Six windows travel in one packet and are answered in the order asked. Each answer has a
    // different length, so one wrong length would put every later read out of step.
    q.U32(6);
    q.U32(2).U32(uint32_t(stack)).U32(1);
    q.U32(3).U32(uint32_t(queue)).U32(0);
    q.U32(0).U32(99).U32(0);
    q.U32(9).U32(0).U32(0);
    q.U32(4).U32(uint32_t(prio)).U32(0);
    q.U32(2).U32(uint32_t(stack)).U32(0);
    DebugReply r = Ask(13, q);
    EXPECT_EQ(r.U32(), 6u);
    // Reads the three words that open each answer, even one for a missing structure or an unknown
    // kind.
    auto head = [&](uint32_t kind, uint32_t index, uint32_t start) {
        EXPECT_EQ(r.U32(), kind);
        EXPECT_EQ(r.U32(), index);
        EXPECT_EQ(r.U32(), start);
    };
    head(2, uint32_t(stack), 1);
    EXPECT_EQ(r.U32(), 3u);
    // The total stays 3 while the count is 2: start 1 skips the top value 3 and leaves 2 and 1.
    ASSERT_EQ(r.U32(), 2u);
    EXPECT_EQ(RealRecord(r), 2);
    EXPECT_EQ(RealRecord(r), 1);
    head(3, uint32_t(queue), 0);
    EXPECT_EQ(r.U32(), 3u);
    ASSERT_EQ(r.U32(), 3u);
    for (double want : {10, 20, 30}) EXPECT_EQ(RealRecord(r), want);
    head(0, 99, 0);
    // A missing structure has 0xFFFFFFFF in place of its total, and no count follows it.
    EXPECT_EQ(r.U32(), 0xFFFFFFFFu);
    head(9, 0, 0);   // and nothing after it
    head(4, uint32_t(prio), 0);
    EXPECT_EQ(r.U32(), 2u);
    ASSERT_EQ(r.U32(), 2u);
    // A priority entry is a value record followed by its priority as eight bare bytes without a
    // kind word, hence F64 here and not RealRecord.
    EXPECT_EQ(StringRecord(r), "low");
    EXPECT_EQ(F64(r), 1.0);
    EXPECT_EQ(StringRecord(r), "high");
    EXPECT_EQ(F64(r), 9.0);
    head(2, uint32_t(stack), 0);
    EXPECT_EQ(r.U32(), 3u);
    ASSERT_EQ(r.U32(), 3u);
    for (double want : {3, 2, 1}) EXPECT_EQ(RealRecord(r), want);
    EXPECT_TRUE(r.ok && r.AtEnd());
}

TEST_F(DataDumps, MapInTheOrderFindFirstAndFindNextGive)
{
    const int map = int(CallReal("ds_map_create", {}));
    // Keys whose buckets differ from their insertion order.
    const char* keys[] = {"zebra", "apple", "k17", "mango", "b", "k3"};
    for (int i = 0; i < 6; ++i) Call("ds_map_add", {Num(map), Str(keys[i]), Num(i)});
    std::vector<std::string> walk;
    Held key = Call("ds_map_find_first", {Num(map)});
    // The walk ends when the next key is not a string. The bound of 10 stops a find_next that runs
    // in circles; the size check then reports it.
    for (int i = 0; i < 10 && key.Kind() == VALUE_STRING; ++i) {
        walk.push_back(key.Text());
        key = Call("ds_map_find_next", {Num(map), key});
    }
    ASSERT_EQ(walk.size(), 6u);
    // Start 2 skips the first two keys of the walk, not of the insertion order, so 6 - 2 = 4 pairs
    // remain.
    for (int32_t start : {0, 2}) {
        DebugReply r = Ask(13, DebugRequest().U32(1).U32(1).U32(uint32_t(map)).U32(uint32_t(start)));
        r.U32();
        r.U32();
        r.U32();
        r.U32();
        EXPECT_EQ(r.U32(), 6u);
        ASSERT_EQ(r.U32(), uint32_t(6 - start));
        for (size_t i = size_t(start); i < walk.size(); ++i) {
            const std::string k = StringRecord(r);
            EXPECT_EQ(k, walk[i]) << start;
            // Each key was added with its index in keys as its value, so the index found here is
            // the value expected. It stays -1 for a key that was not added, which matches no
            // stored value.
            int want = -1;
            for (int j = 0; j < 6; ++j)
                if (k == keys[j]) want = j;
            EXPECT_EQ(RealRecord(r), want) << k;
        }
        EXPECT_TRUE(r.ok && r.AtEnd());
    }
}

TEST_F(DataDumps, GridsColumnByColumn)
{
    const int small = int(CallReal("ds_grid_create", {Num(20), Num(20)}));
    const int wide = int(CallReal("ds_grid_create", {Num(21), Num(20)}));
    for (int x = 0; x < 20; ++x)
        for (int y = 0; y < 20; ++y) Call("ds_grid_set", {Num(small), Num(x), Num(y), Num(x * 100 + y)});
    // For a grid, start is a column. A start that is not negative gets that single column, while a
    // negative one asks for the whole grid.
    struct Case {
        int grid;
        int32_t start;
        uint32_t width, columns;
        int firstColumn;
    };
    const Case cases[] = {
        {small, -1, 20, 20, 0},   // 400 cells: all of them
        {wide, -1, 21, 0, 0},     // 420: none
        {small, 3, 20, 1, 3},     // one column
        {small, 20, 20, 0, 0},    // past the last column
    };
    for (const Case& c : cases) {
        DebugReply r = Ask(13, DebugRequest().U32(1).U32(5).U32(uint32_t(c.grid)).U32(uint32_t(c.start)));
        r.U32();
        r.U32();
        r.U32();
        r.U32();
        // Grids report width and height where the other kinds report one total, and the count
        // after them is in columns, each with height records.
        EXPECT_EQ(r.U32(), c.width);
        EXPECT_EQ(r.U32(), 20u);
        ASSERT_EQ(r.U32(), c.columns) << c.start;
        for (uint32_t col = 0; col < c.columns; ++col)
            for (int y = 0; y < 20; ++y) {
                const double v = RealRecord(r);
                // A cell holds x * 100 + y, so column 3, row 4 reads 304 and swapped axes would
                // show.
                if (c.grid == small) EXPECT_EQ(v, (c.firstColumn + int(col)) * 100 + y);
            }
        EXPECT_TRUE(r.ok && r.AtEnd()) << c.start;
    }
}

TEST_F(DataDumps, WritesIntoEveryKindAndRefusals)
{
    const int list = NewList(3);
    const int map = int(CallReal("ds_map_create", {}));
    Call("ds_map_add", {Num(map), Str("only"), Num(1)});
    const int stack = int(CallReal("ds_stack_create", {}));
    const int queue = int(CallReal("ds_queue_create", {}));
    const int prio = int(CallReal("ds_priority_create", {}));
    for (int v : {1, 2, 3}) {
        Call("ds_stack_push", {Num(stack), Num(v)});
        Call("ds_queue_enqueue", {Num(queue), Num(v)});
    }
    Call("ds_priority_add", {Num(prio), Num(5), Num(50)});
    const int grid = int(CallReal("ds_grid_create", {Num(4), Num(5)}));
    // Sends one write and returns the answer word, 1 for stored and 0 for refused. After the
    // position comes a type word, 1 before a string or 0 before the eight bytes of a real.
    auto store = [&](uint32_t kind, int index, int32_t pos, int32_t second, const char* text, double real) {
        DebugRequest q;
        q.U32(kind).U32(uint32_t(index)).U32(uint32_t(pos)).U32(uint32_t(second));
        if (text) q.U32(1).Str(text);
        else q.U32(0).U64([&] {
            uint64_t bits;
            std::memcpy(&bits, &real, 8);
            return bits;
        }());
        DebugReply r = Ask(17, q);
        const uint32_t answer = r.U32();
        EXPECT_TRUE(r.ok && r.AtEnd());
        return answer;
    };
    struct Case {
        uint32_t kind;
        int index;
        int32_t pos, second;
        const char* text;
        double real;
        uint32_t stored;
    };
    // Positions count as in the windows: 0 is the top of the stack, 1 the second in the queue.
    // Only grids need the second number, as the row: in the 4 by 5 grid (3, 4) is the last cell,
    // while column 4 and row 5 are outside. Structure 77 and kind 8 do not exist.
    const Case cases[] = {
        {0, list, 1, 0, "hello", 0, 1},   {0, list, 3, 0, nullptr, 1, 0},    {0, list, -1, 0, nullptr, 1, 0},
        {1, map, 0, 0, nullptr, 7, 1},    {1, map, 1, 0, nullptr, 7, 0},     {2, stack, 0, 0, "top", 0, 1},
        {2, stack, 3, 0, nullptr, 1, 0},  {3, queue, 1, 0, nullptr, 22, 1},  {4, prio, 0, 0, nullptr, 6, 1},
        {4, prio, 1, 0, nullptr, 6, 0},   {5, grid, 3, 4, "corner", 0, 1},  {5, grid, 4, 0, nullptr, 1, 0},
        {5, grid, 0, 5, nullptr, 1, 0},   {0, 77, 0, 0, nullptr, 1, 0},      {8, list, 0, 0, nullptr, 1, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(store(c.kind, c.index, c.pos, c.second, c.text, c.real), c.stored)
            << c.kind << " " << c.pos << "," << c.second;
    // The answers alone would not show where a value went, so each structure is read back through
    // its own builtins.
    EXPECT_EQ(Call("ds_list_find_value", {Num(list), Num(1)}).Text(), "hello");
    EXPECT_EQ(CallReal("ds_list_find_value", {Num(list), Num(2)}), 2);
    EXPECT_EQ(CallReal("ds_map_find_value", {Num(map), Str("only")}), 7);
    EXPECT_EQ(Call("ds_stack_top", {Num(stack)}).Text(), "top");
    // Position 1 of the queue can be seen at the head only once the first element is gone.
    Call("ds_queue_dequeue", {Num(queue)});
    EXPECT_EQ(CallReal("ds_queue_head", {Num(queue)}), 22);
    EXPECT_EQ(CallReal("ds_priority_find_max", {Num(prio)}), 6);
    EXPECT_EQ(Call("ds_grid_get", {Num(grid), Num(3), Num(4)}).Text(), "corner");
    // A write whose string runs past the packet stores nothing and answers
    // nothing.
    DebugRequest cut;
    // The type word announces a string of 40 bytes, but only four follow.
    cut.U32(0).U32(uint32_t(list)).U32(0).U32(0).U32(1).U32(40).U32(0x41414141);
    DebugReply r = Ask(17, cut);
    EXPECT_TRUE(r.AtEnd());
    // Element 0, the target of the cut write, still has its first value.
    EXPECT_EQ(CallReal("ds_list_find_value", {Num(list), Num(0)}), 0);
}

TEST_F(DataDumps, ArrayRowsBehindHandles)
{
    // Rows 0..11, row r holding r + 1 elements r * 10 + e.
    RValue array = RValue_MakeUndefined();
    RValue_NewArrayRow(array, 1);
    // Row r begins at index r * kArrayRowStride. Row 11 holds 110 to 121, so both the length of a
    // row and its values tell which row it is.
    for (int row = 0; row < 12; ++row)
        for (int e = 0; e <= row; ++e)
            CountedArray_SetElement(array, RValue_MakeReal(row * 10 + e), row * kArrayRowStride + e);
    RValue small = RValue_MakeUndefined();
    RValue_NewArrayRow(small, 1);
    for (int row = 0; row < 3; ++row) CountedArray_SetElement(small, RValue_MakeReal(row), row * kArrayRowStride);
    const uint64_t big = Debug_HandleFor(array);
    const uint64_t few = Debug_HandleFor(small);
    RValue_Release(array);   // the table holds its own reference
    RValue_Release(small);
    ASSERT_NE(big, 0u);
    struct Case {
        uint64_t handle;
        int32_t first;
        uint32_t rows, echoedFirst, written;
    };
    // From row 9 of 12 only 9, 10 and 11 remain, so 3 are written. A handle that was not issued is
    // still echoed, but has 0 rows and an echoed first row of 0.
    const Case cases[] = {
        {big, -1, 12, 0, 0},           // more than 10 rows: none with a negative first row
        {big, 0, 12, 0, 10},           // at most 10
        {big, 9, 12, 9, 3},
        {big, 12, 12, 12, 0},
        {few, -1, 3, 0, 3},            // all of a small array
        {big + 1000, 0, 0, 0, 0},      // a handle never issued
        {0x00007f0000001000ull, 0, 0, 0, 0},   // an address
    };
    for (const Case& c : cases) {
        DebugReply r = Ask(12, DebugRequest().U32(1).U64(c.handle).U32(uint32_t(c.first)));
        EXPECT_EQ(r.U32(), 1u);
        EXPECT_EQ(r.U64(), c.handle);
        EXPECT_EQ(r.U32(), c.rows) << c.first;
        EXPECT_EQ(r.U32(), c.echoedFirst) << c.first;
        ASSERT_EQ(r.U32(), c.written) << c.first;
        for (uint32_t i = 0; i < c.written; ++i) {
            const uint32_t row = c.echoedFirst + i;
            const uint32_t length = r.U32();
            if (c.handle == big) {
                ASSERT_EQ(length, row + 1);
                for (uint32_t e = 0; e < length; ++e) EXPECT_EQ(RealRecord(r), row * 10 + e);
            } else {
                ASSERT_EQ(length, 1u);
                EXPECT_EQ(RealRecord(r), row);
            }
        }
        EXPECT_TRUE(r.ok && r.AtEnd()) << c.first;
    }
    // Resuming forgets the handles.
    m_server.queue.push_back(DebugRequest().Packet(4));
    // Sent without Ask, because Ask insists on exactly one reply. The handle asked for next gave
    // three rows above, so 0 rows now shows that it was dropped.
    m_server.Service();
    DebugReply r = Ask(12, DebugRequest().U32(1).U64(few).U32(0xFFFFFFFFu));
    r.U32();
    r.U64();
    EXPECT_EQ(r.U32(), 0u);
}

TEST_F(DataDumps, ObjectPropertiesBehindHandles)
{
    RValue object = RValue_MakeUndefined();
    RValue_NewObject(object);
    object.pObj->AddRealProperty("speed", 2.5, 7);
    object.pObj->AddStringProperty("label", "fox", 7);
    RValue inner = RValue_MakeUndefined();
    RValue_NewObject(inner);
    object.pObj->AddObjectProperty("child", inner.pObj, 7);
    const uint64_t handle = Debug_HandleFor(object);
    // Gives up the test's own reference before the first request; the child is asked for by its
    // handle further down.
    RValue_Release(inner);
    DebugReply r = Ask(8, DebugRequest().U32(3).U64(handle).U64(handle + 7).U64(0));
    EXPECT_EQ(r.U32(), 3u);
    EXPECT_EQ(r.U64(), handle);
    // 1 says that the handle is known, and the property count follows. For an unknown handle the
    // word is 0 and nothing comes after it.
    EXPECT_EQ(r.U32(), 1u);
    const uint32_t count = r.U32();
    ASSERT_EQ(count, 3u);
    // Collected by name, so the test does not depend on the order in which properties are sent.
    std::map<std::string, std::string> seen;
    uint64_t childHandle = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const std::string name = r.Str();
        const uint32_t kind = r.U32();
        if (kind == VALUE_REAL) seen[name] = std::to_string(F64(r));
        else if (kind == VALUE_STRING) seen[name] = r.Str();
        else if (kind == VALUE_OBJECT) {
            childHandle = r.U64();
            seen[name] = "object";
        }
    }
    EXPECT_EQ(seen["speed"], std::to_string(2.5));
    EXPECT_EQ(seen["label"], "fox");
    EXPECT_EQ(seen["child"], "object");
    EXPECT_EQ(r.U64(), handle + 7);
    EXPECT_EQ(r.U32(), 0u);   // never issued
    EXPECT_EQ(r.U64(), 0u);
    EXPECT_EQ(r.U32(), 0u);
    EXPECT_TRUE(r.ok && r.AtEnd());
    // The child's handle names the child: an object without properties.
    DebugReply c = Ask(8, DebugRequest().U32(1).U64(childHandle));
    c.U32();
    c.U64();
    // Known but with 0 properties: this is how an empty object differs from a handle that names
    // nothing.
    EXPECT_EQ(c.U32(), 1u);
    EXPECT_EQ(c.U32(), 0u);
    RValue_Release(object);
}

TEST_F(DataDumps, BufferPages)
{
    const int id = Buffer_Create(2500, buffer_fixed, 1);
    IBuffer* b = Buffer_Lookup(id);
    ASSERT_NE(b, nullptr);
    for (int i = 0; i < 2500; ++i) b->GetData()[i] = uint8_t(i * 7);
    // A position other than 0 shows that the reply reports the real one. It must still be 33 on
    // each later request, so reading a page may not move it.
    b->Seek(0, 33);
    struct Case {
        uint32_t page, offset, count;
    };
    // Pages are 1024 bytes: page 2 starts at 2048 and has 2500 - 2048 = 452 left. The last page
    // number times 1024 is 4398046510080; cut to 32 bits and taken as signed it would be -1024.
    static const Case kCases[] = {
        {0, 0, 1024},
        {2, 2048, 452},
        {3, 2048, 452},            // past the end: the last block
        {0xFFFFFFFFu, 2048, 452},  // page × 1024 in 64 bits
    };
    for (const Case& c : kCases) {
        DebugReply r = Ask(16, DebugRequest().U32(1).U32(uint32_t(id)).U32(c.page));
        EXPECT_EQ(r.U32(), 1u);
        EXPECT_EQ(r.U32(), uint32_t(id));
        EXPECT_EQ(r.U32(), 2500u);
        EXPECT_EQ(r.U32(), uint32_t(buffer_fixed));
        EXPECT_EQ(r.U32(), 1u);
        EXPECT_EQ(r.U32(), 33u);   // seek position
        EXPECT_EQ(r.U32(), c.offset) << c.page;
        ASSERT_EQ(r.U32(), c.count) << c.page;
        const std::vector<uint8_t>& raw = m_replies.back();
        // The page is raw bytes without records, starting where the reader stands, and nothing may
        // follow it.
        ASSERT_EQ(raw.size(), r.at + c.count);
        for (uint32_t i = 0; i < c.count; ++i)
            ASSERT_EQ(raw[r.at + i], uint8_t((c.offset + i) * 7)) << c.page << " byte " << i;
    }
    // For an index that names no buffer, the reply is the index and a single 0xFFFFFFFF, without
    // the other fields.
    DebugReply r = Ask(16, DebugRequest().U32(2).U32(999).U32(0).U32(0xFFFFFFFFu).U32(0));
    EXPECT_EQ(r.U32(), 2u);
    EXPECT_EQ(r.U32(), 999u);
    EXPECT_EQ(r.U32(), 0xFFFFFFFFu);
    EXPECT_EQ(r.U32(), 0xFFFFFFFFu);
    EXPECT_EQ(r.U32(), 0xFFFFFFFFu);
    EXPECT_TRUE(r.AtEnd());
}

// Counts larger than the request holds answer a count of 0 and read nothing.
TEST_F(DataDumps, CountsPastTheRequest)
{
    for (uint32_t command : {8u, 12u, 13u, 16u, 18u}) {
        // The request claims 1000 entries but carries two words. The count in the reply must be 0,
        // not the number of entries that might have fitted.
        DebugReply r = Ask(command, DebugRequest().U32(1000).U32(1).U32(2));
        EXPECT_EQ(r.U32(), 0u) << command;
        EXPECT_TRUE(r.ok && r.AtEnd()) << command;
    }
}

}  // namespace
