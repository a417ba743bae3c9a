// Fuzz target of the preferences reader: any text reads or fails with a text, and a record that
// reads is written as a text that reads back equal (less what the writer never keeps: the older
// `theme` and the passwords, which go to the keyring) and is written the same once more.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "workspace/prefs.hpp"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

// The record as the file keeps it.
Prefs as_kept(Prefs p) {
    p.theme.reset();
    if (p.donnees) {
        p.donnees->rover.mot_de_passe.clear();
        p.donnees->base.mot_de_passe.clear();
    }
    return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto read = parse_prefs(text);
    if (!read) {
        check(!read.error().empty());
        return 0;
    }
    const std::string written = serialize_prefs(*read);
    auto back = parse_prefs(written);
    check(back.has_value());
    check(*back == as_kept(*read));
    check(serialize_prefs(*back) == written);
    return 0;
}
