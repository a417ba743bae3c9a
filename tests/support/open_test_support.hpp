// A private temporary folder, small file writers and a host that records what the open road
// does, for the open-road tests.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formats/open_file.hpp"

namespace opentest {

namespace fs = std::filesystem;

// Owns one folder from construction to destruction, so files a test puts in it go away with the
// object.
class TempDir {
  public:
    TempDir() {
        // mkdtemp overwrites the six X in place, so the template has to be a mutable string.
        std::string tmpl = (fs::path(testing::TempDir()) / "ouvrir_XXXXXX").string();
        if (mkdtemp(tmpl.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
        // Symbolic links are resolved here, so paths built from this folder compare equal to ones
        // the code under test has made canonical.
        path_ = fs::canonical(tmpl);
    }
    ~TempDir() {
        // The error_code overload keeps a failed removal from throwing out of the destructor,
        // which would end the whole test program.
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    // A copy would remove the same folder a second time, possibly while the other object still
    // uses it.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return path_; }
    // An absolute name replaces the folder instead of being joined to it, so pass relative names.
    fs::path operator/(std::string_view name) const { return path_ / name; }

  private:
    fs::path path_;
};

// Replaces what the file held; binary mode keeps the bytes as given, and the parent folder must
// exist already.
inline void write_bytes(const fs::path& p, const std::vector<std::uint8_t>& bytes) {
    std::ofstream f(p, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}
inline void write_text(const fs::path& p, std::string_view text) {
    std::ofstream f(p, std::ios::binary);
    f.write(text.data(), static_cast<std::streamsize>(text.size()));
}

// A column file the column importer reads: time in seconds and one channel.
inline constexpr std::string_view kSmallCsv =
    "Time;Speed\ns;km/h\n0.0;10\n0.1;11\n0.2;12\n0.3;13\n";

// Keeps what the open road hands its host.
class FakeHost final : public OpenHost {
  public:
    std::optional<SessionData> session;
    std::optional<std::string> file_error;
    std::vector<std::pair<std::string, bool>> status;
    std::optional<RemoteOriginPaths> origin;
    // One entry per install_session call, nullopt when no stored file came with it, so the size
    // counts the installs.
    std::vector<std::optional<StoredQxr>> installs;
    std::vector<LinkedVideoLookup> videos_opened;
    std::optional<LinkedVideoChoice> choice;
    // Set by the test: read_correspondances returns this list whatever path it is given.
    std::vector<LinkedVideoCandidate> paired;
    int rebinds = 0;
    bool auto_correction = false;
    int resets = 0;
    std::vector<AutoCorrectionParams> spawned;
    std::optional<std::string> auto_status;
    int offers_cleared = 0;
    std::vector<std::pair<double, double>> rtcm_lookups;
    std::optional<std::string> last_file;
    int saves = 0;

    // Points into this host's own member; null until a session is installed or the test sets one.
    SessionData* main_session() override { return session ? &*session : nullptr; }
    void set_file_error(std::string t) override { file_error = std::move(t); }
    void append_status_message(std::string t, bool e) override { status.emplace_back(t, e); }
    std::optional<RemoteOriginPaths> remote_origin() override { return origin; }
    void drop_remote_origin() override { origin.reset(); }
    // An install clears the earlier file error, so an error seen afterwards was set after the last
    // install.
    void install_session(SessionData s, std::optional<StoredQxr> stored) override {
        session = std::move(s);
        file_error.reset();
        installs.push_back(std::move(stored));
    }
    void open_linked_video(const LinkedVideoLookup& l) override { videos_opened.push_back(l); }
    void set_linked_video_choice(LinkedVideoChoice c) override { choice = std::move(c); }
    std::vector<LinkedVideoCandidate> read_correspondances(const fs::path&) override {
        return paired;
    }
    void rebind_all_curves() override { ++rebinds; }
    bool correction_auto() override { return auto_correction; }
    void reset_auto_correction() override { ++resets; }
    // Only records the request; no correction runs, so a test that needs a result must supply it
    // itself.
    void spawn_gnss_correction(const AutoCorrectionParams& p) override { spawned.push_back(p); }
    void set_auto_correction_status(std::string t) override { auto_status = std::move(t); }
    void clear_correction_offer() override { ++offers_cleared; }
    // Keeps the two numbers and drops the path.
    void offer_rtcm_files(const fs::path&, double a, double b) override {
        rtcm_lookups.emplace_back(a, b);
    }
    void set_last_file(std::string t) override { last_file = std::move(t); }
    void save_prefs() override { ++saves; }
};

}  // namespace opentest
