// Runs the fuzz entry point without libFuzzer: every file of the seed folders as it is, and a
// fixed number of seeded mutations of each (bit flips, byte changes, cuts, duplications and
// splices with another seed), so that every build exercises the parsers on broken input.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

void Run(const std::string& bytes) {
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

std::vector<std::string> ReadSeeds(int argc, char** argv) {
    std::vector<std::string> seeds;
    for (int i = 2; i < argc; ++i) {
        for (const auto& entry : std::filesystem::directory_iterator(argv[i])) {
            std::ifstream in(entry.path(), std::ios::binary);
            std::ostringstream bytes;
            bytes << in.rdbuf();
            seeds.push_back(bytes.str());
        }
    }
    return seeds;
}

std::string Mutate(std::string bytes, const std::vector<std::string>& seeds, std::mt19937& rng) {
    static const char kInteresting[] = {'\0', '\r', '\n', ' ', '\t', ';', ',', ':', '<', '>', '"',
                                        '\\', '%',  '=',  '?', '@',  '/', '[', ']', '9', '-'};
    const int edits = 1 + static_cast<int>(rng() % 4);
    for (int e = 0; e < edits && !bytes.empty(); ++e) {
        const std::size_t at = rng() % bytes.size();
        switch (rng() % 6) {
            case 0: bytes[at] = static_cast<char>(bytes[at] ^ (1 << (rng() % 8))); break;
            case 1: bytes[at] = kInteresting[rng() % sizeof kInteresting]; break;
            case 2: bytes.erase(at, 1 + rng() % 16); break;
            case 3: bytes.insert(at, bytes.substr(at, 1 + rng() % 32)); break;
            case 4: bytes.resize(at); break;
            default: {
                const std::string& other = seeds[rng() % seeds.size()];
                bytes =
                    bytes.substr(0, at) + other.substr(other.empty() ? 0 : rng() % other.size());
            }
        }
    }
    return bytes;
}

}  // namespace

// fuzzreplay <mutations per seed> <seed folder>...
int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <mutations per seed> <seed folder>...\n", argv[0]);
        return 2;
    }
    const int mutations = std::stoi(argv[1]);
    const std::vector<std::string> seeds = ReadSeeds(argc, argv);
    std::mt19937 rng(4475);
    for (const std::string& seed : seeds) {
        Run(seed);
        for (int i = 0; i < mutations; ++i) {
            Run(Mutate(seed, seeds, rng));
        }
    }
    std::printf("ran %zu seeds with %d mutations each\n", seeds.size(), mutations);
    return 0;
}
