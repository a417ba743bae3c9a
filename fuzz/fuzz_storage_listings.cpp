// Fuzz target of the answers a storage server sends back: a PROPFIND multistatus scanned for its
// files, and each line as an FTP listing line (MLSD and LIST forms). Any text gives entries or
// none, never a crash; every entry has a name, and the scanner's texts lie within the input.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/text.hpp"
#include "stockage/ftp.hpp"
#include "stockage/webdav.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto entries = webdav_parse_multistatus(text)) {
        for (const RemoteEntry& e : *entries) {
            if (e.name.empty()) std::abort();
        }
    }
    for (std::string_view name : {"href", "resourcetype", "getlastmodified"}) {
        if (auto inner = webdav::xml_tag_text(text, name)) {
            if (!inner->empty() &&
                (inner->data() < text.data() || inner->data() + inner->size() > text.data() + size))
                std::abort();
        }
    }
    (void)parse_rfc2822(text);
    for (std::string_view line : split_lines(text)) {
        for (const bool mlsd : {true, false}) {
            if (auto e = ftp_entry_from_line(line, mlsd, 1700000000)) {
                if (e->name.empty()) std::abort();
            }
        }
    }
    return 0;
}
