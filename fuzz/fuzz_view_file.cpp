// Fuzz target of the view file beside a 360 video: any text reads or is refused, and what reads
// is written again as a text that reads back equal and is written the same once more.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "video_window/video_view_file.hpp"

namespace {
void check(bool ok) {
    if (!ok) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kViewFileMaxBytes) return 0;  // the loader does not read such a file
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto read = parse_view_file(text);
    if (!read) return 0;
    check(!read->views.empty());
    const std::string written = view_file_text(read->views, read->mount_deg);
    const auto back = parse_view_file(written);
    check(back.has_value());
    check(back->views == read->views);
    check(back->mount_deg == read->mount_deg);
    check(view_file_text(back->views, back->mount_deg) == written);
    return 0;
}
