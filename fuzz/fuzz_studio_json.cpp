// Fuzz target of the studio file's reader: any text reads or fails with a text, and a library
// that reads writes a text that reads back equal and writes the same text again.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "studio/studio_file.hpp"

namespace {
void check(bool ok) {
    if (!ok) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto b = parse_studio_json(text);
    if (!b) {
        check(!b.error().empty());
        return 0;
    }
    const std::string written = studio_json_text(*b);
    auto back = parse_studio_json(written);
    check(back.has_value() && *back == *b);
    check(studio_json_text(*back) == written);
    return 0;
}
