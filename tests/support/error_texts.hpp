// Checks an error path's French and English texts once each: the error is made twice, under
// each language, and the language byte is put back afterwards.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "base/i18n.hpp"

namespace test_texts {

template <class F>
void expect_texts(F make_error, std::string_view fr, std::string_view en) {
    const std::uint8_t saved = LANG.load();
    LANG = 0;
    EXPECT_EQ(std::string(make_error()), fr);
    LANG = 1;
    EXPECT_EQ(std::string(make_error()), en);
    LANG = saved;
}

}  // namespace test_texts
