// asset_get_index and asset_get_type across the tables: the first table that
// knows a name decides, shaders count for the index but not for the type,
// named constants answer the index last, and names match exactly.
#include "ResourceFixture.h"

#include "core/Code_Constant.h"

#include <algorithm>
#include <cstring>

namespace {

using namespace restest;

// Sprites and shaders stand in through their finders: a sprite that shares
// oBase's name and a shader of its own.
int SpriteNamedLikeAnObject(const char* name) { return std::strcmp(name, "oBase") == 0 ? 4 : -1; }
int OneShader(const char* name) { return std::strcmp(name, "shGlow") == 0 ? 2 : -1; }

class AssetLookUp : public ResourceTest {
protected:
    void SetUp() override
    {
        std::copy(g_pfnAssetFind, g_pfnAssetFind + kAssetFamilyCount, m_saved);
        ResourceTest::SetUp();
        g_pfnAssetFind[kAssetSprite] = SpriteNamedLikeAnObject;
        g_pfnAssetFind[kAssetShader] = OneShader;
    }
    void TearDown() override
    {
        std::copy(m_saved, m_saved + kAssetFamilyCount, g_pfnAssetFind);
        ResourceTest::TearDown();
    }
    AssetFinder m_saved[kAssetFamilyCount];
};

TEST_F(AssetLookUp, FirstTableDecidesAndShadersOnlyHaveAnIndex)
{
    struct Case {
        const char* name;
        double index;
        double type;
    };
    const Case cases[] = {
        {"oBase", double(kBase), 0},       // an object's and a sprite's name: the object
        {"shGlow", 2, -1},                 // a shader: an index, no type
        {"scrFail", double(kFail), 6},
        {"rmFirst", double(kFirstRoom), 3},
        {"tlNone", double(kNoMoments), 8},
        {"pLine", double(kLine), 5},
        {"oSelfParent", double(kSelfParent), 0},
        {"rmfirst", -1, -1},
        {"", -1, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Num("asset_get_index", {c.name}), c.index) << c.name;
        EXPECT_EQ(Num("asset_get_type", {c.name}), c.type) << c.name;
    }
}

TEST_F(AssetLookUp, NamedConstantsAnswerTheIndexOnly)
{
    Code_Constant_AddReal("kLives", 3);
    Code_Constant_AddReal("kLives", 5);
    Code_Constant_AddReal("pLine", 77);
    EXPECT_EQ(Num("asset_get_index", {"kLives"}), 5);
    EXPECT_EQ(Num("asset_get_type", {"kLives"}), -1);
    // A resource of that name comes first.
    EXPECT_EQ(Num("asset_get_index", {"pLine"}), double(kLine));
}

} // namespace
