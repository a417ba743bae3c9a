// Runs a fuzz target without libFuzzer: every file below the folders given on the command line
// is fed to LLVMFuzzerTestOneInput as it is, then truncated at several lengths and with bits
// flipped at deterministic places, so a g++ build checks the readers against damaged input too.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

constexpr std::uintmax_t kMaxFile = 8u << 20;  // larger fixtures are fed only their head

void run(const std::vector<std::uint8_t>& bytes) {
    // A copy of exactly the right size, so reads past the end are caught by the sanitizers.
    std::vector<std::uint8_t> copy(bytes);
    LLVMFuzzerTestOneInput(copy.data(), copy.size());
}

std::size_t replay(const std::vector<std::uint8_t>& bytes) {
    std::size_t runs = 0;
    run(bytes), ++runs;
    const std::size_t n = bytes.size();
    for (std::size_t cut : {std::size_t{0}, std::size_t{1}, n / 7, n / 3, n / 2, n - n / 5,
                            n > 0 ? n - 1 : 0}) {
        if (cut >= n) continue;
        run(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(cut)));
        ++runs;
    }
    std::uint64_t state = 0x9E3779B97F4A7C15ull ^ n;
    for (int k = 0; k < 48 && n > 0; ++k) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        std::vector<std::uint8_t> flipped(bytes);
        // Bias half of the flips towards the head, where lengths and counts live.
        std::size_t pos = static_cast<std::size_t>(state >> 33) % (k % 2 ? n : std::min<std::size_t>(n, 512));
        flipped[pos] ^= static_cast<std::uint8_t>(1u << ((state >> 29) & 7));
        if (k % 3 == 0) flipped[(pos * 31 + 7) % n] = 0xFF;
        run(flipped);
        ++runs;
    }
    return runs;
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t files = 0, runs = 0;
    for (int i = 1; i < argc; ++i) {
        std::error_code ec;
        if (!std::filesystem::exists(argv[i], ec)) continue;
        for (auto it = std::filesystem::recursive_directory_iterator(argv[i], ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
            if (!it->is_regular_file(ec)) continue;
            std::ifstream in(it->path(), std::ios::binary);
            std::vector<std::uint8_t> bytes;
            bytes.reserve(static_cast<std::size_t>(std::min(it->file_size(ec), kMaxFile)));
            std::istreambuf_iterator<char> b(in), e;
            for (; b != e && bytes.size() < kMaxFile; ++b) bytes.push_back(static_cast<std::uint8_t>(*b));
            runs += replay(bytes);
            ++files;
        }
    }
    std::printf("replayed %zu files in %zu runs\n", files, runs);
    return 0;
}
