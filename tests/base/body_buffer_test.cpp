#include "base/body_buffer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

namespace {

using Status = BodyBuffer::Status;

std::vector<std::uint8_t> numbered(std::size_t n) {
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(i * 31 + i / 251);
    return v;
}

// Bodies told in pieces of various sizes, with the length announced right, short (a file that
// grew on the server) or not at all: the bytes come back whole and in order, in a vector of
// exactly their length.
TEST(BodyBuffer, GathersPiecesIntoOneVectorOfTheBodysLength) {
    const std::size_t big = 3 * BodyBuffer::kFirstBlock + 5;
    const struct Case {
        const char* name;
        std::size_t size;
        std::size_t piece;
        std::optional<std::uint64_t> announced;
    } cases[] = {
        {"announced, curl-sized pieces", 1 << 20, 16384, 1 << 20},
        {"announced, one piece", 1000, 1000, 1000},
        {"not announced, small", 10, 3, std::nullopt},
        {"not announced, over several blocks", 1 << 20, 16384, std::nullopt},
        {"not announced, pieces larger than a block", big, 40000, std::nullopt},
        {"announced short", 100000, 7000, 5000},
        {"nothing", 0, 1, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto body = numbered(c.size);
        BodyBuffer b(std::size_t{1} << 30);
        if (c.announced) EXPECT_EQ(b.announce(*c.announced), Status::Ok);
        for (std::size_t at = 0; at < body.size(); at += c.piece) {
            const std::size_t n = std::min(c.piece, body.size() - at);
            ASSERT_EQ(b.append({body.data() + at, n}), Status::Ok);
        }
        EXPECT_EQ(b.size(), c.size);
        auto got = b.take();
        ASSERT_TRUE(got);
        EXPECT_EQ(*got, body);
        EXPECT_EQ(got->capacity(), c.size);
        EXPECT_EQ(b.size(), 0u);
    }
}

// The cap holds to the byte, announced or not, and a refusal stays.
TEST(BodyBuffer, RefusesWhatPassesTheCap) {
    const auto body = numbered(100);
    BodyBuffer exact(100);
    EXPECT_EQ(exact.announce(100), Status::Ok);
    EXPECT_EQ(exact.append(body), Status::Ok);
    EXPECT_EQ(exact.append({body.data(), 1}), Status::TooLarge);
    EXPECT_EQ(exact.append({body.data(), 0}), Status::TooLarge);

    BodyBuffer announced(100);
    EXPECT_EQ(announced.announce(101), Status::TooLarge);
    EXPECT_EQ(announced.append({body.data(), 1}), Status::TooLarge);
    EXPECT_EQ(announced.size(), 0u);

    // A length announced after the first bytes is too late to matter.
    BodyBuffer late(100);
    EXPECT_EQ(late.append({body.data(), 60}), Status::Ok);
    EXPECT_EQ(late.announce(1000), Status::Ok);
    EXPECT_EQ(late.append({body.data() + 60, 40}), Status::Ok);
    EXPECT_EQ(late.append({body.data(), 1}), Status::TooLarge);
    EXPECT_EQ(late.size(), 100u);
}

}  // namespace
