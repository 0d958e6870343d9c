// Reads values in their binary form (as game saves hold them) from arbitrary
// bytes; whatever is accepted must convert to text, serialise again and release.
#include "core/ByteReader.h"
#include "core/RValue.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ByteReader r(data, size);
    while (r.ok() && r.remaining() > 0) {
        RValue v;
        if (!RValue_Deserialise(v, r)) break;
        (void)RValue_ToText(v);
        (void)RValue_Hash(v);
        ByteValueWriter w;
        RValue_Serialise(v, w);
        RValue_Release(v);
    }
    return 0;
}
