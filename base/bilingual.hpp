// A text in both languages, for tables of texts built at compile time.
#pragma once

#include <string_view>

// A text in both languages; `tr` picks one at the point of use.
struct Bilingual {
    std::string_view fr, en;
};
