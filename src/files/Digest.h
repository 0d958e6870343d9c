// MD5 (RFC 1321) and SHA-1 (RFC 3174) digests, computed by OpenSSL's
// libcrypto through its EVP interface. The contexts are thin wrappers; their
// functions carry the Digest_ prefix so that none of them collides with
// libcrypto's own MD5_* and SHA1_* names.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

struct evp_md_ctx_st;

class MD5Context {
public:
    MD5Context();
    ~MD5Context();
    MD5Context(const MD5Context&) = delete;
    MD5Context& operator=(const MD5Context&) = delete;

    evp_md_ctx_st* ctx = nullptr;
    uint8_t digest[16] = {};
};

class SHA1Context {
public:
    SHA1Context();
    ~SHA1Context();
    SHA1Context(const SHA1Context&) = delete;
    SHA1Context& operator=(const SHA1Context&) = delete;

    evp_md_ctx_st* ctx = nullptr;
    uint8_t digest[20] = {};
    bool computed = false;
    bool corrupted = false;
};

void Digest_MD5Init(MD5Context& c);
void Digest_MD5Update(MD5Context& c, const void* bytes, size_t count);
// Finishes; the 16 bytes are in c.digest.
void Digest_MD5Final(MD5Context& c);

void Digest_SHA1Reset(SHA1Context& c);
// Input after the result was computed marks the context corrupted.
void Digest_SHA1Input(SHA1Context& c, const void* bytes, size_t count);
// Finishes (once); false when the context is corrupted. The 20 bytes are in c.digest.
bool Digest_SHA1Result(SHA1Context& c);

// Lower-case hexadecimal of count bytes.
std::string Digest_Hex(const uint8_t* bytes, size_t count);
// Whole digests of one block of bytes, as lower-case hexadecimal.
std::string Digest_MD5Hex(const void* bytes, size_t count);
std::string Digest_SHA1Hex(const void* bytes, size_t count);
