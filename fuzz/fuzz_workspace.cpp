// Fuzz target of the workspace file reader: any text reads or fails with a text, and a workspace
// that reads is written as a text that reads back equal (less what the writer never keeps: the
// older `theme` and MapTiler key) and is written the same once more, compact and indented.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "workspace/workspace_file.hpp"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

LayoutConfig as_kept(LayoutConfig c) {
    c.theme.reset();
    c.maptiler_key.clear();
    return c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto read = parse_layout(text);
    if (!read) {
        check(!read.error().empty());
        return 0;
    }
    const std::string written = serialize_layout(*read);
    auto back = parse_layout(written);
    check(back.has_value());
    check(*back == as_kept(*read));
    check(serialize_layout(*back) == written);
    auto pretty = parse_layout(serialize_layout(*read, json::Style::Pretty));
    check(pretty.has_value() && *pretty == *back);
    return 0;
}
