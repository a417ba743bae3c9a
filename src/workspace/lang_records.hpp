// The interface language as the preferences and the workspace file both record it, and its JSON
// form.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/json.hpp"
#include "base/result.hpp"

// The interface language, numbered as LANG. Written "Fr", "En".
enum class Lang : std::uint8_t { Fr, En };

std::string_view lang_name(Lang lang);

// The variant name "Fr" or "En" (or an object whose one key is the name, holding null).
Result<void> read_value(const json::Value& v, Lang& out, const json::Reader& r);
