// The interface language's names in files.
#include "workspace/lang_records.hpp"

#include <array>

#include "session/record_json.hpp"

namespace {

// One name table serves both writing and reading; `lang_name` gives "Fr" for any value other than
// `Lang::En`.
constexpr std::array<std::string_view, 2> kLangNames{"Fr", "En"};

}  // namespace

std::string_view lang_name(Lang lang) { return kLangNames[lang == Lang::En ? 1 : 0]; }

Result<void> read_value(const json::Value& v, Lang& out, const json::Reader& r) {
    return read_unit_enum(v, out, "Lang", kLangNames, r);
}
