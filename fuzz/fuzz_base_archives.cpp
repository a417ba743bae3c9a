// Fuzz target of what the public base downloads read: the observation texts of one candidate
// (the parts between NUL bytes, read over the session window as the daily or hourly files of a
// station are), the archive listings searched for a station's file, and the NGS coordinate file.
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gnss/gnss_archives.hpp"

namespace {
void check(bool ok) {
    if (!ok) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view all(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> texts;
    for (std::size_t at = 0;;) {
        const std::size_t nul = all.find('\0', at);
        texts.emplace_back(all.substr(at, nul == std::string_view::npos ? nul : nul - at));
        if (nul == std::string_view::npos) break;
        at = nul + 1;
    }
    std::vector<EpoqueObs> epochs;
    std::optional<std::array<double, 3>> header_position;
    if (auto read = parse_base_texts(texts, -1e300, 1e300, epochs, header_position); !read)
        check(!read.error().empty());

    for (std::string_view id : {"ZIMM", "zimm00che", "A"}) {
        for (std::string_view ending :
             {"_20241690000_01D_30S_MO.crx.gz", "_20241691000_01H_30S_MO.crx.gz"}) {
            if (auto file = find_archive_file(all, id, ending)) {
                check(file->size() == 11 + ending.size() && file->ends_with(ending));
            }
        }
    }
    if (auto c = parse_ngs_coordinates(all)) {
        (void)c;
    } else {
        check(!c.error().empty());
    }
    (void)labeled_value(all, "X ");
    return 0;
}
