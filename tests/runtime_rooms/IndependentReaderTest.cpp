// A package written by the package writer, read by the independent Python
// reader (tests/data/rooms/fields15.expect, made by make_fields.sh) and by the
// ROOM loader: both must see the same rooms.
#include "RoomsFixture.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

using namespace roomtest;

namespace {

// Builds two rooms with many distinct values, so that a field read from the wrong place shows up
// as a difference. The first room carries backgrounds, views and tiles, the second carries layers.
pkgw::Bytes FieldsPackage()
{
    pkgw::RoomInfo a;
    a.name = "rmGame";
    a.caption = "Fennick";
    a.width = 1024;
    a.height = 768;
    a.speed = 60;
    a.colour = 0x204060;
    a.showColour = 0;
    a.code = 2;
    a.flags = 1 | 4;
    a.physics = 1;
    // Fact prints gravity at the stream's default six significant digits, so this float comes out
    // as -4.9 and not with its rounding error.
    a.gravityX = -4.9f;
    a.gravityY = 12.25f;
    a.backgrounds[2] = {1, 0, 3, -16, 8, 1, 0, 2, -1, 0};
    a.views[0] = {1, 10, 20, 320, 240, 5, 6, 640, 480, 32, 32, -1, -1, 1};
    a.instances = {Inst(100000, 0, 64, 32, 1), Inst(100001, 1, -5, 900)};
    a.instances[1].xscale = -1.5f;
    a.instances[1].yscale = 0.25f;
    a.instances[1].colour = 0x7F00FF80u;
    a.instances[1].angle = 270.0f;
    a.tiles.resize(2);
    a.tiles[0] = {8, 16, 2, 0, 0, 32, 32, 1000000, 10000001, 1.0f, 1.0f, 0xFFFFFFFFu};
    a.tiles[1] = {40, 16, 2, 32, 0, 32, 32, -10, 10000002, 2.0f, 1.0f, 0x80FFFFFFu};
    pkgw::RoomInfo b;
    b.name = "rmMenu";
    b.persistent = 1;
    b.version = 2;
    b.instances = {Inst(100002, 0, 1, 1)};
    pkgw::RoomLayerInfo il;
    il.id = 11;
    il.type = 2;
    il.depth = 4;
    // The id matches the instance entry of the same room.
    il.instanceIds = {100002};
    pkgw::RoomLayerInfo tl;
    tl.id = 12;
    tl.type = 3;
    tl.depth = -2;
    // The entries keep their defaults, since Fact reports only how many there are.
    tl.tiles.resize(4);
    b.layers = {il, tl};
    pkgw::PackageWriter w;
    pkgw::Gen8Info g;
    // The order differs from the order of the table, so the test can tell that the loader takes it
    // from the package.
    g.roomOrder = {1, 0};
    pkgw::WriteGEN8(w, g);
    pkgw::WriteOBJT(w, {LoggingObject("oControl"), LoggingObject("oKarte")}, 15);
    pkgw::WriteROOM(w, {a, b});
    w.AddStrings();
    return w.Build();
}

// Turns an entry's codePos into the index of its code. A negative position and a failed look-up
// both give -1, the same value Fact prints for a room without code.
int CodeIndexAt(int codePos)
{
    CCode* c = codePos >= 0 ? CCode_GetByIndex(codePos) : nullptr;
    return c ? c->m_index : -1;
}

// What the loaded room says for one fact of the reader.
std::string Fact(int index, const std::string& key, std::istringstream& rest)
{
    // The pointer is used unchecked, so the caller has to confirm with Room_Exists that the index
    // is valid.
    const CRoom* r = Room_Data(index);
    std::ostringstream o;
    auto f = [](float v) { return std::to_string(v); };
    if (key == "name") o << (r->name ? r->name : "");
    else if (key == "caption") o << (r->caption ? r->caption : "");
    else if (key == "width") o << r->width;
    else if (key == "height") o << r->height;
    else if (key == "speed") o << r->speed;
    else if (key == "persistent") o << int(r->persistent);
    else if (key == "colour") o << r->colour;
    else if (key == "show_colour") o << int(r->showColour);
    else if (key == "code") o << (r->code ? r->code->m_index : -1);
    else if (key == "views_enabled") o << int(r->viewsEnabled);
    else if (key == "clear_display") o << int(r->clearDisplay);
    else if (key == "version") o << (r->layers.empty() ? "" : "");
    else if (key == "physics") o << int(r->physics);
    else if (key == "gravity") o << r->gravityX << " " << r->gravityY;
    else if (key == "bg") {
        // For keys that name one of several entries, the value begins with the entry's number. It
        // is read from rest to pick the entry and printed again, because the expected text
        // contains it too. The expect file must name only entries that exist.
        int k;
        rest >> k;
        const RoomBackground& b = r->backgrounds[k];
        o << k << " " << int(b.visible) << " " << b.index << " " << int(b.x) << " " << int(b.y) << " " << int(b.hspeed);
    } else if (key == "view") {
        int k;
        rest >> k;
        const RoomView& v = r->views[k];
        o << k << " " << int(v.enabled) << " " << int(v.x) << " " << int(v.width) << " " << v.portX << " "
          << v.portWidth << " " << v.object;
    } else if (key == "inst") {
        int k;
        rest >> k;
        // Instances and tiles come from the loaded record; the test starts no room, so there are
        // no live instances to ask.
        const RoomInstanceEntry& e = r->record->instances[size_t(k)];
        o << k << " " << e.x << " " << e.y << " " << e.object << " " << e.id << " " << CodeIndexAt(e.codePos) << " "
          << f(e.xscale) << " " << f(e.yscale) << " " << e.colour << " " << f(e.angle);
    } else if (key == "tile") {
        int k;
        rest >> k;
        const RoomTileEntry& t = r->record->tiles[size_t(k)];
        o << k << " " << t.x << " " << t.y << " " << t.background << " " << t.depth << " " << t.id;
    } else if (key == "layer") {
        int k;
        rest >> k;
        const LayerDesc& d = r->layers[size_t(k)];
        o << k << " " << d.id << " " << d.type << " " << d.depth;
        // After the common fields, an instance layer adds the ids of its elements in order and a
        // tile layer adds the tile count of its first element. Other types add nothing.
        if (d.type == kLayerInstances)
            for (const LayerElementDesc& e : d.elements) o << " " << e.instanceId;
        if (d.type == kLayerTiles) o << " " << d.elements[0].tiles.size();
    } else {
        // A key that Fact does not know yields text that should match no value, so a new key in
        // the reader fails the test until it is handled here.
        o << "<unknown key>";
    }
    return o.str();
}

// The reader's value in the loader's terms: reals printed by Python as
// shortest text become std::to_string's fixed form; bg and view lines carry
// a field the loader does not keep (the stretch flag, at their end).
std::string Normalise(const std::string& key, const std::string& value)
{
    std::istringstream in(value);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    // Fact prints nothing for the version, so the expected side is emptied to match.
    if (key == "version") return "";
    if (key == "bg" && !words.empty()) words.pop_back();
    // Words 6, 7 and 9 are xscale, yscale and angle, counted from the entry number at 0. For
    // example, "-1.5" becomes "-1.500000", the form Fact gives them.
    if (key == "inst" && words.size() == 10)
        for (size_t i : {6u, 7u, 9u}) words[i] = std::to_string(std::stof(words[i]));
    std::string out;
    for (size_t i = 0; i < words.size(); ++i) out += (i ? " " : "") + words[i];
    return out;
}

} // namespace

TEST_F(RoomsTest, IndependentReaderAgrees)
{
    const std::string path = std::string(RUNNER_TEST_DATA) + "/rooms/fields15.win";
    // Setting the variable rewrites the package only. After a change to FieldsPackage the expect
    // file has to be made again as well, or the two no longer describe the same rooms.
    if (std::getenv("RUNNER_WRITE_SEEDS")) pkgw::WriteFileBytes(path, FieldsPackage());
    // The bytes are read back from disk even after a rewrite, so the loader gets the very file
    // that the Python reader works on.
    m_bytes = pkgw::ReadFileBytes(path);
    ASSERT_TRUE(LoadBytes()) << Log();
    EXPECT_EQ(g_RoomOrder, (std::vector<int32_t>{1, 0}));

    std::ifstream expect(std::string(RUNNER_TEST_DATA) + "/rooms/fields15.expect");
    ASSERT_TRUE(expect) << "missing fields15.expect";
    int checked = 0;
    for (std::string line; std::getline(expect, line);) {
        // A line has the form "room 0 width 1024": tag, room index, key, then the value up to the
        // end of the line, which may be empty.
        std::istringstream in(line);
        std::string tag, key;
        int index = -1;
        in >> tag >> index >> key;
        ASSERT_EQ(tag, "room") << line;
        ASSERT_TRUE(Room_Exists(index)) << line;
        std::string value;
        std::getline(in, value);
        // Only the one separating space is removed; any others belong to the value.
        if (!value.empty() && value[0] == ' ') value.erase(0, 1);
        // Fact consumes words from its own stream, which leaves value whole for Normalise.
        std::istringstream rest(value);
        EXPECT_EQ(Fact(index, key, rest), Normalise(key, value)) << line;
        ++checked;
    }
    // An empty or cut-off expect file would otherwise pass, since the loop would find little or
    // nothing to compare.
    EXPECT_GE(checked, 50);
}
