// Any bytes as a response's raw header text: the pairs hold no CR or LF, each
// name appears once, and the header map built from them (in the data
// structures' pool, as the tick builds it) holds exactly those pairs.
#include "library/Function_Data_Structures.h"
#include "net/Http.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* text = reinterpret_cast<const char*>(data);
    std::vector<std::string> storage;
    std::vector<AsyncPair> pairs;
    HTTP_ParseResponseHeaders(text, size, storage, pairs);
    std::set<std::string> names;
    for (const AsyncPair& p : pairs) {
        if (!p.isString || !p.key || !p.text) std::abort();
        if (std::strpbrk(p.key, "\r\n") || std::strpbrk(p.text, "\r\n")) std::abort();
        if (!names.insert(p.key).second) std::abort();
    }
    g_AsyncHooks.createMap = DS_CreateAsyncMap;
    HTTP_REQ_CONTEXT_WIN32 request(nullptr, 0, nullptr, nullptr, nullptr, nullptr, 0);
    request.rawHeaders.assign(text, size);
    HTTP_BuildHeaderMap(&request);
    if (size > 0) {
        const CDS_Map* map = DS_GetMap(request.responseHeaderMap);
        if (!map || size_t(map->Size()) != pairs.size()) std::abort();
    }
    // The request leaves the list it joined and takes its map with it.
    g_AsyncRequests = request.next;
    request.next = nullptr;
    g_AsyncHooks.destroyMap = DS_MapDestroy;
    return 0;
}
