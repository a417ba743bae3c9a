// Shared by the application tests: a private folder for the preferences file and small
// recordings, and a small column file.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

namespace app_test {

// A private folder holding the preferences file and small recordings, removed afterwards.
class Folder {
  public:
    Folder() {
        std::string t = (std::filesystem::temp_directory_path() / "app_test.XXXXXX").string();
        if (mkdtemp(t.data())) path_ = t;
    }
    ~Folder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path prefs() const { return path_ / "prefs.json"; }
    std::filesystem::path write(const std::string& name, const std::string& text) const {
        std::ofstream(path_ / name, std::ios::binary) << text;
        return path_ / name;
    }
    std::string read(const std::string& name) const {
        std::ifstream in(path_ / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

  private:
    std::filesystem::path path_;
};

// A column file of three channels and four samples.
inline const std::string kCsv =
    "Time,Speed,Engine Speed,Throttle\n"
    "s,km/h,rpm,%\n"
    "0.00,10.0,1500,10\n"
    "0.10,12.0,1600,20\n"
    "0.20,14.0,1700,30\n"
    "0.30,16.0,1800,40\n";

}  // namespace app_test
