// The file-name dialogs: the chosen path joins the read or save whitelist as
// an exact entry, so the save area resolves it to itself and nothing beside it.
#include "DialogFixture.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>

#include "files/LoadSave.h"

namespace {

// Each test works in a temporary folder of its own, so the whitelist checks use real absolute
// paths that no other test shares. Files made through Make are remembered and removed afterwards.
class FileDialogs : public DialogTest {
protected:
    void SetUp() override
    {
        // The base runs first: it resets the run state and installs the scripted presenter, which
        // the tests then feed with Dialog_Script_Push.
        DialogTest::SetUp();
        char pattern[] = "/tmp/tql_dialogs_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        char real[PATH_MAX];
        // The tests compare paths as exact text. If /tmp is itself a link, the name from mkdtemp
        // and its resolved form differ, so the resolved one is kept.
        ASSERT_NE(realpath(pattern, real), nullptr);
        m_dir = real;
    }
    void TearDown() override
    {
        // rmdir removes only an empty folder, so the files have to go first.
        for (const std::string& f : m_files) unlink(f.c_str());
        rmdir(m_dir.c_str());
        DialogTest::TearDown();
    }
    std::string Make(const char* name)
    {
        std::string path = m_dir + "/" + name;
        // The unnamed stream is closed at the end of this statement, so the file is complete on
        // disk before its path is returned.
        std::ofstream(path) << "x";
        m_files.push_back(path);
        return path;
    }
    std::string m_dir;
    std::vector<std::string> m_files;
};

TEST_F(FileDialogs, APickedSavePathResolvesToItselfAndOnlyItself)
{
    const std::string picked = m_dir + "/slot1.sav";
    const std::string beside = m_dir + "/slot2.sav";
    // Before the dialog the same path resolves to nothing, which shows that the later match comes
    // from the pick.
    EXPECT_EQ(LoadSave_SavePath(picked), "");
    Dialog_Script_Push(DialogAnswer(true, picked));
    EXPECT_EQ(Text("get_save_filename", {"Saves|*.sav", "slot1.sav"}), picked);
    EXPECT_EQ(LoadSave_SavePath(picked), picked);
    EXPECT_EQ(LoadSave_SavePath(beside), "");
    EXPECT_FALSE(Whitelist_Match(g_ReadWhitelist, picked));
}

TEST_F(FileDialogs, APickedOpenPathMustExistAndJoinsTheReadWhitelist)
{
    const std::string there = Make("level.txt");
    const std::string missing = m_dir + "/missing.txt";
    // The answer is OK but the file does not exist: the script gets an empty string and the
    // whitelist gains no entry.
    Dialog_Script_Push(DialogAnswer(true, missing));
    EXPECT_EQ(Text("get_open_filename", {"Text|*.txt", ""}), "");
    EXPECT_FALSE(Whitelist_Match(g_ReadWhitelist, missing));
    Dialog_Script_Push(DialogAnswer(true, there));
    EXPECT_EQ(Text("get_open_filename_ext", {"Text|*.txt", "", m_dir.c_str(), "Pick a level"}), there);
    EXPECT_TRUE(Whitelist_Match(g_ReadWhitelist, there));
    EXPECT_FALSE(Whitelist_Match(g_SaveWhitelist, there));
    // A cancelled answer gives an empty string even though it carries the path of an existing
    // file.
    Dialog_Script_Push(DialogAnswer(false, there));
    EXPECT_EQ(Text("get_open_filename", {"Text|*.txt", ""}), "");
}

TEST_F(FileDialogs, TheFormCarriesFilterNameFolderAndTitle)
{
    // The lambda captures nothing, so the form it receives is kept in a static.
    static DialogForm s_form;
    g_DialogHost.ask = [](const DialogForm& form) {
        s_form = form;
        return DialogAnswer(false, "");
    };
    Text("get_save_filename_ext", {"Pictures|*.png|All|*.*", "shot", "/home", "Save the picture"});
    EXPECT_EQ(s_form.kind, kDialogSaveFile);
    EXPECT_EQ(s_form.filter, "Pictures|*.png|All|*.*");
    EXPECT_EQ(s_form.text, "shot");
    EXPECT_EQ(s_form.folder, "/home");
    EXPECT_EQ(s_form.prompt, "Save the picture");
}

TEST_F(FileDialogs, ASavePathWithoutExtensionTakesTheFiltersFirstOne)
{
    struct Case { const char* filter; const char* extension; };
    // The extension comes from the first pattern of the first pair: "*.sav;*.bak" gives "sav". A
    // "*.*" pattern or a filter without a bar gives none.
    const Case kCases[] = {
        {"Pictures|*.png", "png"},
        {"Text|*.txt|All|*.*", "txt"},
        {"Several|*.sav;*.bak", "sav"},
        {"All|*.*", ""},
        {"no bar", ""},
        {"", ""},
    };
    for (const Case& c : kCases) EXPECT_EQ(Dialog_DefaultExtension(c.filter), c.extension) << c.filter;

    Dialog_Script_Push(DialogAnswer(true, m_dir + "/shot"));
    EXPECT_EQ(Text("get_save_filename", {"Pictures|*.png", ""}), m_dir + "/shot.png");
    // A path that already has an extension keeps it, even one the filter does not list.
    Dialog_Script_Push(DialogAnswer(true, m_dir + "/shot.jpg"));
    EXPECT_EQ(Text("get_save_filename", {"Pictures|*.png", ""}), m_dir + "/shot.jpg");
}

TEST_F(FileDialogs, APathLongerThanTwoHundredSixtyBytesIsKeptWhole)
{
    // The file name alone has 304 bytes, 300 plus ".sav", so a buffer of 260 bytes would cut it.
    const std::string longPath = m_dir + "/" + std::string(300, 'n') + ".sav";
    Dialog_Script_Push(DialogAnswer(true, longPath));
    EXPECT_EQ(Text("get_save_filename", {"Saves|*.sav", ""}), longPath);
    EXPECT_TRUE(Whitelist_Match(g_SaveWhitelist, longPath));
}

} // namespace
