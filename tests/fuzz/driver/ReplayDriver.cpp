// A small stand-in for libFuzzer's main, used when the fuzz targets are built
// with g++: it feeds every file of a seed corpus folder to the target, then a
// fixed number of inputs made by mutating those seeds with a seeded generator.
// Any crash or sanitizer report fails the run; the same seed gives the same run.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

static std::vector<uint8_t> Mutate(std::vector<uint8_t> in, std::mt19937_64& rng)
{
    int edits = 1 + int(rng() % 8);
    for (int e = 0; e < edits; ++e) {
        switch (rng() % 6) {
        case 0: // flip a bit
            if (!in.empty()) in[rng() % in.size()] ^= uint8_t(1u << (rng() % 8));
            break;
        case 1: // random byte
            if (!in.empty()) in[rng() % in.size()] = uint8_t(rng());
            break;
        case 2: // insert bytes
            for (int i = int(rng() % 8); i >= 0; --i) in.insert(in.begin() + long(in.empty() ? 0 : rng() % (in.size() + 1)), uint8_t(rng()));
            break;
        case 3: // truncate
            if (!in.empty()) in.resize(rng() % in.size());
            break;
        case 4: { // interesting 32-bit value
            static const uint32_t kVals[] = {0, 1, 0x7fffffffu, 0x80000000u, 0xffffffffu, 0x10000u, 0xfffffff0u};
            if (in.size() >= 4) {
                uint32_t v = kVals[rng() % std::size(kVals)];
                std::memcpy(&in[rng() % (in.size() - 3)], &v, 4);
            }
            break;
        }
        default: // duplicate a slice
            if (in.size() > 2) {
                size_t a = rng() % in.size(), n = 1 + rng() % (in.size() - a);
                std::vector<uint8_t> slice(in.begin() + long(a), in.begin() + long(a + n));
                in.insert(in.begin() + long(rng() % in.size()), slice.begin(), slice.end());
            }
            break;
        }
    }
    return in;
}

int main(int argc, char** argv)
{
    long runs = 1000;
    uint64_t seed = 1;
    std::vector<std::vector<uint8_t>> seeds;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--runs") && i + 1 < argc) runs = std::atol(argv[++i]);
        else if (!std::strcmp(argv[i], "--seed") && i + 1 < argc) seed = std::strtoull(argv[++i], nullptr, 10);
        else {
            std::filesystem::path p(argv[i]);
            std::vector<std::filesystem::path> files;
            if (std::filesystem::is_directory(p)) {
                for (auto& e : std::filesystem::directory_iterator(p))
                    if (e.is_regular_file()) files.push_back(e.path());
            } else if (std::filesystem::exists(p)) {
                files.push_back(p);
            }
            std::sort(files.begin(), files.end());
            for (auto& f : files) {
                std::ifstream s(f, std::ios::binary);
                seeds.emplace_back(std::istreambuf_iterator<char>(s), std::istreambuf_iterator<char>());
            }
        }
    }
    if (seeds.empty()) seeds.emplace_back();
    for (auto& s : seeds) LLVMFuzzerTestOneInput(s.data(), s.size());
    std::mt19937_64 rng(seed);
    for (long r = 0; r < runs; ++r) {
        std::vector<uint8_t> in = Mutate(seeds[rng() % seeds.size()], rng);
        LLVMFuzzerTestOneInput(in.data(), in.size());
    }
    std::printf("fuzz replay: %zu seeds, %ld mutated inputs, no crash\n", seeds.size(), runs);
    return 0;
}
