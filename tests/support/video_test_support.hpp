// Shared pieces of the video engine tests: the language for one scope, and fake ffmpeg programs
// found the way users name one (XELO_FFMPEG).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "base/i18n.hpp"
#include "video/ffmpeg.hpp"
#include "tests/support/ffmpeg_test_support.hpp"

namespace videotest {

// Sets the language until the end of the scope.
struct Lang {
    explicit Lang(std::uint8_t l) : old(LANG.load()) { LANG = l; }
    ~Lang() { LANG = old; }
    Lang(const Lang&) = delete;
    Lang& operator=(const Lang&) = delete;
    std::uint8_t old;
};

// A script "ffmpeg" in `dir` (test fixture only), as find_ffmpeg gives it back from XELO_FFMPEG.
inline std::filesystem::path fake_ffmpeg(const std::filesystem::path& dir,
                                         const std::string& body) {
    const std::filesystem::path script = dir / "ffmpeg";
    fftest::write_script(script, body);
    FfmpegSearch search;
    search.xelo_ffmpeg = script.string();
    auto found = find_ffmpeg(search);
    EXPECT_TRUE(found);
    return found.value_or(script);
}

}  // namespace videotest
