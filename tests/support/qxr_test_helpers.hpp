// Helpers of the QXR tests: a private temporary folder, files crafted byte by byte, and the check
// of an error text in both languages.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "base/i18n.hpp"
#include "qxr/qxr.hpp"
#include "qxr/internal.hpp"

namespace qxr_test {

namespace fs = std::filesystem;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

class TempDir {
  public:
    TempDir() {
        std::string tmpl = (fs::path(testing::TempDir()) / "qxr_XXXXXX").string();
        if (::mkdtemp(tmpl.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
        path_ = tmpl;
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }
    fs::path operator/(std::string_view name) const { return path_ / name; }

  private:
    fs::path path_;
};

inline std::vector<std::uint8_t> read_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_bytes(const fs::path& p, std::span<const std::uint8_t> b) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

inline std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

inline std::vector<std::uint8_t> zlib(std::string_view s) {
    return qxr_detail::deflate_zlib(qxr_detail::text_bytes(s), 6);
}
inline std::vector<std::uint8_t> zlib(std::span<const std::uint8_t> b) {
    return qxr_detail::deflate_zlib(b, 6);
}

inline void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    append_le<std::uint32_t>(out, v);
}
inline void put(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> b) {
    out.insert(out.end(), b.begin(), b.end());
}

// One blob record: compressed length, raw length, stream.
inline std::vector<std::uint8_t> blob_record(std::span<const std::uint8_t> raw) {
    const std::vector<std::uint8_t> z = zlib(raw);
    std::vector<std::uint8_t> out;
    put_u32(out, static_cast<std::uint32_t>(z.size()));
    put_u32(out, static_cast<std::uint32_t>(raw.size()));
    put(out, z);
    return out;
}

inline std::vector<std::uint8_t> f64_bytes(std::initializer_list<double> values) {
    return qxr_detail::f64_le_bytes(std::vector<double>(values));
}

// A file from its metadata text and the raw content of its blobs; `meta_raw_delta` is added to the
// declared meta_raw_len, `count` overrides blob_count.
struct Crafted {
    std::string meta;
    std::vector<std::vector<std::uint8_t>> blobs;
    std::uint32_t version = 1;
    std::int64_t meta_raw_delta = 0;
    std::optional<std::uint32_t> count;

    std::vector<std::uint8_t> bytes() const {
        std::vector<std::uint8_t> out = bytes_of("QXR1");
        put_u32(out, version);
        const std::vector<std::uint8_t> z = zlib(meta);
        put_u32(out, static_cast<std::uint32_t>(z.size()));
        put_u32(out, static_cast<std::uint32_t>(static_cast<std::int64_t>(meta.size()) +
                                                meta_raw_delta));
        put(out, z);
        put_u32(out, count.value_or(static_cast<std::uint32_t>(blobs.size())));
        for (const auto& b : blobs) put(out, blob_record(b));
        return out;
    }
};

// A metadata text with the given common time base and channel entries (JSON texts).
inline std::string meta_json(std::string_view time, std::string_view channels,
                             std::string_view more = {}) {
    std::string s = R"({"format":1,"app_version":"0311","source":"src","time":)";
    s += time;
    s += R"(,"channels":[)";
    s += channels;
    s += "]";
    s += more;
    s += "}";
    return s;
}

// A channel entry on the common time base.
inline std::string chan_json(std::string_view name, std::uint32_t n,
                             std::string_view enc = "\"F64\"",
                             std::string_view time = "\"Shared\"") {
    std::string s = R"({"name":")";
    s += name;
    s += R"(","is_virtual":false,"cal":null,"filter":"None","formula":null,"n":)";
    s += std::to_string(n);
    s += R"(,"enc":)";
    s += enc;
    s += R"(,"time":)";
    s += time;
    s += "}";
    return s;
}

// Runs `make_error` in French then in English and checks both texts (or, with `prefix_only`,
// that each starts with its text).
inline void expect_texts(const std::function<std::string()>& make_error, std::string_view fr,
                         std::string_view en, bool prefix_only = false) {
    const std::uint8_t saved = LANG.load();
    LANG = 0;
    const std::string got_fr = make_error();
    LANG = 1;
    const std::string got_en = make_error();
    LANG = saved;
    if (prefix_only) {
        EXPECT_EQ(got_fr.substr(0, fr.size()), fr) << got_fr;
        EXPECT_EQ(got_en.substr(0, en.size()), en) << got_en;
    } else {
        EXPECT_EQ(got_fr, fr);
        EXPECT_EQ(got_en, en);
    }
}

// The error text of a failed result ("" with a test failure when it succeeded).
template <class T>
std::string error_of(const Result<T>& r) {
    EXPECT_FALSE(r.has_value()) << "expected a failure";
    return r.has_value() ? std::string() : r.error();
}

// A session of the given channels on a common time base.
inline SessionData session_of(std::vector<double> time, std::vector<Channel> channels) {
    SessionData s;
    s.source = "test";
    s.time = std::move(time);
    s.channels = std::move(channels);
    return s;
}

inline std::vector<std::uint8_t> image_of(const SessionData& s,
                                          const std::optional<LapConfig>& laps = std::nullopt,
                                          std::span<const AliasConfig> aliases = {},
                                          const std::optional<VideoLien>& video = std::nullopt,
                                          const std::optional<Infos>& infos = std::nullopt) {
    auto image = build_qxr_image(s, laps, aliases, video, infos);
    EXPECT_TRUE(image.has_value()) << image.error();
    return image.has_value() ? *image : std::vector<std::uint8_t>{};
}

// The metadata text of an image.
inline std::string meta_of(std::span<const std::uint8_t> image) {
    auto text = read_qxr_meta(image);
    EXPECT_TRUE(text.has_value()) << text.error();
    return text.has_value() ? *text : std::string();
}

}  // namespace qxr_test
