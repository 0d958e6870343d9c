// The ini_* builtins as scripts call them, over the save area of the file
// fixture (cur/, game/ and save/ of the test's own folder).
#include "files_handles/FileFixture.h"

#include "core/IniFile.h"
#include "files/Function_Ini.h"
#include "runtime/Torvane.h"

namespace {

class IniBuiltins : public FileTest {};

TEST_F(IniBuiltins, OpenWriteCloseCreatesTheFileInTheSaveArea)
{
    Call("ini_open", {"settings.ini"});
    EXPECT_EQ(Text("ini_read_string", {"player", "name", "nobody"}), "nobody");
    Call("ini_write_string", {"player", "name", "Fenn"});
    Call("ini_write_real", {"player", "score", 0.5});
    EXPECT_FALSE(Exists(Save("settings.ini")));   // nothing before the close
    const std::string text = Text("ini_close");
    const std::string expect = "[player]\r\nscore=\"0.500000\"\r\nname=\"Fenn\"\r\n";
    EXPECT_EQ(text, expect);
    EXPECT_EQ(Get(Save("settings.ini")), expect);
    EXPECT_EQ(Reports(), "");

    // Opened again: reads the save area's file.
    Call("ini_open", {"settings.ini"});
    EXPECT_EQ(Text("ini_read_string", {"player", "name", ""}), "Fenn");
    EXPECT_EQ(Real("ini_read_real", {"player", "score", 7}), 0.5);
    EXPECT_EQ(Real("ini_key_exists", {"player", "name"}), 1.0);
    EXPECT_EQ(Real("ini_key_exists", {"player", "nothing"}), 0.0);
    EXPECT_EQ(Real("ini_section_exists", {"player"}), 1.0);
    EXPECT_EQ(Real("ini_section_exists", {"Player"}), 0.0);
    // Unchanged: the close does not write. Its text has the order of the
    // read turned round once more.
    std::filesystem::remove(Save("settings.ini"));
    EXPECT_EQ(Text("ini_close"), "[player]\r\nname=\"Fenn\"\r\nscore=\"0.500000\"\r\n");
    EXPECT_FALSE(Exists(Save("settings.ini")));
}

TEST_F(IniBuiltins, ReadsFallBackToTheGameFolder)
{
    Put(Game("defaults.ini"), "[a]\nk=from game\n");
    Call("ini_open", {"defaults.ini"});
    EXPECT_EQ(Text("ini_read_string", {"a", "k", ""}), "from game");
    Call("ini_write_string", {"a", "k", "changed"});
    Call("ini_close");
    // Writes land in the save area; the game's file stays.
    EXPECT_EQ(Get(Save("defaults.ini")), "[a]\r\nk=\"changed\"\r\n");
    EXPECT_EQ(Get(Game("defaults.ini")), "[a]\nk=from game\n");
}

struct DefaultCase {
    const char* what;
    FileValue def;
    const char* text;
};

TEST_F(IniBuiltins, MissingKeysGiveTheDefault)
{
    Call("ini_open_from_string", {"[s]\nnum=12abc\nword=x\n"});
    const DefaultCase cases[] = {
        {"whole real", FileValue(3), "3"},
        {"fraction", FileValue(2.5), "2.50"},
        {"text", FileValue("dflt"), "dflt"},
        {"negative", FileValue(-1.0), "-1"},
    };
    for (const DefaultCase& c : cases) EXPECT_EQ(Text("ini_read_string", {"s", "missing", c.def}), c.text) << c.what;
    EXPECT_EQ(Real("ini_read_real", {"s", "missing", 4.25}), 4.25);
    EXPECT_EQ(Real("ini_read_real", {"s", "num", 4.25}), 12.0);   // the leading number
    EXPECT_EQ(Real("ini_read_real", {"s", "word", 4.25}), 0.0);   // none
    EXPECT_EQ(Reports(), "");
}

TEST_F(IniBuiltins, WriteRealFormats)
{
    Call("ini_open_from_string", {""});
    Call("ini_write_real", {"s", "half", 0.5});
    Call("ini_write_real", {"s", "neg", -2.0});
    Call("ini_write_real", {"s", "huge", 1e300});
    EXPECT_EQ(Text("ini_read_string", {"s", "half", ""}), "0.500000");
    EXPECT_EQ(Text("ini_read_string", {"s", "neg", ""}), "-2.000000");
    char expect[400];
    std::snprintf(expect, sizeof expect, "%f", 1e300);
    const std::string huge = Text("ini_read_string", {"s", "huge", ""});
    EXPECT_EQ(huge, expect);
    EXPECT_GT(huge.size(), 300u);
    // A file from a string is never written.
    Call("ini_close");
    EXPECT_TRUE(std::filesystem::is_empty(m_root + "/save"));
}

TEST_F(IniBuiltins, FlushCommandWritesAtOnce)
{
    Call("ini_open", {"now.ini"});
    Call("ini_write_string", {"a", "k", "1"});
    Call("ini_write_string", {"SYSTEM_COMMAND", "SOMETHING", "NOW"});
    EXPECT_FALSE(Exists(Save("now.ini")));
    Call("ini_write_string", {"SYSTEM_COMMAND", "INI_FILE_FLUSH", "NOW"});
    EXPECT_EQ(Get(Save("now.ini")), "[a]\r\nk=\"1\"\r\n");
    EXPECT_EQ(Real("ini_section_exists", {"SYSTEM_COMMAND"}), 0.0);
    Call("ini_close");
}

TEST_F(IniBuiltins, DeletesAndReopening)
{
    Call("ini_open", {"del.ini"});
    Call("ini_write_string", {"a", "x", "1"});
    Call("ini_write_string", {"a", "y", "2"});
    Call("ini_write_string", {"b", "z", "3"});
    Call("ini_key_delete", {"a", "x"});
    Call("ini_section_delete", {"b"});
    Call("ini_key_delete", {"nothing", "x"});
    // Opening another file flushes the open one first.
    Call("ini_open", {"other.ini"});
    EXPECT_EQ(Get(Save("del.ini")), "[a]\r\ny=\"2\"\r\n");
    EXPECT_EQ(Real("ini_section_exists", {"a"}), 0.0);
    Call("ini_open_from_string", {FileValue()});   // a missing text counts as empty
    EXPECT_EQ(Text("ini_close"), "");
    EXPECT_FALSE(Exists(Save("other.ini")));       // unchanged: never written
    EXPECT_EQ(Reports(), "");
}

TEST_F(IniBuiltins, NoFileOpenIsReported)
{
    struct Case {
        const char* name;
        int argc;
        const char* report;
    };
    const Case cases[] = {
        {"ini_read_string", 3, "Trying to read from undefined INI file"},
        {"ini_read_real", 3, "Trying to read from undefined INI file"},
        {"ini_write_string", 3, "Trying to read from undefined INI file"},
        {"ini_write_real", 3, "Trying to read from undefined INI file"},
        {"ini_key_exists", 2, "Trying to read from undefined INI file"},
        {"ini_section_exists", 1, "Trying to read from undefined INI file"},
        {"ini_key_delete", 2, "Trying to change undefined INI file"},
        {"ini_section_delete", 1, "Trying to change undefined INI file"},
    };
    for (const Case& c : cases) {
        // Section "a", key "b", a third argument of 3 (a real, so ini_write_string
        // also reports its type).
        FileValue r = c.argc == 3 ? Call(c.name, {"a", "b", 3}) : c.argc == 2 ? Call(c.name, {"a", "b"})
                                                                             : Call(c.name, {"a"});
        if (std::string(c.name) == "ini_read_real") {
            EXPECT_EQ(r.v.Kind(), VALUE_REAL);
            EXPECT_EQ(r.v.val, 3.0);
        } else {
            EXPECT_EQ(r.v.Kind(), VALUE_UNDEFINED) << c.name;
        }
        EXPECT_NE(Reports().find(c.report), std::string::npos) << c.name;
    }
    EXPECT_EQ(Text("ini_close"), "");
    // A name that is not a string opens nothing, silently.
    Call("ini_open", {5});
    EXPECT_EQ(g_IniFile, nullptr);
    EXPECT_EQ(Reports(), "");
}

TEST_F(IniBuiltins, FlushStaysInsideTheSaveArea)
{
    // Folders of the name are made inside the save area.
    Call("ini_open", {"sub/deeper/x.ini"});
    Call("ini_write_string", {"a", "k", "1"});
    Call("ini_close");
    EXPECT_EQ(Get(Save("sub/deeper/x.ini")), "[a]\r\nk=\"1\"\r\n");
    // A name that climbs out of the roots writes nothing and makes no folder.
    const std::string outside = m_root + "/outside";
    Call("ini_open", {(outside + "/made/y.ini").c_str()});
    Call("ini_write_string", {"a", "k", "1"});
    Call("ini_close");
    EXPECT_FALSE(Exists(outside));
    Call("ini_open", {"../escape.ini"});
    Call("ini_write_string", {"a", "k", "1"});
    Call("ini_close");
    EXPECT_FALSE(Exists(m_root + "/escape.ini"));
}

TEST_F(IniBuiltins, AnOpenFileIsWrittenAtShutDown)
{
    Call("ini_open", {"late.ini"});
    Call("ini_write_string", {"a", "k", "kept"});
    bool listed = false;
    for (int i = 0; i < g_RunnerHooks.shutdownServices.Count(); ++i)
        listed |= g_RunnerHooks.shutdownServices[i] == Ini_CloseAndFlush;
    EXPECT_TRUE(listed);
    Ini_CloseAndFlush();
    EXPECT_EQ(g_IniFile, nullptr);
    EXPECT_EQ(Get(Save("late.ini")), "[a]\r\nk=\"kept\"\r\n");
    // The end of a run without the shut-down drops the file unwritten.
    Call("ini_open", {"dropped.ini"});
    Call("ini_write_string", {"a", "k", "1"});
    Ini_ResetRunState();
    EXPECT_EQ(g_IniFile, nullptr);
    EXPECT_FALSE(Exists(Save("dropped.ini")));
}

} // namespace
