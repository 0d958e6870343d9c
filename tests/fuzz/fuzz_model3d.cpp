// Fuzz target for model files: the text parsed as a model, saved again and
// parsed back (a model that loaded must load from its own file), then built
// into a mesh as a first draw does (no device: nothing reaches a screen).
#include "core/Console.h"
#include "graphics/GR_Model3D.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

class QuietConsole : public tagIConsole {
public:
    void Output(const char*, ...) override {}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QuietConsole quiet;
    g_DebugConsole = &quiet;
    g_OutputConsole = &quiet;
    C3DModel model;
    if (!model.LoadFromMemory(data, size)) {
        if (!model.records.empty()) std::abort();   // a refused file leaves the model empty
        return 0;
    }
    const std::string text = model.SaveText();
    C3DModel again;
    if (!again.LoadFromMemory(reinterpret_cast<const uint8_t*>(text.data()), text.size())) std::abort();
    if (again.records.size() != model.records.size()) std::abort();
    if (model.records.size() <= 64) model.Draw(0, 0, 0, -1);
    return 0;
}
