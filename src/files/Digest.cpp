/*
 * Wraps libcrypto's EVP hashing so that each context owns one EVP_MD_CTX from construction to
 * destruction. The constructors also start the digest, so a fresh context takes input at once;
 * bytes flow through the update functions into the EVP state and land in the digest array on
 * finishing. The one-shot Hex functions run that whole sequence on a local context.
 */
#include "files/Digest.h"

#include <openssl/evp.h>

#include <cstdlib>

namespace {

EVP_MD_CTX* NewContext()
{
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    if (!ctx) std::abort();   // only when the heap is exhausted
    return ctx;
}

} // namespace

MD5Context::MD5Context() : ctx(NewContext()) { Digest_MD5Init(*this); }
MD5Context::~MD5Context() { EVP_MD_CTX_free(ctx); }
SHA1Context::SHA1Context() : ctx(NewContext()) { Digest_SHA1Reset(*this); }
SHA1Context::~SHA1Context() { EVP_MD_CTX_free(ctx); }

void Digest_MD5Init(MD5Context& c)
{
    EVP_DigestInit_ex(c.ctx, EVP_md5(), nullptr);
}

void Digest_MD5Update(MD5Context& c, const void* bytes, size_t count)
{
    // A zero count skips the call, so bytes may be null for empty input.
    if (count) EVP_DigestUpdate(c.ctx, bytes, count);
}

void Digest_MD5Final(MD5Context& c)
{
    unsigned int n = 0;
    EVP_DigestFinal_ex(c.ctx, c.digest, &n);
}

void Digest_SHA1Reset(SHA1Context& c)
{
    EVP_DigestInit_ex(c.ctx, EVP_sha1(), nullptr);
    c.computed = false;
    c.corrupted = false;
}

void Digest_SHA1Input(SHA1Context& c, const void* bytes, size_t count)
{
    if (c.computed) {
        c.corrupted = true;
        return;
    }
    if (count) EVP_DigestUpdate(c.ctx, bytes, count);
}

bool Digest_SHA1Result(SHA1Context& c)
{
    if (c.corrupted) return false;
    // An EVP state can be finalised once per init, so repeated calls keep the stored digest and
    // still return true.
    if (!c.computed) {
        unsigned int n = 0;
        EVP_DigestFinal_ex(c.ctx, c.digest, &n);
        c.computed = true;
    }
    return true;
}

std::string Digest_Hex(const uint8_t* bytes, size_t count)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string out(count * 2, '0');
    for (size_t i = 0; i < count; ++i) {
        // High nibble first: 0x3f gives '3', then 'f'.
        out[2 * i] = kDigits[bytes[i] >> 4];
        out[2 * i + 1] = kDigits[bytes[i] & 15];
    }
    return out;
}

std::string Digest_MD5Hex(const void* bytes, size_t count)
{
    MD5Context c;
    Digest_MD5Update(c, bytes, count);
    Digest_MD5Final(c);
    return Digest_Hex(c.digest, sizeof c.digest);
}

std::string Digest_SHA1Hex(const void* bytes, size_t count)
{
    SHA1Context c;
    Digest_SHA1Input(c, bytes, count);
    Digest_SHA1Result(c);
    return Digest_Hex(c.digest, sizeof c.digest);
}
