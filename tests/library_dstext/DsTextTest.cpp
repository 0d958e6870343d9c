// The text forms of the data structures: the worked examples, contents drawn
// by a Python struct model (tests/data/library_dstext), read-then-write
// round trips, the legacy layout, and texts that must be refused whole.
#include "library_ds/DsFixture.h"
#include "library_dstext/DsTokens.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "files/Support_Stream.h"
#include "library/Support_Data_Structures.h"

namespace {

// Contents of each structure are built through the script builtins, written as text and compared
// with text made independently, then read into a fresh structure and written again. One case holds
// the structure's kind, its contents as tokens and the expected text. Except for maps, the texts
// are hex of little-endian records: a kind number, sizes, then values that each begin with a
// 4-byte kind word. Maps use colon-separated fields with commas between entries. Further tests
// feed altered texts and check that a refused one leaves the old contents in place.
struct TextCase {
    std::string kind;
    std::vector<std::string> args;
    std::string text;
};

std::vector<TextCase> LoadCases()
{
    std::ifstream in(std::string(RUNNER_TEST_DATA) + "/library_dstext/texts.txt");
    std::vector<TextCase> cases;
    std::string lineText;
    while (std::getline(in, lineText)) {
        TextCase c;
        // The first " | " divides contents from text, so every line needs one and no token may be
        // a lone bar. The text is taken as the rest of the line, which lets it be empty or contain
        // colons and commas.
        const size_t bar = lineText.find(" | ");
        std::stringstream ss(lineText.substr(0, bar));
        ss >> c.kind;
        std::string a;
        while (ss >> a) c.args.push_back(a);
        c.text = lineText.substr(bar + 3);
        cases.push_back(c);
    }
    return cases;
}

class DsText : public DsTest {
protected:
    // Makes a structure of the case's kind holding its contents; its id.
    double Build(const TextCase& c)
    {
        const std::vector<std::string>& a = c.args;
        if (c.kind == "list" || c.kind == "stack") {
            const bool list = c.kind == "list";
            double id = CallReal(list ? "ds_list_create" : "ds_stack_create", {});
            for (const std::string& t : a) Call(list ? "ds_list_add" : "ds_stack_push", {Num(id), Parse(t)});
            return id;
        }
        if (c.kind == "queue") {
            double id = CallReal("ds_queue_create", {});
            for (size_t i = 1; i < a.size(); ++i) Call("ds_queue_enqueue", {Num(id), Parse(a[i])});
            // The first token is how many values to take off again. Dequeuing after all the
            // enqueues moves the head away from slot 0, so the written head index is tested too.
            for (int k = std::stoi(a[0]); k > 0; --k) Call("ds_queue_dequeue", {Num(id)});
            return id;
        }
        if (c.kind == "priority") {
            double id = CallReal("ds_priority_create", {});
            for (size_t i = 0; i + 1 < a.size(); i += 2) Call("ds_priority_add", {Num(id), Parse(a[i]), Parse(a[i + 1])});
            return id;
        }
        if (c.kind == "grid") {
            const int w = std::stoi(a[0]), h = std::stoi(a[1]);
            double id = CallReal("ds_grid_create", {Num(w), Num(h)});
            size_t k = 2;
            for (int x = 0; x < w; ++x)
                for (int y = 0; y < h; ++y) Call("ds_grid_set", {Num(id), Num(x), Num(y), Parse(a[k++])});
            return id;
        }
        // A single bucket, as in Create, so that the entries are written in the order the model
        // lists them.
        double id = CallReal("ds_map_create", {Num(1)});
        for (size_t i = 0; i + 1 < a.size(); i += 2) Call("ds_map_add", {Num(id), Parse(a[i]), Parse(a[i + 1])});
        return id;
    }
    std::string Write(const std::string& kind, double id)
    {
        Held t = Call(("ds_" + kind + "_write").c_str(), {Num(id)});
        EXPECT_EQ(t.Kind(), VALUE_STRING) << kind;
        return t.Text();
    }
    double Create(const std::string& kind)
    {
        // The grid starts without cells, so its size and contents after a read can only have come
        // from the text.
        if (kind == "grid") return CallReal("ds_grid_create", {Num(0), Num(0)});
        if (kind == "map") return CallReal("ds_map_create", {Num(1)});  // one bucket keeps the order
        return CallReal(("ds_" + kind + "_create").c_str(), {});
    }
    void Read(const std::string& kind, double id, const std::string& text)
    {
        Call(("ds_" + kind + "_read").c_str(), {Num(id), Str(text.c_str())});
    }
};

TEST_F(DsText, ModelContentsWriteTheModelsBytesAndReadBackToTheSameBytes)
{
    const std::vector<TextCase> cases = LoadCases();
    // A floor on the number of cases keeps a missing or shortened data file from passing as an
    // empty loop.
    ASSERT_GE(cases.size(), 60u);
    for (const TextCase& c : cases) {
        const double id = Build(c);
        EXPECT_EQ(Write(c.kind, id), c.text) << c.kind << " " << c.args.size();
        const double back = Create(c.kind);
        Read(c.kind, back, c.text);
        // The first comparison tests the writer alone. This one tests the reader through a writer
        // already checked on the same contents.
        EXPECT_EQ(Write(c.kind, back), c.text) << "read back: " << c.kind << " " << c.args.size();
    }
    EXPECT_EQ(Log(), "");
}

TEST_F(DsText, WorkedExamples)
{
    double l = CallReal("ds_list_create", {});
    Call("ds_list_add", {Num(l), Num(1), Str("abc")});
    // 2D010000 is 301, the list's kind, and the count 2 follows. Kind word 0 precedes the 8 bytes
    // of the real 1, and kind word 1 precedes a length of 3 and the bytes of "abc".
    EXPECT_EQ(Write("list", l), "2D010000" "02000000" "00000000" "000000000000F03F" "01000000" "03000000" "616263");

    double g = CallReal("ds_grid_create", {Num(2), Num(1)});
    Call("ds_grid_set", {Num(g), Num(0), Num(0), Num(0.5)});
    Call("ds_grid_set", {Num(g), Num(1), Num(0), Held()});
    // 601, width 2 and height 1, then the cells. The default Held is written as kind 5 with no
    // payload, so values differ in size and a reader can't compute where a cell begins.
    EXPECT_EQ(Write("grid", g), "59020000" "02000000" "01000000" "00000000" "000000000000E03F" "05000000");

    struct MapCase {
        Held key, value;
        const char* text;
    };
    // In the leading digit 1 marks a string key and 2 a string value. Reals are written high byte
    // first with trailing zero bytes dropped: 1 is 3FF0000000000000 and shrinks to 3FF0, 2 shrinks
    // to 40, and 0 to nothing. Negative zero keeps its sign byte, 80.
    const MapCase maps[] = {
        {Str("abc"), Num(1), "1:616263:3FF0"},
        {Num(2), Str("x"), "2:40:78"},
        {Num(0), Num(0), "0::"},
        {Num(0.5), Num(-0.0), "0:3FE0:80"},
    };
    for (const MapCase& m : maps) {
        double id = CallReal("ds_map_create", {});
        Call("ds_map_add", {Num(id), m.key, m.value});
        EXPECT_EQ(Write("map", id), m.text);
        double back = CallReal("ds_map_create", {});
        Read("map", back, m.text);
        EXPECT_EQ(CallReal("ds_map_size", {Num(back)}), 1.0) << m.text;
        Held v = Call("ds_map_find_value", {Num(back), m.key});
        EXPECT_EQ(v.Text(), m.value.Text()) << m.text;
    }

    double q = CallReal("ds_queue_create", {});
    Call("ds_queue_enqueue", {Num(q), Num(7)});
    // After the kind 201 come tail 1, head 0 and 16 slots. All slots are written, used or not: the
    // 7 first, then 15 empty ones of 12 bytes each, a zero kind word and a zero real.
    std::string expect = "C9000000010000000000000010000000" + std::string("00000000") + "0000000000001C40";
    for (int i = 0; i < 15; ++i) expect += "000000000000000000000000";
    EXPECT_EQ(Write("queue", q), expect);
}

TEST_F(DsText, GridsWithoutCellsMayBeWide)
{
    // 2^30 columns of no rows, and no columns of 2^30 rows: nothing to
    // store, read, write or clear (found by fuzzing: each walk over the empty
    // columns took seconds).
    struct Case { const char* text; double width, height; };
    static const Case kCases[] = {
        {"59020000" "00000040" "00000000", 1073741824, 0},
        {"59020000" "00000000" "00000040", 0, 1073741824},
    };
    for (const Case& c : kCases) {
        double g = Create("grid");
        Read("grid", g, c.text);
        EXPECT_EQ(CallReal("ds_grid_width", {Num(g)}), c.width) << c.text;
        EXPECT_EQ(CallReal("ds_grid_height", {Num(g)}), c.height) << c.text;
        Call("ds_grid_clear", {Num(g), Num(1)});
        EXPECT_EQ(Write("grid", g), c.text);
    }
}

TEST_F(DsText, ReadingReplacesContentsOnlyWhenTheHeaderMatches)
{
    double l = CallReal("ds_list_create", {});
    Call("ds_list_add", {Num(l), Num(1), Num(2), Num(3)});
    double empty = CallReal("ds_list_create", {});
    EXPECT_EQ(Write("list", empty), "2D01000000000000");
    // A matching header with count 0 is a valid text, so the three old values go and nothing
    // replaces them.
    Read("list", l, Write("list", empty));
    EXPECT_EQ(CallReal("ds_list_size", {Num(l)}), 0.0);

    // A list text read into a stack changes nothing.
    double s = CallReal("ds_stack_create", {});
    Call("ds_stack_push", {Num(s), Num(9)});
    const std::string before = Write("stack", s);
    double l2 = CallReal("ds_list_create", {});
    Call("ds_list_add", {Num(l2), Num(4)});
    // The list text begins with 301 and a stack's with 101, so the reader stops at the first word,
    // before touching the 9.
    Read("stack", s, Write("list", l2));
    EXPECT_EQ(Write("stack", s), before);

    // A grid text of another size resizes the grid.
    double g = CallReal("ds_grid_create", {Num(3), Num(4)});
    double h = CallReal("ds_grid_create", {Num(2), Num(5)});
    // Row 4 lies outside the 3 by 4 grid, so finding "corner" there shows that the resize came
    // before the cells were stored.
    Call("ds_grid_set", {Num(h), Num(1), Num(4), Str("corner")});
    Read("grid", g, Write("grid", h));
    EXPECT_EQ(CallReal("ds_grid_width", {Num(g)}), 2.0);
    EXPECT_EQ(CallReal("ds_grid_height", {Num(g)}), 5.0);
    EXPECT_EQ(Call("ds_grid_get", {Num(g), Num(1), Num(4)}).Text(), "corner");

    // ds_list_read with a number for the text changes nothing.
    Call("ds_list_read", {Num(l2), Num(301)});
    EXPECT_EQ(CallReal("ds_list_size", {Num(l2)}), 1.0);
}

TEST_F(DsText, LegacyFlagReadsKindRealAndStringAndYieldsStrings)
{
    // 301, count 2; then (kind 0, real 5, "ab") and (kind 1, real 0, "").
    CStream s(0);
    s.WriteInteger(301);
    s.WriteInteger(2);
    // In the legacy layout each item carries a real and a string whatever its kind says. The
    // ordinary layout stores only the payload that the kind calls for, so the flag changes where
    // each next item starts.
    s.WriteInteger(0), s.WriteReal(5.0), s.WriteString("ab");
    s.WriteInteger(1), s.WriteReal(0.0), s.WriteString("");
    char* hex = nullptr;
    s.ToHex(&hex);
    const std::string text = hex;
    MEM_FREE(hex);
    double l = CallReal("ds_list_create", {});
    Call("ds_list_read", {Num(l), Str(text.c_str()), Num(1)});
    ASSERT_EQ(CallReal("ds_list_size", {Num(l)}), 2.0);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(Call("ds_list_find_value", {Num(l), Num(i)}).Kind(), VALUE_STRING);
    EXPECT_EQ(Call("ds_list_find_value", {Num(l), Num(0)}).Text(), "ab");
    EXPECT_EQ(Call("ds_list_find_value", {Num(l), Num(1)}).Text(), "");
    // The grid's flag counts only as a third argument above 0.
    double g = CallReal("ds_grid_create", {Num(1), Num(1)});
    Call("ds_grid_set", {Num(g), Num(0), Num(0), Num(3)});
    const std::string gt = Write("grid", g);
    // The text is in the ordinary layout, so treating the zero flag as set would misread it and
    // the cell would not come back as a real.
    Call("ds_grid_read", {Num(g), Str(gt.c_str()), Num(0)});
    EXPECT_EQ(Call("ds_grid_get", {Num(g), Num(0), Num(0)}).Kind(), VALUE_REAL);
}

TEST_F(DsText, MarksAreWrittenButNotReadBack)
{
    // List 0 holds a list id marked as nested; its text keeps the marked kind
    // word and no id, and the copy read back names no structure.
    double inner = CallReal("ds_list_create", {});
    double outer = CallReal("ds_list_create", {});
    Call("ds_list_add", {Num(outer), Num(inner)});
    Call("ds_list_mark_as_list", {Num(outer), Num(0)});
    const std::string text = Write("list", outer);
    // The third word is 40000000 in hex, the mark's bit over kind 0, and nothing follows it.
    EXPECT_EQ(text, "2D0100000100000000000040");
    double copy = CallReal("ds_list_create", {});
    Read("list", copy, text);
    // Clearing a list destroys the structures its marked items name. Had the copy kept the mark
    // with a zero payload, this call would destroy list 0, which is the inner list.
    Call("ds_list_clear", {Num(copy)});
    EXPECT_EQ(CallReal("ds_exists", {Num(inner), Num(2)}), 1.0);  // list 0 survives
    // The map text writes a marked value as its id.
    double m = CallReal("ds_map_create", {});
    Call("ds_map_add_list", {Num(m), Str("k"), Num(inner)});
    // The inner list's id is 0, and a real 0 shrinks to an empty field.
    EXPECT_EQ(Write("map", m), "1:6B:");
}

TEST_F(DsText, MapTextNamingAKeyTwiceKeepsTheFirst)
{
    double m = CallReal("ds_map_create", {});
    Call("ds_map_add", {Num(m), Str("gone"), Num(1)});
    // The key "k" gets 1 from the first entry, and the later 2 is ignored. The last entry maps 2
    // to 3. "gone" is no longer counted, so reading replaces the map instead of merging into it.
    Read("map", m, "1:6B:3FF0,1:6B:40,0:40:4008");
    EXPECT_EQ(CallReal("ds_map_size", {Num(m)}), 2.0);
    EXPECT_EQ(CallReal("ds_map_find_value", {Num(m), Str("k")}), 1.0);
    EXPECT_EQ(CallReal("ds_map_find_value", {Num(m), Num(2)}), 3.0);
}

// Outside texts: each must leave a three-element list (or its own kind) as it was.
TEST_F(DsText, RefusedTextsChangeNothing)
{
    struct Bad {
        const char* kind;
        const char* text;
        const char* why;
    };
    // Sizes are checked against the bytes left before anything is stored. Two priority pairs are
    // four values of at least 4 bytes, so 16 bytes, but only 12 remain. In the last grid both
    // sides are 65536: their product is 0 in 32 bits, so only a wider product shows that the cells
    // are missing.
    const Bad kBad[] = {
        {"list", "2D010000FFFFFFFF", "negative count"},
        {"list", "2D01000010000000000000000000000000000000F03F", "count beyond the bytes"},
        {"list", "2D0100000100000002000000FFFFFF7F", "array rows beyond the bytes"},
        {"list", "2D010000010000000200000001000000FFFFFF7F", "row length beyond the bytes"},
        {"list", "2D0100000100000006000000", "an object kind"},
        {"list", "2D010000010000000E000000", "an iterator kind"},
        {"stack", "6500000002000000", "stack count beyond the bytes"},
        {"queue", "C900000001000000020000000400000000000000000000000000000000000000", "head past tail"},
        {"queue", "C900000005000000000000000400000000000000000000000000000000000000", "tail past the slots"},
        {"queue", "C9000000000000000000000000000080", "negative slot count"},
        {"priority", "F501000002000000000000000000000000000000", "pairs beyond the bytes"},
        {"grid", "59020000FFFFFFFF01000000", "negative width"},
        {"grid", "59020000FFFF0000FFFF0000", "width x height beyond the bytes"},
        {"grid", "590200000000010000000100", "a product of 2^32 cells"},
    };
    for (const Bad& b : kBad) {
        const std::string kind = b.kind;
        const double id = Create(kind);
        // The structure gets contents first, since on an empty one a text that wrongly cleared it
        // would go unnoticed.
        if (kind == "list") Call("ds_list_add", {Num(id), Num(1), Str("two"), Num(3)});
        if (kind == "stack") Call("ds_stack_push", {Num(id), Num(1)});
        if (kind == "queue") Call("ds_queue_enqueue", {Num(id), Num(1)});
        if (kind == "priority") Call("ds_priority_add", {Num(id), Num(1), Num(2)});
        if (kind == "grid") Call("ds_grid_resize", {Num(id), Num(2), Num(2)});
        const std::string before = Write(kind, id);
        Read(kind, id, b.text);
        EXPECT_EQ(Write(kind, id), before) << b.why;
    }
}

// Arrays nested 64 deep read back; one more is refused.
TEST_F(DsText, ArrayNestingIsCapped)
{
    auto nested = [](int depth) {
        CStream s(0);
        s.WriteInteger(301);
        s.WriteInteger(1);
        // Each level is an array kind, one row and a row length of 1, so the next level is its
        // single element. The real 4 ends the chain.
        for (int i = 0; i < depth; ++i) s.WriteInteger(2), s.WriteInteger(1), s.WriteInteger(1);
        s.WriteInteger(0), s.WriteReal(4.0);
        char* hex = nullptr;
        s.ToHex(&hex);
        std::string t = hex;
        MEM_FREE(hex);
        return t;
    };
    double l = CallReal("ds_list_create", {});
    Read("list", l, nested(64));
    EXPECT_EQ(CallReal("ds_list_size", {Num(l)}), 1.0);
    double k = CallReal("ds_list_create", {});
    Read("list", k, nested(65));
    // The refusal at level 65 covers the whole text: the list stays empty instead of holding a
    // cut-off array.
    EXPECT_EQ(CallReal("ds_list_size", {Num(k)}), 0.0);
}

// The map reader on ragged texts: it stops at the end wherever it falls and
// never writes past the 8 bytes of a real.
TEST_F(DsText, MapReaderTakesRaggedTexts)
{
    struct Ragged {
        const char* text;
        int size;
    };
    // The number is the size after the read. Only the empty text gives no entry; a lone "0"
    // already makes one. The last text names the same key twice, so it counts once.
    const Ragged kRagged[] = {
        {"", 0},
        {"0", 1},
        {"0:", 1},
        {"1:6", 1},
        {"0:3FF0000000000000AABBCCDD:40", 1},
        {"3:41:42,", 1},
        {",,,", 1},
        {"0:1:2,0:1:3", 1},
    };
    for (const Ragged& r : kRagged) {
        double m = CallReal("ds_map_create", {});
        Read("map", m, r.text);
        EXPECT_EQ(CallReal("ds_map_size", {Num(m)}), r.size) << r.text;
    }
    double m = CallReal("ds_map_create", {});
    Read("map", m, "0:3FF0000000000000AABBCCDD:40");
    // The key's first 16 digits are the 8 bytes of 1.0, and the four bytes AABBCCDD after them are
    // dropped, so a lookup of 1 still finds the 2.
    EXPECT_EQ(CallReal("ds_map_find_value", {Num(m), Num(1.0)}), 2.0);
}

} // namespace

namespace {

std::string StreamHex(const CStream& s)
{
    char* hex = nullptr;
    s.ToHex(&hex);
    std::string t = hex ? hex : "";
    MEM_FREE(hex);
    return t;
}

// The record conversions agree with the stream's own ToHex and FromHex: every
// byte value written, and texts in lower case, with stray characters or an
// odd length read as FromHex reads them.
TEST_F(DsText, RecordHexAgreesWithTheStreamConversions)
{
    std::string all;
    for (int b = 0; b < 256; ++b) all += char(b);
    double l = CallReal("ds_list_create", {});
    // Byte 0 is left out because it would end the C string; zero bytes still occur in the kind
    // words and lengths. The two strings cover 1 to 100 and 101 to 255.
    Call("ds_list_add", {Num(l), Num(0.1), Str(all.substr(1, 100).c_str()), Str(all.substr(101).c_str()), Num(-7e300)});
    const std::string text = Write("list", l);
    CStream oracle(0);
    oracle.WriteInteger(301);
    oracle.WriteInteger(4);
    for (int i = 0; i < 4; ++i) DS_WriteValue(&oracle, *g_DsLists.Get(int(l))->GetItem(i));
    EXPECT_EQ(text, StreamHex(oracle));

    std::string lower = text;
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    std::string stray = text;
    // Index 40 is the first digit of the second value's kind word: 16 digits of header and count,
    // then 24 for the first real. "G" comes just after "F" in ASCII, and "/" just before "0", so
    // both sit at the edge of the valid ranges.
    stray[40] = 'G';
    std::string late = text;
    late[text.size() - 3] = '/';
    // The last two variants end early. Thirty digits are 15 bytes, leaving 7 after kind and count,
    // fewer than the 16 that four values need.
    const std::string variants[] = {text, lower, stray, late, text + "Z", text.substr(0, text.size() - 1), "zz" + text,
                                    text.substr(0, 30), text.substr(0, 37)};
    for (const std::string& v : variants) {
        // What the stream makes of the text, read value by value.
        CStream in(0);
        in.FromHex(v.c_str());
        std::string expect = "untouched";
        const bool header = in.ReadInteger() == 301;
        const int32_t n = in.ReadInteger();
        // A count needs 4 bytes a value: the readers refuse more.
        if (header && n >= 0 && n <= (in.GetSize() - in.GetPosition()) / 4) {
            CStream out(0);
            out.WriteInteger(301);
            out.WriteInteger(n);
            for (int32_t i = 0; i < n; ++i) {
                RValue slot{};
                // The slot holds a defined value before DS_ReadValue stores into it, and it is
                // released on each pass because it may own a string.
                RValue_SetUndefined(slot);
                DS_ReadValue(&slot, &in, false);
                DS_WriteValue(&out, slot);
                RValue_Release(slot);
            }
            expect = StreamHex(out);
        }
        const double k = CallReal("ds_list_create", {});
        Call("ds_list_add", {Num(k), Str("untouched")});
        Read("list", k, v);
        const std::string got = Write("list", k);
        // "untouched" is no possible hex text, so it can mark a refusal. The list must then still
        // hold its single item.
        if (expect == "untouched") EXPECT_EQ(CallReal("ds_list_size", {Num(k)}), 1.0) << v;
        else EXPECT_EQ(got, expect) << v;
    }
}

} // namespace
