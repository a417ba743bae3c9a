// The GNSS correction window drawn in the windowless harness: the Channels entry opens it, its
// buttons start their jobs (fake starters), a result becomes channels in exactly one frame, the
// scan lines take their colours, and the save row only asks for the save.
#include "app/gnss_windows.hpp"
#include "gnss/ui/correction_window.hpp"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <filesystem>

#include "app/commands.hpp"
#include "app/mod.hpp"
#include "tests/app/app_test_support.hpp"
#include "base/dates.hpp"
#include "base/i18n.hpp"
#include "platform/core/dialogs.hpp"
#include "gnss/rtk.hpp"
#include "session/session.hpp"
#include "tests/support_ui/headless_ui.hpp"
#include "theme.hpp"

namespace fs = std::filesystem;

namespace {

using app_test::centre_of;

// Four samples at 0 to 3 s after 10:00:00 UTC. The three GPS channels hold the same numbers, since
// the tests rely on the channel names and the session's times rather than on positions. The
// default source also fixes the folder, "/data", where the file dialog is expected to start.
SessionData gps_session(std::string source = "/data/run.ld") {
    SessionData s;
    s.source = std::move(source);
    s.epoch_utc = static_cast<double>(*unix_from_civil(2024, 6, 17, 10, 0, 0));
    s.time = std::vector<double>{0.0, 1.0, 2.0, 3.0};
    for (const char* n : {"gps_lat", "gps_lng", "gps_alt"}) {
        Channel c;
        c.name = n;
        c.values = {48.1, 48.2, 48.3, 48.4};
        s.channels.push_back(c);
    }
    return s;
}

std::string file_name_of(const fs::path& p) { return p.filename().string(); }

// What the fake starters were asked, and the channels they hand back to the test.
struct Calls {
    // Starters append here in call order, so `back()` shows whether the latest click started a
    // job: it stays the same when a button holds back.
    std::vector<std::string> made;
    // The sending ends are kept after the starter has returned, so a job stays pending until the
    // test sends its message.
    Sender<CatalogueMsg> catalogue;
    Sender<AlignMsg> align;
    Sender<CorrectMsg> correct;
};

// The lambdas hold `calls` by reference, so none may run once that object is gone. Three of them
// return a receiver whose outcome the test decides; `scan` alone starts a real job.
RtkStarters fake_starters(Calls& calls) {
    RtkStarters s;
    s.catalogue = [&calls](double, double) {
        calls.made.push_back("catalogue");
        auto [tx, rx] = make_channel<CatalogueMsg>();
        calls.catalogue = std::move(tx);
        // A structured binding is not moved implicitly by `return`, so the move has to be spelled
        // out.
        return std::move(rx);
    };
    s.download_align = [&calls](BaseStation b, std::vector<BaseStation>, ParamsErreurBase) {
        calls.made.push_back("align " + b.id);
        auto [tx, rx] = make_channel<AlignMsg>();
        calls.align = std::move(tx);
        return std::move(rx);
    };
    s.ppk = [&calls](PpkRequest r) {
        calls.made.push_back("ppk " + file_name_of(r.base));
        auto [tx, rx] = make_channel<CorrectMsg>();
        calls.correct = std::move(tx);
        return std::move(rx);
    };
    s.scan = [&calls](fs::path p, std::optional<double>, bool base) {
        calls.made.push_back(std::string(base ? "scan base " : "scan rover ") +
                             p.filename().string());
        // This job ends by itself with a default scan, which the window reports as having no
        // position. Its arrival is not tied to a given frame, so a test must draw until the result
        // shows up.
        return spawn_job<RtcmScanOutcome>([](JobContext<RtcmScanOutcome>&) {
            RtcmScan scan;
            return RtcmScanOutcome(scan);
        });
    };
    return s;
}

// Members are destroyed in reverse order, so `folder` and `dialogs` outlive the app that was given
// them. The constructor loads a session and marks the window open but draws nothing: call `frames`
// before looking for a text or clicking one.
struct Harness {
    app_test::LangGuard lang;
    app_test::Folder folder;
    dialogs::FakeDialogs dialogs;
    std::unique_ptr<App> app = std::make_unique<App>(app_test::start_in(folder));
    test_ui::HeadlessUi ui{{1200, 900}};
    Calls calls;
    Harness() {
        // The tests search for the English texts, so the language is set before anything is drawn.
        LANG = 1;
        ui.load_fonts(theme::fonts());
        app->native_dialogs = &dialogs;
        app->data.session = gps_session();
        app->rtk_window.starters = fake_starters(calls);
        app->rtk_window.window_open = true;
    }
    void frames(int n) {
        ui.frames(n, [&] { rtk_window_frame(*app); });
    }
    // Clicks the run drawn exactly as `text` (else the first holding it).
    void click(std::string_view text) {
        // The position comes from the last drawn frame, so the target must already be on screen.
        // An exact match wins over a longer text that merely contains the word, which matters for
        // a short label such as "Correct". The extra frame at the end draws the effect of the
        // click before the test looks.
        ImVec2 at{};
        bool found = false;
        for (const test_ui::DrawnText& t : ui.texts()) {
            if (t.text == text) {
                at = app_test::centre_in(t, text);
                found = true;
                break;
            }
        }
        if (!found) at = centre_of(ui, text);
        ui.click(at, [&] { rtk_window_frame(*app); });
        frames(1);
    }
    RtkWindowState& st() { return app->rtk_window; }
};

TEST(RtkWindowMenu, TheChannelsEntryOpensThisWindow) {
    Harness h;
    // The harness opens the window; left open, the check after `act` would pass even if the entry
    // did nothing.
    h.st().window_open = false;
    const CommandRow& entry = command("gnss_correction");
    EXPECT_EQ(entry.menu, CommandMenu::Channels);
    EXPECT_TRUE(entry.enabled(*h.app));
    entry.act(*h.app);
    EXPECT_TRUE(h.st().window_open);
    EXPECT_FALSE(h.app->dialogs.rover_window_open);
    h.frames(2);
    EXPECT_TRUE(h.ui.drew_text("GPS alignment (DGNSS)"));
    EXPECT_TRUE(h.ui.drew_text("Time read from the file (GPS-set clock)."));
    // The test picks no channel: drawing the window chose this one from the session.
    EXPECT_EQ(h.st().lat_channel, "gps_lat");
}

TEST(RtkWindowRows, EachButtonStartsItsJob) {
    Harness h;
    h.frames(2);
    h.click("Find nearby bases");
    EXPECT_EQ(h.calls.made, (std::vector<std::string>{"catalogue"}));
    EXPECT_TRUE(h.ui.drew_text("Querying networks…"));
    BaseStation a;
    a.id = "MAN2";
    a.network = BaseNetwork::IgnRgp;
    a.distance_km = 12.34;
    a.has_archive = true;
    BaseStation c = a;
    c.id = "RT01";
    c.network = BaseNetwork::Centipede;
    c.has_archive = false;
    // The station without an archive is sent first, so index 1 shows that the preselection passes
    // over it instead of taking the first row.
    h.calls.catalogue.send(BaseCatalogue{{c, a}, {}});
    h.frames(2);
    EXPECT_EQ(h.st().selected_base, 1u);
    EXPECT_TRUE(h.ui.drew_text("12.3 km"));
    EXPECT_TRUE(h.ui.drew_text("—")) << "the real-time station cannot be chosen";
    h.click("Download and align");
    EXPECT_EQ(h.calls.made.back(), "align MAN2");
    EXPECT_TRUE(h.ui.drew_text("Base MAN2 (12.3 km)…"));

    // The own box: a base file from the dialog, scanned by a job, then Correct.
    h.click("Pelmar base (RTCM)");
    EXPECT_EQ(h.st().base_source, 1);
    // The fake dialog replies from this queue, so the answer must be there before the click that
    // opens it.
    h.dialogs.answers.push_back(fs::path("/data/base_1.rtcm"));
    h.click("Choose…");
    ASSERT_EQ(h.dialogs.requests.size(), 1u);
    EXPECT_EQ(h.dialogs.requests[0].title, "Base RTCM file");
    EXPECT_EQ(h.dialogs.requests[0].start_folder, fs::path("/data"));
    EXPECT_EQ(h.dialogs.requests[0].filters,
              (std::vector<dialogs::FileFilter>{{"RTCM", {"rtcm", "rtcm3"}}}));
    EXPECT_EQ(h.calls.made.back(), "scan base base_1.rtcm");
    // Drawing frames is what collects the scan. The bound of 200 turns a result that never comes
    // into a failed assertion instead of an endless loop.
    for (int i = 0; i < 200 && !h.st().base_scan; ++i) h.frames(1);
    ASSERT_TRUE(h.st().base_scan);
    h.frames(1);
    EXPECT_TRUE(h.ui.drew_text("No position in the file (5-min survey not finished?): enter it."));
    // The align job still runs: Correct waits for it.
    h.click("Correct");
    EXPECT_EQ(h.calls.made.back(), "scan base base_1.rtcm");
    // A failure ends the alignment job as well: its text is shown, and the click that did nothing
    // above now starts the PPK job.
    h.calls.align.send(RtkFailed{"no archive"});
    h.frames(2);
    EXPECT_TRUE(h.ui.drew_text("no archive"));
    h.click("Correct");
    EXPECT_EQ(h.calls.made.back(), "ppk base_1.rtcm");
}

// A result turns into channels in exactly one frame, then the save row shows; its click only
// asks for the save.
TEST(RtkWindowRows, TheChannelsComeInOneFrameAndTheSaveRowAsks) {
    Harness h;
    h.frames(2);
    RtkWindowState& st = h.st();
    auto [tx, rx] = make_channel<AlignMsg>();
    // The job goes straight into the state, together with the session's source and start time, so
    // no button or starter takes part. The message then waits in the channel until a frame reads
    // it.
    st.align_job = RtkJob<AlignMsg>{std::move(rx), h.app->data.session->source};
    st.job_origin = *h.app->data.session->epoch_utc;
    ErreurBase e;
    // The two epochs, 10 s apart, enclose the session's 3 s, so its four samples all fall inside
    // the correction.
    e.temps_utc = {st.job_origin, st.job_origin + 10.0};
    e.de = {1.0, 1.0};
    e.dn = {0.0, 0.0};
    e.du = {0.0, 0.0};
    e.identite = {"MAN2", "IGN RGP", 12.34};
    e.nb_epoques = 3600;
    e.absolue = true;
    tx.send(e);
    int with_channels = 0;
    for (int i = 0; i < 5; ++i) {
        // Draws through `show_rtk_window` itself to see its return value, which tests true only in
        // the frame that makes the channels. One hit in five frames rules out both a missed result
        // and one converted again at each redraw.
        h.ui.frame([&] {
            if (show_rtk_window(st, *h.app->data.session, AskRtcmFile{})) ++with_channels;
        });
    }
    EXPECT_EQ(with_channels, 1);
    EXPECT_TRUE(
        h.ui.drew_text("Aligned on MAN2 (IGN RGP, 12.3 km) — 3600 epochs — absolute "
                       "correction"));

    // Through the application: the channels land in the session.
    st.applied = false;
    // The loop above dropped the channels it was handed. With `applied` cleared, the held result
    // is converted once more, this time through the application's frame, which stores them in the
    // session.
    h.frames(2);
    EXPECT_TRUE(channel_index_exact(*h.app->data.session, "gps_rtk_lat"));
    EXPECT_TRUE(st.description);
    h.frames(1);
    h.click("Save as QXR…");
    EXPECT_TRUE(st.save_requested);
    EXPECT_TRUE(h.dialogs.requests.empty()) << "nothing written by the row";
}

// After a PPK result, below the own-base section and the result's summary, the save row lies
// past the window's first height: the window scrolls it into view.
TEST(RtkWindowRows, AfterAPpkResultTheSaveRowIsInView) {
    Harness h;
    RtkWindowState& st = h.st();
    st.base_source = 1;
    h.frames(2);
    auto [tx, rx] = make_channel<CorrectMsg>();
    st.correct_job = RtkJob<CorrectMsg>{std::move(rx), h.app->data.session->source};
    st.job_origin = *h.app->data.session->epoch_utc;
    PpkResult p;
    for (int i = 0; i < 4; ++i) {
        PosPoint pt;
        // GPS time has been 18 s ahead of UTC since 2017, so these points fall on the session's
        // samples at 0, 1, 2 and 3 s.
        pt.t_gps = st.job_origin + 18.0 + i;
        pt.lat = 48.1;
        pt.lon = 2.1;
        pt.q = 1;
        p.points.push_back(pt);
    }
    p.nom_base = "base.rtcm";
    p.part_fixe = 1.0;
    p.remarques = {"Base: 1.2 km away", "Rover: 4 satellites below 15°", "Ambiguities fixed",
                   "Float epochs at the start"};
    st.log = {"Converting the rover file…", "Converting the base file…", "Solving…", "Done"};
    tx.send(p);
    h.frames(4);
    ASSERT_TRUE(channel_index_exact(*h.app->data.session, "gps_rtk_lat"));
    const test_ui::DrawnText* save = h.ui.find_text("Save as QXR…");
    ASSERT_TRUE(save) << "the save row is not drawn";
    // ImGui takes a window's identity from the part after "###", so this lookup does not depend on
    // the visible title.
    const ImGuiWindow* w = ImGui::FindWindowByName("###rtk_window");
    ASSERT_TRUE(w);
    EXPECT_GT(w->ScrollMax.y, 0.0f) << "the content fits: nothing to scroll";
    // Both edges of the text are compared with the clip rectangle, so a row cut in half fails too.
    EXPECT_GE(save->pos.y, w->InnerClipRect.Min.y);
    EXPECT_LE(save->pos.y + save->size, w->InnerClipRect.Max.y);
}

TEST(RtkWindowRows, ScanLinesTakeTheirColours) {
    Harness h;
    RtkWindowState& st = h.st();
    st.base_source = 1;
    st.base_file = "/data/base.rtcm";
    const double ten = *h.app->data.session->epoch_utc;
    RtcmScan scan;
    scan.debut_utc = ten + 1.0;
    scan.fin_utc = ten + 600.0;
    scan.nb_epoques = 601;
    scan.cadence_hz = 1.0;
    st.base_scan = scan;
    // The session lasts 3 s from 10:00:00: this scan covers two thirds of it.
    h.frames(3);
    const test_ui::DrawnText* line = h.ui.find_text("covers 67 %");
    ASSERT_TRUE(line);
    EXPECT_EQ(line->color, platform::to_imgui(current_palette()[35]));
    // Edits the held scan in place: starting with the session, it covers 3 s of 3, or 100 %. The
    // line must follow this change, so a percentage kept from the earlier frames would fail here.
    std::get<RtcmScan>(*st.base_scan).debut_utc = ten;
    h.frames(2);
    line = h.ui.find_text("covers 100 %");
    ASSERT_TRUE(line);
    EXPECT_EQ(line->color, platform::to_imgui(current_palette()[40]));
    EXPECT_TRUE(h.calls.made.empty()) << "a held scan is not redone";
}

// The message is sent while the window is closed and must stay unread in the channel. The log is
// therefore empty after two closed frames, then holds the message exactly once after reopening: it
// is neither lost nor read twice.
TEST(RtkWindowRows, ClosedWindowNeitherDrawsNorPolls) {
    Harness h;
    h.frames(2);
    auto [tx, rx] = make_channel<CorrectMsg>();
    h.st().correct_job = RtkJob<CorrectMsg>{std::move(rx), h.app->data.session->source};
    h.st().window_open = false;
    tx.send(RtkProgress{"waiting"});
    h.frames(2);
    EXPECT_FALSE(h.ui.drew_text("GPS alignment (DGNSS)"));
    EXPECT_TRUE(h.st().log.empty());
    h.st().window_open = true;
    h.frames(2);
    EXPECT_EQ(h.st().log, (std::vector<std::string>{"waiting"}));
}

}  // namespace
