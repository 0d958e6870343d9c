// Buffers on their bulk paths: a million one-byte writes and reads through
// fast and standard buffers, a million doubles appended to a grow buffer
// from size 1, each against std::vector appends by memcpy; and MD5 and SHA-1
// of 16 MB through the buffer against direct EVP calls on the same bytes.
#include "files/IBuffer.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstring>
#include <vector>

namespace {

// Compares the buffer classes with std::vector and EVP code doing the same work. The byte tests
// write a million values, return to the start and read them back into a sum, which gives the reads
// a consumer. The growth tests build a new container in each iteration, so reallocation is part of
// their cost. The digest tests share one buffer that is prepared before their timed loops begin.
constexpr int kCount = 1000000;
constexpr int kDigestBytes = 16 << 20;

void BM_FastBytes(benchmark::State& state)
{
    // Made once outside the loop, with exactly one byte for each write, so neither allocation nor
    // growth is timed here.
    Buffer_Fast buf(kCount, buffer_fast, 1);
    RValue v = RValue_MakeReal(7.0);
    RValue out = RValue_MakeReal(0.0);
    for (auto _ : state) {
        buf.Seek(0, 0);
        for (int i = 0; i < kCount; ++i) buf.Write(buffer_u8, v);
        // Back to the start, since the writes have moved the position to the end of the buffer.
        buf.Seek(0, 0);
        double sum = 0;
        for (int i = 0; i < kCount; ++i) {
            buf.Read(buffer_u8, out);
            sum += out.val;
        }
        double total = sum;   // sum itself never escapes, so it stays in a register
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(BM_FastBytes);

void BM_StandardBytes(benchmark::State& state)
{
    Buffer_Standard buf(kCount, buffer_fixed, 1);
    RValue v = RValue_MakeReal(7.0);
    RValue out = RValue_MakeReal(0.0);
    for (auto _ : state) {
        buf.Seek(0, 0);
        for (int i = 0; i < kCount; ++i) buf.Write(buffer_u8, v);
        buf.Seek(0, 0);
        double sum = 0;
        for (int i = 0; i < kCount; ++i) {
            buf.Read(buffer_u8, out);
            sum += out.val;
        }
        double total = sum;   // sum itself never escapes, so it stays in a register
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(BM_StandardBytes);

void BM_VectorBytes(benchmark::State& state)
{
    for (auto _ : state) {
        std::vector<uint8_t> bytes;
        // Reserving up front avoids reallocation, as in the preallocated buffers. Unlike theirs,
        // this one allocation is made in every iteration and is timed.
        bytes.reserve(kCount);
        double value = 7.0;
        for (int i = 0; i < kCount; ++i) {
            // Converting through int keeps values above 255 defined, with the low byte kept: 300.0
            // would become 300 and then 44.
            uint8_t b = uint8_t(int(value));
            size_t at = bytes.size();
            // Growing by one also zeroes the new byte, so each append stores twice, first the zero
            // and then the value.
            bytes.resize(at + 1);
            std::memcpy(bytes.data() + at, &b, 1);
        }
        double sum = 0;
        for (int i = 0; i < kCount; ++i) {
            uint8_t b;
            std::memcpy(&b, bytes.data() + i, 1);
            sum += b;
        }
        double total = sum;   // sum itself never escapes, so it stays in a register
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(BM_VectorBytes);

void BM_GrowDoubles(benchmark::State& state)
{
    for (auto _ : state) {
        // Starts at one byte and has to reach 8,000,000, so the growth policy of the buffer is a
        // large part of what is measured.
        Buffer_Standard buf(1, buffer_grow, 1);
        RValue v = RValue_MakeReal(0.0);
        for (int i = 0; i < kCount; ++i) {
            // Only the number changes; the kind set by RValue_MakeReal stays in place for every
            // write.
            v.val = i;
            buf.Write(buffer_f64, v);
        }
        benchmark::DoNotOptimize(buf.GetData());
    }
}
BENCHMARK(BM_GrowDoubles);

void BM_VectorDoubles(benchmark::State& state)
{
    for (auto _ : state) {
        // One element and then clear leaves size 0 with room for at least one byte, which matches
        // the starting size of the grow buffer.
        std::vector<uint8_t> bytes(1);
        bytes.clear();
        for (int i = 0; i < kCount; ++i) {
            double d = i;
            size_t at = bytes.size();
            bytes.resize(at + 8);
            std::memcpy(bytes.data() + at, &d, 8);
        }
        benchmark::DoNotOptimize(bytes.data());
    }
}
BENCHMARK(BM_VectorDoubles);

// Both the buffer and its fill are static, and statics initialise in order of declaration, so the
// lambda runs once and finds buf already built. Callers fetch the reference before their loops,
// which keeps the fill out of the timing.
Buffer_Standard& DigestBuffer()
{
    static Buffer_Standard buf(kDigestBytes, buffer_fixed, 1);
    static bool filled = [] {
        for (int i = 0; i < kDigestBytes; ++i) buf.GetData()[i] = uint8_t(i * 131 + (i >> 9));
        return true;
    }();
    (void)filled;
    return buf;
}

void BM_BufferMD5(benchmark::State& state)
{
    Buffer_Standard& buf = DigestBuffer();
    RValue out = RValue_MakeUndefined();
    // The throughput below counts kDigestBytes for each iteration, so the range 0, -1 has to cover
    // the whole buffer.
    for (auto _ : state) buf.MD5(&out, 0, -1);
    RValue_Release(out);
    state.SetBytesProcessed(int64_t(state.iterations()) * kDigestBytes);
}
BENCHMARK(BM_BufferMD5);

void BM_BufferSHA1(benchmark::State& state)
{
    Buffer_Standard& buf = DigestBuffer();
    RValue out = RValue_MakeUndefined();
    for (auto _ : state) buf.SHA1(&out, 0, -1);
    RValue_Release(out);
    state.SetBytesProcessed(int64_t(state.iterations()) * kDigestBytes);
}
BENCHMARK(BM_BufferSHA1);

// The one-shot EVP call sets up and finishes a digest each time, with md choosing the algorithm.
// EVP_MAX_MD_SIZE leaves room for either result: 16 bytes for MD5, 20 for SHA-1.
void DirectDigest(benchmark::State& state, const EVP_MD* md)
{
    Buffer_Standard& buf = DigestBuffer();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    for (auto _ : state) {
        EVP_Digest(buf.GetData(), size_t(kDigestBytes), digest, &n, md, nullptr);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kDigestBytes);
}

void BM_DirectMD5(benchmark::State& state) { DirectDigest(state, EVP_md5()); }
BENCHMARK(BM_DirectMD5);
void BM_DirectSHA1(benchmark::State& state) { DirectDigest(state, EVP_sha1()); }
BENCHMARK(BM_DirectSHA1);

} // namespace
