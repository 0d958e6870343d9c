#include "GamePackage.h"

#include "PackageWriter.h"
#include "runtime/Object_Class.h"

#include <cstdio>
#include <stdexcept>

namespace fennick {

namespace {

// The short name of the project (GEN8 file and game name); the save folder is named after it.
const char* const kProjectName = "FennickMemory";
const char* const kDisplayName = "Fennick";
constexpr int kBytecodeVersion = 15;

using pkgw::Chunk;
using pkgw::Label;
using pkgw::PackageWriter;
using pkgw::SpriteRecord;
using pkgw::FontGlyph;
using pkgw::FontRecord;
using pkgw::WriteFONT;
using pkgw::BackgroundRecord;
using pkgw::WriteBGND;
using pkgw::WriteSPRT;

constexpr int kSlots = 8;              // background and view slots of a room

void WriteSounds(PackageWriter& w)
{
    std::vector<pkgw::SoundRecord> records;
    for (const SoundDef& s : FennickSounds()) {
        pkgw::SoundRecord r;
        r.name = s.name;
        r.kind = 100;                 // streamed from its own file beside the game
        r.extension = ".ogg";
        r.file = s.file;
        r.volume = s.volume;
        records.push_back(r);         // no effects, no pan, group 0, not embedded
    }
    pkgw::WriteSOND(w, records);
}

void WriteSprites(PackageWriter& w, const GameAssets& assets, const std::vector<Label>& entries)
{
    std::vector<SpriteRecord> records;
    int entry = 0;
    for (const SpriteAsset& s : assets.sprites) {
        const std::vector<uint8_t> mask = SpriteMask(s);
        const Box box = MaskBox(mask, s.width, s.height);
        SpriteRecord r;
        r.name = s.name;
        r.width = s.width;
        r.height = s.height;
        r.bboxLeft = box.left, r.bboxRight = box.right, r.bboxBottom = box.bottom, r.bboxTop = box.top;
        // Not transparent, not smooth, not preloaded, automatic box; collisions
        // use the bounding box (precise off), so a click anywhere on a button counts.
        r.originX = s.originX;
        r.originY = s.originY;
        for (size_t f = 0; f < s.frames.size(); ++f) r.frames.push_back(entry++);
        r.masks = {mask};                                    // one mask for all frames
        records.push_back(std::move(r));
    }
    WriteSPRT(w, records, entries);
}

void WriteBackgrounds(PackageWriter& w, const GameAssets& assets, const std::vector<Label>& entries, size_t first)
{
    // Not transparent, not smoothed, not preloaded; each draws from its entry.
    std::vector<BackgroundRecord> records;
    for (size_t i = 0; i < assets.backgrounds.size(); ++i) {
        BackgroundRecord r;
        r.name = assets.backgrounds[i].name;
        r.entry = int(first + i);
        records.push_back(std::move(r));
    }
    WriteBGND(w, records, entries);
}

void WriteScripts(PackageWriter& w)
{
    Chunk& c = w.AddChunk("SCPT");
    const auto scripts = FennickScripts();
    std::vector<Label> recs = c.List(scripts.size());
    for (size_t i = 0; i < scripts.size(); ++i)
        c.Mark(recs[i]).Str(scripts[i].name).I32(scripts[i].codeIndex);
}

void WriteFonts(PackageWriter& w, const GameAssets& assets, const std::vector<Label>& entries, size_t first)
{
    std::vector<FontRecord> fonts;
    for (size_t i = 0; i < assets.fonts.size(); ++i) {
        const FontAsset& f = assets.fonts[i];
        FontRecord r;
        r.name = f.name;
        r.face = f.face;
        r.points = f.points;
        r.first = static_cast<uint32_t>(f.first);
        r.charset = 1;
        r.antialias = 3;
        r.last = f.last;
        r.entry = static_cast<int>(first + i);
        for (const Glyph& gl : f.sheet.glyphs) {
            FontGlyph g;
            g.character = static_cast<uint16_t>(gl.character);
            g.x = static_cast<int16_t>(gl.x), g.y = static_cast<int16_t>(gl.y);
            g.width = static_cast<int16_t>(gl.width), g.height = static_cast<int16_t>(gl.height);
            g.shift = static_cast<int16_t>(gl.shift), g.offset = static_cast<int16_t>(gl.offset);
            r.glyphs.push_back(g);                           // no kerning pairs
        }
        fonts.push_back(std::move(r));
    }
    // The character table: codes 0..127 stand for themselves, the rest for "?".
    WriteFONT(w, fonts, entries);
}

void WriteObjects(PackageWriter& w)
{
    Chunk& c = w.AddChunk("OBJT");
    const auto& objects = FennickObjects();
    std::vector<Label> recs = c.List(objects.size());
    for (size_t i = 0; i < objects.size(); ++i) {
        const ObjectDef& o = objects[i];
        c.Mark(recs[i]);
        c.Str(o.name).I32(o.sprite);
        c.U32(1).U32(0).I32(o.depth).U32(0);                 // visible, not solid, depth, not persistent
        c.I32(-100).I32(-1);                                 // no parent, the sprite's mask
        // Physics off, with the default settings.
        c.U32(0).U32(0).U32(0).F32(0.5f).F32(0.1f).U32(0).F32(0.1f).F32(0.1f).U32(0);
        c.F32(0.2f).U32(1).U32(0);
        std::vector<Label> types = c.List(kEventTypeCount);
        for (int t = 0; t < kEventTypeCount; ++t) {
            std::vector<const EventDef*> evs;
            for (const EventDef& e : o.events)
                if (e.type == t) evs.push_back(&e);
            c.Mark(types[t]);
            std::vector<Label> events = c.List(evs.size());
            for (size_t k = 0; k < evs.size(); ++k) {
                c.Mark(events[k]).I32(evs[k]->number);
                std::vector<Label> actions = c.List(1);
                // One action that runs code: library 1, kind 7, no relative
                // option, not a question, applies to self, execution type 2,
                // one argument; the code index at byte 32.
                c.Mark(actions[0]);
                c.U32(1).U32(static_cast<uint32_t>(evs[k]->action)).U32(7).U32(0).U32(0).U32(1).U32(2);
                c.Str("").I32(evs[k]->codeIndex).U32(1).I32(-1).U32(0).U32(0).U32(0);
            }
        }
    }
}

void WriteRooms(PackageWriter& w)
{
    Chunk& c = w.AddChunk("ROOM");
    const auto& rooms = FennickRooms();
    std::vector<Label> recs = c.List(rooms.size());
    for (size_t i = 0; i < rooms.size(); ++i) {
        const RoomDef& r = rooms[i];
        Label bgs = w.NewLabel(), views = w.NewLabel(), insts = w.NewLabel(), tiles = w.NewLabel();
        c.Mark(recs[i]);
        c.Str(r.name).Str("").I32(kRoomWidth).I32(kRoomHeight).I32(kRoomSpeed).U32(0);
        c.U32(r.colour).U32(1).I32(-1);                      // colour drawn, no creation code
        c.U16(2).I16(0);                                     // views off; record without layers
        c.Ref(bgs).Ref(views).Ref(insts).Ref(tiles);
        c.U32(0).I32(0).I32(0).I32(1024).I32(768);           // no physics world; its extent
        c.F32(0.0f).F32(10.0f).F32(0.1f);                    // gravity, metres per pixel

        c.Mark(bgs);
        std::vector<Label> slots = c.List(kSlots);
        for (int s = 0; s < kSlots; ++s) {
            const bool used = s == 0 && r.background >= 0;
            c.Mark(slots[s]);
            c.U32(used ? 1 : 0).U32(0).I32(used ? r.background : -1).I32(0).I32(0);
            c.U32(1).U32(1).I32(0).I32(0).U32(0);            // tiled both ways, no scrolling, no stretch
        }
        c.Mark(views);
        std::vector<Label> vs = c.List(kSlots);
        for (int s = 0; s < kSlots; ++s) {
            c.Mark(vs[s]);
            c.U32(0).I32(0).I32(0).I32(kRoomWidth).I32(kRoomHeight);
            c.I32(0).I32(0).I32(kRoomWidth).I32(kRoomHeight);
            c.I32(32).I32(32).I32(-1).I32(-1).I32(-1);
        }
        c.Mark(insts);
        std::vector<Label> is = c.List(r.instances.size());
        for (size_t k = 0; k < r.instances.size(); ++k) {
            const InstanceDef& inst = r.instances[k];
            c.Mark(is[k]);
            c.I32(inst.x).I32(inst.y).I32(inst.object).I32(inst.id).I32(inst.creationCode);
            c.F32(1.0f).F32(1.0f).U32(0xFFFFFFFFu).F32(0.0f);
        }
        c.Mark(tiles);
        c.List(0);
    }
}

void WritePageEntries(PackageWriter& w, const TexturePage& page, const std::vector<Label>& labels)
{
    Chunk& c = w.AddChunk("TPAG");
    c.ListOf(labels);
    for (size_t i = 0; i < page.entries.size(); ++i) {
        const PageEntry& e = page.entries[i];
        c.Mark(labels[i]);
        for (int v : {e.srcX, e.srcY, e.srcW, e.srcH, e.tgtX, e.tgtY, e.tgtW, e.tgtH, e.fullW, e.fullH, e.page})
            c.I16(static_cast<int16_t>(v));
    }
}

} // namespace

bool BuildFennickPackage(const GameAssets& assets, const TexturePage& page, std::vector<uint8_t>& out,
                         std::string& error)
{
    const size_t frames = GameFrameCount(assets);
    if (page.entries.size() != frames + assets.backgrounds.size() + assets.fonts.size()) {
        error = "the texture page does not hold one entry per frame, background and font";
        return false;
    }
    try {
        PackageWriter w;
        pkgw::Gen8Info gen;
        gen.debugFlag = 1;                                   // debug_mode reads false
        gen.bytecodeVersion = kBytecodeVersion;
        gen.fileName = kProjectName;
        gen.configName = "Default";
        gen.lastInstanceId = 100025;                         // the rooms' instances are 100000..100024
        gen.lastTileId = 10000000;
        gen.gameId = 988080286;
        gen.gameName = kProjectName;
        gen.version[0] = 1;
        gen.version[1] = 0;
        gen.version[2] = 0;
        gen.version[3] = 1757;
        gen.windowWidth = kRoomWidth;
        gen.windowHeight = kRoomHeight;
        gen.infoFlags = (1u << 3) | (1u << 4) | (1u << 5) | (1u << 7);
        gen.timestamp = 1463229156;
        gen.displayName = kDisplayName;
        gen.unused104 = 0;
        gen.capabilities = 0x0000000008E00260ull;
        gen.steamAppId = 0;
        gen.unused124 = 6502;
        gen.roomOrder = {0, 1, 2};
        pkgw::WriteGEN8(w, gen);

        pkgw::OptionsInfo opt;
        opt.flags = 0x00CC7A16u;                             // new audio system, cursor shown, ...
        opt.value16 = -1;
        opt.windowColour = 0;
        opt.value56 = 255;
        pkgw::WriteOPTN(w, opt);

        w.AddEmptyList("EXTN");
        WriteSounds(w);
        pkgw::WriteAGRP(w, {});

        std::vector<Label> entries;
        for (size_t i = 0; i < page.entries.size(); ++i) entries.push_back(w.NewLabel());
        WriteSprites(w, assets, entries);
        WriteBackgrounds(w, assets, entries, frames);
        w.AddEmptyList("PATH");
        WriteScripts(w);
        w.AddEmptyList("SHDR");
        WriteFonts(w, assets, entries, frames + assets.backgrounds.size());
        w.AddEmptyList("TMLN");
        WriteObjects(w);
        WriteRooms(w);
        w.AddChunk("DAFL");
        WritePageEntries(w, page, entries);
        // The game's code is native: no bytecode, variable or function chunks.
        w.AddChunk("CODE");
        w.AddChunk("VARI");
        w.AddChunk("FUNC");
        w.AddStrings();
        pkgw::TexturePage tp;
        tp.image = EncodePng(page.image);
        if (tp.image.empty()) {
            error = "cannot encode the texture page";
            return false;
        }
        pkgw::WriteTXTR(w, {tp}).Align(4);
        pkgw::WriteAUDO(w, {});
        out = w.Build();
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
    return true;
}

std::string EmbeddedPackageSource(const std::vector<uint8_t>& package, const std::string& symbol)
{
    std::string s;
    s.reserve(package.size() * 5 + 512);
    s += "// Generated by fennickpack from Fennick's pictures, fonts and tables. Do not edit.\n";
    s += "#include <cstdint>\n\n";
    s += "// Not const: the package is patched in place when it loads, as a file would be.\n";
    s += "alignas(16) uint8_t " + symbol + "[] = {\n";
    char buf[8];
    for (size_t i = 0; i < package.size(); ++i) {
        std::snprintf(buf, sizeof buf, "%u,", package[i]);
        s += buf;
        if (i % 32 == 31) s += '\n';
    }
    s += "\n};\n";
    s += "extern const uint32_t " + symbol + "Size = " + std::to_string(package.size()) + "u;\n";
    return s;
}

} // namespace fennick
