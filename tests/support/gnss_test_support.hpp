// Helpers of the GNSS reader tests: a private temporary folder, outside programs run with an
// argument vector (gzip, RTKLIB's convbin), and the real fixtures.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "base/files.hpp"

// Gives a test its own scratch folder that goes away with the object, runs outside programs from
// an argument vector, and loads fixture files. A conversion uses all of these: the tool is looked
// up, run with both outputs inside the caller's TempDir, and the results read back as strings, so
// the returned text outlives the folder. A missing tool gives an empty optional, while an
// unreadable file is recorded as a test failure.
extern char** environ;

namespace gnss_test {

namespace fs = std::filesystem;

class TempDir {
  public:
    TempDir() {
        auto base = private_temp_dir();
        EXPECT_TRUE(base) << base.error();
        // The process id keeps concurrent test programs apart and the counter keeps folders within
        // one program apart: process 4242 gets gnss_test_4242_0, then gnss_test_4242_1.
        path_ = *base / ("gnss_test_" + std::to_string(::getpid()) + "_" + std::to_string(next()));
        // Process ids come round again, so a killed run may have left a folder of this name;
        // clearing it makes the test start empty.
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    // A copy would delete the folder while the other object still uses it.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir() {
        // With an error code, a failed removal cannot throw out of the destructor and end the
        // program.
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }
    fs::path write(const std::string& name, std::string_view bytes) const {
        const fs::path p = path_ / name;
        std::ofstream(p, std::ios::binary)
            .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return p;
    }
    fs::path write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
        return write(name,
                     std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    }

  private:
    static int next() {
        static int counter = 0;
        return counter++;
    }
    fs::path path_;
};

// Runs a program found on PATH with its arguments; standard output goes to `out` (else
// /dev/null), standard error to /dev/null. The exit status, or -1 when it could not start.
inline int run_program(const std::vector<std::string>& args,
                       const std::optional<fs::path>& out = std::nullopt) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    // The null ends the vector for posix_spawnp; the pointers before it borrow from `args`, which
    // outlives the call.
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    const std::string out_path = out ? out->string() : "/dev/null";
    posix_spawn_file_actions_addopen(&fa, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return -1;
    int status = 0;
    // A signal can interrupt the wait, so EINTR retries until the child is reaped.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    // A program killed by a signal also gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline bool have_program(const std::string& name) {
    // The name travels as $0, so the shell never parses it as script text.
    return run_program({"sh", "-c", "command -v \"$0\"", name}) == 0;
}

inline fs::path fixture(const std::string& folder, const std::string& name) {
    return fs::path(OSTRALE_FIXTURES_DIR) / folder / name;
}

inline std::string read_text(const fs::path& p) {
    auto bytes = read_file(p);
    EXPECT_TRUE(bytes) << bytes.error();
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

// RINEX 3.04 observation and navigation files written by convbin from a real RTCM fixture into
// `dir`; none when convbin is missing or fails.
struct Converted {
    std::string obs, nav;
};
// RTCM 3 observations carry no full date, so `day` and `time` give convbin the approximate start.
inline std::optional<Converted> convbin_file(const TempDir& dir, const fs::path& rtcm,
                                             const std::string& day, const std::string& time) {
    if (!have_program("convbin")) return std::nullopt;
    // The extension stays: x.rtcm3 becomes x.rtcm3.obs and x.rtcm3.nav.
    const std::string stem = rtcm.filename().string();
    const fs::path obs = dir.path() / (stem + ".obs"), nav = dir.path() / (stem + ".nav");
    const int rc = run_program({"convbin", "-r", "rtcm3", "-tr", day, time, "-v", "3.04", "-o",
                                obs.string(), "-n", nav.string(), rtcm.string()});
    if (rc != 0 || !fs::exists(obs) || !fs::exists(nav)) return std::nullopt;
    return Converted{read_text(obs), read_text(nav)};
}
inline std::optional<Converted> convbin_fixture(const TempDir& dir, const std::string& rtcm,
                                                const std::string& day, const std::string& time) {
    return convbin_file(dir, fixture("rtcm", rtcm), day, time);
}

}  // namespace gnss_test
