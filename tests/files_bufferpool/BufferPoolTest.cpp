// The buffer pool and the buffer_* builtins as scripts call them, over the
// save area of the file fixture.
#include "files_handles/FileFixture.h"

#include "core/ErrorDialog.h"
#include "files/Buffer_Pool.h"
#include "runtime/AsyncRequests.h"

#include <cstring>

namespace {

int g_Exits = 0;

// Runs the builtins by name, as scripts do, with the exit replaced by a counter so that a fatal
// error returns to the test.
class BufferBuiltins : public FileTest {
protected:
    void SetUp() override
    {
        FileTest::SetUp();
        g_Exits = 0;
        g_ErrorHost.exitProcess = [](int) { ++g_Exits; };
    }
    void TearDown() override
    {
        g_ErrorHost = ErrorHost{};
        FileTest::TearDown();
    }
    // Calls a builtin with arguments taken from a table. The pointers refer to the elements of
    // args, this function's own copy, which lives until the call is over. An unknown name fails
    // the test and gives back a default value without calling anything.
    FileValue CallV(const char* name, std::vector<FileValue> args)
    {
        std::vector<RValue*> ptrs;
        for (FileValue& a : args) ptrs.push_back(&a.v);
        int id = -1;
        EXPECT_TRUE(Code_Function_Find(name, &id)) << name;
        FileValue result;
        if (id >= 0) Builtin_Call(nullptr, nullptr, &result.v, int(ptrs.size()), id, ptrs.data());
        return result;
    }
    int Create(int size = 16, int kind = buffer_grow, int alignment = 1)
    {
        return int(Real("buffer_create", {size, kind, alignment}));
    }
};

TEST_F(BufferBuiltins, IdsAreSlotsReusedLowestFirstAndThePoolDoubles)
{
    EXPECT_EQ(g_Buffers.count, 0);
    EXPECT_EQ(Create(), 0);
    // The pool has no slots until the first buffer is made, which brings 32 at once.
    EXPECT_EQ(g_Buffers.count, 32);
    EXPECT_EQ(Create(), 1);
    EXPECT_EQ(Create(), 2);
    Call("buffer_delete", {1});
    EXPECT_EQ(Buffer_Lookup(1), nullptr);
    // Slot 1 was just freed and slot 3 has never been used. Getting 1 shows that the lowest free
    // slot is chosen, not the next one in line.
    EXPECT_EQ(Create(), 1);
    // Slots 0 to 2 are taken, so this fills 3 to 31, the last free places of the first 32. The
    // next creation has to double the table to 64.
    for (int i = 3; i < 32; ++i) EXPECT_EQ(Create(), i);
    EXPECT_EQ(g_Buffers.count, 32);
    EXPECT_EQ(Create(), 32);   // the 33rd live buffer
    EXPECT_EQ(g_Buffers.count, 64);
    EXPECT_NE(Buffer_Lookup(0), nullptr);
    // Slot 33 lies inside the table but is empty, while -1 and 64 lie outside it. Each gives null,
    // so a caller needs just the one check.
    EXPECT_EQ(Buffer_Lookup(33), nullptr);
    EXPECT_EQ(Buffer_Lookup(-1), nullptr);
    EXPECT_EQ(Buffer_Lookup(64), nullptr);
    EXPECT_EQ(Reports(), "");
}

TEST_F(BufferBuiltins, KindsMakeTheirClassAndWrapMemoryIsFixed)
{
    EXPECT_NE(dynamic_cast<Buffer_Fast*>(Buffer_Lookup(Create(8, buffer_fast))), nullptr);
    EXPECT_NE(dynamic_cast<Buffer_Standard*>(Buffer_Lookup(Create(8, buffer_wrap))), nullptr);
    static uint8_t bytes[4] = {1, 2, 3, 4};
    // The false says that the pool does not own the memory, so deleting the buffer must not
    // release this static array.
    const int id = Buffer_WrapMemory(bytes, 4, false);
    ASSERT_NE(Buffer_Lookup(id), nullptr);
    EXPECT_EQ(Buffer_Lookup(id)->Kind(), buffer_fixed);
    EXPECT_EQ(Real("buffer_peek", {id, 2, buffer_u8}), 3.0);
    Buffer_Delete(id);
    EXPECT_EQ(bytes[3], 4);   // not owned: left alone
}

TEST_F(BufferBuiltins, UnknownKindIsFatalAndTakesNoSlot)
{
    EXPECT_EQ(Real("buffer_create", {16, 5, 1}), -1.0);
    EXPECT_EQ(g_Exits, 1);
    EXPECT_NE(Reports().find("Unknown buffer type, should be one of buffer_fixed, buffer_grow, buffer_wrap, "
                             "buffer_fast, buffer_vbuffer"),
              std::string::npos);
    // The count is still 0, so the kind is refused before the pool allocates even its first 32
    // slots.
    EXPECT_EQ(g_Buffers.count, 0);
}

TEST(BufferPoolDeath, UnknownKindAbortsThroughTheDialog)
{
    // The statement runs in a child process and must end there with code 1, from the abort inside
    // Buffer_Create. If that call returned, the child would end with 7 when one dialog had been
    // shown and 8 otherwise, so the failure tells which part went wrong. The empty pattern accepts
    // whatever is printed.
    EXPECT_EXIT(
        {
            TestSupport_ResetRunState();
            TestErrorDialog dialog;
            dialog.defaultAnswer = kErrorDialogAbort;
            ErrorDialog_SetBackend(&dialog);
            g_ShowErrors = true;
            Buffer_Create(16, -1, 1);
            std::exit(dialog.texts.size() == 1 ? 7 : 8);
        },
        ::testing::ExitedWithCode(1), "");
}

// One call and the report it must leave, shared by two tests. A message with text is searched for
// as a part of the report, so a builtin may add words around it. In EveryMessage an empty message
// demands an empty report.
struct MessageCase {
    const char* builtin;
    std::vector<FileValue> args;
    const char* message;   // the whole report expected, "" for none
};

TEST_F(BufferBuiltins, EveryMessage)
{
    const int b = Create(16, buffer_grow, 1);
    const int c = Create(16, buffer_fixed, 1);
    // The rows rely on these ids, and on 9 and 31 being slots without a buffer. Another id here
    // would make the results of the table meaningless, so the test stops.
    ASSERT_EQ(b, 0);
    ASSERT_EQ(c, 1);
    // The rows run in order on the same two buffers, so their order matters. The seek puts c at
    // 12, and the read of an 8-byte f64 after it would end at 20, past the 16 bytes of that fixed
    // buffer. That is what brings its message.
    const MessageCase cases[] = {
        {"buffer_create", {16, 1}, "buffer_create: Illegal argument count"},
        {"buffer_create", {16, "1", 1}, "buffer_create: Illegal argument type"},
        {"buffer_create", {0.5, 1, 1}, "buffer_create: Illegal size"},
        {"buffer_create", {16, 1, 0}, "buffer_create: Illegal alignment size"},
        {"buffer_create", {16, 1, 1025}, "buffer_create: Illegal alignment size"},
        {"buffer_delete", {-1}, ""},
        {"buffer_delete", {}, "Illegal argument count"},
        {"buffer_write", {b, buffer_string, 3}, "Wrong tql type for buffer type"},
        {"buffer_write", {b, buffer_u8, "x"}, "Wrong tql type for buffer type"},
        {"buffer_write", {b, buffer_text, 3}, ""},
        {"buffer_write", {9, buffer_u8, 3}, "Illegal Buffer Index"},
        {"buffer_write", {b, "1", 3}, "Illegal argument type"},
        {"buffer_seek", {c, 0, 12}, ""},
        {"buffer_read", {c, buffer_f64}, "Attempting to read from outside the buffer, returning 0"},
        {"buffer_read", {b, 99}, ""},
        {"buffer_read", {b}, "Illegal argument count"},
        {"buffer_poke", {b, 0, buffer_u8, "x"}, "Illegal argument type"},
        {"buffer_peek", {31, 0, buffer_u8}, "Illegal Buffer Index"},
        {"buffer_seek", {b, 0}, "Illegal argument count"},
        {"buffer_save", {b, 3}, "Illegal argument type"},
        {"buffer_save_ext", {b, "f", 0}, "Illegal argument count"},
        {"buffer_load", {3}, "Illegal argument type"},
        {"buffer_load", {"a", "b"}, "Illegal argument count"},
        {"buffer_load", {"missing.bin"}, "Cannot load buffer file"},
        {"buffer_load_ext", {9, "f", 0}, "Illegal Buffer Index"},
        {"buffer_load_partial", {b, "f", 0, 0}, "Illegal argument count"},
        {"buffer_copy", {b, 0, 4, b, 0}, "Source and Destination buffers can't be the same"},
        {"buffer_copy", {b, 0, 4, 9, 0}, "Illegal Source Buffer Index"},
        {"buffer_copy", {9, 0, 4, b, 0}, "Illegal Source Buffer Index"},
        {"buffer_fill", {b, 0, buffer_u8, "x", 4}, "Illegal argument type"},
        {"buffer_get_size", {9}, "Illegal Buffer Index"},
        {"buffer_tell", {"0"}, "Illegal argument type"},
        {"buffer_resize", {b, 0}, "buffer_resize: Illegal size"},
        {"buffer_resize", {b, -5}, "buffer_resize: Illegal size"},
        {"buffer_md5", {b, 0}, "Illegal argument count"},
        {"buffer_sha1", {9, 0, 1}, "Illegal Buffer Index"},
        {"buffer_base64_encode", {b, "0", 1}, "Illegal argument type"},
        {"buffer_base64_decode", {3}, "Illegal argument type"},
        {"buffer_base64_decode", {}, "Illegal argument count"},
        {"buffer_base64_decode_ext", {b, 3, 0}, "Illegal argument type"},
        {"buffer_sizeof", {"1"}, "Illegal argument type"},
        {"buffer_get_address", {}, "buffer_get_address: Illegal argument count"},
        {"buffer_get_address", {"0"}, "buffer_get_address: Illegal argument type"},
        {"buffer_get_address", {9}, "buffer_get_address: Illegal Buffer Index"},
        {"buffer_get_surface", {b, 0, 0, 0}, "Error in buffer_get_surface(): Illegal argument count"},
        {"buffer_get_surface", {b, "0", 0, 0, 0}, "Error in buffer_get_surface(): Illegal argument type"},
        {"buffer_get_surface", {9, 0, 0, 0, 0}, "Error in buffer_get_surface(): Illegal Buffer Index"},
        {"buffer_get_surface", {b, 0, 0, 0, 0}, "Error in buffer_get_surface(): surface does not exist"},
        {"buffer_set_surface", {b, 0, 0, 0}, "Error in buffer_set_surface(): Illegal argument count"},
        {"buffer_set_surface", {b, "0", 0, 0, 0}, "Error in buffer_set_surface(): Illegal argument type"},
        {"buffer_set_surface", {9, 0, 0, 0, 0}, "Error in buffer_set_surface(): Illegal Buffer Index"},
        {"buffer_set_surface", {b, 0, 0, 0, 0}, "Error in buffer_set_surface(): surface does not exist"},
        {"buffer_create_from_vertex_buffer", {0, 1}, "buffer_create_from_vertex_buffer: Illegal argument count"},
        {"buffer_create_from_vertex_buffer", {0, 1, "1"}, "buffer_create_from_vertex_buffer: Illegal argument type"},
        {"buffer_create_from_vertex_buffer", {0, 1, 1},
         "buffer_create_from_vertex_buffer: Specified vertex buffer doesn't exist."},
        {"buffer_create_from_vertex_buffer_ext", {0, 1, 1, 0},
         "buffer_create_from_vertex_buffer_ext: Illegal argument count"},
        {"buffer_create_from_vertex_buffer_ext", {0, 1, 1, 0, 1},
         "buffer_create_from_vertex_buffer_ext: Specified vertex buffer doesn't exist."},
        {"buffer_copy_from_vertex_buffer", {0, 0, 1, b, 0},
         "buffer_copy_from_vertex_buffer: Illegal Vertex Buffer Index"},
    };
    for (const MessageCase& m : cases) {
        SCOPED_TRACE(m.builtin);
        // Drops what an earlier row left, so that each row is judged by its own report.
        Reports();
        CallV(m.builtin, m.args);
        // Read once into a variable, because reading empties the reports and the text is needed
        // for both the check and the failure message.
        const std::string text = Reports();
        if (*m.message) EXPECT_NE(text.find(m.message), std::string::npos) << text;
        else EXPECT_EQ(text, "");
    }
    // None of the refusals changed the buffers.
    EXPECT_EQ(Real("buffer_get_size", {b}), 16.0);
    // These are ordinary errors: each one is reported and returns, and none asks for the process
    // to end.
    EXPECT_EQ(g_Exits, 0);
}

TEST_F(BufferBuiltins, ValuesThroughTheBuiltins)
{
    const int b = Create(1, buffer_grow, 1);
    EXPECT_EQ(Real("buffer_write", {b, buffer_u16, 513}), 0.0);
    EXPECT_EQ(Real("buffer_write", {b, buffer_f64, 2.5}), 0.0);
    EXPECT_EQ(Real("buffer_write", {b, buffer_string, "hi"}), 0.0);
    EXPECT_EQ(Real("buffer_write", {b, buffer_text, "yo"}), 0.0);
    // A number is no text, so this write is refused with -1 and must not move the position.
    EXPECT_EQ(Real("buffer_write", {b, buffer_text, 3}), -1.0);
    // The position is the sum of the accepted writes: 2 bytes for the u16, 8 for the f64, 3 for
    // "hi" with its closing zero and 2 for "yo", which buffer_text stores without one. That makes
    // 15.
    EXPECT_EQ(Real("buffer_tell", {b}), 15.0);
    EXPECT_EQ(Real("buffer_seek", {b, 0, 0}), 0.0);
    EXPECT_EQ(Real("buffer_read", {b, buffer_u16}), 513.0);
    EXPECT_EQ(Real("buffer_read", {b, buffer_f64}), 2.5);
    EXPECT_EQ(Text("buffer_read", {b, buffer_string}), "hi");
    // 513 is 2 * 256 + 1, and the low byte is stored first, so the byte at offset 0 is 1.
    EXPECT_EQ(Real("buffer_peek", {b, 0, buffer_u8}), 1.0);
    Call("buffer_poke", {b, 0, buffer_u8, 7});
    EXPECT_EQ(Real("buffer_peek", {b, 0, buffer_u8}), 7.0);
    // A grow buffer may allocate more than was written, so just a lower bound can be asked.
    EXPECT_GE(Real("buffer_get_size", {b}), 15.0);

    // Sizes of types, without a buffer.
    const std::pair<int, int> sizes[] = {{1, 1}, {2, 1}, {10, 1}, {3, 2}, {4, 2}, {7, 2}, {5, 4},
                                         {6, 4}, {8, 4}, {9, 8}, {12, 8}, {11, 0}, {13, 0}, {0, 0}};
    // The numbers that are no fixed-size type (0, 11 and 13) give 0 and are not an error.
    for (auto [type, bytes] : sizes) EXPECT_EQ(Real("buffer_sizeof", {type}), bytes) << type;

    // Fill, copy, resize and the digests.
    const int d = Create(8, buffer_fixed, 1);
    // The fill writes 97 into all eight bytes, and the two pokes turn the first three into "abc".
    // The digests and the encoding below cover just those three.
    Call("buffer_fill", {d, 0, buffer_u8, 97, 8});
    Call("buffer_poke", {d, 1, buffer_u8, 98});
    Call("buffer_poke", {d, 2, buffer_u8, 99});
    EXPECT_EQ(Text("buffer_md5", {d, 0, 3}), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(Text("buffer_sha1", {d, 0, 3}), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(Text("buffer_base64_encode", {d, 0, 3}), "YWJj");
    const int e = int(Real("buffer_base64_decode", {"YWJj"}));
    ASSERT_GE(e, 0);
    EXPECT_EQ(Real("buffer_peek", {e, 2, buffer_u8}), 99.0);
    // Four characters without padding decode to three bytes. Written from offset 1, they end at
    // index 3, one place past the three bytes that the buffer was made from.
    Call("buffer_base64_decode_ext", {e, "eHl6", 1});
    EXPECT_EQ(Real("buffer_peek", {e, 3, buffer_u8}), 'z');
    // Copies three bytes of d over the start of e, so index 1 is 98 again after the decode above
    // had replaced it.
    Call("buffer_copy", {d, 0, 3, e, 0});
    EXPECT_EQ(Real("buffer_peek", {e, 1, buffer_u8}), 98.0);
    // A size of 0 is refused with a report and leaves the old size. The following resize shows
    // that a fixed buffer can still be resized when asked directly, though its kind does not grow
    // by itself.
    Call("buffer_resize", {d, 0});
    EXPECT_NE(Reports().find("buffer_resize: Illegal size"), std::string::npos);
    EXPECT_EQ(Real("buffer_get_size", {d}), 8.0);
    Call("buffer_resize", {d, 32});
    EXPECT_EQ(Real("buffer_get_size", {d}), 32.0);
    FileValue address = Call("buffer_get_address", {d});
    // The address comes back as a pointer value, not as a real, and must be the data pointer that
    // the buffer has after the resize.
    ASSERT_EQ(address.v.Kind(), VALUE_PTR);
    EXPECT_EQ(address.v.ptr, Buffer_Lookup(d)->GetData());
    EXPECT_EQ(Reports(), "");
}

TEST_F(BufferBuiltins, ABufferInUseIsNotDeleted)
{
    const int b = Create();
    // A use count above zero blocks buffer_delete, which reports it and keeps the buffer. A queued
    // asynchronous load holds its buffer in the same way. Once the use is released, the same call
    // succeeds silently.
    Buffer_Lookup(b)->AddUse();
    Call("buffer_delete", {b});
    EXPECT_NE(Reports().find("Cannot delete buffer, it's in use"), std::string::npos);
    ASSERT_NE(Buffer_Lookup(b), nullptr);
    Buffer_Lookup(b)->ReleaseUse();
    Call("buffer_delete", {b});
    EXPECT_EQ(Reports(), "");
    EXPECT_EQ(Buffer_Lookup(b), nullptr);
    // The async hook deletes an event's buffer.
    const int c = Create();
    g_AsyncHooks.deleteBuffer(c);
    EXPECT_EQ(Buffer_Lookup(c), nullptr);
}

// A 1 MiB pattern whose digests Python's hashlib gave:
//   bytes(((i*31+7)>>3 ^ i) & 0xFF for i in range(1 << 20))
constexpr const char* kPatternSha1 = "b18c60bf02f56a15bcbd38873bbc55f60e0f3215";
// The SHA-1 is taken before the save and the MD5 after the load. A match of both shows that the
// pattern was built correctly and came back from the file unchanged.
constexpr const char* kPatternMd5 = "7d3fcd35ead930dfac459441965bf7fc";

TEST_F(BufferBuiltins, SaveAndLoadRoundTripAMegabyte)
{
    const int n = 1 << 20;
    const int b = Create(n, buffer_fixed, 1);
    // This pointer is used until the end of the test to check the partial files, so b must not be
    // resized or deleted before then.
    uint8_t* data = Buffer_Lookup(b)->GetData();
    // The same formula as in the note above the digests: i = 0 gives 0, and i = 1 gives (38 >> 3)
    // ^ 1 = 5. Changing it means computing both digests anew.
    for (int i = 0; i < n; ++i) data[i] = uint8_t((((i * 31 + 7) >> 3) ^ i) & 0xFF);
    EXPECT_EQ(Text("buffer_sha1", {b, 0, n}), kPatternSha1);
    Call("buffer_save", {b, "big.bin"});
    ASSERT_TRUE(Exists(Save("big.bin")));
    EXPECT_EQ(Get(Save("big.bin")).size(), size_t(n));

    const int back = int(Real("buffer_load", {"big.bin"}));
    ASSERT_GE(back, 0);
    EXPECT_EQ(Real("buffer_get_size", {back}), double(n));
    EXPECT_EQ(Text("buffer_md5", {back, 0, n}), kPatternMd5);

    // A range, and loads into a buffer at offsets.
    Call("buffer_save_ext", {b, "part.bin", 16, 4});
    EXPECT_EQ(Get(Save("part.bin")), std::string(reinterpret_cast<char*>(data) + 16, 4));
    const int small = Create(8, buffer_fixed, 1);
    Call("buffer_load_ext", {small, "part.bin", 2});
    // part.bin holds bytes 16 to 19 of the pattern. Loaded at offset 2, its first byte, data[16],
    // lands at index 2.
    EXPECT_EQ(Real("buffer_peek", {small, 2, buffer_u8}), data[16]);
    Call("buffer_load_partial", {small, "part.bin", 3, 1, 0});
    // The arguments after the name are the offset in the file, the count and the offset in the
    // buffer. File byte 3 is data[19], and it goes to index 0.
    EXPECT_EQ(Real("buffer_peek", {small, 0, buffer_u8}), data[19]);

    // A missing file leaves no id behind: the next buffer takes the next slot.
    const int next = Buffer_AllocSlot();
    EXPECT_EQ(Real("buffer_load", {"nothing.bin"}), -1.0);
    EXPECT_NE(Reports().find("Cannot load buffer file"), std::string::npos);
    // Buffer_AllocSlot names a free slot without filling it. A failed load must leave that slot
    // empty, and the next creation then gets the very same id.
    EXPECT_EQ(Buffer_Lookup(next), nullptr);
    EXPECT_EQ(Create(), next);
}

TEST_F(BufferBuiltins, LoadsReadTheFileStraightIntoTheBufferAsACopyFromMemoryWould)
{
    // The file is read into the buffer at offsets; the same range copied
    // from memory into a twin buffer is the oracle of every placement rule
    // (growth, clamping, wrapping round the end, the last lap kept).
    std::string file(300, '\0');
    // The step of 7 shares no factor with 256, so no value repeats within 256 bytes. A range that
    // is placed wrongly by even one byte therefore shows up in the comparison.
    for (size_t i = 0; i < file.size(); ++i) file[i] = char(i * 7 + 3);
    Put(Save("load.bin"), file);
    Put(Game("shipped.bin"), file.substr(0, 50));
    // Each kind gets ordinary ranges and ranges past an edge. Reading from 299 of 300 bytes into
    // offset 63 of 64 leaves one byte to take and one place to put it. Loading 300 bytes into a
    // wrap buffer of 64 goes round several times, and 400 starts behind the end of the file.
    const struct {
        int kind, size;
        const char* name;
        int sourceOffset, count, destinationOffset;
    } cases[] = {
        {buffer_grow, 16, "load.bin", 0, -1, 0},       {buffer_grow, 16, "load.bin", 10, 20, 40},
        {buffer_fixed, 64, "load.bin", 5, -1, 8},      {buffer_fixed, 64, "load.bin", 299, 10, 63},
        {buffer_fixed, 64, "load.bin", -4, 3, -9},     {buffer_wrap, 64, "load.bin", 0, -1, 10},
        {buffer_wrap, 64, "load.bin", 100, 70, -3},    {buffer_wrap, 64, "load.bin", 400, 5, 0},
        {buffer_fixed, 64, "shipped.bin", 0, -1, 0},   {buffer_grow, 1, "load.bin", 20, 5, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.kind) + " " + std::to_string(c.sourceOffset) +
                     " " + std::to_string(c.count) + " " + std::to_string(c.destinationOffset));
        const int loaded = Create(c.size, c.kind, 1);
        const int twin = Create(c.size, c.kind, 1);
        ASSERT_NE(Buffer_Lookup(loaded), nullptr);
        ASSERT_NE(Buffer_Lookup(twin), nullptr);
        Call("buffer_load_partial", {loaded, c.name, c.sourceOffset, c.count, c.destinationOffset});
        // The twin must be given the bytes that the named file holds, which for shipped.bin are
        // just the first 50.
        const std::string bytes = std::string(c.name) == "load.bin" ? file : file.substr(0, 50);
        Buffer_Lookup(twin)->CopyFromMemory(bytes.data(), int(bytes.size()), c.sourceOffset, c.count,
                                            c.destinationOffset);
        IBuffer* a = Buffer_Lookup(loaded);
        IBuffer* b = Buffer_Lookup(twin);
        // Stops here if the sizes differ, since comparing the contents after that would only
        // repeat the same failure.
        ASSERT_EQ(a->Size(), b->Size());
        EXPECT_EQ(a->GetUsedSize(), b->GetUsedSize());
        EXPECT_EQ(std::string(reinterpret_cast<char*>(a->GetData()), size_t(a->Size())),
                  std::string(reinterpret_cast<char*>(b->GetData()), size_t(b->Size())));
        // Both buffers go before the next case, which frees their slots for its own pair.
        Call("buffer_delete", {loaded});
        Call("buffer_delete", {twin});
    }
    // A whole load makes a buffer of the file's size; an empty file loads.
    const int whole = int(Real("buffer_load", {"load.bin"}));
    ASSERT_GE(whole, 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(Buffer_Lookup(whole)->GetData()), 300), file);
    Put(Save("empty.bin"), "");
    // An empty file still gives a valid id. The -1 is left for a file that cannot be loaded.
    EXPECT_GE(Real("buffer_load", {"empty.bin"}), 0.0);
}

TEST_F(BufferBuiltins, RegisteredInOrderBeforeTheVertexBuffers)
{
    int first = -1, last = -1, vertex = -1;
    ASSERT_TRUE(Code_Function_Find("buffer_create", &first));
    ASSERT_TRUE(Code_Function_Find("buffer_copy_from_vertex_buffer", &last));
    ASSERT_TRUE(Code_Function_Find("vertex_create_buffer", &vertex));
    // A difference of 33 means 34 ids with both ends counted. Registering another builtin between
    // these two changes the number, and this check with it.
    EXPECT_EQ(last - first, 33);
    EXPECT_LT(last, vertex);
}

// Three vertices of 4 bytes from a stand-in for the vertex-buffer module:
// id 0 plain, 1 frozen, 2 without a format.
uint8_t g_Vertices[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
// Answers for ids 0 to 2 and refuses the others, which the builtins report as a missing vertex
// buffer. The data pointer refers to the static array, so it stays valid after the return. A
// stride of 0 stands for the missing format and leads to the message about an empty vertex buffer.
bool FakeVertices(int id, BufferVertexSource& out)
{
    if (id < 0 || id > 2) return false;
    out.data = g_Vertices;
    out.vertexCount = 3;
    out.stride = id == 2 ? 0 : 4;
    out.frozen = id == 1;
    return true;
}

TEST_F(BufferBuiltins, VertexBuffersIntoBuffers)
{
    // The builtins get their vertices through this global pointer. It is set back at the end,
    // because EveryMessage expects vertex buffer 0 not to exist.
    g_pfnBufferVertexSource = FakeVertices;
    const int whole = int(Real("buffer_create_from_vertex_buffer", {0, buffer_fixed, 1}));
    ASSERT_GE(whole, 0);
    // Three vertices of 4 bytes make 12, and the last byte of the array is 12 as well.
    EXPECT_EQ(Real("buffer_get_size", {whole}), 12.0);
    EXPECT_EQ(Real("buffer_peek", {whole, 11, buffer_u8}), 12.0);
    // From vertex 2, five asked: clipped to the one left.
    const int tail = int(Real("buffer_create_from_vertex_buffer_ext", {0, buffer_grow, 1, 2, 5}));
    ASSERT_GE(tail, 0);
    EXPECT_EQ(Real("buffer_get_size", {tail}), 4.0);
    // Vertex 2 begins at byte 2 * 4 = 8 of the array, where the value 9 stands.
    EXPECT_EQ(Real("buffer_peek", {tail, 0, buffer_u8}), 9.0);
    // Into a grow buffer at offset 6: it grows to take the two vertices.
    const int grow = int(Real("buffer_create", {2, buffer_grow, 1}));
    Call("buffer_copy_from_vertex_buffer", {0, 1, 2, grow, 6});
    // Two vertices of 4 bytes from offset 6 end at 14. The first copied byte is the 5 that opens
    // vertex 1, and the last is the 12 at index 13.
    EXPECT_GE(Real("buffer_get_size", {grow}), 14.0);
    EXPECT_EQ(Real("buffer_peek", {grow, 6, buffer_u8}), 5.0);
    EXPECT_EQ(Real("buffer_peek", {grow, 13, buffer_u8}), 12.0);
    EXPECT_EQ(Reports(), "");

    // The vertex count is 3, so the valid starts are 0 to 2, and both 3 and -1 are out of range. A
    // count of 0 is refused, whereas a count that is too large was clipped above. Slot 30 is
    // inside the pool but holds no buffer.
    const MessageCase cases[] = {
        {"buffer_create_from_vertex_buffer", {1, 0, 1},
         "buffer_create_from_vertex_buffer: Can't create buffer from frozen vertex buffer."},
        {"buffer_create_from_vertex_buffer", {2, 0, 1},
         "buffer_create_from_vertex_buffer: Can't create buffer from empty vertex buffer."},
        {"buffer_create_from_vertex_buffer", {0, 0, 0}, "buffer_create_from_vertex_buffer: Illegal alignment size"},
        {"buffer_create_from_vertex_buffer_ext", {0, 0, 1, 0, 0},
         "buffer_create_from_vertex_buffer_ext: Specified number of verts invalid."},
        {"buffer_create_from_vertex_buffer_ext", {0, 0, 1, 3, 1},
         "buffer_create_from_vertex_buffer_ext: Specified start vertex out of range."},
        {"buffer_copy_from_vertex_buffer", {1, 0, 1, grow, 0},
         "buffer_copy_from_vertex_buffer: Can't copy from frozen vertex buffer."},
        {"buffer_copy_from_vertex_buffer", {2, 0, 1, grow, 0},
         "buffer_copy_from_vertex_buffer: Can't copy from empty vertex buffer."},
        {"buffer_copy_from_vertex_buffer", {0, 0, 0, grow, 0},
         "buffer_copy_from_vertex_buffer: Specified number of verts invalid."},
        {"buffer_copy_from_vertex_buffer", {0, -1, 1, grow, 0},
         "buffer_copy_from_vertex_buffer: Specified start vertex out of range."},
        {"buffer_copy_from_vertex_buffer", {0, 0, 1, 30, 0},
         "buffer_copy_from_vertex_buffer: Illegal Destination Buffer Index"},
    };
    for (const MessageCase& m : cases) {
        SCOPED_TRACE(m.message);
        CallV(m.builtin, m.args);
        // The reports were empty before the loop and each check empties them again, so a message
        // cannot be left over from another row.
        EXPECT_NE(Reports().find(m.message), std::string::npos);
    }
    g_pfnBufferVertexSource = BufferVertex_None;
}

} // namespace
