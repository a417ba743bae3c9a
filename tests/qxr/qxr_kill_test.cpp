// The QXR writers killed half-way: the save of a session and the in-place rewrite of its
// information. After each kill the file holds the previous session or the new one whole, and
// opening it again through the front door leaves no temporary file of the save beside it.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/open_test_support.hpp"
#include "formats/open_file.hpp"
#include "qxr/qxr.hpp"
#include "tests/support/channels.hpp"
#include "tests/support/kill_writer.hpp"

namespace fs = std::filesystem;
using opentest::FakeHost;
using opentest::TempDir;
using test_channels::chan;

namespace {

// A session of a few channels long enough to be written in several pieces.
SessionData session_of(double scale) {
    SessionData s;
    s.epoch_utc = 1718618400.0;
    const std::size_t n = 40000;
    s.time.resize(n);
    std::vector<double> speed(n), rpm(n), lat(n);
    for (std::size_t i = 0; i < n; ++i) {
        s.time[i] = 0.01 * static_cast<double>(i);
        speed[i] = scale * std::sin(0.001 * static_cast<double>(i)) * 120.0;
        rpm[i] = scale * (4000.0 + std::fmod(static_cast<double>(i) * 7.3, 3000.0));
        lat[i] = 45.0 + 1e-6 * scale * static_cast<double>(i);
    }
    s.channels = {chan("speed", speed), chan("rpm", rpm), chan("gps_lat", lat)};
    return s;
}

std::vector<std::uint8_t> file_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The bytes write_qxr gives for a session, made in a folder of their own.
std::vector<std::uint8_t> qxr_bytes(const SessionData& s, const std::optional<Infos>& infos) {
    TempDir dir;
    const fs::path p = dir / "ref.qxr";
    auto written = write_qxr(p, s, std::nullopt, {}, std::nullopt, infos);
    EXPECT_TRUE(written) << written.error();
    return file_bytes(p);
}

// The session the front door opens from the file.
std::optional<SessionData> opened(const fs::path& p) {
    FakeHost host;
    open_data_file(host, p);
    EXPECT_FALSE(host.file_error) << *host.file_error;
    return host.session;
}

double first_rpm(const SessionData& s) {
    for (const Channel& c : s.channels)
        if (c.name == "rpm" && !c.values.empty()) return c.values.front();
    return std::nan("");
}

}  // namespace

TEST(QxrKill, SaveLeavesThePreviousSessionOrTheNewOne) {
    TempDir dir;
    const fs::path file = dir / "run.qxr";
    const std::vector<std::uint8_t> before = qxr_bytes(session_of(1.0), std::nullopt);
    const SessionData next = session_of(2.0);
    kill_test::Writer w;
    w.file = file;
    w.reset = [&] { opentest::write_bytes(file, before); };
    w.write = [&] {
        auto r = write_qxr(file, next, std::nullopt, {}, std::nullopt, std::nullopt);
        EXPECT_TRUE(r) << r.error();
    };
    w.open = [&] {
        auto s = opened(file);
        ASSERT_TRUE(s);
        const double rpm = first_rpm(*s);
        EXPECT_TRUE(rpm == 4000.0 || rpm == 8000.0) << rpm;
        EXPECT_EQ(s->time.size(), 40000u);
    };
    const kill_test::Report r = kill_test::kill_while_writing(w);
    EXPECT_GE(r.step_kills, 5) << "a save of three channels goes in several pieces";
}

TEST(QxrKill, SaveOfANewFileLeavesNoFileOrAWholeOne) {
    TempDir dir;
    const fs::path file = dir / "new.qxr";
    const SessionData next = session_of(2.0);
    kill_test::Writer w;
    w.file = file;
    w.reset = [&] { fs::remove(file); };
    w.write = [&] {
        auto r = write_qxr(file, next, std::nullopt, {}, std::nullopt, std::nullopt);
        EXPECT_TRUE(r) << r.error();
    };
    w.open = [&] {
        if (!fs::exists(file)) {
            // Nothing to open: the folder's next write of that name removes what is left.
            ASSERT_TRUE(write_qxr(file, next, std::nullopt, {}, std::nullopt, std::nullopt));
        }
        auto s = opened(file);
        ASSERT_TRUE(s);
        EXPECT_EQ(first_rpm(*s), 8000.0);
    };
    kill_test::kill_while_writing(w);
}

TEST(QxrKill, InformationRewriteLeavesTheOldBlockOrTheNewOne) {
    TempDir dir;
    const fs::path file = dir / "run.qxr";
    Infos old_infos;
    old_infos.pilote = "Ana";
    Infos new_infos;
    new_infos.pilote = "Bea";
    new_infos.commentaire = "pluie";
    const std::vector<std::uint8_t> before = qxr_bytes(session_of(1.0), old_infos);
    kill_test::Writer w;
    w.file = file;
    w.reset = [&] { opentest::write_bytes(file, before); };
    w.write = [&] {
        auto r = rewrite_qxr_infos(file, new_infos);
        EXPECT_TRUE(r) << r.error();
    };
    w.open = [&] {
        ASSERT_TRUE(opened(file));
        auto meta = read_qxr_meta(file);
        ASSERT_TRUE(meta) << meta.error();
        auto m = deserialize_meta(*meta);
        ASSERT_TRUE(m) << m.error();
        ASSERT_TRUE(m->infos);
        EXPECT_TRUE(*m->infos == old_infos || *m->infos == new_infos) << m->infos->pilote;
    };
    kill_test::kill_while_writing(w);
    // A whole rewrite after the kills leaves nothing of theirs.
    ASSERT_TRUE(rewrite_qxr_infos(file, new_infos));
    EXPECT_FALSE(fs::exists(qxr_temp_path(file)));
}
