// Event handlers that are native functions of a compiled game: installs a
// compiled-game descriptor whose code index i runs functions[i], named
// "<prefix><i>". The names and entries live as long as this object.
#pragma once
#include "core/CompiledGame.h"

#include <string>
#include <vector>

class CInstance;

class NativeHandlers {
public:
    using Handler = void (*)(CInstance* self, CInstance* other);

    void Install(const char* prefix, const std::vector<Handler>& functions)
    {
        m_entries.clear();
        m_names.clear();
        for (size_t i = 0; i < functions.size(); ++i) m_names.push_back(prefix + std::to_string(i));
        for (size_t i = 0; i < functions.size(); ++i)
            m_entries.push_back({m_names[i].c_str(), reinterpret_cast<CompiledFunction>(functions[i])});
        CompiledGameDescriptor d{};
        d.compiledScriptCount = int32_t(m_entries.size());
        d.scripts = m_entries.data();
        CompiledGame_CreateFrom(&d);
    }
    bool Empty() const { return m_entries.empty(); }

private:
    std::vector<std::string> m_names;
    std::vector<CompiledScriptEntry> m_entries;
};
