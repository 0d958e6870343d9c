// Backgrounds from image files: PNG, JPEG and GIF by their first bytes, the
// flags, a file that is no image, a missing file, and a failed replace that
// leaves the old image in place. Files are served by a fixture reader.
#include "PackageWriter.h"
#include "core/Code_Function.h"
#include "core/Console.h"
#include "core/MemoryManager.h"
#include "core/RValue.h"
#include "graphics/Bitmap32.h"
#include "library/Function_Action.h"
#include "sprites/Background.h"
#include "ConsoleText.h"
#include "RunnerReset.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

namespace {

// Tests backgrounds made from image files that are held in memory. SetUp fills g_Files and makes
// ReadFixture the reader, so adding or replacing by a plain name finds a fixture, and a name
// outside the map counts as a missing file. The tests then compare size, pixels, flags and slot
// count after good and bad input. The size limit test builds its pixels itself, and the last test
// reaches the replace through the built-in action.
std::map<std::string, pkgw::Bytes> g_Files;

// Answers null for an unknown name and then leaves *size untouched. The name must not be null,
// since the look-up builds a std::string from it; the test that adds a null name relies on being
// refused before it gets here.
uint8_t* ReadFixture(const char* name, size_t* size)
{
    auto it = g_Files.find(name);
    if (it == g_Files.end()) return nullptr;
    // The caller gets a copy of its own from the memory manager, while g_Files keeps its bytes.
    // The spare byte keeps the request above 0 for an empty file and is not counted in *size.
    auto* block = static_cast<uint8_t*>(MEM_ALLOC(it->second.size() + 1));
    std::memcpy(block, it->second.data(), it->second.size());
    *size = it->second.size();
    return block;
}

class BackgroundFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestSupport_ResetRunState();
        g_DebugConsole = &m_log;
        const std::string dir = std::string(RUNNER_TEST_DATA) + "/backgrounds/";
        for (const char* n : {"grey128.jpg", "index0.gif", "grey.png", "palette.png"})
            g_Files[n] = pkgw::ReadFileBytes(dir + n);
        // Both bad files start like an image: this one with the BM of a bitmap, the next with the
        // first four bytes of a PNG but zeros where the rest of the signature belongs. Choosing a
        // decoder by the first bytes is therefore not enough to accept them.
        g_Files["notes.txt"] = {'B', 'M', 'j', 'u', 'n', 'k'};
        g_Files["bad.png"] = {0x89, 'P', 'N', 'G', 0, 0, 0, 0};
        g_BackgroundFiles.read = ReadFixture;
    }
    void TearDown() override
    {
        g_BackgroundFiles.read = Background_NoFiles;
        g_Files.clear();
        TestSupport_ResetRunState();
    }
    std::string Log() const { return TestSupport_ConsoleText(m_log); }

    TErrStreamConsole m_log;
};

TEST_F(BackgroundFiles, EachDecoderByItsFirstBytes)
{
    struct Case {
        const char* file;
        int width, height;
        uint32_t first;   // pixel (0, 0) with the image's own alpha
    };
    // The GIF and the palette PNG expect the same first pixel: alpha 0 with the colour 0A141E
    // still in it. A decoder that cleared the colour of transparent pixels would fail here. The
    // JPEG has no alpha, so its pixels are opaque.
    const Case cases[] = {
        {"grey128.jpg", 8, 8, 0xFF808080u},
        {"index0.gif", 5, 3, 0x000A141Eu},
        {"grey.png", 4, 2, 0xFF000000u},
        {"palette.png", 5, 3, 0x000A141Eu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const int i = Background_Add(c.file, false, false, false);
        ASSERT_GE(i, 0) << Log();
        const CBackground* b = Background_Data(i);
        EXPECT_EQ(b->GetWidth(), c.width);
        EXPECT_EQ(b->GetHeight(), c.height);
        ASSERT_NE(b->GetBitmap(), nullptr);
        EXPECT_EQ(b->GetBitmap()->Pixel(0, 0), c.first) << "not transparent: the image keeps its alpha";
        EXPECT_STREQ(Background_Name(i), ("__newbackground" + std::to_string(i)).c_str());
    }
    // Transparent: made opaque, then the bottom-left colour removed.
    const int t = Background_Add("index0.gif", true, false, false);
    ASSERT_GE(t, 0);
    const CBitmap32* bm = Background_Data(t)->GetBitmap();
    // Shifting by 24 leaves the alpha. This pixel does not have the bottom-left colour, so it
    // stays opaque, while (0, 2), the bottom-left of a 5 x 3 image, loses its alpha.
    EXPECT_EQ(bm->Pixel(1, 0) >> 24, 0xFFu);
    EXPECT_EQ(bm->Pixel(0, 2) >> 24, 0u) << "the bottom-left pixel's colour";
    EXPECT_TRUE(Background_Data(t)->GetTransparent());
}

TEST_F(BackgroundFiles, FilesThatAreNoImageOrMissing)
{
    // The count is taken first because a failed add must leave no trace in the table, whether the
    // file was unreadable, missing or not named at all.
    const int before = Background_Count();
    EXPECT_EQ(Background_Add("notes.txt", false, false, false), -1);
    EXPECT_NE(Log().find("Failed to decode background data in notes.txt\n"), std::string::npos) << Log();
    EXPECT_EQ(Background_Add("bad.png", false, false, false), -1);
    EXPECT_EQ(Background_Add("missing.png", false, false, false), -1);
    EXPECT_EQ(Background_Add(nullptr, false, false, false), -1);
    EXPECT_EQ(Background_Count(), before) << "no slot is left behind";
    EXPECT_EQ(Background_AddAlpha("notes.txt", false), -1);
    EXPECT_EQ(Background_Count(), before);
}

TEST_F(BackgroundFiles, AFailedReplaceKeepsTheOldImage)
{
    const int i = Background_Add("grey.png", false, false, false);
    ASSERT_GE(i, 0);
    // Taken before the failed calls: a texture made anew from the same pixels would look alike,
    // and only its number would show it.
    const int64_t texture = Background_Data(i)->GetTexture();
    EXPECT_FALSE(Background_Replace(i, "notes.txt", false, false, false));
    EXPECT_FALSE(Background_Replace(i, "missing.png", false, false, false));
    EXPECT_FALSE(Background_Replace(i + 1, "grey.png", false, false, false)) << "outside the table";
    const CBackground* b = Background_Data(i);
    EXPECT_EQ(b->GetWidth(), 4);
    ASSERT_NE(b->GetBitmap(), nullptr);
    EXPECT_EQ(b->GetBitmap()->Pixel(1, 0), 0xFF505050u);
    EXPECT_EQ(b->GetTexture(), texture) << "the old texture is still the one drawn";

    // A replace that works comes after the failures, to show that they left the slot usable.
    EXPECT_TRUE(Background_Replace(i, "grey128.jpg", false, false, false));
    EXPECT_EQ(Background_Data(i)->GetWidth(), 8);
    EXPECT_STREQ(Background_Name(i), ("__newbackground" + std::to_string(i)).c_str()) << "the slot keeps its name";

    ASSERT_TRUE(Background_Delete(i));
    EXPECT_TRUE(Background_ReplaceAlpha(i, "palette.png", false)) << "an empty slot gets a background";
    EXPECT_EQ(Background_Data(i)->GetBitmap()->Pixel(0, 0) >> 24, 0u) << "alpha kept";
}

} // namespace

namespace {

TEST_F(BackgroundFiles, AnImageOverTheMaximumTextureSizeBecomesBlue)
{
    // Without a device the maximum is 8192.
    struct Case {
        int width, height, wantWidth, wantHeight;
        bool logged;
    };
    // Only the side over the limit is cut: 9000 x 100 becomes 8192 x 100. Exactly 8192 is still
    // allowed, so the last case keeps its size and its pixels.
    const Case cases[] = {{9000, 100, 8192, 100, true}, {100, 9000, 100, 8192, true}, {8192, 2, 8192, 2, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        // The whole log is compared with the message below, not searched for it, so whatever an
        // earlier case wrote has to go first.
        m_log.Clear();
        // The source colour has alpha 0x80 and differs from the opaque blue 0xFF0000FF, so one
        // pixel tells which of the two the background holds.
        const std::vector<uint32_t> pixels(size_t(c.width) * size_t(c.height), 0x80123456u);
        const int i = Background_AddEmpty();
        Background_Data(i)->CreateFromPixels(pixels.data(), c.width, c.height, false, false, false, true);
        const CBackground* b = Background_Data(i);
        EXPECT_EQ(b->GetWidth(), c.wantWidth);
        EXPECT_EQ(b->GetHeight(), c.wantHeight);
        ASSERT_NE(b->GetBitmap(), nullptr);
        EXPECT_EQ(b->GetBitmap()->GetWidth(), c.wantWidth);
        const uint32_t want = c.logged ? 0xFF0000FFu : 0x80123456u;
        EXPECT_EQ(b->GetBitmap()->Pixel(0, 0), want);
        // The opposite corner is read as well, to show that the image is filled up to its new
        // size.
        EXPECT_EQ(b->GetBitmap()->Pixel(c.wantWidth - 1, c.wantHeight - 1), want);
        EXPECT_EQ(Log() == "Error creating background: image width or height exceeds maximum texture size of 8192\n",
                  c.logged)
            << Log();
    }
}

} // namespace

namespace {

// action_replace_background calls Background_Replace with the background's
// own flags once the action's checks (the background, the file) pass.
TEST_F(BackgroundFiles, TheReplaceActionKeepsTheFlags)
{
    // The function table is emptied before the actions are registered and again at the end, so
    // they are there for this test only.
    Code_Function_Free();
    InitActionFunctions();
    // The action asks this hook whether the file exists, apart from the reader that later loads
    // it. Both look in g_Files, so they agree on each name.
    g_ActionHost.fileExists = [](const char* name) { return g_Files.count(name) > 0; };
    const int i = Background_Add("index0.gif", true, true, true);
    ASSERT_GE(i, 0);
    int id = -1;
    ASSERT_TRUE(Code_Function_Find("action_replace_background", &id));
    // Calls the action as a script would, with the slot and the file name as values passed through
    // an array of pointers. The name and the result may hold references and are released after the
    // call; the real number needs no release.
    auto call = [&](const char* file) {
        RValue args[2] = {RValue_MakeReal(i), RValue_MakeUndefined()};
        RValue_SetString(args[1], file);
        RValue* ptrs[2] = {&args[0], &args[1]};
        RValue r = RValue_MakeUndefined();
        Builtin_Call(nullptr, nullptr, &r, 2, id, ptrs);
        RValue_Release(r);
        RValue_Release(args[1]);
    };
    // The call passes only a slot and a name, so the three flags found true afterwards can come
    // only from the background itself. The width going from 5 to 8 proves that the image did
    // change.
    call("grey128.jpg");
    const CBackground* b = Background_Data(i);
    EXPECT_EQ(b->GetWidth(), 8);
    EXPECT_TRUE(b->GetTransparent());
    EXPECT_TRUE(b->GetSmooth());
    EXPECT_TRUE(b->GetPreload());
    // This name is in g_Files and so passes the check for existence; it is the decoding that
    // fails.
    call("notes.txt");
    EXPECT_EQ(Background_Data(i)->GetWidth(), 8) << "a file that does not decode keeps the image";
    Code_Function_Free();
}

} // namespace
