// Object-mode programs written in the assembler's text with a few
// shorthands, turned into a package in object mode (GEN8's info flag
// 0x8000): the first unit is the Create event of the room's one instance, a
// unit named "room" the room's creation code, one named "step" its Step
// event, every other one a script of its own name.
//
// Shorthands, expanded before the assembler reads the text:
//   .unit NAME          starts the unit NAME (the first is the Create event)
//   local.$v chain.$v   local variable v (one slot per name, shared by every
//                       unit of the file, so closures find their outer ones)
//   member.@m           member m (an instance-variable name of the package,
//                       slots 2 up: 0 and 1 are the object runtime's own)
//   &NAME               the script id of unit NAME (for "@@script_ref@@")
//   call.i NAME N       a builtin by name (a FUNC entry of the package)
//   str "t" / num 2.5   push a string / a real as a value
//   print               show_debug_message of the top value, result dropped
//   global NAME         the global object's NAME (variable_global_get)
//   fn NAME             a function value of unit NAME ("@@script_ref@@")
//   this / gscope       "@@This@@" / "@@GlobalScope@@"
//   method NAME N       with this on top: call its member NAME with the N
//                       arguments pushed beneath it, leaving the result
#pragma once
#include "BytecodePackage.h"

#include "core/Code_Function.h"
#include "core/Code_Variable.h"

#include <cctype>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

// One program's units after the shorthands, ready for the package writer.
class ObjectModeProgram {
public:
    struct Unit {
        std::string name, text;
    };
    std::vector<Unit> units;
    BytecodePackage p;
    int32_t instanceSlots = 2;

    bool Parse(const std::string& source, std::string& error)
    {
        std::istringstream in(source);
        std::string line;
        std::vector<std::string> raw;
        // First pass: the units' names, so &NAME can refer to a later unit.
        while (std::getline(in, line)) {
            raw.push_back(line);
            std::istringstream words(line);
            std::string first, name;
            words >> first >> name;
            if (first == ".unit") units.push_back({name, ""});
        }
        if (units.empty()) {
            error = "no .unit";
            return false;
        }
        int current = -1;
        for (size_t n = 0; n < raw.size(); ++n) {
            std::string text = StripComment(raw[n]);
            std::istringstream words(text);
            std::string first;
            words >> first;
            if (first.empty()) continue;
            if (first == ".unit") {
                ++current;
                continue;
            }
            if (current < 0) {
                error = "line " + std::to_string(n + 1) + ": code before the first .unit";
                return false;
            }
            std::string expanded;
            if (!Expand(first, words, text, expanded, error)) {
                error = "line " + std::to_string(n + 1) + ": " + error;
                return false;
            }
            units[size_t(current)].text += expanded;
        }
        return true;
    }
    int LocalCount() const { return int(m_locals.size()) + 1; }

private:
    static std::string StripComment(const std::string& line)
    {
        bool quoted = false;
        for (size_t i = 0; i < line.size(); ++i) {
            if (quoted && line[i] == '\\') ++i;  // an escape inside a text
            else if (line[i] == '"') quoted = !quoted;
            else if (line[i] == ';' && !quoted) return line.substr(0, i);
        }
        return line;
    }
    static std::string Rest(std::istringstream& words)
    {
        std::string rest;
        std::getline(words, rest);
        const size_t a = rest.find_first_not_of(" \t");
        return a == std::string::npos ? "" : rest.substr(a);
    }
    std::string Call(const std::string& f, int n) { return "call.i " + std::to_string(Function(f)) + " " + std::to_string(n) + "\n"; }
    uint32_t Function(const std::string& f)
    {
        auto it = m_functions.find(f);
        if (it == m_functions.end()) it = m_functions.emplace(f, p.Add(f, true)).first;
        return it->second;
    }
    int ScriptId(const std::string& name) const
    {
        int script = 0;
        for (size_t i = 1; i < units.size(); ++i) {
            if (units[i].name == "room" || units[i].name == "step") continue;  // events are no scripts
            if (units[i].name == name) return kScriptIdBase + script;
            ++script;
        }
        return -1;
    }

    bool Expand(const std::string& first, std::istringstream& words, const std::string& line, std::string& out,
                std::string& error)
    {
        if (first == "str") {
            out = "push.s " + Rest(words) + "\nconv.s.v\n";
        } else if (first == "num") {
            out = "push.d " + Rest(words) + "\nconv.d.v\n";
        } else if (first == "print") {
            out = Call("show_debug_message", 1) + "popz.v\n";
        } else if (first == "global") {
            out = "push.s \"" + Rest(words) + "\"\nconv.s.v\n" + Call("variable_global_get", 1);
        } else if (first == "fn") {
            const int id = ScriptId(Rest(words));
            if (id < 0) return (error = "no unit named " + line), false;
            out = "push.i " + std::to_string(id) + "\nconv.i.v\n" + Call("@@script_ref@@", 1);
        } else if (first == "this") {
            out = Call("@@This@@", 0);
        } else if (first == "gscope") {
            out = Call("@@GlobalScope@@", 0);
        } else if (first == "method") {
            std::string name;
            int n = -1;
            words >> name >> n;
            if (name.empty() || n < 0) return (error = "method NAME N"), false;
            std::string member;
            if (!Names("member.@" + name, member, error)) return false;
            out = "dup.v 0\npush.v " + member + "\ncall.v " + std::to_string(n) + "\n";
        } else if (first == "call.i") {
            std::string f;
            int n = -1;
            words >> f >> n;
            if (f.empty() || n < 0) return (error = "call.i NAME N"), false;
            out = std::isdigit(static_cast<unsigned char>(f[0])) ? line + "\n" : Call(f, n);
        } else {
            if (!Names(line, out, error)) return false;
            out += "\n";
        }
        return true;
    }

    // Replaces the $local, @member and &script names of a line outside its
    // quoted text.
    bool Names(const std::string& line, std::string& out, std::string& error)
    {
        out.clear();
        bool quoted = false;
        for (size_t i = 0; i < line.size();) {
            const char c = line[i];
            if (quoted && c == '\\' && i + 1 < line.size()) {
                out += line.substr(i, 2);
                i += 2;
                continue;
            }
            if (c == '"') quoted = !quoted;
            // $v and @m follow a scope's dot (push.i @label is the
            // assembler's own label offset).
            const bool scoped = i > 0 && line[i - 1] == '.';
            if (quoted || !((scoped && (c == '$' || c == '@')) || c == '&')) {
                out += c;
                ++i;
                continue;
            }
            size_t j = i + 1;
            while (j < line.size() && (std::isalnum(static_cast<unsigned char>(line[j])) || line[j] == '_')) ++j;
            const std::string name = line.substr(i + 1, j - i - 1);
            if (name.empty()) return (error = "empty name in " + line), false;
            if (c == '$') {
                auto it = m_locals.find(name);
                if (it == m_locals.end()) it = m_locals.emplace(name, int(m_locals.size()) + 1).first;
                out += std::to_string(kVariableIdBase + it->second);
            } else if (c == '@') {
                out += std::to_string(Member(name));
            } else {
                const int id = ScriptId(name);
                if (id < 0) return (error = "no unit named " + name), false;
                out += std::to_string(id);
            }
            i = j;
        }
        return true;
    }
    uint32_t Member(const std::string& name)
    {
        auto it = m_members.find(name);
        if (it != m_members.end()) return it->second;
        it = m_members.emplace(name, p.Add(name, false, kScopeSelf, instanceSlots)).first;
        ++instanceSlots;
        return it->second;
    }

    std::map<std::string, int> m_locals;
    std::map<std::string, uint32_t> m_members, m_functions;
};

// Writes the program of source to path as an object-mode package; false
// with the reason in error. speed is the room's steps a second.
inline bool ObjectModeProgram_Write(const std::string& source, const std::string& path, std::string& error,
                                    int speed = 60)
{
    ObjectModeProgram prog;
    if (!prog.Parse(source, error)) return false;
    std::vector<std::string> strings;
    BytecodePackage::OneObjectRoom spec;
    spec.gameName = "ObjectModeProgram";
    spec.events = {{0, 0}};  // Create: the first unit
    spec.infoFlags = 0x8000;
    for (size_t i = 0; i < prog.units.size(); ++i) {
        try {
            prog.p.Unit(prog.units[i].name, prog.units[i].text, uint16_t(prog.LocalCount()), strings);
        } catch (const std::exception& e) {
            error = e.what();
            return false;
        }
        if (i == 0) continue;
        if (prog.units[i].name == "room") spec.roomCode = int(i);
        else if (prog.units[i].name == "step") spec.events.push_back({3, int(i)});
        else spec.scripts.push_back({prog.units[i].name, uint32_t(i)});
    }
    spec.instanceSlots = prog.instanceSlots;
    spec.speed = speed;
    prog.p.WriteOneObjectGame(path, spec, strings);
    return true;
}

// A run's game output less the lines the window's set-up writes there (the
// runner has no icons to load).
inline std::string ObjectModeProgram_GameLines(const std::string& text)
{
    std::istringstream in(text);
    std::string line, out;
    while (std::getline(in, line))
        if (line != "Unable to load icon" && line != "Unable to load small icon") out += line + "\n";
    return out;
}
