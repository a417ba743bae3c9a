// Fuzz target of the MAT reader: the element walk and the session, one matrix element's data on
// its own, and a .zip holding an export.
#include <cstddef>
#include <cstdint>

#include "formats/mat.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Bytes file(data, size);
    // A smaller bound than the reader's keeps a deflate bomb within the fuzzer's memory limit.
    if (auto variables = parse_mat_v5(file, std::size_t{64} << 20)) {
        auto session = mat_to_dataset("fuzz.mat", std::move(*variables));
        (void)session;
    }
    auto matrix = read_mat_matrix(file);
    (void)matrix;
    auto zipped = read_mat_in_zip(file, "fuzz.zip");
    (void)zipped;
    return 0;
}
