// Sound as the tests hear it: 16-bit samples of a RIFF WAVE file that
// OpenAL Soft's wave backend wrote (mono, 44,100 Hz) or of a raw decode
// (oggdec -R), and where a reference sound stands in them.
#pragma once
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using Samples = std::vector<int16_t>;

constexpr int kWaveRate = 44100;
// How far a heard sample may lie from the reference's.
constexpr int kWaveTolerance = 2;

// The 44-byte header of a RIFF WAVE file of 16-bit mono samples at rate,
// whose data chunk holds dataBytes.
inline std::array<uint8_t, 44> WaveHeader(uint32_t dataBytes, uint32_t rate = kWaveRate)
{
    std::array<uint8_t, 44> h = {'R', 'I', 'F', 'F', 0,   0,   0,   0,   'W', 'A', 'V', 'E', 'f', 'm', 't',
                                 ' ', 16,  0,   0,   0,   1,   0,   1,   0,   0,   0,   0,   0,   0,   0,
                                 0,   0,   2,   0,   16,  0,   'd', 'a', 't', 'a', 0,   0,   0,   0};
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) h[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    put32(4, 36 + dataBytes);
    put32(24, rate);
    put32(28, rate * 2);   // bytes a second
    put32(40, dataBytes);
    return h;
}

inline Samples ReadRawSamples(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    const std::vector<char> b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    Samples s(b.size() / 2);
    std::memcpy(s.data(), b.data(), s.size() * 2);
    return s;
}

// The samples of a RIFF WAVE file's data chunk (empty when there is none).
inline Samples ReadWaveSamples(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    const std::vector<char> b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    for (size_t at = 12; at + 8 <= b.size();) {
        uint32_t size = 0;
        std::memcpy(&size, &b[at + 4], 4);
        if (std::memcmp(&b[at], "data", 4) == 0) {
            const size_t n = std::min<size_t>(size, b.size() - at - 8) / 2;
            Samples s(n);
            std::memcpy(s.data(), &b[at + 8], n * 2);
            return s;
        }
        at += 8 + size + (size & 1);
    }
    return {};
}

// Where ref at gain starts in the wave at or after from: the first loud
// sample, then the start within the 50 ms before it whose first 1024 samples
// agree; -1 when there is none.
inline long FindSound(const Samples& wave, const Samples& ref, float gain, size_t from)
{
    size_t loud = from;
    while (loud < wave.size() && std::abs(wave[loud]) <= 50) ++loud;
    if (loud == wave.size()) return -1;
    const size_t probe = std::min<size_t>(1024, ref.size());
    for (long start = long(loud) - kWaveRate / 20; start <= long(loud); ++start) {
        if (start < long(from) || size_t(start) + probe > wave.size()) continue;
        bool same = true;
        for (size_t k = 0; k < probe && same; ++k)
            same = std::abs(wave[size_t(start) + k] - ref[k] * gain) <= kWaveTolerance;
        if (same) return start;
    }
    return -1;
}

// Samples of ref at gain from start that agree with the wave.
inline size_t AgreeingSamples(const Samples& wave, const Samples& ref, float gain, size_t start)
{
    size_t k = 0;
    while (k < ref.size() && start + k < wave.size() && std::abs(wave[start + k] - ref[k] * gain) <= kWaveTolerance)
        ++k;
    return k;
}

inline bool SilentBetween(const Samples& wave, size_t from, size_t to)
{
    for (size_t i = from; i < to && i < wave.size(); ++i)
        if (std::abs(wave[i]) > kWaveTolerance) return false;
    return true;
}
