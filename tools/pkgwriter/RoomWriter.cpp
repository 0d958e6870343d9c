/*
 * Serialises a set of rooms into one chunk, using labels for offsets whose targets are written
 * later. A first pass writes the room count and one reference or null per room; a second writes
 * each present room's record, followed by its lists. Each label referenced in a record is marked
 * where its list starts, so references and marks must stay paired. Two small helpers hold the
 * layouts that room lists and layers share.
 */
#include "RoomWriter.h"

namespace pkgw {

namespace {

// Used for room tiles and for type 3 layers, so a change in field order alters both.
void Tile(Chunk& c, const RoomTileInfo& t)
{
    c.I32(t.x).I32(t.y).I32(t.background).I32(t.left).I32(t.top).I32(t.width).I32(t.height).I32(t.depth).I32(t.id);
    c.F32(t.xscale).F32(t.yscale).U32(t.colour);
}

void Background(Chunk& c, const RoomBackgroundInfo& b)
{
    c.I32(b.visible).I32(b.foreground).I32(b.index).I32(b.x).I32(b.y).I32(b.tileH).I32(b.tileV);
    c.I32(b.hspeed).I32(b.vspeed).I32(b.stretch);
}

} // namespace

Chunk& WriteROOM(PackageWriter& w, const std::vector<RoomInfo>& rooms)
{
    Chunk& c = w.AddChunk("ROOM");
    std::vector<Label> recs;
    c.U32(uint32_t(rooms.size()));
    for (const RoomInfo& r : rooms) {
        if (r.present) {
            recs.push_back(w.NewLabel());
            c.Ref(recs.back());
        } else {
            // The unused label keeps recs parallel to rooms: with rooms present, absent, present,
            // the third room still finds its label at recs[2].
            recs.push_back(Label{});
            c.Null();
        }
    }
    for (size_t i = 0; i < rooms.size(); ++i) {
        const RoomInfo& r = rooms[i];
        if (!r.present) continue;
        Label bg = w.NewLabel(), views = w.NewLabel(), insts = w.NewLabel(), tiles = w.NewLabel(),
              layers = w.NewLabel();
        c.Mark(recs[i]);
        c.Str(r.name).Str(r.caption);
        c.I32(r.width).I32(r.height).I32(r.speed).I32(r.persistent).U32(r.colour).I32(r.showColour).I32(r.code);
        c.U16(r.flags).I16(r.version);
        c.Ref(bg).Ref(views).Ref(insts).Ref(tiles);
        c.I32(r.physics).I32(0).I32(0).I32(r.width).I32(r.height);
        c.F32(r.gravityX).F32(r.gravityY).F32(r.pixelsToMetres);
        // A version 1 record ends at pixelsToMetres; from version 2 one more reference follows.
        if (r.version >= 2) c.Ref(layers);

        c.Mark(bg);
        std::vector<Label> e = c.List(r.backgrounds.size());
        for (size_t k = 0; k < e.size(); ++k) {
            c.Mark(e[k]);
            Background(c, r.backgrounds[k]);
        }
        c.Mark(views);
        e = c.List(r.views.size());
        for (size_t k = 0; k < e.size(); ++k) {
            const RoomViewInfo& v = r.views[k];
            c.Mark(e[k]);
            c.I32(v.enabled).I32(v.x).I32(v.y).I32(v.width).I32(v.height).I32(v.portX).I32(v.portY);
            c.I32(v.portWidth).I32(v.portHeight).I32(v.hborder).I32(v.vborder).I32(v.hspeed).I32(v.vspeed).I32(v.object);
        }
        c.Mark(insts);
        e = c.List(r.instances.size());
        for (size_t k = 0; k < e.size(); ++k) {
            const RoomInstanceInfo& n = r.instances[k];
            c.Mark(e[k]);
            c.I32(n.x).I32(n.y).I32(n.object).I32(n.id).I32(n.code).F32(n.xscale).F32(n.yscale).U32(n.colour).F32(n.angle);
        }
        c.Mark(tiles);
        e = c.List(r.tiles.size());
        for (size_t k = 0; k < e.size(); ++k) {
            c.Mark(e[k]);
            Tile(c, r.tiles[k]);
        }
        c.Mark(layers);
        // Below version 2 any layers in the description are dropped: an empty list is still
        // written, but no reference in the record leads to it.
        e = c.List(r.version >= 2 ? r.layers.size() : 0);
        for (size_t k = 0; k < e.size(); ++k) {
            const RoomLayerInfo& l = r.layers[k];
            c.Mark(e[k]);
            c.I32(l.id).I32(l.type).I32(l.depth);
            // Any other type gets just the three common fields above.
            if (l.type == 1) {
                Background(c, l.background);
                c.U32(l.colour);
            } else if (l.type == 2) {
                // Ids sit inline after their count, without labels: ids 7 and 9 give 2, 7, 9.
                c.I32(int32_t(l.instanceIds.size()));
                for (int32_t id : l.instanceIds) c.I32(id);
            } else if (l.type == 3) {
                // Tiles go through a reference instead, though their list starts directly after
                // it.
                Label list = w.NewLabel();
                c.Ref(list);
                c.Mark(list);
                std::vector<Label> t = c.List(l.tiles.size());
                for (size_t j = 0; j < t.size(); ++j) {
                    c.Mark(t[j]);
                    Tile(c, l.tiles[j]);
                }
            }
        }
    }
    return c;
}

} // namespace pkgw
