// The GNSS correction's save into its QXR file killed half-way: after each kill the file opens
// with the channels it had or with the corrected ones whole.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/correction_gnss.hpp"
#include "app/mod.hpp"
#include "tests/app/app_test_support.hpp"
#include "base/i18n.hpp"
#include "formats/open_file.hpp"
#include "qxr/qxr.hpp"
#include "tests/support/channels.hpp"
#include "tests/support/kill_writer.hpp"

namespace fs = std::filesystem;
using test_channels::chan;

namespace {

// The session holds 5000 samples 0.04 s apart, so time runs from 0 to 199.96 s and the latitude
// from 46.86 to 46.864999.
SessionData gps_session(const std::string& source) {
    SessionData s;
    s.source = source;
    s.epoch_utc = 1718618400.0;
    const std::size_t n = 5000;
    std::vector<double> lat(n), lng(n);
    for (std::size_t i = 0; i < n; ++i) {
        s.time.push_back(0.04 * static_cast<double>(i));
        lat[i] = 46.86 + 1e-6 * static_cast<double>(i);
        lng[i] = 3.16 + 2e-6 * static_cast<double>(i);
    }
    s.channels = {chan("gps_lat", lat), chan("gps_lng", lng)};
    return s;
}

// A file that cannot be read records a failure and gives an empty list. That list matches neither
// of the two the test accepts, so an unreadable file cannot pass as an unsaved one.
std::vector<std::string> channel_names(const fs::path& file) {
    std::vector<std::string> out;
    auto back = read_qxr(file);
    EXPECT_TRUE(back) << back.error();
    if (back)
        for (const Channel& c : back->session.channels) out.push_back(c.name);
    return out;
}

}  // namespace

TEST(SaveGnssCorrectionKill, FileOpensWithTheOldChannelsOrTheCorrectedOnes) {
    app_test::LangGuard lang;
    app_test::Folder folder;
    const fs::path dir = folder.path() / "runs";
    fs::create_directories(dir);
    const fs::path file = dir / "run.qxr";
    ASSERT_TRUE(
        write_qxr(file, gps_session(file.string()), std::nullopt, {}, std::nullopt, std::nullopt));
    // The bytes are taken once, before any save, so that the reset below puts back exactly the
    // uncorrected file.
    std::ifstream in(file, std::ios::binary);
    const std::vector<char> before{std::istreambuf_iterator<char>(in), {}};

    auto app = std::make_unique<App>(app_test::start_in(folder));
    app->data.session = gps_session(file.string());
    // The corrected channels have 5000 values like the session's time, and they exist in memory
    // alone until the save writes them.
    for (const char* name : {"gps_rtk_lat", "gps_rtk_lng"}) {
        Channel c = chan(name, std::vector<double>(5000, 45.5));
        c.computed = true;
        app->data.session->channels.push_back(std::move(c));
    }
    app->rtk_window.description = json::Value(json::Object{{"methode", json::Value("ppk")}});

    kill_test::Writer w;
    w.file = file;
    w.reset = [&] {
        std::ofstream(file, std::ios::binary | std::ios::trunc)
            .write(before.data(), static_cast<std::streamsize>(before.size()));
    };
    // An ASSERT inside a lambda leaves just the lambda, not the test. The second half of the
    // status is the error flag, so false means the save went through.
    w.write = [&] {
        save_gnss_correction(*app);
        ASSERT_TRUE(app->rtk_window.save_status);
        EXPECT_FALSE(app->rtk_window.save_status->second) << app->rtk_window.save_status->first;
    };
    const std::vector<std::string> old_names{"gps_lat", "gps_lng"};
    const std::vector<std::string> new_names{"gps_lat", "gps_lng", "gps_rtk_lat", "gps_rtk_lng"};
    // The file opened again as the File menu opens it, by an application of its own (the
    // writer's stays as the children copy it).
    auto reader = std::make_unique<App>(app_test::start_in(folder));
    // The name lists are compared whole and in order: a file with gps_rtk_lat but no gps_rtk_lng
    // equals neither and fails.
    w.open = [&] {
        open_data_file(*reader, file);
        ASSERT_FALSE(reader->file_error) << *reader->file_error;
        ASSERT_TRUE(reader->data.session);
        const auto names = channel_names(file);
        EXPECT_TRUE(names == old_names || names == new_names);
    };
    // The callbacks hold references to the locals above, so both applications and the saved bytes
    // must outlive this call.
    kill_test::kill_while_writing(w);
}
