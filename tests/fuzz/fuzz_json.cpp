// json_decode of arbitrary text, then json_encode of the map it made, then
// the map destroyed: nothing may crash or leak, the text must be json-c's
// text of the same values, and destroying the map must take every structure
// the decoding made with it. The first byte picks the
// way in: the builtins' core, or the secure-load entry into a new or an
// existing map.
#include "files/DSJson.h"
#include "library/DS_JsonStore.h"
#include "library/Function_Data_Structures.h"

#include <json-c/json.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

int Live()
{
    int live = 0;
    for (int i = 0; i < g_DsMaps.count; ++i) live += g_DsMaps.slots[i] != nullptr;
    for (int i = 0; i < g_DsLists.count; ++i) live += g_DsLists.slots[i] != nullptr;
    return live;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool connected = (g_DSJsonStore = DS_JsonStore(), true);
    (void)connected;
    if (size == 0) return 0;
    const int mode = data[0] % 3;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    int id = -1;
    if (mode == 0) {
        id = DSJson_Decode(text.data(), text.size());
    } else if (mode == 1) {
        id = DSJson_DecodeToMap(text.c_str(), -1);
    } else {
        id = DS_CreateMap();
        DSJson_DecodeToMap(text.c_str(), id);
    }
    if (id >= 0) {
        std::string encoded = DSJson_Encode(id);
        if (encoded.empty()) __builtin_trap();   // a live map always writes "{ }" at least
        // The text is json-c's text of the same values as a json-c tree.
        json_object* tree = DSJson_MapToObject(DS_GetMap(id));
        if (encoded != json_object_to_json_string(tree)) __builtin_trap();
        json_object_put(tree);
        // What was written reads back as one object.
        const int again = DSJson_DecodeToMap(encoded.c_str(), -1);
        if (again >= 0) DS_MapDestroy(again);
        DS_MapDestroy(id);
    }
    if (Live() != 0) __builtin_trap();
    return 0;
}
