// Shared pieces of the OpenF1 tests: a service pointed at the local test server with its own
// cache folder and a sleep that records the waits instead of sleeping.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/error_texts.hpp"
#include "base/files.hpp"
#include "base/i18n.hpp"
#include "f1/f1.hpp"
#include "tests/support/http_test_server.hpp"

namespace f1test {

// A fresh folder in the user's private temporary folder, removed with its contents at the end.
class TempDir {
  public:
    TempDir() {
        static std::atomic<int> counter{0};
        auto base = private_temp_dir();
        EXPECT_TRUE(base) << base.error();
        path_ = (base ? *base : std::filesystem::temp_directory_path()) /
                ("f1_test_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// A service on the test server: base "<origin>/v1", cache in `cache` (none when empty), waits
// recorded in `waits` (milliseconds).
struct Fixture {
    test_http::TestServer* server = nullptr;
    TempDir dir;
    std::shared_ptr<std::vector<long long>> waits = std::make_shared<std::vector<long long>>();
    F1Service service;

    explicit Fixture(test_http::TestServer* s, bool with_cache = true) : server(s) {
        service.base_url = s->url("/v1");
        if (with_cache) service.cache_dir = dir.path() / "profile" / ".ostrale" / "f1cache";
        service.http = test_http::TestServer::options();
        auto w = waits;
        service.sleep = [w](std::chrono::milliseconds d) { w->push_back(d.count()); };
    }
    std::string url(std::string_view path_and_query) const {
        return service.base_url + std::string(path_and_query);
    }
    // The route as the server sees it.
    static std::string route(std::string_view path_and_query) {
        return "/v1" + std::string(path_and_query);
    }
    std::filesystem::path cache_file(std::string_view path_and_query) const {
        return *service.cache_dir / f1_cache_file_name(url(path_and_query), service.base_url);
    }
};

inline std::string text_of(const std::vector<std::uint8_t>& b) {
    return std::string(b.begin(), b.end());
}

inline std::string read_text(const std::filesystem::path& p) {
    auto r = read_file(p);
    return r ? text_of(*r) : std::string("(unreadable)");
}

using test_texts::expect_texts;

struct English {
    English() : saved(LANG.load()) { LANG = 1; }
    ~English() { LANG = saved; }
    std::uint8_t saved;
};

}  // namespace f1test
