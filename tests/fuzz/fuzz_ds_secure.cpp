// The secure map file reader over arbitrary content. The first byte picks
// what the rest is: a whole file (the header almost always wrong), the Base64
// body behind this machine's true header, or a JSON text that is encoded and
// put behind the header. Nothing may crash or leak; a map that loads writes
// a file that loads again; destroying the maps leaves no structure behind.
#include "files/DSJson.h"
#include "library/DS_JsonStore.h"
#include "library/Function_Data_Structures.h"
#include "library/Support_Data_Structures_Secure.h"
#include "core/Base64.h"
#include "platform/OSInfo.h"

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

bool FixedMachineId(std::string& out)
{
    out = "0123456789abcdef0123456789abcdef";
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool connected = (g_DSJsonStore = DS_JsonStore(), g_OSInfoHooks.machineId = FixedMachineId, true);
    (void)connected;
    if (size == 0) return 0;
    const int mode = data[0] % 3;
    const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
    std::string content;
    if (mode == 0) {
        content = rest;
    } else if (mode == 1) {
        content = DS_SecureHeader() + rest;
    } else {
        content = DS_SecureHeader() + Base64_EncodeString(rest.data(), rest.size());
    }
    const int id = DS_SecureDecode(content.data(), content.size());
    if (id >= 0) {
        if (mode == 0 && content.compare(0, kDsSecureHeaderSize, DS_SecureHeader()) != 0) __builtin_trap();
        const std::string again = DS_SecureFileContent(id);
        const int second = DS_SecureDecode(again.data(), again.size());
        if (second < 0) __builtin_trap();
        DS_MapDestroy(second);
        DS_MapDestroy(id);
    }
    if (Live() != 0) __builtin_trap();
    return 0;
}
