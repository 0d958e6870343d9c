// A package that fills one particle system to millions: its controller's
// create event makes a system and a type of the defaults (a pixel shape,
// life 100), part_particles_create of `created` particles at (320, 240), an
// emitter over the whole room, a burst of `burst` and a stream of `stream`
// particles a step. Its step event prints "mark made" first, then on each
// step "count N" (the live particles before that step's particle phase) and
// "step K"; at step steps + 1 (after `steps` whole steps of updates and
// draws) it prints "mark done" and ends the game. The whole-run test plays a
// small one, the benchmark the full size.
#pragma once
#include "BytecodePackage.h"
#include "PackageWriter.h"
#include "RoomWriter.h"

#include <map>
#include <string>
#include <vector>

struct MillionParticlesSpec {
    int created = 1000000;
    int burst = 300000;
    int stream = 300000;
    int steps = 3;
};

inline std::string MillionParticles_Write(const MillionParticlesSpec& spec, const std::string& path)
{
    BytecodePackage p;
    std::map<std::string, uint32_t> ids;
    for (const char* f : {"part_system_create", "part_type_create", "part_particles_create", "part_emitter_create",
                          "part_emitter_region", "part_emitter_burst", "part_emitter_stream", "part_particles_count",
                          "show_debug_message", "string", "game_end"})
        ids[f] = p.Add(f, true);
    const char* globals[] = {"sys", "ptype", "emit", "frame"};
    for (int i = 0; i < 4; ++i) ids[globals[i]] = p.Add(globals[i], false, -5, i);
    auto s = [&](std::string text) {
        for (const auto& [name, id] : ids)
            for (size_t at; (at = text.find("{" + name + "}")) != std::string::npos;)
                text.replace(at, name.size() + 2, std::to_string(id));
        return text;
    };
    auto num = [](long n) { return "push.i " + std::to_string(n) + "\nconv.i.v\n"; };
    auto g = [](const char* name) { return std::string("push.v global.{") + name + "}\n"; };
    std::vector<std::string> strings;
    // Create: the system, the type, the particles, the emitter, its burst and
    // its stream (arguments pushed last first).
    p.Unit("tql_Object_oParticles_Create_0",
           s("push.i.e 0\nconv.i.v\npop.v.v global.{frame}\n"
             "call.i {part_system_create} 0\npop.v.v global.{sys}\n"
             "call.i {part_type_create} 0\npop.v.v global.{ptype}\n" +
             num(spec.created) + g("ptype") + num(240) + num(320) + g("sys") +
             "call.i {part_particles_create} 5\npopz.v\n" + g("sys") +
             "call.i {part_emitter_create} 1\npop.v.v global.{emit}\n" + num(0) + num(0) + num(480) + num(0) +
             num(640) + num(0) + g("emit") + g("sys") + "call.i {part_emitter_region} 8\npopz.v\n" +
             num(spec.burst) + g("ptype") + g("emit") + g("sys") + "call.i {part_emitter_burst} 4\npopz.v\n" +
             num(spec.stream) + g("ptype") + g("emit") + g("sys") + "call.i {part_emitter_stream} 4\npopz.v\n"),
           0, strings);
    // Step: frame += 1; at frame 1 "mark made"; "count N", "step K"; at
    // steps + 1 "mark done" and the end.
    p.Unit("tql_Object_oParticles_Step_0",
           s("push.v global.{frame}\npush.i.e 1\nadd.i.v\npop.v.v global.{frame}\n"
             "push.v global.{frame}\npush.i.e 1\nset.i.v eq\nbf counted\n"
             "push.s \"mark made\"\nconv.s.v\ncall.i {show_debug_message} 1\npopz.v\n"
             "counted:\n"
             "push.s \"count \"\nconv.s.v\n" +
             g("sys") + "call.i {part_particles_count} 1\ncall.i {string} 1\nadd.v.v\n"
                        "call.i {show_debug_message} 1\npopz.v\n"
                        "push.s \"step \"\nconv.s.v\n" +
             g("frame") + "call.i {string} 1\nadd.v.v\ncall.i {show_debug_message} 1\npopz.v\n" + g("frame") +
             "push.i " + std::to_string(spec.steps + 1) +
             "\nset.i.v eq\nbf done\n"
             "push.s \"mark done\"\nconv.s.v\ncall.i {show_debug_message} 1\npopz.v\n"
             "call.i {game_end} 0\npopz.v\n"
             "done:\n"),
           0, strings);

    BytecodePackage::OneObjectRoom game;
    game.gameName = "Particles";
    game.displayName = "Particles";
    game.objectName = "oParticles";
    game.speed = 9999;
    game.events = {{0, 0}, {3, 1}};
    game.globals = 4;
    p.WriteOneObjectGame(path, game, strings);
    return path;
}
