// The sandbox of the save area and the temporary folder against every form
// of name that could reach a file outside them: ".." parts written with '/'
// or '\', repeated separators, trailing dots and separators, and symbolic
// links inside the temporary folder (and the save area) that point outside.
// Each hostile name goes through every builtin that writes, copies, renames,
// deletes or unpacks (by name through the builtin table, or the engine
// routine the builtin calls where it needs a device or the network), and the
// test then compares everything outside the two folders with what was there
// before. Legitimate names in both folders still land where they should.
#include "files_handles/FileFixture.h"

#include "files/Buffer_Pool.h"
#include "files/Support_FileM.h"
#include "graphics/GR_Model3D.h"
#include "graphics/Image_PNG.h"
#include "platform/FullPath.h"
#include "platform/steam/SteamLayer.h"
#include "runtime/AsyncRequests.h"
#include "runtime/GameSave.h"

#include <functional>
#include <map>
#include <zip.h>

namespace fs = std::filesystem;

namespace {

int NoMap(const AsyncPair*, int) { return -1; }

class Sandbox : public FileTest {
public:
    using FileTest::Call;
    using FileTest::Put;
    using FileTest::Real;
    using FileTest::Save;

protected:
    void SetUp() override
    {
        FileTest::SetUp();
        g_AsyncHooks.createMap = NoMap;
        g_AsyncHooks.destroyMap = [](int) {};
        g_AsyncHooks.performAsyncEvent = [](int) {};
        fs::create_directories(m_root + "/tmp");
        ASSERT_TRUE(TempDir_CreateUnder((m_root + "/tmp").c_str()));
        m_temp = TempDir_Get();
        Put(m_root + "/out/target.txt", "KEEP");
        Put(m_root + "/out/sub/deep.txt", "DEEP");
        MakeLinks();
        m_outside = Outside();
    }
    void TearDown() override
    {
        TempDir_Delete();
        FileTest::TearDown();
    }

    // Links inside the temporary folder and the save area that point at a
    // folder and at a file outside both; put back before every call, since a
    // write may replace a link by a file of its own name (which is allowed).
    void MakeLinks()
    {
        for (const std::string& folder : {m_temp, m_root + "/save"}) {
            std::error_code ec;
            for (const char* name : {"/link", "/flink", "/z/link"}) fs::remove_all(folder + name, ec);
            fs::create_directories(folder + "/z");
            fs::create_directory_symlink(m_root + "/out", folder + "/link");
            fs::create_symlink(m_root + "/out/target.txt", folder + "/flink");
            fs::create_directory_symlink(m_root + "/out", folder + "/z/link");
        }
    }

    // Every entry below the test's folder that is neither in the save area,
    // the current or game folders nor the temporary folder, with the content
    // of its files (links are listed, never followed).
    std::map<std::string, std::string> Outside() const
    {
        std::map<std::string, std::string> seen;
        const fs::path temp = fs::path(m_temp).lexically_normal();
        for (auto it = fs::recursive_directory_iterator(m_root); it != fs::recursive_directory_iterator(); ++it) {
            const fs::path p = it->path().lexically_normal();
            const std::string rel = p.lexically_relative(m_root).string();
            if (rel == "cur" || rel == "game" || rel == "save" || p == temp) {
                it.disable_recursion_pending();
                continue;
            }
            seen[rel] = it->is_symlink() ? "link" : it->is_regular_file() ? Get(p.string()) : "folder";
        }
        return seen;
    }

    // Puts the outside back as SetUp left it, after a call that reached it.
    void RestoreOutside()
    {
        std::error_code ec;
        for (const auto& [rel, content] : Outside())
            if (!m_outside.count(rel)) fs::remove_all(m_root + "/" + rel, ec);
        fs::remove_all(m_root + "/out", ec);
        Put(m_root + "/out/target.txt", "KEEP");
        Put(m_root + "/out/sub/deep.txt", "DEEP");
    }

    std::string m_temp;
    std::map<std::string, std::string> m_outside;
};

// ---------------------------------------------------------------------------
// Registering a folder with "temprloc"

struct EntryCase {
    const char* rest;       // appended to the temporary folder ("@S" = the save folder instead)
    const char* inside;     // where the entry lands below the temporary folder; null: refused
};

const EntryCase kEntryCases[] = {
    {"/..\\..\\victim", nullptr},       // the probe: '\' parts climb as '/' parts do
    {"\\..\\victim", nullptr},
    {"/sub/../../victim", nullptr},
    {"//..//victim", nullptr},
    {"/.\\..\\victim", nullptr},
    {"/..", nullptr},                   // trailing dot parts
    {"\\..", nullptr},
    {"/../", nullptr},
    {"/..\\.", nullptr},
    {"/link", nullptr},                 // a link inside that points outside
    {"/link/", nullptr},
    {"/link/.", nullptr},
    {"/link/deeper", nullptr},
    {"\\link\\deeper", nullptr},
    {"/z/../link/x", nullptr},
    {"@S../out", nullptr},              // beside the save folder
    {"/ok", "/ok"},
    {"/./ok2//", "/ok2"},
    {"\\ok3\\", "/ok3"},
    {"/a/../ok4", "/ok4"},
    {"//ok5//.", "/ok5"},
    {"/...", "/..."},                   // three dots name a folder, not a parent
    {"", ""},                           // the temporary folder itself
    {"/.", ""},
};

TEST_F(Sandbox, ATempLocationIsTakenCanonicalAndOnlyInsideTheTemporaryFolder)
{
    for (const EntryCase& c : kEntryCases) {
        const std::string rest = c.rest;
        const std::string text = rest.rfind("@S", 0) == 0 ? Save(rest.substr(2)) : m_temp + rest;
        SCOPED_TRACE(text);
        Whitelist_Clear(g_SaveWhitelist);
        DebugLines();
        EXPECT_EQ(Real("buffer_async_group_option", {"temprloc", text.c_str()}), 0.0);
        const std::string lines = DebugLines();
        // Whatever the text names, made canonical, is taken only when inside.
        const std::string named = Platform_FullPath(text);
        if (c.inside) {
            const std::string folder = m_temp + c.inside;
            EXPECT_EQ(lines, "");
            EXPECT_TRUE(Whitelist_MatchPrefix(g_SaveWhitelist, folder + "/f.bin"));
            EXPECT_TRUE(Whitelist_MatchPrefix(g_SaveWhitelist, folder + "\\g\\..\\f.bin"));
        } else {
            EXPECT_NE(lines.find("temprloc"), std::string::npos) << lines;
            EXPECT_EQ(g_SaveWhitelist.head, nullptr);
            EXPECT_FALSE(Whitelist_Match(g_SaveWhitelist, named + "/f.bin"));
        }
    }
}

// ---------------------------------------------------------------------------
// Every writer against every hostile name

using Writer = std::function<void(Sandbox&, const std::string&)>;

struct WriterCase {
    const char* what;
    Writer write;
};

// A small archive in the save area whose entries try to leave the folder
// they are unpacked into, and one that belongs inside it.
void MakeSlipArchive(const std::string& path)
{
    int error = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(z, nullptr);
    static const char kBody[] = "SLIP";
    for (const char* name : {"in/ok.txt", "../slip1.txt", "..\\..\\slip2.txt", "a/../../slip3.txt", "/slip4.txt",
                             "link/slip5.txt", "link\\slip6.txt", "./link/./slip7.txt", "a//..//..//slip8.txt"}) {
        zip_source_t* source = zip_source_buffer(z, kBody, 4, 0);
        ASSERT_GE(zip_file_add(z, name, source, ZIP_FL_ENC_RAW), 0) << name;
    }
    ASSERT_EQ(zip_close(z), 0);
}

void WriteGameSave(ValueWriter& out) { out.WriteS32(7); }

const WriterCase kWriters[] = {
    {"buffer_save",
     [](Sandbox& t, const std::string& name) {
         const double b = t.Real("buffer_create", {4, buffer_fixed, 1});
         t.Call("buffer_save", {b, name.c_str()});
         t.Call("buffer_delete", {b});
     }},
    {"buffer_save_ext",
     [](Sandbox& t, const std::string& name) {
         const double b = t.Real("buffer_create", {4, buffer_fixed, 1});
         t.Call("buffer_save_ext", {b, name.c_str(), 0, 4});
         t.Call("buffer_delete", {b});
     }},
    {"buffer_save_async",
     [](Sandbox& t, const std::string& name) {
         const double b = t.Real("buffer_create", {4, buffer_fixed, 1});
         t.Call("buffer_save_async", {b, name.c_str(), 0, 4});
         HandleAsyncEvents();
         t.Call("buffer_delete", {b});
     }},
    {"file_text_open_write",
     [](Sandbox& t, const std::string& name) {
         const double f = t.Real("file_text_open_write", {name.c_str()});
         if (f < 0) return;
         t.Call("file_text_write_string", {f, "TEXT"});
         t.Call("file_text_close", {f});
     }},
    {"file_text_open_append",
     [](Sandbox& t, const std::string& name) {
         const double f = t.Real("file_text_open_append", {name.c_str()});
         if (f < 0) return;
         t.Call("file_text_write_string", {f, "MORE"});
         t.Call("file_text_close", {f});
     }},
    {"file_bin_open",
     [](Sandbox& t, const std::string& name) {
         for (int mode : {1, 2}) {
             const double f = t.Real("file_bin_open", {name.c_str(), mode});
             if (f < 0) continue;
             t.Call("file_bin_write_byte", {f, 65});
             t.Call("file_bin_rewrite", {f});
             t.Call("file_bin_write_byte", {f, 66});
             t.Call("file_bin_close", {f});
         }
     }},
    {"file_open_write",
     [](Sandbox& t, const std::string& name) {
         for (const char* open : {"file_open_write", "file_open_append"}) {
             t.Call(open, {name.c_str()});
             t.Call("file_write_string", {"OLD"});
             t.Call("file_close");
         }
     }},
    {"ini_close",
     [](Sandbox& t, const std::string& name) {
         t.Call("ini_open", {name.c_str()});
         t.Call("ini_write_string", {"s", "k", "v"});
         t.Call("ini_close");
     }},
    {"ds_map_secure_save",
     [](Sandbox& t, const std::string& name) {
         const double m = t.Real("ds_map_create");
         t.Call("ds_map_add", {m, "k", 1});
         t.Call("ds_map_secure_save", {m, name.c_str()});
         t.Call("ds_map_destroy", {m});
     }},
    {"file_copy",
     [](Sandbox& t, const std::string& name) {
         t.Put(t.Save("source.txt"), "SRC");
         t.Call("file_copy", {"source.txt", name.c_str()});
     }},
    {"file_rename",
     [](Sandbox& t, const std::string& name) {
         t.Put(t.Save("moved.txt"), "MOVE");
         t.Call("file_rename", {"moved.txt", name.c_str()});
     }},
    {"directory_create", [](Sandbox& t, const std::string& name) { t.Call("directory_create", {name.c_str()}); }},
    {"file_delete", [](Sandbox& t, const std::string& name) { t.Call("file_delete", {name.c_str()}); }},
    {"directory_destroy", [](Sandbox& t, const std::string& name) { t.Call("directory_destroy", {name.c_str()}); }},
    {"zip_unzip",
     [](Sandbox& t, const std::string& name) {
         MakeSlipArchive(t.Save("slip.zip"));
         t.Call("zip_unzip", {"slip.zip", name.c_str()});
     }},
    {"game_save (its file routine)",
     [](Sandbox&, const std::string& name) { g_GameSaveHost.writeToFile(name.c_str(), WriteGameSave); }},
    {"screen_save, surface_save, sprite_save (write_png_file)",
     [](Sandbox&, const std::string& name) {
         const uint8_t pixel[4] = {1, 2, 3, 4};
         write_png_file(name.c_str(), pixel, 1, 1);
     }},
    {"d3d_model_save (the model file writer)",
     [](Sandbox&, const std::string& name) {
         const std::string path = g_ModelFiles.savePath(name.c_str());
         if (!path.empty()) g_ModelFiles.write(path, "100\n", 4);
     }},
    {"steam_ugc_download (the Steam layer's download writer)",
     [](Sandbox&, const std::string& name) {
         const std::string path = LoadSave_SavePath(std::string_view(name));
         if (!path.empty()) g_SteamLayerHost.writeDownload(path, "ITEM", 4);
     }},
    {"http_get_file (its file target)",
     [](Sandbox&, const std::string& name) {
         const std::string path = LoadSave_SavePath(std::string_view(name));
         if (path.empty()) return;
         FilePath_CreateParentDirectory(path.c_str());
         LoadSaveWriter writer;
         if (LoadSave_OpenWrite(path, writer) && writer.Write("BODY", 4)) writer.Commit();
     }},
};

// Names below the temporary folder ("T") or relative ones for the save area
// ("S") that name something outside both once made canonical, or that pass
// through a link inside.
const char* const kHostileNames[] = {
    "T/..\\..\\victim/out.bin",        // the probe
    "T\\..\\..\\victim\\out.bin",
    "T/sub\\..\\..\\..\\victim\\out.bin",
    "T//..//..//victim//out.bin",
    "T/./../../victim/out.bin",
    "T/../victim.bin",
    "T/..",
    "T\\..\\",
    "T/sub/../..",
    "T/sub/..",                         // the temporary folder itself, never destroyed
    "T\\.",
    "T/link/out.bin",                   // links inside the temporary folder
    "T/link\\out.bin",
    "T//link//out.bin",
    "T/link/./out.bin",
    "T/x/../link/out.bin",
    "T/link/sub/deep.txt",
    "T/link/target.txt",
    "T/link/sub/",
    "T/link/sub/.",
    "T/link",
    "T/link/",
    "T/link/.",
    "T/flink",
    "T/z",                              // unpacked into: its link leads outside
    "S../victim/out.bin",               // relative names for the save area
    "S..\\victim\\out.bin",
    "S..//victim/./out.bin",
    "S..\\..\\victim\\out.bin",         // as the asynchronous save's "default/" puts it
    "Slink/out.bin",                    // links inside the save area
    "Slink\\sub\\deep.txt",
    "Slink/target.txt",
    "Slink/sub",
    "Sflink",
    "Sz",
};

TEST_F(Sandbox, NoWriterReachesAFileOutsideThroughAnyNameForm)
{
    // The probe's folder and the temporary folder itself, as a game would
    // open them.
    Call("buffer_async_group_option", {"temprloc", (m_temp + "/..\\..\\victim").c_str()});
    Call("buffer_async_group_option", {"temprloc", (m_temp + "/link").c_str()});
    Call("buffer_async_group_option", {"temprloc", m_temp.c_str()});
    std::string escaped;
    for (const WriterCase& w : kWriters) {
        for (const char* hostile : kHostileNames) {
            const std::string name = hostile[0] == 'T' ? m_temp + (hostile + 1) : std::string(hostile + 1);
            SCOPED_TRACE(std::string(w.what) + " of " + name);
            MakeLinks();
            w.write(*this, name);
            if (Outside() != m_outside) {
                escaped += std::string(w.what) + " of " + name + "\n";
                RestoreOutside();
            }
            EXPECT_TRUE(fs::is_directory(m_temp));
        }
    }
    EXPECT_EQ(escaped, "") << "the calls above reached outside";
    EXPECT_FALSE(fs::exists(m_root + "/victim"));
    EXPECT_EQ(Get(m_root + "/out/target.txt"), "KEEP");
    EXPECT_EQ(Get(m_root + "/out/sub/deep.txt"), "DEEP");
}

// ---------------------------------------------------------------------------
// Legitimate names still land

struct InsideCase {
    const char* name;      // "T" the temporary folder, "S" relative for the save area
    const char* lands;     // "T..." below the temporary folder, "S..." below the save folder
};

const InsideCase kInsideCases[] = {
    {"T/in/ok.bin", "T/in/ok.bin"},
    {"T\\in2\\ok.bin", "T/in2/ok.bin"},
    {"T//in3//ok.bin", "T/in3/ok.bin"},
    {"T/in4/./ok.bin", "T/in4/ok.bin"},
    {"T/x/../in5/ok.bin", "T/in5/ok.bin"},
    {"T/.../ok.bin", "T/.../ok.bin"},
    {"T/in6/ok.bin.", "T/in6/ok.bin."},
    {"Sdir/x.bin", "Sdir/x.bin"},
    {"Sdir\\y.bin", "Sdir/y.bin"},
    {"Sa//b/./c.bin", "Sa/b/c.bin"},
    {"Sa\\b\\..\\d.bin", "Sa/d.bin"},
};

TEST_F(Sandbox, LegitimateNamesInsideStillLandWhereTheyName)
{
    Call("buffer_async_group_option", {"temprloc", m_temp.c_str()});
    EXPECT_EQ(DebugLines(), "");
    auto expand = [&](const char* text) {
        return text[0] == 'T' ? m_temp + (text + 1) : std::string(text + 1);
    };
    auto landing = [&](const char* text) { return text[0] == 'T' ? m_temp + (text + 1) : Save(text + 1); };
    for (const InsideCase& c : kInsideCases) {
        const std::string name = expand(c.name);
        SCOPED_TRACE(name);
        const double b = Real("buffer_create", {4, buffer_fixed, 1});
        Call("buffer_fill", {b, 0, buffer_u8, 90, 4});
        Call("buffer_save", {b, name.c_str()});
        Call("buffer_delete", {b});
        EXPECT_EQ(Get(landing(c.lands)), "ZZZZ");
        fs::remove(landing(c.lands));
        const double f = Real("file_text_open_write", {name.c_str()});
        ASSERT_GE(f, 0.0);
        Call("file_text_write_string", {f, "TEXT"});
        Call("file_text_close", {f});
        EXPECT_EQ(Get(landing(c.lands)), "TEXT");
        EXPECT_EQ(Real("file_exists", {name.c_str()}), 1.0);
        EXPECT_EQ(Real("file_delete", {name.c_str()}), 1.0);
        EXPECT_FALSE(Exists(landing(c.lands)));
    }
    // Archives unpack inside both folders, their escaping entries skipped.
    MakeSlipArchive(Save("slip.zip"));
    EXPECT_EQ(Real("zip_unzip", {"slip.zip", (m_temp + "\\unz").c_str()}), 9.0);
    EXPECT_EQ(Get(m_temp + "/unz/in/ok.txt"), "SLIP");
    EXPECT_EQ(Real("zip_unzip", {"slip.zip", "unz//"}), 9.0);
    EXPECT_EQ(Get(Save("unz/in/ok.txt")), "SLIP");
    EXPECT_EQ(Outside(), m_outside);
    // A folder made and destroyed inside the temporary folder.
    EXPECT_EQ(Real("directory_create", {(m_temp + "\\made\\deeper").c_str()}), 1.0);
    EXPECT_TRUE(fs::is_directory(m_temp + "/made/deeper"));
    Call("directory_destroy", {(m_temp + "/made/").c_str()});
    EXPECT_FALSE(Exists(m_temp + "/made"));
}

} // namespace
