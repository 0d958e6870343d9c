// Fennick's package for the text tests: its fonts loaded from FONT, and its
// texture pages made into textures on the current device, with each font's
// entry pointing at its page's texture id (as the TXTR loader leaves them).
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PackageWriter.h"
#include "core/ByteReader.h"
#include "core/Package.h"
#include "graphics/Font.h"
#include "graphics/Font_Main.h"
#include "graphics/GR_Texture.h"

namespace texttest {

inline void LoadFennickFonts(pkgw::Bytes& bytes)
{
    bytes = pkgw::ReadFileBytes(RUNNER_BINARY_DIR "/game/fennick.win");
    ASSERT_FALSE(bytes.empty()) << "build the game first";
    ASSERT_TRUE(Package_Adopt(bytes.data(), bytes.size()));
    std::string error;
    ASSERT_TRUE(Package_Walk(g_Package.data, g_Package.size, g_Package.chunks, error)) << error;
    const PackageChunk* font = g_Package.Find(Package_Tag("FONT"));
    ASSERT_NE(font, nullptr);
    ASSERT_TRUE(Font_Load(*font, g_Package.data, g_Package.size));
    ASSERT_EQ(Font_Count(), 2);

    const PackageChunk* txtr = g_Package.Find(Package_Tag("TXTR"));
    ASSERT_NE(txtr, nullptr);
    ByteReader r(g_Package.data, g_Package.size);
    r.seek(txtr->offset);
    const uint32_t pageCount = r.u32();
    std::vector<int> pages;
    for (uint32_t i = 0; i < pageCount; ++i) {
        ByteReader e(g_Package.data, g_Package.size);
        e.seek(r.u32() + 4);
        const uint32_t image = e.u32();
        ASSERT_TRUE(e.ok());
        pages.push_back(GR_Texture_LoadFromGameData(g_Package.data + image, txtr->end() - image, false));
        ASSERT_TRUE(GR_Texture_Exists(pages.back()));
    }
    for (int i = 0; i < Font_Count(); ++i) {
        auto* entry = const_cast<TPageEntry*>(Font_Get(i)->GetEntry());
        ASSERT_NE(entry, nullptr);
        ASSERT_TRUE(entry->tp >= 0 && size_t(entry->tp) < pages.size());
        entry->tp = int16_t(pages[size_t(entry->tp)]);
    }
}

} // namespace texttest
