// The save-as-QXR road: the proposed name, the trimmed session information, the video link, the
// laps-only save, the dialog's outcome in file_error, and the shared MoTeC sample saved from the
// dialog and opened again.
#include "qxr/ui/qxr_save_window.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>

#include "app/mod.hpp"
#include "app/qxr_windows.hpp"
#include "tests/app/app_test_support.hpp"
#include "base/i18n.hpp"
#include "formats/open_file.hpp"
#include "qxr/qxr.hpp"
#include "tests/support/fixtures.hpp"

namespace fs = std::filesystem;

namespace {

using app_test::Folder;
using app_test::LangGuard;
using app_test::start_in;

// Checks saving to QXR at three depths: the helpers that derive the name, the session information
// and the video link; save_session_qxr read back with read_qxr; and save_qxr_dialog run through an
// App. DialogApp ties that App to fake dialogs, whose answer has to be queued before the save,
// since a save with no answer counts as a cancel. Failures are read from file_error and
// calibration warnings from status_message. four_laps supplies the synthetic session, and the last
// test uses a real sample and is skipped when it is absent.
const fs::path kSample = test_fixtures::path("motec/Sample1.ld");

// The proposal is a bare file name with its last extension replaced, so archive.tar.gz gives
// archive.tar.qxr. A leading dot begins a name and not an extension, so .hidden gains one. With no
// file name, or with bytes that are not valid UTF-8, the name falls back to capture.qxr.
TEST(SaveQxr, DefaultFileName) {
    struct Case {
        const char* source;
        const char* expected;
    } cases[] = {
        {"/runs/monza_q2.csv", "monza_q2.qxr"},
        {"D:\\runs\\monza_q2.csv", "D:\\runs\\monza_q2.qxr"},  // no separator on this system
        {"/runs/.hidden", ".hidden.qxr"},
        {"", "capture.qxr"},
        {"/runs/", "capture.qxr"},
        {"/runs/archive.tar.gz", "archive.tar.qxr"},
        {"/runs/\xff\xfe.ld", "capture.qxr"},
        {"run", "run.qxr"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        EXPECT_EQ(default_qxr_name(c.source), c.expected);
    }
}

TEST(SaveQxr, TrimmedSessionInfos) {
    Infos blank;
    blank.pilote = "   ";
    blank.commentaire = "\t\n";
    // A free field with a blank name is dropped along with its value, so "Soft" does not keep the
    // information alive and the result is nullopt.
    blank.autres = {{"  ", "Soft"}};
    EXPECT_EQ(trimmed_session_infos(blank), std::nullopt);

    Infos i;
    i.pilote = " Pierre ";
    i.autres = {{" Pneus ", "Soft  "}, {"Setup", ""}, {"", "lost"}};
    auto t = trimmed_session_infos(i);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->pilote, "Pierre");
    ASSERT_EQ(t->autres.size(), 2u);
    EXPECT_EQ(t->autres[0], (ChampLibre{"Pneus", "Soft"}));
    EXPECT_EQ(t->autres[1], (ChampLibre{"Setup", ""})) << "a name without value is kept";
    // Unicode white space counts (a no-break space).
    Infos nb;
    nb.circuit = "\u00a0Calder\u00a0";
    EXPECT_EQ(trimmed_session_infos(nb)->circuit, "Calder");
}

TEST(SaveQxr, VideoLink) {
    VideoLinkValues v{"/videos/onboard.mp4", -12.5, std::nullopt, true};
    auto link = build_video_link(v, std::nullopt);
    ASSERT_TRUE(link);
    EXPECT_EQ(link->source, "ostrale");
    EXPECT_EQ(link->file, "onboard.mp4");
    // With no epochs the recording time is the offset negated: -(-12.5) = 12.5.
    EXPECT_EQ(link->rec_time_s, 12.5);
    EXPECT_EQ(link->start_utc, std::nullopt);
    EXPECT_EQ(link->spherical, true);
    EXPECT_TRUE(link->camera.empty() && link->folder.empty() && link->model.empty() &&
                link->firmware.empty());
    // With both epochs: the video's UTC start minus the session's, minus the offset.
    v.epoch_utc = 1000.0;
    // 1000 - 900 - (-12.5) = 112.5 seconds.
    EXPECT_EQ(build_video_link(v, 900.0)->rec_time_s, 1000.0 - 900.0 + 12.5);
    EXPECT_EQ(build_video_link(v, std::nullopt)->rec_time_s, 12.5) << "one epoch alone is unused";
    // A file name that is not valid UTF-8 gives no link at all, even with both epochs known.
    v.path = "/videos/\xff.mp4";
    EXPECT_EQ(build_video_link(v, 900.0), std::nullopt);
}

// Builds 401 samples, 0.1 s apart, from 0 to 40 s. Each value is its sample's index, so speed is
// 100 at 10 s.
SessionData four_laps() {
    SessionData s;
    s.source = "/runs/run.csv";
    std::vector<double> t, v;
    // The bound is inclusive so that a sample exists at 40 s, where the fourth lap ends.
    for (int i = 0; i <= 400; ++i) {
        t.push_back(i * 0.1);
        v.push_back(i);
    }
    s.time = t;
    Channel c;
    c.name = "speed";
    c.values = v;
    s.channels.push_back(c);
    return s;
}

TEST(SaveQxr, LapsOnlySaveWritesTheLapsBackToBackWithTheirCuts) {
    Folder f;
    const SessionData s = four_laps();
    const std::vector<Lap> laps{{1, 0.0, 10.0}, {2, 10.0, 20.0}, {3, 20.0, 30.0}, {4, 30.0, 40.0}};
    QxrSaveInput in;
    in.laps = laps;
    in.laps_erased = true;
    // The 7.0 and the 99.0 cut are markers: they must be absent from the laps-only file and
    // present in the full one.
    in.lap_config.min_lap_s = 7.0;
    in.lap_config.manual = {99.0};
    in.video = VideoLinkValues{"/videos/a.mp4", 0.0, std::nullopt, false};
    const fs::path path = f.path() / "laps.qxr";
    ASSERT_TRUE(save_session_qxr(path, s, in));
    auto back = read_qxr(path);
    ASSERT_TRUE(back) << back.error();
    ASSERT_TRUE(back->laps);
    // Four laps laid end to end meet at three joints, hence three cuts, and the configured one at
    // 99.0 is not among them.
    EXPECT_EQ(back->laps->manual.size(), 3u);
    EXPECT_EQ(back->laps->min_lap_s, 0.0);
    EXPECT_EQ(back->laps->trigger, std::nullopt);
    EXPECT_EQ(back->laps->gate, std::nullopt);
    EXPECT_EQ(back->video, std::nullopt);

    // Without erased laps the whole session goes with its lap configuration and its video.
    in.laps_erased = false;
    // The same path is written again, so this also shows that a save replaces an existing file.
    ASSERT_TRUE(save_session_qxr(path, s, in));
    back = read_qxr(path);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->laps->manual, std::vector<double>{99.0});
    EXPECT_EQ(back->laps->min_lap_s, 7.0);
    ASSERT_TRUE(back->video);
    EXPECT_EQ(back->video->file, "a.mp4");
    EXPECT_EQ(back->session.time.size(), s.time.size());
}

struct DialogApp {
    LangGuard lang;
    Folder folder;
    dialogs::FakeDialogs dialogs;
    std::unique_ptr<App> app;
    // With nullopt the App starts without a session; with a file it has already loaded that file
    // when the constructor returns.
    explicit DialogApp(std::optional<fs::path> file) {
        app = std::make_unique<App>(start_in(folder, std::move(file)));
        app->native_dialogs = &dialogs;
    }
};

TEST(SaveQxr, DialogOutcomeIsTheFileError) {
    DialogApp d(std::nullopt);
    save_qxr_dialog(*d.app);  // no session: not even a dialog
    EXPECT_TRUE(d.dialogs.requests.empty());

    d.app->data.session = four_laps();
    // A marker that tells a cancel, which leaves the error alone, from a save, which replaces or
    // clears it.
    d.app->file_error = "earlier failure";
    save_qxr_dialog(*d.app);  // cancelled
    ASSERT_EQ(d.dialogs.requests.size(), 1u);
    // This refers into the list of requests, which the next save adds to, so read it before that
    // call.
    const dialogs::OpenRequest& r = d.dialogs.requests[0];
    EXPECT_TRUE(r.save);
    EXPECT_EQ(r.proposed_name, "run.qxr");
    EXPECT_EQ(r.start_folder, std::nullopt);
    ASSERT_EQ(r.filters.size(), 1u);
    EXPECT_EQ(r.filters[0].name, "Sauvegarde Pelmar (QXR)");
    EXPECT_EQ(r.filters[0].extensions, std::vector<std::string>{"qxr"});
    EXPECT_EQ(d.app->file_error, "earlier failure") << "a cancel leaves it";

    // The parent folder does not exist, so the write fails and its error takes the place of the
    // marker.
    d.dialogs.answers.push_back(d.folder.path() / "missing" / "run.qxr");
    save_qxr_dialog(*d.app);
    ASSERT_TRUE(d.app->file_error);
    EXPECT_NE(*d.app->file_error, "earlier failure");

    d.dialogs.answers.push_back(d.folder.path() / "saved");  // typed without the extension
    save_qxr_dialog(*d.app);
    // A successful save clears the error left by the failed one.
    EXPECT_EQ(d.app->file_error, std::nullopt);
    EXPECT_TRUE(fs::exists(d.folder.path() / "saved.qxr"));
    EXPECT_EQ(d.app->data.session->source, "/runs/run.csv") << "the App stays on its file";
}

TEST(SaveQxr, ANonFiniteCalibrationIsSavedWithAWarningInTheStatusBar) {
    struct Case {
        Lang lang;
        const char* warning;
    };
    // The literals are split after some escapes because a hex escape takes in every hex digit that
    // follows: \xA9 directly before "e" or "c" would be read as one longer escape.
    const Case cases[] = {
        {static_cast<Lang>(0),
         "Calibration non finie du canal \xC2\xAB speed \xC2\xBB : enregistr\xC3\xA9"
         "e avec "
         "l'\xC3\xA9"
         "chelle 1 et le d\xC3\xA9"
         "calage 0 \xC3\xA0 la place de ses nombres "
         "non finis"},
        {static_cast<Lang>(1),
         "Non-finite calibration of channel \xE2\x80\x9Cspeed\xE2\x80\x9D: saved with scale 1 "
         "and offset 0 in place of its non-finite numbers"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.lang));
        DialogApp d(std::nullopt);
        d.app->appearance.lang = c.lang;
        // The language is held both in the App's appearance and in the global LANG, so both are
        // set before the save.
        LANG = static_cast<std::uint8_t>(c.lang);
        SessionData s = four_laps();
        // Only the scale is not finite. This tells the repair of one number from a reset of the
        // whole calibration: the scale becomes 1 and the offset stays 2.
        s.channels[0].cal = ChannelCal{std::nan(""), 2.0, "km/h"};
        Channel other;
        other.name = "rpm";
        other.values = std::vector<double>(s.time.size(), 5000.0);
        s.channels.push_back(other);
        d.app->data.session = s;
        const fs::path out = d.folder.path() / "nan_cal.qxr";
        d.dialogs.answers.push_back(out);
        save_qxr_dialog(*d.app);
        // The file was written, so the warning goes to the status bar and file_error stays empty.
        EXPECT_EQ(d.app->file_error, std::nullopt);
        EXPECT_EQ(d.app->status_message, c.warning);
        EXPECT_TRUE(d.app->status_is_error) << "flagged as the import warnings are";

        auto back = read_qxr(out);
        ASSERT_TRUE(back) << back.error();
        ASSERT_EQ(back->session.time, s.time);
        ASSERT_EQ(back->session.channels.size(), 2u);
        for (std::size_t i = 0; i < 2; ++i) {
            SCOPED_TRACE(s.channels[i].name);
            EXPECT_EQ(back->session.channels[i].name, s.channels[i].name);
            EXPECT_EQ(back->session.channels[i].values, s.channels[i].values);
        }
        ASSERT_TRUE(back->session.channels[0].cal);
        EXPECT_EQ(back->session.channels[0].cal->scale, 1.0);
        EXPECT_EQ(back->session.channels[0].cal->offset, 2.0) << "its finite number is kept";
    }
}

// Compares the bytes, which is stricter than ==: 0.0 and -0.0 differ, while two NaNs with the same
// bits are equal.
bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(SaveQxr, TheMotecSampleSavedFromTheDialogReopensAsTheSameSession) {
    SKIP_WITHOUT_FIXTURE(kSample);
    DialogApp d(kSample);
    ASSERT_TRUE(d.app->data.session) << d.app->file_error.value_or("");
    // A copy and not a reference, since opening the saved file below replaces the App's session.
    const SessionData original = *d.app->data.session;
    ASSERT_EQ(original.channels.size(), 78u);
    d.app->data.session_info.commentaire = "  relu  ";
    const fs::path out = d.folder.path() / "Sample1.qxr";
    d.dialogs.answers.push_back(out);
    save_qxr_dialog(*d.app);
    ASSERT_EQ(d.dialogs.requests.back().proposed_name, "Sample1.qxr");
    ASSERT_EQ(d.app->file_error, std::nullopt);

    open_data_file(*d.app, out);
    ASSERT_TRUE(d.app->data.session) << d.app->file_error.value_or("");
    const SessionData& back = *d.app->data.session;
    EXPECT_EQ(back.source, out.string());
    EXPECT_EQ(back.epoch_utc, original.epoch_utc);
    ASSERT_EQ(back.time.size(), original.time.size());
    for (std::size_t i = 0; i < back.time.size(); ++i)
        ASSERT_TRUE(same_bits(back.time[i], original.time[i])) << i;
    ASSERT_EQ(back.channels.size(), original.channels.size());
    for (std::size_t k = 0; k < back.channels.size(); ++k) {
        // Channels are paired by index, so their order has to survive the save too.
        const Channel& a = original.channels[k];
        const Channel& b = back.channels[k];
        SCOPED_TRACE(a.name);
        EXPECT_EQ(b.name, a.name);
        EXPECT_EQ(b.cal, a.cal);
        EXPECT_EQ(b.labels, a.labels);
        ASSERT_EQ(b.values.size(), a.values.size());
        // Values come back from their integer codes, within the writer's bound of a billionth.
        for (std::size_t i = 0; i < a.values.size(); ++i) {
            // NaN fails every <= comparison, so it is handled before the bound and must come back
            // as NaN.
            if (std::isnan(a.values[i])) {
                ASSERT_TRUE(std::isnan(b.values[i])) << i;
                continue;
            }
            // The bound is relative: a value of 200 may be off by about 2e-7. The added 1e-30
            // leaves a tiny margin at zero, where the relative part vanishes.
            ASSERT_LE(std::fabs(a.values[i] - b.values[i]), 1e-9 * std::fabs(a.values[i]) + 1e-30)
                << i;
        }
        // A channel may carry its own time base; whether it has one must survive, and its times
        // must match bit for bit.
        ASSERT_EQ(b.time.has_value(), a.time.has_value());
        if (a.time) {
            ASSERT_EQ(b.time->size(), a.time->size());
            for (std::size_t i = 0; i < a.time->size(); ++i)
                ASSERT_TRUE(same_bits((*a.time)[i], (*b.time)[i])) << i;
        }
    }
    // The session information travelled, trimmed, with the file.
    EXPECT_EQ(d.app->data.session_info.commentaire, "relu");
    // This test never sets the circuit: it was filled in when the sample was opened.
    EXPECT_EQ(d.app->data.session_info.circuit, "Calder");
}

}  // namespace
