// Pieces shared by the benchmark programs: the shared fixtures folder and a private scratch
// folder removed at exit.
#pragma once

#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/files.hpp"

namespace bench_support {

// CPU seconds of the calling thread.
inline double thread_cpu_s() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

// The shared fixtures: OSTRALE_FIXTURES_DIR, else "shared/fixtures" beside an ancestor of the
// executable; empty when neither is found.
inline std::filesystem::path fixtures() {
    namespace fs = std::filesystem;
    if (const char* env = std::getenv("OSTRALE_FIXTURES_DIR")) return env;
    std::error_code ec;
    for (fs::path p = fs::read_symlink("/proc/self/exe", ec); !p.empty() && p != p.parent_path();
         p = p.parent_path()) {
        if (fs::exists(p / "shared" / "fixtures")) return p / "shared" / "fixtures";
    }
    return {};
}

// "<prefix><pid>" in the private temporary folder, made at construction (empty `dir` when it
// cannot be) and removed with everything in it at destruction.
struct Scratch {
    std::filesystem::path dir;
    explicit Scratch(std::string_view prefix) {
        if (auto base = private_temp_dir()) {
            dir = *base / (std::string(prefix) + std::to_string(::getpid()));
            std::error_code ec;
            std::filesystem::create_directories(dir, ec);
        }
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    ~Scratch() {
        std::error_code ec;
        if (!dir.empty()) std::filesystem::remove_all(dir, ec);
    }
};

}  // namespace bench_support
