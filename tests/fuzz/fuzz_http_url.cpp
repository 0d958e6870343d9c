// Any text as a URL, a method, a header name and a header value: a cracked
// URL has a host, a path starting with '/' and no control character or blank
// in either; a method or name that passes the token check and a value that
// passes the value check can add no line to a request.
#include "net/Http.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string url = text.substr(0, text.find('\0'));
    HttpUrlParts parts;
    std::string error;
    if (HTTP_CrackUrl(url.c_str(), parts, &error)) {
        if (!parts.host || !*parts.host || !parts.path || parts.path[0] != '/') std::abort();
        for (const char* s : {parts.host, parts.path})
            for (const char* p = s; *p; ++p)
                if (static_cast<unsigned char>(*p) <= 0x20 || *p == 0x7F) std::abort();
        if (parts.secure != (parts.scheme == kHttpSchemeHttps || parts.port == 443)) std::abort();
    } else if (error.rfind("InternetCanonicalizeUrl: ", 0) != 0) {
        std::abort();
    }
    parts.Free();
    if (HTTP_IsToken(text.data(), text.size()))
        for (char c : text)
            if (c == '\r' || c == '\n' || c == '\0' || c == ' ' || c == ':') std::abort();
    if (HTTP_IsSafeHeaderValue(text.data(), text.size()))
        for (char c : text)
            if (c == '\r' || c == '\n' || c == '\0') std::abort();
    return 0;
}
