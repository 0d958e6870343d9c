// The sprite, background, texture, tile and surface builtins called by name
// through the builtin table on the recording device, over a package the
// package writer makes: one 512 x 512 page, its entries, eight sprites, a
// font, a background and a room with three tiles, which becomes the running room.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "PackageWriter.h"
#include "RoomWriter.h"
#include "core/Code_Function.h"
#include "core/Error.h"
#include "core/Package.h"
#include "runtime/Instance.h"
#include "runtime/LoadGameData.h"
#include "runtime/Room.h"
#include "sprites/Background.h"
#include "sprites/Sprite.h"
#include "sprites_graphics/GraphicsFixture.h"

namespace drawbuiltins {

using gfxbuiltins::Arg;
using gfxbuiltins::CallBuiltin;
using gfxbuiltins::CallReal;

// Sprite indexes of the package.
enum : int { kSprThree = 0, kSprUV = 1, kSprTapMe = 2, kSprCard = 3, kSprGoldMedal = 4, kSprVector = 5,
             kSprSkeleton = 6, kSprNoEntry = 7 };
// Page entries, in TPAG order.
enum : int { kEntryThree0 = 0, kEntryThree1, kEntryThree2, kEntryUV, kEntryTapMe, kEntryCard, kEntryMedal,
             kEntryBack };
constexpr int kPageSize = 512;
constexpr int32_t kFirstTileId = 10000001;

// Calls a builtin by name with self (and other) set, as the interpreter does.
inline RValue CallAs(CInstance* self, const char* name, std::vector<Arg> args = {})
{
    int id = -1;
    RValue result = RValue_MakeUndefined();
    if (!Code_Function_Find(name, &id)) {
        ADD_FAILURE() << name << " is not registered";
        return result;
    }
    std::vector<RValue> values(args.size(), RValue_MakeUndefined());
    std::vector<RValue*> pointers;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i].text) RValue_SetString(values[i], args[i].text);
        else values[i] = RValue_MakeReal(args[i].real);
        pointers.push_back(&values[i]);
    }
    Builtin_Call(self, self, &result, int(args.size()), id, pointers.data());
    for (RValue& v : values) RValue_Release(v);
    return result;
}

// The reals of a one-row array result (released); empty for another kind.
inline std::vector<double> Reals(RValue r)
{
    std::vector<double> out;
    if (r.Kind() == VALUE_ARRAY && r.pArr && r.pArr->rowCount > 0)
        for (int32_t i = 0; i < r.pArr->rows[0].length; ++i) out.push_back(r.pArr->rows[0].items[i].val);
    RValue_Release(r);
    return out;
}

// A pointer result's value (released); -2 for a result of another kind.
inline int64_t PointerOf(RValue r)
{
    const int64_t v = r.Kind() == VALUE_PTR ? int64_t(reinterpret_cast<intptr_t>(r.ptr)) : -2;
    RValue_Release(r);
    return v;
}

struct DrawBuiltinsFixture : gfxbuiltins::GraphicsBuiltinsFixture {
    pkgw::Bytes bytes;
    std::vector<pkgw::Label> entryLabels;
    size_t entryOffsets[8] = {};
    std::unique_ptr<CRoom> room;

    void SetUp() override
    {
        gfxbuiltins::GraphicsBuiltinsFixture::SetUp();
        g_ShowErrors = false;
        g_ErrorOccurred = false;
        ASSERT_TRUE(LoadPackage());
        room = std::make_unique<CRoom>();
        room->CopyFrom(g_Rooms[0], true);
        g_RunRoom = room.get();
        g_ViewCullRect = {0, 0, 640, 480};
        g_bViewDirty = false;
    }
    void TearDown() override
    {
        g_RunRoom = nullptr;
        room.reset();
        g_DrawingInstance = nullptr;
        g_ViewCullRect = {};
        g_ErrorOccurred = false;
        g_ShowErrors = true;
        gfxbuiltins::GraphicsBuiltinsFixture::TearDown();
        g_Package = GamePackage{};
    }

    // The text of the last report since the previous call ("" for none); the
    // framed text holds the message.
    std::string LastReport()
    {
        const bool reported = g_ErrorOccurred;
        g_ErrorOccurred = false;
        return reported && g_ErrorLast && g_ErrorLast->text ? std::string(g_ErrorLast->text) : std::string();
    }
    // True when the last report since the previous call holds the text.
    bool Reported(const std::string& text) { return LastReport().find(text) != std::string::npos; }

    bool LoadPackage()
    {
        pkgw::PackageWriter w;
        pkgw::Gen8Info g;
        g.gameName = "DrawBuiltins";
        g.roomOrder = {0};
        g.lastTileId = uint32_t(kFirstTileId + 2);
        pkgw::WriteGEN8(w, g);
        pkgw::WriteOPTN(w, pkgw::OptionsInfo{});
        // The page: every pixel its own opaque colour.
        std::vector<uint8_t> raw = {'R', 'A', 'W', ' '};
        for (uint32_t v : {uint32_t(kPageSize), uint32_t(kPageSize), 0u})
            for (int i = 0; i < 4; ++i) raw.push_back(uint8_t(v >> (8 * i)));
        for (int y = 0; y < kPageSize; ++y)
            for (int x = 0; x < kPageSize; ++x)
                raw.insert(raw.end(), {uint8_t(x), uint8_t(y), uint8_t((x >> 8) | ((y >> 8) << 1)), 0xFF});
        entryLabels = pkgw::WriteTPAG(w, {
            {0, 0, 32, 32, 0, 0, 32, 32, 32, 32, 0},
            {32, 0, 32, 32, 0, 0, 32, 32, 32, 32, 0},
            {64, 0, 32, 32, 0, 0, 32, 32, 32, 32, 0},
            {128, 0, 64, 64, 0, 0, 64, 64, 64, 64, 0},
            {300, 300, 74, 72, 2, 5, 74, 72, 80, 80, 0},
            {0, 200, 142, 142, 0, 0, 142, 142, 142, 142, 0},
            {200, 200, 40, 80, 0, 0, 40, 80, 40, 80, 0},
            {0, 400, 64, 32, 0, 0, 64, 32, 64, 32, 0},
        });
        pkgw::WriteTXTR(w, {{0, pkgw::Bytes(raw.begin(), raw.end())}});
        auto sprite = [](const char* name, int width, int height, std::vector<int> frames) {
            pkgw::SpriteRecord s;
            s.name = name;
            s.width = width, s.height = height;
            s.bboxRight = width - 1, s.bboxBottom = height - 1;
            s.frames = std::move(frames);
            return s;
        };
        pkgw::SpriteRecord tapMe = sprite("sprTapMe", 80, 80, {kEntryTapMe});
        tapMe.originX = tapMe.originY = 40;
        pkgw::WriteSPRT(w, {sprite("sprThree", 32, 32, {kEntryThree0, kEntryThree1, kEntryThree2}),
                            sprite("sprUV", 64, 64, {kEntryUV}), tapMe, sprite("sprCard", 142, 142, {kEntryCard}),
                            sprite("sprGoldMedal", 40, 80, {kEntryMedal}), sprite("sprVector", 32, 32, {kEntryThree0}),
                            sprite("sprSkeleton", 32, 32, {kEntryThree0}), sprite("sprNoEntry", 32, 32, {-1})},
                        entryLabels);
        pkgw::FontRecord font;
        font.name = "fntPage";
        font.face = "Sans";
        font.entry = kEntryUV;
        font.glyphs = {{'A', 0, 0, 8, 8, 8, 0, {}}};
        pkgw::WriteFONT(w, {font}, entryLabels);
        pkgw::BackgroundRecord back;
        back.name = "bgTiles";
        back.entry = kEntryBack;
        pkgw::WriteBGND(w, {back}, entryLabels);
        pkgw::RoomInfo r;
        r.name = "room0";
        r.width = 320, r.height = 240;
        auto tile = [](int32_t id, int32_t x, int32_t depth) {
            pkgw::RoomTileInfo t;
            t.id = id, t.x = x, t.y = 0, t.depth = depth, t.left = 16, t.top = 0;
            return t;
        };
        r.tiles = {tile(kFirstTileId, 0, 100), tile(kFirstTileId + 1, 32, 200), tile(kFirstTileId + 2, 64, 100)};
        pkgw::WriteROOM(w, {r});
        w.AddStrings();
        bytes = w.Build();
        for (size_t i = 0; i < 8; ++i) entryOffsets[i] = w.OffsetOf(entryLabels[i]);
        if (!Package_Adopt(bytes.data(), bytes.size()) || !LoadGameData_FirstPass(g_Package.data, g_Package.size) ||
            !LoadGameData_ProcessChunks(g_Package.data, g_Package.size))
            return false;
        // Kinds the writer's plain records do not carry; only the refusals read them.
        Sprite_Data(kSprVector)->kind = kSpriteVector;
        Sprite_Data(kSprSkeleton)->kind = kSpriteSkeleton;
        return true;
    }
    // The package's entry as the loaded package holds it.
    TPageEntry* Entry(int i) const { return reinterpret_cast<TPageEntry*>(g_Package.data + entryOffsets[i]); }
    int64_t EntryValue(int i) const { return GR_TPE_ToValue(Entry(i)); }

    // Flushes the batch and hands over the quad vertices drawn since the last call.
    std::vector<QuadVertex> Quads()
    {
        GraphicsFlush();
        std::vector<QuadVertex> all;
        for (const batchtest::Draw& d : dev->draws) {
            auto v = d.Vertices<QuadVertex>();
            all.insert(all.end(), v.begin(), v.end());
        }
        dev->draws.clear();
        return all;
    }
};

}  // namespace drawbuiltins
