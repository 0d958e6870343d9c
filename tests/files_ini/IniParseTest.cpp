// The INI reader on its own: parsing edge cases as a table, the order a
// parse and flush give, writes, deletes and the text a flush makes.
#include "core/IniFile.h"

#include "RunnerReset.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

std::unique_ptr<IniFile> FromText(const std::string& text)
{
    auto ini = std::make_unique<IniFile>();
    ini->OpenFromString(text.data(), text.size());
    return ini;
}

// Every (section, key, value) in list order, as "[s]k=v;" pieces.
std::string Dump(const IniFile& ini)
{
    std::string out;
    for (IniSection* s = ini.Sections(); s; s = s->next) {
        out += "[" + s->name + "]";
        for (IniKey* k = s->keys; k; k = k->next) out += k->name + "=" + k->value + ";";
    }
    return out;
}

class IniParse : public ::testing::Test {
protected:
    void SetUp() override { TestSupport_ResetRunState(); }
    void TearDown() override { TestSupport_ResetRunState(); }
};

struct ParseCase {
    const char* what;
    std::string text;
    const char* dump;   // the lists after the parse, heads first
};

const ParseCase kParseCases[] = {
    {"plain", "[a]\nx=1\ny=2\n", "[a]y=2;x=1;"},
    {"key given twice: both kept, later first", "[a]\nk=1\nk=2\n", "[a]k=2;k=1;"},
    {"section given twice: two sections", "[a]\nk=1\n[a]\nk=2\n", "[a]k=2;[a]k=1;"},
    {"blanks around key and value", "[a]\n  key  =  value  \n", "[a]key=value;"},
    {"quoted: leading blanks kept, trailing cut", "[a]\nk=\"  a b  \"\n", "[a]k=  a b;"},
    {"unquoted value up to a comment", "[a]\nk=abc  ; note\nj=2\n", "[a]j=2;k=abc;"},
    {"number sign comment", "[a]\nk=abc#note\n", "[a]k=abc;"},
    {"double quotes keep ; and #", "[a]\nk=\"x;y#z\" tail\nj=1\n", "[a]j=1;k=x;y#z;"},
    {"single quotes", "[a]\nk='v w'\n", "[a]k=v w;"},
    {"unclosed quote ends at the line", "[a]\nk=\"open\nj=1\n", "[a]j=1;k=open;"},
    {"key= alone is dropped, next line is a key", "[a]\nk=\nj=1\n", "[a]j=1;"},
    {"key= and a comment is dropped", "[a]\nk= ;c\nj=1\n", "[a]j=1;"},
    {"key=\"\" is an empty value", "[a]\nk=\"\"\n", "[a]k=;"},
    {"key= at the end of the text", "[a]\nk=", "[a]k=;"},
    {"text before the first section is ignored", "x=1\nstray\n[a]\nk=1\n", "[a]k=1;"},
    {"text after a header starts the next name", "[s] x\r\nkey=1\r\n", "[s]x\r\nkey=1;"},
    {"name without = glues to the next key", "[a]\nword\nk=1\n", "[a]word\nk=1;"},
    {"header name is not trimmed", "[ a b ]\nk=1\n", "[ a b ]k=1;"},
    {"header name spans lines", "[a\nb]\nk=1\n", "[a\nb]k=1;"},
    {"[ without ] ends the parse", "[a]\nk=1\n[b\nj=2\n", "[a]k=1;"},
    {"first [ without ]", "[a\nk=1\n", ""},
    {"no sections at all", "k=1\nj=2\n", ""},
    {"empty text", "", ""},
    {"comments and blank lines", "; head\n\n[a]\n# c\n\n  k=1 \n;x=2\n", "[a]k=1;"},
    {"CR LF lines", "[a]\r\nk=1\r\nj=2\r\n", "[a]j=2;k=1;"},
    {"value with =", "[a]\nk=x=y\n", "[a]k=x=y;"},
    {"empty key name", "[a]\n=5\n", "[a]=5;"},
    {"byte-order mark", "\xEF\xBB\xBF[a]\nk=1\n", "[a]k=1;"},
    {"byte-order mark alone", "\xEF\xBB\xBF", ""},
    {"two bytes of a mark", "\xEF\xBB", ""},
    {"NUL inside a value", std::string("[a]\nk=x\0y\n", 10), ""},
    {"tab before the value", "[a]\nk=\tv\n", "[a]k=v;"},
    {"no = before the end", "[a]\nk=1\nrest", "[a]k=1;"},
};

TEST_F(IniParse, EdgeCases)
{
    for (const ParseCase& c : kParseCases) {
        auto ini = FromText(c.text);
        if (c.what == std::string("NUL inside a value")) {
            // A value holds any byte the file has.
            IniKey* k = ini->FindKey("a", "k");
            ASSERT_NE(k, nullptr);
            EXPECT_EQ(k->value, std::string("x\0y", 3));
            continue;
        }
        EXPECT_EQ(Dump(*ini), c.dump) << c.what;
    }
}

TEST_F(IniParse, ReversalAtEachFlush)
{
    IniFile ini;
    const std::string text = "[a]\r\nx=1\r\ny=2\r\n[b]\r\nz=3\r\n";
    ini.OpenFromString(text.data(), text.size());
    ASSERT_TRUE(ini.WriteString("b", "z", "3"));   // one change
    const std::string once = ini.Flush();
    EXPECT_EQ(once, "[b]\r\nz=\"3\"\r\n[a]\r\ny=\"2\"\r\nx=\"1\"\r\n");
    // Read again and flushed: the order turns back.
    auto again = FromText(once);
    EXPECT_EQ(again->Flush(), "[a]\r\nx=\"1\"\r\ny=\"2\"\r\n[b]\r\nz=\"3\"\r\n");
    // A mark at the start is not written back.
    auto marked = FromText("\xEF\xBB\xBF" + text);
    EXPECT_EQ(marked->Flush(), once);
}

TEST_F(IniParse, ReadsSeeTheLaterOfEqualNames)
{
    auto ini = FromText("[a]\nk=1\nk=2\n[a]\nj=3\n");
    EXPECT_STREQ(ini->ReadString("a", "j", "none"), "3");
    EXPECT_STREQ(ini->ReadString("a", "k", "none"), "none");   // only the later section is seen
    EXPECT_EQ(ini->Flush(), "[a]\r\nj=\"3\"\r\n[a]\r\nk=\"2\"\r\nk=\"1\"\r\n");
    auto keys = FromText("[a]\nk=1\nk=2\n");
    EXPECT_STREQ(keys->ReadString("a", "k", "none"), "2");
}

struct IntCase {
    const char* value;
    int expect;
};

TEST_F(IniParse, ReadInt)
{
    const IntCase cases[] = {
        {"12", 12},   {"  -7x", -7},  {"abc", 0}, {"3.9", 3}, {"\"\"", 0},
        {"99999999999", 2147483647}, {"-99999999999", -2147483647 - 1}, {"+5", 5},
    };
    for (const IntCase& c : cases) {
        auto ini = FromText(std::string("[s]\nk=") + c.value + "\n");
        EXPECT_EQ(ini->ReadInt("s", "k", 42), c.expect) << c.value;
    }
    auto ini = FromText("[s]\n");
    EXPECT_EQ(ini->ReadInt("s", "k", 42), 42);
    EXPECT_EQ(ini->ReadInt("t", "k", -1), -1);
    EXPECT_EQ(ini->ReadInt(nullptr, nullptr, 5), 5);
}

TEST_F(IniParse, WritesGoToTheHeads)
{
    IniFile ini;
    EXPECT_FALSE(ini.Changed());
    EXPECT_TRUE(ini.WriteString("s", "a", "1"));
    EXPECT_TRUE(ini.WriteString("s", "b", "2"));
    EXPECT_TRUE(ini.WriteString("t", "c", nullptr));   // no value: the empty text
    EXPECT_TRUE(ini.WriteString("s", "a", "3"));       // replaced in place
    EXPECT_TRUE(ini.Changed());
    EXPECT_EQ(Dump(ini), "[t]c=;[s]b=2;a=3;");
    EXPECT_FALSE(ini.WriteString(nullptr, "a", "1"));
    EXPECT_FALSE(ini.WriteString("s", nullptr, "1"));
    // An unnamed file is never written; the flush leaves it changed.
    EXPECT_EQ(ini.Flush(), "[t]\r\nc=\"\"\r\n[s]\r\nb=\"2\"\r\na=\"3\"\r\n");
}

TEST_F(IniParse, Deletes)
{
    auto ini = FromText("[a]\nx=1\ny=2\nz=3\n[b]\nw=4\n[a]\nv=5\n");
    EXPECT_FALSE(ini->Changed());
    EXPECT_FALSE(ini->DeleteKey("a", "nothing"));
    EXPECT_FALSE(ini->DeleteKey("c", "x"));
    EXPECT_FALSE(ini->DeleteSection("c"));
    EXPECT_FALSE(ini->Changed());
    EXPECT_TRUE(ini->DeleteKey("b", "w"));     // the only key
    EXPECT_TRUE(ini->Changed());
    EXPECT_TRUE(ini->DeleteSection("a"));      // the first (later) of two
    EXPECT_EQ(Dump(*ini), "[b][a]z=3;y=2;x=1;");
    EXPECT_TRUE(ini->DeleteKey("a", "y"));     // from the middle
    EXPECT_TRUE(ini->DeleteKey("a", "z"));     // the head
    EXPECT_EQ(Dump(*ini), "[b][a]x=1;");
    EXPECT_TRUE(ini->DeleteSection("a"));
    EXPECT_TRUE(ini->DeleteSection("b"));
    EXPECT_EQ(ini->Sections(), nullptr);
    EXPECT_EQ(ini->Flush(), "");
}

struct InjectCase {
    const char* value;
    const char* written;   // what a re-read finds
};

// A value holding a line break is written only up to it, so a value cannot
// add sections or keys to the file; a double quote cuts the re-read value.
TEST_F(IniParse, ValuesCannotStartLines)
{
    const InjectCase cases[] = {
        {"ok\r\n[evil]\r\nk=1", "ok"},
        {"a\nb", "a"},
        {"\rfirst", ""},
        {"say \"hi\" now", "say"},   // cut at the quote, then its trailing blank
        {"x;y#z", "x;y#z"},
    };
    for (const InjectCase& c : cases) {
        IniFile ini;
        ini.WriteString("s", "k", c.value);
        const std::string text = ini.Flush();
        auto back = FromText(text);
        EXPECT_EQ(back->FindSection("evil"), nullptr) << c.value;
        EXPECT_STREQ(back->ReadString("s", "k", "missing"), c.written) << c.value;
        // Two lines exactly: the header and the key.
        size_t breaks = 0;
        for (char ch : text) breaks += ch == '\n';
        EXPECT_EQ(breaks, 2u) << c.value;
    }
}

// A file opened by name reads through the storage hook, and a flush writes
// through it only when the file changed.
std::vector<std::string> g_Writes;
std::string g_StoredText;
bool FakeRead(const char* name, std::string& text)
{
    if (std::string(name) != "game.ini") return false;
    text = g_StoredText;
    return true;
}
bool FakeWrite(const char* name, const void* data, size_t size)
{
    g_Writes.push_back(std::string(name) + ":" + std::string(static_cast<const char*>(data), size));
    return true;
}

TEST_F(IniParse, NamedFilesUseTheStorage)
{
    const IniFileStorage saved = g_IniFileStorage;
    g_IniFileStorage.read = FakeRead;
    g_IniFileStorage.write = FakeWrite;
    g_Writes.clear();
    g_StoredText = "[s]\nk=1\n";

    IniFile ini;
    EXPECT_TRUE(ini.Open("game.ini", false));
    EXPECT_STREQ(ini.ReadString("s", "k", ""), "1");
    ini.Flush();
    EXPECT_TRUE(g_Writes.empty());   // unchanged: not written
    ini.WriteString("s", "k", "2");
    ini.Flush();
    ini.Flush();                     // the flag cleared: once only
    ASSERT_EQ(g_Writes.size(), 1u);
    EXPECT_EQ(g_Writes[0], "game.ini:[s]\r\nk=\"2\"\r\n");

    // SYSTEM_COMMAND: the flush command writes at once; other keys store nothing.
    ini.WriteString("s", "j", "3");
    EXPECT_TRUE(ini.WriteString("SYSTEM_COMMAND", "OTHER", "NOW"));
    EXPECT_TRUE(ini.WriteString("SYSTEM_COMMAND", "INI_FILE_FLUSH", "LATER"));
    EXPECT_EQ(g_Writes.size(), 1u);
    EXPECT_EQ(ini.FindSection("SYSTEM_COMMAND"), nullptr);
    EXPECT_TRUE(ini.WriteString("SYSTEM_COMMAND", "INI_FILE_FLUSH", "NOW"));
    ASSERT_EQ(g_Writes.size(), 2u);
    EXPECT_EQ(g_Writes[1], "game.ini:[s]\r\nj=\"3\"\r\nk=\"2\"\r\n");
    EXPECT_FALSE(ini.Changed());
    // Any command marks the file changed, so the next flush writes again.
    ini.WriteString("SYSTEM_COMMAND", "OTHER", "x");
    EXPECT_TRUE(ini.Changed());
    ini.Flush();
    EXPECT_EQ(g_Writes.size(), 3u);

    IniFile missing;
    EXPECT_FALSE(missing.Open("other.ini", false));
    EXPECT_EQ(missing.Sections(), nullptr);
    g_IniFileStorage = saved;
}

} // namespace
