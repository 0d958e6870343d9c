// The package writer itself: layout, references, texts, lists and the
// description front end.
#include "PackageFixture.h"

#include <cstring>
#include <stdexcept>

namespace {

using pkgw::GetU32;

// Takes the offset of the first character, as references store it, and finds the length in the
// word just before. The offset must therefore be at least 4; at() throws if the terminator would
// lie past the end.
std::string TextAt(const pkgw::Bytes& b, uint32_t off)
{
    uint32_t len = GetU32(b, off - 4);
    EXPECT_EQ(b.at(off + len), 0) << "text at " << off << " not NUL-terminated";
    return std::string(reinterpret_cast<const char*>(&b[off]), len);
}

TEST(PackageWriter, LayoutReferencesAndTexts)
{
    pkgw::PackageWriter w;
    pkgw::Chunk& a = w.AddChunk("AAAA");
    std::vector<pkgw::Label> recs = a.List(2);
    // The records are written in reverse, record 1 before record 0, to show that the list's
    // pointers follow the labels and not the order of writing.
    a.Mark(recs[1]).Str("second").U32(22);
    a.Mark(recs[0]).Str("first").Str("second");
    pkgw::Label later = w.NewLabel();
    a.Ref(later);
    pkgw::Chunk& b = w.AddChunk("BBBB");
    // The two bytes of the U16 put the label at offset 2 of the chunk, so the reference must
    // resolve to an unaligned position.
    b.U16(7).Mark(later).U32(0xCAFEF00D);
    w.AddStrings();
    pkgw::Bytes out = w.Build();

    ASSERT_EQ(std::memcmp(out.data(), "FORM", 4), 0);
    // The size word leaves out the eight bytes of tag and size that precede the content.
    EXPECT_EQ(GetU32(out, 4), out.size() - 8);
    EXPECT_EQ(std::memcmp(&out[8], "AAAA", 4), 0);
    EXPECT_EQ(GetU32(out, 12), a.Size());
    uint32_t data = w.ChunkDataOffset(0);
    // Eight bytes of FORM header plus eight of the first chunk's header.
    EXPECT_EQ(data, 16u);
    EXPECT_EQ(GetU32(out, data), 2u);
    uint32_t rec0 = GetU32(out, data + 4), rec1 = GetU32(out, data + 8);
    EXPECT_EQ(TextAt(out, GetU32(out, rec0)), "first");
    EXPECT_EQ(TextAt(out, GetU32(out, rec1)), "second");
    EXPECT_EQ(GetU32(out, rec1 + 4), 22u);
    // Identical texts share one STRG entry.
    EXPECT_EQ(GetU32(out, rec0 + 4), GetU32(out, rec1));
    // A forward reference into a later chunk.
    EXPECT_EQ(GetU32(out, GetU32(out, rec0 + 8)), 0xCAFEF00Du);
    EXPECT_EQ(w.OffsetOf(later), w.ChunkDataOffset(1) + 2);

    // STRG: count, offsets of the length words, records padded to 4.
    uint32_t strg = w.ChunkDataOffset(2);
    ASSERT_EQ(GetU32(out, strg), 2u);
    // The STRG list points at length words while references point at characters, four bytes
    // further on, hence the + 4.
    EXPECT_EQ(GetU32(out, strg + 4) + 4, w.StringOffset("second"));   // in order of first use
    EXPECT_EQ(GetU32(out, strg + 8) + 4, w.StringOffset("first"));
    // With two entries the list takes 12 bytes, so "second" has its length at 12 and its
    // characters at 16. They end with the NUL at 23, padding brings the next record to 24, and
    // "first" begins at 28.
    EXPECT_EQ((w.StringOffset("first") - strg) % 4, 0u);
}

TEST(PackageWriter, RelativeReferenceAndStringsAppendedWhenNotPlaced)
{
    pkgw::PackageWriter w;
    pkgw::Chunk& c = w.AddChunk("CODE");
    pkgw::Label target = w.NewLabel();
    c.U32(1).RelRef(target).Str("x").Zeros(4);
    c.Mark(target).U32(5);
    pkgw::Bytes out = w.Build();
    uint32_t field = w.ChunkDataOffset(0) + 4;
    // A relative reference stores the distance from its own field to the target, so adding the
    // field's offset gives the absolute position.
    EXPECT_EQ(field + GetU32(out, field), w.OffsetOf(target));
    // The second chunk is the STRG that Build added at the end, as AddStrings was not called.
    ASSERT_EQ(w.ChunkCount(), 2u);
    EXPECT_EQ(std::memcmp(&out[w.ChunkHeaderOffset(1)], "STRG", 4), 0);
}

TEST(PackageWriter, DescriptionErrorsNameThePlace)
{
    struct Case {
        const char* json;
        const char* message;
    };
    // Each message is only a fragment to be found in the error text, so the wording around it may
    // change freely.
    const Case kCases[] = {
        {"[1]", "must be a JSON object"},
        {"{\"chunks\": 3}", "'chunks' must be a list"},
        {"{\"chunks\": [{\"tag\": \"TOOLONG\"}]}", "chunk 0: 'tag' must have four characters"},
        {"{\"chunks\": [{\"tag\": \"XXXX\"}]}", "chunk 0 (XXXX): needs 'hex'"},
        {"{\"chunks\": [{\"tag\": \"XXXX\", \"hex\": \"0g\"}]}", "not a hex digit"},
        {"{\"chunks\": [{\"tag\": \"GEN8\", \"bytecode_version\": \"many\"}]}", "'bytecode_version' must be an integer"},
        {"{\"chunks\": [{\"tag\": \"OPTN\", \"layout\": \"odd\"}]}", "'layout' is"},
        {"{\"chunks\": [", "not valid JSON"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.json);
        try {
            pkgw::BuildFromDescription(c.json, ".");
            // Reached only when the description was accepted. An exception of another type is not
            // caught here and fails the test as well.
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

TEST(PackageWriter, MisuseThrows)
{
    pkgw::PackageWriter w;
    EXPECT_THROW(w.AddChunk("ABC"), std::runtime_error);
    pkgw::Chunk& c = w.AddChunk("AAAA");
    pkgw::Label never = w.NewLabel();
    c.Ref(never);
    // The label is referenced but was never marked, so Build has no offset to write for it.
    EXPECT_THROW(w.Build(), std::runtime_error);
    // Here returns a label that already has its place, so marking it again is refused.
    pkgw::Label twice = c.Here();
    EXPECT_THROW(c.Mark(twice), std::runtime_error);
    // The explicit length 3 keeps the embedded NUL; without it the string would be just "a".
    EXPECT_THROW(c.Str(std::string("a\0b", 3)), std::runtime_error);
    pkgw::Gen8Info old;
    old.bytecodeVersion = 7;
    // A room order cannot be written at bytecode version 7, and the writer throws instead of
    // dropping it.
    old.roomOrder = {1};
    EXPECT_THROW(pkgw::WriteGEN8(w, old), std::runtime_error);
}

} // namespace
