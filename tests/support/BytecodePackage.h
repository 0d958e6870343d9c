// Code units for a package made by the package writer: units assembled from
// text, with placeholder ids for the names of VARI and FUNC that Chain turns
// into the occurrence chains the package stores.
#pragma once
#include "BytecodeAsm.h"
#include "PackageWriter.h"
#include "RoomWriter.h"
#include "core/Bytecode.h"

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

// Placeholder ids in the assembled units; the writer's chains replace them.
constexpr uint32_t kFirstPlaceholder = 0x0ABC000;

// One name of VARI or FUNC with its placeholder, found in the units.
struct PackageName {
    std::string name;
    int32_t scope = 0;  // VARI only
    int32_t slot = 0;
    bool function = false;
    uint32_t placeholder = 0;
};

struct BytecodePackage {
    std::vector<pkgw::CodeUnit> units;
    std::vector<PackageName> names;

    uint32_t Add(const std::string& name, bool function, int32_t scope = 0, int32_t slot = 0)
    {
        PackageName n;
        n.name = name;
        n.function = function;
        n.scope = scope;
        n.slot = slot;
        n.placeholder = kFirstPlaceholder + uint32_t(names.size());
        names.push_back(n);
        return n.placeholder;
    }
    void Unit(const std::string& name, const std::string& source, uint16_t locals, std::vector<std::string>& strings)
    {
        VMAsmUnit u;
        u.strings = strings;
        std::string err;
        if (!VM_Assemble(source, u, err)) throw std::runtime_error(name + ": " + err);
        strings = u.strings;
        pkgw::CodeUnit c;
        c.name = name;
        c.bytecode = u.code;
        c.locals = locals;
        units.push_back(c);
    }
    // Replaces each placeholder by the distance to its next occurrence (the
    // bytecode blocks lie one after another in unit order) and returns each
    // name's first occurrence and count.
    void Chain(std::vector<std::pair<pkgw::Occurrence, uint32_t>>& firsts)
    {
        struct At {
            int unit;
            uint32_t offset;
            int64_t absolute;
        };
        std::map<uint32_t, std::vector<At>> found;
        int64_t base = 0;
        for (size_t u = 0; u < units.size(); ++u) {
            pkgw::Bytes& b = units[u].bytecode;
            for (uint32_t off = 0; off + 4 <= b.size();) {
                const uint32_t w = pkgw::GetU32(b, off);
                if (VM_HasOperand(w) && off + 8 <= b.size()) {
                    const uint32_t opnd = pkgw::GetU32(b, off + 4);
                    const uint32_t id = VM_OpIndex(w) == VMO_Call ? opnd : opnd & kVarRefIdMask;
                    if (id >= kFirstPlaceholder && id < kFirstPlaceholder + names.size())
                        found[id].push_back({int(u), off, base + off});
                }
                off += VM_InstructionSize(w);
            }
            base += int64_t(b.size());
        }
        firsts.clear();
        for (const PackageName& n : names) {
            const std::vector<At>& at = found[n.placeholder];
            for (size_t i = 0; i < at.size(); ++i) {
                const uint32_t distance = i + 1 < at.size() ? uint32_t(at[i + 1].absolute - at[i].absolute) : 0;
                pkgw::Bytes& b = units[size_t(at[i].unit)].bytecode;
                const uint32_t old = pkgw::GetU32(b, at[i].offset + 4);
                pkgw::SetU32(b, at[i].offset + 4, n.function ? distance : (old & 0xF0000000u) | (distance & 0x0FFFFFFFu));
            }
            pkgw::Occurrence first;
            if (!at.empty()) first = {at[0].unit, at[0].offset};
            firsts.push_back({first, uint32_t(at.size())});
        }
    }

    // Puts the texts the units push first in the package's string table, so
    // their indexes are the assembler's.
    static void InternStrings(pkgw::PackageWriter& w, const std::vector<std::string>& strings)
    {
        for (size_t i = 0; i < strings.size(); ++i)
            if (w.Intern(strings[i]) != int(i)) throw std::runtime_error("string order");
    }

    // Chains the names and writes the units' CODE, VARI and FUNC chunks
    // (bytecode 15): every variable name an entry of VARI under header,
    // every function name one of FUNC.
    void WriteCode(pkgw::PackageWriter& w, const pkgw::VariableHeader& header)
    {
        std::vector<std::pair<pkgw::Occurrence, uint32_t>> firsts;
        Chain(firsts);
        std::vector<pkgw::Label> code = pkgw::WriteCODE(w, units, 15);
        std::vector<pkgw::VariableEntry> vars;
        std::vector<pkgw::FunctionEntry> funcs;
        for (size_t i = 0; i < names.size(); ++i) {
            const PackageName& n = names[i];
            if (n.function) funcs.push_back({n.name, firsts[i].second, firsts[i].first});
            else vars.push_back({n.name, n.slot, n.scope, firsts[i].second, firsts[i].first});
        }
        pkgw::WriteVARI(w, header, vars, code, 15);
        pkgw::WriteFUNC(w, funcs, {}, code, 15);
    }
    // Writes a game of one empty room, "room0", whose creation code is the
    // first unit, to path: the units' strings first in the string table,
    // then GEN8, OPTN, ROOM and the code chunks with variableCount globals.
    void WriteOneRoomGame(const std::string& path, const std::string& gameName,
                          const std::vector<std::string>& strings, int32_t variableCount)
    {
        pkgw::PackageWriter w;
        InternStrings(w, strings);
        pkgw::Gen8Info g;
        g.gameName = gameName;
        g.roomOrder = {0};
        pkgw::WriteGEN8(w, g);
        pkgw::WriteOPTN(w, pkgw::OptionsInfo{});
        pkgw::RoomInfo room;
        room.name = "room0";
        room.code = 0;
        pkgw::WriteROOM(w, {room});
        WriteCode(w, pkgw::VariableHeader{variableCount, 0, 0});
        w.AddStrings();
        pkgw::WriteFileBytes(path, w.Build());
    }

    // A game of one room (speed 60 unless set, grey 0x404040 shown) holding
    // one instance (id 100001) of one object, "obj" unless named, whose
    // events run the given units.
    struct OneObjectRoom {
        std::string gameName, displayName;
        int width = 640, height = 480;          // the window's and the room's
        struct Event {
            int type, unit;
            int subtype = 0;
        };
        std::vector<Event> events;
        int roomCode = -1;                      // the room's creation code unit, or none
        uint32_t colour = 0x404040;
        bool showColour = true;
        uint64_t capabilities = ~0ull;          // GEN8's capability bits (all by default)
        uint32_t infoFlags = 0;                 // GEN8's info flags
        int32_t steamAppId = 0;                 // GEN8's Steam app id
        int32_t globals = 0;                    // global variable slots (names of scope -5 take 0 up)
        int32_t instanceSlots = 0;              // instance variable slots (0: the loader's two)
        std::vector<pkgw::ExtensionPackageRecord> extensions = {};   // EXTN, when any
        std::vector<std::pair<std::string, uint32_t>> scripts = {};  // SCPT: name and code unit
        std::string objectName = "obj";
        int speed = 60;                         // the room's steps a second
    };
    void WriteOneObjectGame(const std::string& path, const OneObjectRoom& spec, const std::vector<std::string>& strings)
    {
        pkgw::PackageWriter w;
        InternStrings(w, strings);
        pkgw::Gen8Info g;
        g.gameName = spec.gameName;
        g.displayName = spec.displayName;
        g.windowWidth = uint32_t(spec.width);
        g.windowHeight = uint32_t(spec.height);
        g.capabilities = spec.capabilities;
        g.infoFlags = spec.infoFlags;
        g.steamAppId = uint32_t(spec.steamAppId);
        g.roomOrder = {0};
        pkgw::WriteGEN8(w, g);
        pkgw::WriteOPTN(w, pkgw::OptionsInfo{});
        if (!spec.extensions.empty()) pkgw::WriteEXTN(w, spec.extensions);
        if (!spec.scripts.empty()) {
            pkgw::Chunk& scpt = w.AddChunk("SCPT");
            std::vector<pkgw::Label> recs = scpt.List(spec.scripts.size());
            for (size_t i = 0; i < spec.scripts.size(); ++i) {
                scpt.Mark(recs[i]);
                scpt.Str(spec.scripts[i].first).U32(spec.scripts[i].second);
            }
        }
        pkgw::ObjectInfo obj;
        obj.name = spec.objectName;
        for (const OneObjectRoom::Event& e : spec.events)
            obj.events[size_t(e.type)].push_back({e.subtype, e.unit, 1});
        pkgw::WriteOBJT(w, {obj}, 15);
        pkgw::RoomInfo room;
        room.name = "room0";
        room.width = spec.width;
        room.height = spec.height;
        room.speed = spec.speed;
        room.colour = spec.colour;
        room.showColour = spec.showColour ? 1 : 0;
        room.code = spec.roomCode;
        pkgw::RoomInstanceInfo inst;
        inst.object = 0;
        inst.id = 100001;
        room.instances.push_back(inst);
        pkgw::WriteROOM(w, {room});
        WriteCode(w, pkgw::VariableHeader{spec.globals, spec.instanceSlots, 0});
        w.AddStrings();
        pkgw::WriteFileBytes(path, w.Build());
    }
};

// Assembly text for one package's units: pushes of constants, calls by name
// (the names join the package), printing and dropping a result.
struct BytecodeText {
    BytecodePackage p;
    std::string Num(double d) { return "push.d " + std::to_string(d) + "\nconv.d.v\n"; }
    std::string Str(const std::string& s) { return "push.s \"" + s + "\"\nconv.s.v\n"; }
    // A call whose arguments are code that pushes one value each.
    std::string Call(const char* name, std::vector<std::string> args)
    {
        const uint32_t f = p.Add(name, true);
        std::string code;
        for (size_t i = args.size(); i-- > 0;) code += args[i];
        return code + "call.i " + std::to_string(f) + " " + std::to_string(args.size()) + "\n";
    }
    std::string Print(const std::string& value) { return Call("show_debug_message", {value}) + "popz.v\n"; }
    std::string Do(const std::string& call) { return call + "popz.v\n"; }
};
