// The test as the HTTP layer behind image downloads: a started request is
// kept in fake_http::g_Started, in progress, until the test finishes it with
// a status and a body; and the async_load maps the completions make, kept as
// plain maps of texts and reals.
#pragma once

#include "PackageWriter.h"
#include "core/MemoryManager.h"
#include "runtime/AsyncRequests.h"

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace fake_http {

struct MapRecord {
    std::map<std::string, std::string> texts;
    std::map<std::string, double> reals;

    static MapRecord From(const AsyncPair* pairs, int count)
    {
        MapRecord m;
        for (int i = 0; i < count; ++i) {
            if (pairs[i].isString) m.texts[pairs[i].key] = pairs[i].text ? pairs[i].text : "";
            else m.reals[pairs[i].key] = pairs[i].real;
        }
        return m;
    }
};

inline std::vector<HTTP_REQ_CONTEXT*> g_Started;

// The HTTP layer's start entry.
inline void StartRequest(const char* url, int32_t (*completion)(HTTP_REQ_CONTEXT*, void*, int*),
                         void (*cleanup)(HTTP_REQ_CONTEXT*), void* userData)
{
    g_Started.push_back(new HTTP_REQ_CONTEXT(url, 0, completion, cleanup, userData, true));
    g_Started.back()->status = kRequestInProgress;
}

// The answer arrives: the status, the body (none when empty), finished.
inline void Finish(HTTP_REQ_CONTEXT* r, int httpStatus, const pkgw::Bytes& body)
{
    r->httpStatus = httpStatus;
    if (!body.empty()) {
        r->data = static_cast<uint8_t*>(MEM_ALLOC(body.size()));
        std::memcpy(r->data, body.data(), body.size());
        r->dataLength = int32_t(body.size());
    }
    r->status.store(kRequestFinished);
}

}  // namespace fake_http
