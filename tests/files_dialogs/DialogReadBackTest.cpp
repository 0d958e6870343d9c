// The input form drawn without a display and read back: a long prompt grows
// the form, and the buttons and the edit field lie below its last text row.
// The picture is saved as files_dialogs_long_prompt.png in the working
// folder (the build's tests folder under CTest) for a person to look at.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "files/InputQuery.h"
#include "graphics/Image_PNG.h"
#include "platform/DialogWindow.h"

namespace {

bool IsInk(uint32_t p)
{
    return (p & 0xFF) < 0x80 && ((p >> 8) & 0xFF) < 0x80 && ((p >> 16) & 0xFF) < 0x80;
}

TEST(DialogReadBack, ALongPromptPushesTheButtonsBelowItsLastRow)
{
    if (!DialogFont_Ready()) GTEST_SKIP() << "DejaVu Sans is not installed";
    std::string prompt;
    for (int i = 0; i < 40; ++i) prompt += "word" + std::to_string(i) + " ";
    prompt += "\rlast line";
    DialogLayout layout = Dialog_InputLayout("Caption", prompt, "typed");
    const DialogLayout plain = Dialog_InputLayout("Caption", "Short", "");
    EXPECT_EQ(plain.height, 74);
    EXPECT_EQ(plain.Find(1)->y, 53);
    ASSERT_GT(layout.height, 74);
    const int grow = layout.height - 74;
    EXPECT_EQ(layout.Find(1)->y, 53 + grow);
    EXPECT_EQ(layout.Find(2)->y, 53 + grow);
    EXPECT_EQ(layout.Find(1061)->y, 27 + grow);
    EXPECT_EQ(layout.Find(1055)->h, 8 + grow);
    EXPECT_EQ(layout.Find(1055)->h % 8, 0);

    std::vector<uint32_t> px;
    int w = 0, h = 0;
    ASSERT_TRUE(DialogWindow_Render(layout, 1061, px, w, h));
    std::vector<uint8_t> rgba(px.size() * 4);
    for (size_t i = 0; i < px.size(); ++i) {
        rgba[i * 4 + 0] = uint8_t(px[i] >> 16);
        rgba[i * 4 + 1] = uint8_t(px[i] >> 8);
        rgba[i * 4 + 2] = uint8_t(px[i]);
        rgba[i * 4 + 3] = 255;
    }
    // Written where the test runs, not in a save area.
    std::string (*const resolve)(const char*) = g_pfnSavePathResolve;
    g_pfnSavePathResolve = [](const char* name) { return std::string(name); };
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    EXPECT_TRUE(write_png_file((std::string(cwd) + "/files_dialogs_long_prompt.png").c_str(), rgba.data(), w, h));
    g_pfnSavePathResolve = resolve;

    // The last row holding ink of the prompt, over the prompt's columns.
    const int bx = DialogFont_BaseX(), by = DialogFont_BaseY();
    const DialogItem& text = *layout.Find(1055);
    const int x0 = text.x * bx / 4, x1 = (text.x + text.w) * bx / 4;
    const int editTop = layout.Find(1061)->y * by / 8;
    const int buttonTop = layout.Find(1)->y * by / 8;
    int lastInk = -1;
    int inkRows = 0;
    for (int y = 0; y < editTop; ++y) {
        bool ink = false;
        for (int x = x0; x < x1; ++x) ink = ink || IsInk(px[size_t(y) * size_t(w) + size_t(x)]);
        if (ink) {
            lastInk = y;
            ++inkRows;
        }
    }
    ASSERT_GT(lastInk, 0);
    EXPECT_GT(inkRows, 2 * by) << "the prompt spans several rows";
    EXPECT_LT(lastInk, editTop);
    EXPECT_LT(editTop, buttonTop);
    // The buttons' labels are drawn below, inside the form.
    bool okInk = false;
    const DialogItem& ok = *layout.Find(1);
    for (int y = buttonTop; y < (ok.y + ok.h) * by / 8 && y < h; ++y)
        for (int x = ok.x * bx / 4 + 2; x < (ok.x + ok.w) * bx / 4 - 2; ++x)
            okInk = okInk || IsInk(px[size_t(y) * size_t(w) + size_t(x)]);
    EXPECT_TRUE(okInk);
    EXPECT_LE((ok.y + ok.h) * by / 8, h);
}

TEST(DialogReadBack, APasswordFieldShowsNoCharacterOfThePassword)
{
    if (!DialogFont_Ready()) GTEST_SKIP() << "DejaVu Sans is not installed";
    DialogLayout shown = Dialog_LoginLayout("me", "********");
    DialogLayout hidden = Dialog_LoginLayout("me", "hunter2!");
    std::vector<uint32_t> a, b;
    int w = 0, h = 0;
    ASSERT_TRUE(DialogWindow_Render(shown, 0, a, w, h));
    ASSERT_TRUE(DialogWindow_Render(hidden, 0, b, w, h));
    EXPECT_EQ(a, b);
}

TEST(DialogFolderEntries, FilteredByTheFirstPatternList)
{
    const std::vector<std::string> none = Dialog_FolderEntries("/nonexistent_folder_tql", "All|*", 10);
    EXPECT_TRUE(none.empty());
    const std::vector<std::string> dev = Dialog_FolderEntries("/dev", "Nulls|null;zero", 10);
    EXPECT_EQ(dev, (std::vector<std::string>{"null", "zero"}));
}

} // namespace
