// Shared pieces of the child-process, ffmpeg and sound tests: a private scratch folder, reading a
// pipe to its end, small executable scripts, and clips made by ffmpeg.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/files.hpp"
#include "video/ffmpeg.hpp"
#include "platform/core/process.hpp"

namespace fftest {

namespace fs = std::filesystem;

// A fresh folder (mode 0700) in the user's private temporary folder, removed at the end.
class TempDir {
  public:
    TempDir() {
        auto base = private_temp_dir();
        EXPECT_TRUE(base) << base.error();
        std::string tmpl =
            ((base ? *base : fs::temp_directory_path()) / "ffmpeg_test_XXXXXX").string();
        if (::mkdtemp(tmpl.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
        path_ = tmpl;
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

inline std::string read_all(process::Pipe& pipe) {
    std::string out;
    std::vector<std::uint8_t> buf(4096);
    for (;;) {
        auto got = pipe.read(buf);
        if (!got || *got == 0) break;
        out.append(reinterpret_cast<const char*>(buf.data()), *got);
    }
    return out;
}

inline void write_file(const fs::path& p, const std::string& text, fs::perms perms) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
    fs::permissions(p, perms);
}

// An executable shell script (test fixture only: the product never runs a shell).
inline void write_script(const fs::path& p, const std::string& body) {
    write_file(p, "#!/bin/sh\n" + body + "\n", fs::perms::owner_all);
}

// True once the process is gone and collected: a zombie would still answer kill(pid, 0).
inline bool process_gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

// Runs the ffmpeg found for this process with `args` (after "-hide_banner -loglevel error -y")
// and expects it to succeed.
inline void run_ffmpeg(const std::vector<std::string>& args) {
    const auto& exe = ffmpeg_path();
    ASSERT_TRUE(exe) << "ffmpeg is not installed";
    process::Command c{*exe, {"-hide_banner", "-loglevel", "error", "-y", "-nostdin"}};
    c.args.insert(c.args.end(), args.begin(), args.end());
    c.out = process::Output::Discard;
    auto child = process::spawn(c);
    ASSERT_TRUE(child) << child.error();
    const std::string err = read_all(child->err());
    auto code = child->wait();
    ASSERT_TRUE(code) << code.error();
    ASSERT_EQ(*code, 0) << err;
}

}  // namespace fftest
