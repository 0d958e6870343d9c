// Packages with physics rooms, made by the package writer: a 1 x 1 sprite
// (an instance's body needs a sprite), objects with physics settings, rooms
// with physics on, and code units for events and room creation codes.
#pragma once
#include <sstream>
#include <string>
#include <vector>
#include "BytecodePackage.h"
#include "PackageWriter.h"
#include "RoomWriter.h"

#include <string>
#include <utility>
#include <vector>

namespace physicspkg {

// A physics object on the 1 x 1 sprite: a box over the sprite's pixel
// (points in sprite pixels), dynamic for density above 0.
inline pkgw::ObjectInfo Box(const char* name, float density = 0.5f)
{
    pkgw::ObjectInfo o;
    o.name = name;
    o.sprite = 0;
    o.visible = false;
    o.physics = true;
    o.shape = 1;
    o.density = density;
    o.points = {{0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}, {0.0f, 1.0f}};
    return o;
}

inline pkgw::RoomInfo Room(const char* name, int speed, float scale = 0.1f, float gx = 0.0f, float gy = 10.0f)
{
    pkgw::RoomInfo r;
    r.name = name;
    r.speed = speed;
    r.physics = 1;
    r.pixelsToMetres = scale;
    r.gravityX = gx;
    r.gravityY = gy;
    return r;
}

inline pkgw::RoomInstanceInfo At(int object, int id, int x, int y, float angle = 0.0f)
{
    pkgw::RoomInstanceInfo i;
    i.object = object;
    i.id = id;
    i.x = x;
    i.y = y;
    i.angle = angle;
    return i;
}

// The numbers a run printed, one a line, in order (lines of digits, points
// and minus signs only).
inline std::vector<double> PrintedNumbers(const std::string& log)
{
    std::vector<double> out;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);)
        if (line.find_first_of("0123456789") != std::string::npos &&
            line.find_first_not_of("0123456789.-") == std::string::npos)
            out.push_back(std::stod(line));
    return out;
}

// The game: objects and rooms (visited in the order given), with the code
// units their events and creation codes name by index.
struct Game {
    std::vector<pkgw::ObjectInfo> objects;
    std::vector<pkgw::RoomInfo> rooms;
    BytecodeText code;
    std::vector<std::string> strings;
    std::string name = "Physics";
    // Handlers are native functions of a compiled game (NativeHandlers.h):
    // events name their indices and the package has no code chunks.
    bool compiled = false;
    // spr1 gets one 4 x 4 white frame on a texture page (a raw block)
    // instead of a frame without an entry.
    bool whiteSprite = false;

    // Adds a code unit; its index for events and creation codes.
    int Unit(const std::string& unitName, const std::string& source)
    {
        code.p.Unit(unitName, source, 0, strings);
        return int(code.p.units.size()) - 1;
    }
    // A handler for (type, number) of object, running unit.
    void On(int object, int type, int number, int unit)
    {
        objects[size_t(object)].events[size_t(type)].push_back({number, unit, 1});
    }

    pkgw::Bytes Build()
    {
        pkgw::PackageWriter w;
        BytecodePackage::InternStrings(w, strings);
        pkgw::Gen8Info g;
        g.gameName = name;
        g.lastInstanceId = 100000;
        for (size_t i = 0; i < rooms.size(); ++i) g.roomOrder.push_back(int(i));
        pkgw::WriteGEN8(w, g);
        pkgw::WriteOPTN(w, pkgw::OptionsInfo{});
        pkgw::SpriteRecord s;
        s.name = "spr1";
        s.frames = {-1};
        s.masks = {std::vector<uint8_t>(1, 1)};
        std::vector<pkgw::Label> tpag;
        if (whiteSprite) {
            tpag = pkgw::WriteTPAG(w, {{0, 0, 4, 4, 0, 0, 4, 4, 4, 4, 0}});
            s.width = s.height = 4;
            s.originX = s.originY = 2;
            s.frames = {0};
            s.masks = {std::vector<uint8_t>(16, 1)};
        }
        pkgw::WriteSPRT(w, {s}, tpag);
        pkgw::WriteOBJT(w, objects, 15);
        pkgw::WriteROOM(w, rooms);
        if (whiteSprite) {
            pkgw::Bytes raw = {'R', 'A', 'W', ' '};
            for (uint32_t v : {4u, 4u, 0u})
                for (int i = 0; i < 4; ++i) raw.push_back(uint8_t(v >> (8 * i)));
            raw.insert(raw.end(), 64, 0xFF);
            pkgw::WriteTXTR(w, {{0, raw}});
        }
        if (!compiled) code.p.WriteCode(w, pkgw::VariableHeader{0, 0, 0});
        w.AddStrings();
        return w.Build();
    }
};

}  // namespace physicspkg
