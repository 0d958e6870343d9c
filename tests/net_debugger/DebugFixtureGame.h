// The small game the debugger's tests and fuzz targets load in this
// process: code units 0 room0's creation code (counter = 0), 1 the object's
// step event (counter += 1), 2 the script "helper"; object "obj" (solid,
// depth -7) with that step event; room0 with the creation code and one
// instance (100001); room1 with neither.
#pragma once
#include "support/BytecodePackage.h"
#include "PackageWriter.h"
#include "RoomWriter.h"
#include "core/Code.h"
#include "core/Code_Function.h"
#include "core/Package.h"
#include "runtime/LoadGameData.h"

#include <string>
#include <vector>

inline pkgw::Bytes DebugFixtureGame()
{
    BytecodePackage p;
    std::vector<std::string> strings;
    const std::string counter = std::to_string(p.Add("counter", false, -5, 0));
    p.Unit("tql_Room_room0_Create", "push.i.e 0\nconv.i.v\npop.v.v global." + counter + "\n", 0, strings);
    p.Unit("tql_Object_obj_Step_0",
           "push.v global." + counter + "\npush.i.e 1\nadd.i.v\npop.v.v global." + counter + "\n", 0, strings);
    p.Unit("tql_Script_helper", "push.s \"hello\"\nconv.s.v\nret.v\n", 0, strings);
    pkgw::PackageWriter w;
    BytecodePackage::InternStrings(w, strings);
    pkgw::Gen8Info g;
    g.gameName = "Structure";
    g.roomOrder = {0, 1};
    pkgw::WriteGEN8(w, g);
    pkgw::WriteOPTN(w, pkgw::OptionsInfo{});
    pkgw::Chunk& scpt = w.AddChunk("SCPT");
    std::vector<pkgw::Label> rec = scpt.List(1);
    scpt.Mark(rec[0]).Str("helper").U32(2);
    pkgw::ObjectInfo obj;
    obj.name = "obj";
    obj.solid = true;
    obj.depth = -7;
    obj.events[3].push_back({0, 1, 1});
    pkgw::WriteOBJT(w, {obj}, 15);
    pkgw::RoomInfo room0;
    room0.name = "room0";
    room0.code = 0;
    pkgw::RoomInstanceInfo inst;
    inst.object = 0;
    inst.id = 100001;
    room0.instances.push_back(inst);
    pkgw::RoomInfo room1;
    room1.name = "room1";
    pkgw::WriteROOM(w, {room0, room1});
    p.WriteCode(w, pkgw::VariableHeader{1, 0, 0});
    w.AddStrings();
    return w.Build();
}

// Loads the package's bytecode as a run does (both passes, every unit
// verified); error names what failed.
inline bool DebugFixtureGame_Load(const pkgw::Bytes& bytes, std::string& error)
{
    g_RunCompiledCode = false;
    if (!Package_Adopt(bytes.data(), bytes.size())) return error = "adopt", false;
    if (!LoadGameData_FirstPass(g_Package.data, g_Package.size)) return error = "first pass", false;
    if (!LoadGameData_ProcessChunks(g_Package.data, g_Package.size)) return error = "chunks", false;
    return Code_PrepareAll(error);
}
