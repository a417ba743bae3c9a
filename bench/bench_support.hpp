// Pieces shared by the benchmark programs: the thread's CPU clock, the process's memory figures,
// the shared fixtures folder and a private scratch folder removed at exit.
#pragma once

#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "base/files.hpp"

namespace bench_support {

// The CPU time of the calling thread so far, seconds.
inline double thread_cpu_s() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

// A "Key: N kB" line of /proc/self/status in bytes (0 when missing): "VmRSS:" the memory held
// now, "VmHWM:" its peak since the start or since reset_peak_memory.
inline double status_bytes(std::string_view key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(key, 0) == 0) {
            return static_cast<double>(std::strtoull(line.c_str() + key.size(), nullptr, 10)) *
                   1024.0;
        }
    }
    return 0;
}
// Starts a new peak of "VmHWM:" from the memory held now; false when the system does not allow it.
inline bool reset_peak_memory() {
    std::ofstream out("/proc/self/clear_refs");
    out << "5";
    out.flush();
    return static_cast<bool>(out);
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
