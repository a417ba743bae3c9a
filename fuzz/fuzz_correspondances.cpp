// Fuzz target of the links file reader: any text parses or fails with a text, and a parsed file
// written again reads back equal.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "stockage/analyse_dossier.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto links = parse_correspondances(text);
    if (!links) {
        if (links.error().empty()) std::abort();
        return 0;
    }
    auto back = parse_correspondances(correspondances_text(*links));
    if (!back || !(*back == *links)) std::abort();
    return 0;
}
