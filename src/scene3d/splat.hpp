// Gaussian-splat models: the two file readers (3DGS binary little-endian ".ply" and the 32-byte
// record ".splat") into one immutable SplatCloud, and the covariance of one splat.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "base/jobs.hpp"
#include "base/result.hpp"

// One loaded splat model; never written again once built (shared read-only across threads).
struct SplatCloud {
    std::filesystem::path source;
    std::vector<std::array<float, 3>> positions;    // model units and axes
    std::vector<std::array<float, 6>> covariances;  // xx, xy, xz, yy, yz, zz
    std::vector<std::uint32_t> colours;             // R in the low byte, then G, B, A
    std::uint64_t total_count = 0;                  // splats in the file before thinning
};

// The budget the load thread passes to the reader.
inline constexpr std::uint64_t SPLAT_LOAD_BUDGET = 2'500'000;

// Stride of the kept records for n records and a budget (0 = all): 1 when the budget is 0, else
// max(1, ceil(n / budget)).
std::uint64_t splat_stride(std::uint64_t n, std::uint64_t budget);

// Covariance (xx, xy, xz, yy, yz, zz) of a splat with rotation (w, x, y, z), not necessarily
// normalised, and linear scales. A quaternion that cannot be normalised (all zero) counts as the
// identity rotation.
std::array<float, 6> splat_covariance(std::array<float, 4> rotation, std::array<float, 3> scale);

// Reads a splat model from memory; `extension` picks the reader ("ply" or "splat", any ASCII
// case), the content is never sniffed. Errors, in this order: "Format non géré (attendu : .ply
// 3DGS ou .splat)." / "Unsupported format (expected a 3DGS .ply or a .splat).", the .splat size
// error and the PLY header, property and data errors (see splat.cpp), or the out-of-memory
// text. The cloud's source is left empty.
Result<SplatCloud> parse_splats(std::span<const std::uint8_t> bytes, std::string_view extension,
                                std::uint64_t budget);

// The extension load_splats looks at: the text after the file name's last ".", empty when the
// name has none, when its only "." is the first character, or for "..".
std::string splat_extension(const std::filesystem::path& path);

// Reads the file at `path` and parses it as above; the open error ("Ouverture impossible : …" /
// "Cannot open file: …") comes before the extension is looked at.
Result<SplatCloud> load_splats(const std::filesystem::path& path, std::uint64_t budget);

// Body of the toolbar's load thread: load_splats(path, SPLAT_LOAD_BUDGET) sent on `sender`
// (dropped when the receiver is gone); an exception becomes the internal-error text.
void splat_load_thread(const std::filesystem::path& path,
                       const Sender<Result<std::shared_ptr<const SplatCloud>>>& sender);
