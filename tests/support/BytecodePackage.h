// Packages with bytecode for tests: code units assembled from source text
// whose variable and function operands are placeholders, chained into the
// occurrence lists that VARI and FUNC point at.
#pragma once
#include "BytecodeAsm.h"
#include "PackageWriter.h"
#include "core/Bytecode.h"

#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace testpkg {

// Placeholder ids in the assembled units; the writer's chains replace them.
constexpr uint32_t kFirstPlaceholder = 0x0ABC000;

// One name of VARI or FUNC with its placeholder, found in the units.
struct Name {
    std::string name;
    int32_t scope = 0;  // VARI only
    int32_t slot = 0;
    bool function = false;
    uint32_t placeholder = 0;
};

struct BytecodePackage {
    std::vector<pkgw::CodeUnit> units;
    std::vector<Name> names;

    uint32_t Add(const std::string& name, bool function, int32_t scope = 0, int32_t slot = 0)
    {
        Name n;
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
        for (const Name& n : names) {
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
};

}  // namespace testpkg
