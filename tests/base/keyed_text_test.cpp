// The kept text: made again when its key changes, taken as it is (no make, no allocation) while
// the key stays, with floating-point keys compared bit for bit and keys holding a text given
// through a view of it.
#include "base/keyed_text.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <tuple>

#include "tests/support/counting_allocator.hpp"

namespace {

// Longer than any string's inner buffer: making or copying it allocates.
const std::string kLong(64, 'x');

TEST(KeyedText, MadeAgainOnlyWhenTheKeyChanges) {
    KeyedText<std::array<double, 3>> kept;
    int made = 0;
    auto make = [&] {
        ++made;
        return kLong + std::to_string(made);
    };
    const std::string& first = kept.get({1.0, 2.0, 0.0}, make);
    EXPECT_EQ(made, 1);
    EXPECT_EQ(first, kLong + "1");
    const char* buffer = first.data();

    // The same key: the kept text, not made, nothing allocated.
    const std::uint64_t allocations = allocations_during([&] {
        for (int i = 0; i < 3; ++i) EXPECT_EQ(kept.get({1.0, 2.0, 0.0}, make).data(), buffer);
    });
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(made, 1);

    // Another value anywhere in the key (the language's slot as well as the others).
    EXPECT_EQ(kept.get({1.0, 2.0, 1.0}, make), kLong + "2");
    EXPECT_EQ(kept.get({1.5, 2.0, 1.0}, make), kLong + "3");
    EXPECT_EQ(kept.text(), kLong + "3");
    EXPECT_EQ(made, 3);
}

TEST(KeyedText, FloatingPointKeysAreComparedBitForBit) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double first, then;
        bool made_again;
    };
    for (const Case& c : {Case{nan, nan, false}, Case{0.0, -0.0, true}, Case{-0.0, 0.0, true},
                          Case{0.1, 0.1, false}, Case{1.0, std::nextafter(1.0, 2.0), true}}) {
        KeyedText<std::pair<double, float>> kept;
        int made = 0;
        auto make = [&] { return std::to_string(++made); };
        kept.get({c.first, static_cast<float>(c.first)}, make);
        kept.get({c.then, static_cast<float>(c.first)}, make);
        EXPECT_EQ(made, c.made_again ? 2 : 1) << c.first << " then " << c.then;
    }
}

TEST(KeyedText, AKeyHoldingATextIsCopiedOnlyWhenItChanges) {
    KeyedText<std::tuple<std::string, bool>> kept;
    int made = 0;
    auto make = [&] { return std::to_string(++made); };
    std::string name = kLong;
    bool flag = false;
    kept.get(std::tie(name, flag), make);
    const std::uint64_t allocations = allocations_during([&] {
        kept.get(std::tie(name, flag), make);
        kept.get(std::tuple<std::string_view, bool>{name, flag}, make);
    });
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(made, 1);

    // The kept key is a copy: changing the text given changes the key.
    name += "y";
    EXPECT_EQ(kept.get(std::tie(name, flag), make), "2");
    flag = true;
    EXPECT_EQ(kept.get(std::tie(name, flag), make), "3");
    EXPECT_EQ(kept.get(std::tie(name, flag), make), "3");
}

}  // namespace
