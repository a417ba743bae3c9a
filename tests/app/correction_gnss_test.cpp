// The GNSS correction in the application: the save into the QXR file or through the save-as
// dialog, the automatic job's messages and result, its status texts, and the measurements
// proposal that pre-fills the correction window.
#include "app/correction_gnss.hpp"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <filesystem>

#include "app/about_window.hpp"
#include "app/mod.hpp"
#include "tests/app/app_test_support.hpp"
#include "base/dates.hpp"
#include "base/files.hpp"
#include "base/i18n.hpp"
#include "base/text.hpp"
#include "platform/core/dialogs.hpp"
#include "qxr/qxr.hpp"
#include "tests/support/channels.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support_ui/headless_ui.hpp"
#include "theme.hpp"

namespace fs = std::filesystem;

namespace {

const fs::path kMotec = test_fixtures::path("motec/Sample1.ld");

// 10:00:00 on 17 June 2024 is 1718618400 in Unix seconds. The result is dereferenced unchecked,
// which holds because the date is a valid constant.
double epoch() { return static_cast<double>(*unix_from_civil(2024, 6, 17, 10, 0, 0)); }

using test_channels::chan;

SessionData gps_session(std::string source) {
    SessionData s;
    s.source = std::move(source);
    s.epoch_utc = epoch();
    s.time = {0.0, 1.0, 2.0, 3.0};
    s.channels.push_back(chan("gps_lat", {48.1, 48.1, 48.1, 48.1}));
    s.channels.push_back(chan("gps_lng", {2.1, 2.1, 2.1, 2.1}));
    s.channels.push_back(chan("speed", {1, 2, 3, 4}));
    return s;
}

// Members are destroyed in reverse order, so the application goes first, while the fake dialogs it
// points to and its folder still exist. The language guard is built before the constructor body
// changes LANG.
struct Harness {
    app_test::LangGuard lang;
    app_test::Folder folder;
    dialogs::FakeDialogs dialogs;
    std::unique_ptr<App> app = std::make_unique<App>(app_test::start_in(folder));
    Harness() {
        // The messages the tests compare are the English ones, which LANG = 1 selects; 0 gives the
        // French.
        LANG = 1;
        app->native_dialogs = &dialogs;
    }
    // A QXR file of the GPS session written under `name`, and the session as read from it.
    fs::path qxr(const std::string& name) {
        const fs::path p = folder.path() / name;
        EXPECT_TRUE(
            write_qxr(p, gps_session(p.string()), std::nullopt, {}, std::nullopt, std::nullopt));
        // The session in memory is built again with the file's path as its source, since the save
        // decides from that path where to write.
        app->data.session = gps_session(p.string());
        return p;
    }
};

// The names come back in file order, so a caller can compare the whole list and notice a missing,
// extra or moved channel.
std::vector<std::string> names_in(const fs::path& file) {
    std::vector<std::string> out;
    auto back = read_qxr(file);
    EXPECT_TRUE(back) << back.error();
    if (back)
        for (const Channel& c : back->session.channels) out.push_back(c.name);
    return out;
}

TEST(SaveGnssCorrection, InPlaceOrTheSaveAsDialog) {
    struct Case {
        const char* what;
        std::string name;  // the file the session was read from
        bool write_it;     // a QXR file is written there first
        bool delete_it;    // and removed again
        bool in_place;
    };
    // The MoTeC case last: it needs the shared sample, and skips the test without it.
    const std::vector<Case> cases{
        {"an upper-case extension is rewritten in place", "run.QXR", true, false, true},
        {"a backup name goes to the dialog", "run.qxr.bak", true, false, false},
        {"a deleted file goes to the dialog", "gone.qxr", true, true, false},
        {"a MoTeC file goes to the dialog", "", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.write_it) SKIP_WITHOUT_FIXTURE(kMotec);
        Harness h;
        fs::path p = kMotec;
        if (c.write_it) p = h.qxr(c.name);
        // For the MoTeC case this is what gives the application a session at all; the other cases
        // already have an equal one from the harness.
        h.app->data.session = gps_session(p.string());
        // The file is removed after the session took its path, which leaves a source with a QXR
        // extension that no longer exists on disk.
        if (c.delete_it) fs::remove(p);
        SessionData& s = *h.app->data.session;
        // Four channels are added but two are expected in the file. GPS_RTK_alt differs in case
        // and gps_rtk lacks the final underscore, so neither counts as part of the correction.
        for (const char* n : {"gps_rtk_lat", "gps_rtk_lng", "GPS_RTK_alt", "gps_rtk"})
            s.channels.push_back(chan(n, {1, 2, 3, 4}));
        h.app->rtk_window.description = json::Value(json::Object{{"methode", json::Value("ppk")}});
        // A marker left by a former save: the in-place save must replace it, while opening the
        // dialog must leave it, since nothing has been saved yet.
        h.app->rtk_window.save_status = std::pair{std::string("earlier"), false};
        save_gnss_correction(*h.app);
        if (c.in_place) {
            EXPECT_TRUE(h.dialogs.requests.empty());
            ASSERT_TRUE(h.app->rtk_window.save_status);
            EXPECT_EQ(h.app->rtk_window.save_status->first, "Correction saved into the file.");
            EXPECT_FALSE(h.app->rtk_window.save_status->second);
            EXPECT_EQ(names_in(p), (std::vector<std::string>{"gps_lat", "gps_lng", "speed",
                                                             "gps_rtk_lat", "gps_rtk_lng"}));
            // The description has to reach the file too, under the correction_gnss key of the
            // metadata, and not just the channels.
            auto meta = read_qxr_meta(p);
            ASSERT_TRUE(meta) << meta.error();
            EXPECT_NE(meta->find(R"("correction_gnss":{"methode":"ppk"})"), std::string::npos);
            EXPECT_FALSE(h.app->storage.upload.valid()) << "a local file is not sent anywhere";
        } else {
            // One request, and of the save kind, shows that the user is asked for a destination.
            // The fake dialog gives no answer here, so the status keeps its earlier text.
            ASSERT_EQ(h.dialogs.requests.size(), 1u);
            EXPECT_TRUE(h.dialogs.requests[0].save);
            EXPECT_EQ(h.app->rtk_window.save_status->first, "earlier");
        }
    }
}

TEST(SaveGnssCorrection, FailedRewriteIsRedAndSendsNothing) {
    Harness h;
    // The file exists under a QXR name, so the save tries it in place, but its content cannot be
    // read as QXR and the rewrite fails.
    const fs::path p = h.folder.write("broken.qxr", "not a qxr file");
    h.app->data.session = gps_session(p.string());
    Emplacement server;
    server.protocole = Protocole::Ftp;
    server.hote = "127.0.0.1";
    server.port = 9;
    // With a remote source set, a successful save would start an upload. The missing upload below
    // therefore comes from the failure and not from a lack of destination.
    h.app->storage.remote_source = RemoteSource{server, "broken.qxr", p};
    // The status starts as the success text with the error flag off, so a failure that forgot to
    // update it would be noticed.
    h.app->rtk_window.save_status =
        std::pair{std::string("Correction saved into the file."), false};
    save_gnss_correction(*h.app);
    ASSERT_TRUE(h.app->rtk_window.save_status);
    EXPECT_TRUE(h.app->rtk_window.save_status->second);
    EXPECT_NE(h.app->rtk_window.save_status->first, "Correction saved into the file.");
    EXPECT_FALSE(h.app->storage.upload.valid());
    EXPECT_TRUE(h.dialogs.requests.empty());

    // The same file written soundly is sent back to where it came from.
    ASSERT_TRUE(
        write_qxr(p, gps_session(p.string()), std::nullopt, {}, std::nullopt, std::nullopt));
    // The remote source is still the one set above. The test checks that an upload was started,
    // not that it reaches the server.
    save_gnss_correction(*h.app);
    EXPECT_FALSE(h.app->rtk_window.save_status->second);
    EXPECT_TRUE(h.app->storage.upload.valid());
}

TEST(AutoCorrectionTexts, AltitudeChoiceAndResultTexts) {
    struct Alt {
        std::vector<const char*> names;
        std::string_view expected;
    };
    // The cases fix the preference: gps_alt before GPS_Alt, and GPS_Alt before altitude, whatever
    // the order of the channels. Case matters, so Altitude alone is not recognised and the result
    // is empty.
    for (const Alt& a : std::vector<Alt>{{{"altitude", "GPS_Alt"}, "GPS_Alt"},
                                         {{"GPS_Alt", "gps_alt"}, "gps_alt"},
                                         {{"altitude"}, "altitude"},
                                         {{"Altitude"}, ""}}) {
        SessionData s;
        for (const char* n : a.names) s.channels.push_back(chan(n, {}));
        EXPECT_EQ(auto_altitude_channel(s), a.expected);
    }
    app_test::LangGuard lang;
    const std::vector<std::string> bases{"base_a.rtcm", "base_b.rtcm"};
    PpkResult p;
    // The share is a fraction shown as a whole percentage: 0.873 gives 87 %.
    p.part_fixe = 0.873;
    ErreurBase e;
    // The mean shift is the horizontal length of the two means: the square root of 0.09 + 0.16 is
    // 0.50 m.
    e.moyenne_e = 0.3;
    e.moyenne_n = 0.4;
    LANG = 1;
    EXPECT_EQ(ppk_applied_text(bases, p),
              "PPK correction applied (base_a.rtcm, base_b.rtcm): 87 % fixed positions.");
    EXPECT_EQ(alignment_applied_text(bases, e),
              "GPS alignment applied (base_a.rtcm, base_b.rtcm): mean shift 0.50 m.");
    LANG = 0;
    // The number in the French typography; the file names as they are, digits and points too.
    EXPECT_EQ(alignment_applied_text(bases, e),
              "Recalage GPS appliqué (base_a.rtcm, base_b.rtcm) : décalage moyen 0,50 m.");
    const std::vector<std::string> dotted{"base_2024.06.17.rtcm"};
    // Here the square root of 1.44 + 0.25 gives 1.30 m, written 1,30 in French. The dots in the
    // file name must survive that change of decimal sign.
    e.moyenne_e = 1.2;
    e.moyenne_n = 0.5;
    EXPECT_EQ(alignment_applied_text(dotted, e),
              "Recalage GPS appliqué (base_2024.06.17.rtcm) : décalage moyen 1,30 m.");
    EXPECT_EQ(ppk_applied_text(dotted, p),
              "Correction PPK appliquée (base_2024.06.17.rtcm) : 87 % de positions fixées.");
    LANG = 1;
    EXPECT_EQ(alignment_applied_text(dotted, e),
              "GPS alignment applied (base_2024.06.17.rtcm): mean shift 1.30 m.");
}

// An alignment of 0.3 m east and 0.4 m north over the whole session.
AutoDone alignment_done() {
    ErreurBase e;
    // The two points lie 10 s before and after the session's start, so they enclose its samples at
    // 0 to 3 s, and equal values at both ends make the shift constant.
    e.temps_utc = {epoch() - 10.0, epoch() + 10.0};
    e.de = {0.3, 0.3};
    e.dn = {0.4, 0.4};
    e.du = {0.0, 0.0};
    e.moyenne_e = 0.3;
    e.moyenne_n = 0.4;
    e.nb_epoques = 20;
    AutoDone d;
    d.outcome = e;
    d.bases = {"base_20240617_095500Z.rtcm"};
    d.origin = epoch();
    return d;
}

// Puts the application in the state of a running job without any thread: it gets the receiving end
// and a first status, and the test plays the job through the returned sender. The caller must hold
// on to that sender, because dropping it before a final message reads as a job that died.
Sender<AutoCorrectionMessage> start_job(App& app, const fs::path& file) {
    auto [tx, rx] = make_channel<AutoCorrectionMessage>();
    app.jobs.gnss_auto_job = GnssAutoJob{std::move(rx), file};
    app.jobs.gnss_auto_status = "GNSS correction: looking for RTCM files…";
    return std::move(tx);
}

bool has(const SessionData& s, std::string_view name) {
    return std::any_of(s.channels.begin(), s.channels.end(),
                       [&](const Channel& c) { return c.name == name; });
}

TEST(AutoCorrectionPolling, ProgressFinalMessagesAndTheOpenFile) {
    Harness h;
    const fs::path p = h.qxr("run.qxr");
    {
        auto tx = start_job(*h.app, p);
        // Three messages wait in the channel when the poll runs once. The status shows the third,
        // so a single poll empties the queue and the latest progress wins.
        for (const char* t : {"one", "two", "three"}) tx.send(AutoProgress{t});
        EXPECT_TRUE(poll_gnss_auto_job(*h.app));
        EXPECT_EQ(h.app->jobs.gnss_auto_status, "GNSS correction: three");
        tx.send(AutoNoCorrection{"no base file covers the session"});
        // False means that the job is over: the poll has dropped the job and its running status
        // and moved the reason to the status bar, not as an error.
        EXPECT_FALSE(poll_gnss_auto_job(*h.app));
        EXPECT_FALSE(h.app->jobs.gnss_auto_job);
        EXPECT_FALSE(h.app->jobs.gnss_auto_status);
        EXPECT_EQ(h.app->status_message, "No GNSS correction: no base file covers the session.");
        EXPECT_FALSE(h.app->status_is_error);
    }
    {
        auto tx = start_job(*h.app, p);
        tx.reset();  // the job died without its final message
        EXPECT_FALSE(poll_gnss_auto_job(*h.app));
        EXPECT_EQ(h.app->status_message, "GNSS correction failed: the correction stopped");
        EXPECT_TRUE(h.app->status_is_error);
    }
    {
        // Another file's result leaves the session and the status as they are.
        h.app->status_message = "kept";
        // The job carries the path of the file it was started for. The poll compares it with the
        // open session, as the user may have opened another file in the meantime.
        auto tx = start_job(*h.app, h.folder.path() / "other.qxr");
        tx.send(alignment_done());
        EXPECT_FALSE(poll_gnss_auto_job(*h.app));
        // No correction has been applied in this harness so far, so the channel's absence shows
        // that the result was dropped.
        EXPECT_FALSE(has(*h.app->data.session, "gps_rtk_lat"));
        EXPECT_EQ(h.app->status_message, "kept");
        EXPECT_FALSE(h.app->jobs.gnss_auto_status);
    }
    {
        // Another spelling of the open file's path is the same file.
        const auto before = read_file(p);
        ASSERT_TRUE(before);
        // The extra "." makes the two paths differ as text, so a plain string comparison would
        // wrongly drop this result.
        auto tx = start_job(*h.app, h.folder.path() / "." / "run.qxr");
        tx.send(alignment_done());
        EXPECT_FALSE(poll_gnss_auto_job(*h.app));
        EXPECT_TRUE(has(*h.app->data.session, "gps_rtk_lat"));
        EXPECT_TRUE(has(*h.app->data.session, "gps_rtk_de"));
        EXPECT_EQ(h.app->status_message,
                  "GPS alignment applied (base_20240617_095500Z.rtcm): "
                  "mean shift 0.50 m.");
        // The correction also leaves its description in the window state, which a later save
        // writes into the file's metadata.
        EXPECT_TRUE(h.app->rtk_window.description);
        EXPECT_EQ(*read_file(p), *before) << "enregistrer_auto off leaves the file";
    }
    {
        // From here on the setting stays on, so the blocks below save without being asked once a
        // correction is applied.
        h.app->data.gnss_settings.enregistrer_auto = true;
        auto tx = start_job(*h.app, p);
        tx.send(alignment_done());
        EXPECT_FALSE(poll_gnss_auto_job(*h.app));
        const auto names = names_in(p);
        EXPECT_NE(std::find(names.begin(), names.end(), "gps_rtk_lat"), names.end());
        EXPECT_EQ(h.app->rtk_window.save_status->first, "Correction saved into the file.");
        EXPECT_FALSE(h.app->status_is_error);
    }
    {
        // A save that fails says so in the status bar, after the correction's own message (the
        // correction window, which shows the save's outcome, is closed): the file is as it was.
        const auto before = read_file(p);
        ASSERT_TRUE(before);
        // A directory sitting at the temporary path keeps the writer from creating its file there.
        // The save fails before the real file is touched, which the byte comparison below
        // confirms.
        fs::create_directory(qxr_temp_path(p));
        auto tx = start_job(*h.app, p);
        tx.send(alignment_done());
        EXPECT_FALSE(poll_gnss_auto_job(*h.app));
        ASSERT_TRUE(h.app->rtk_window.save_status);
        EXPECT_TRUE(h.app->rtk_window.save_status->second);
        // The correction itself succeeded, so its text stays and the save's error follows after
        // the separator; the whole message is then flagged as an error.
        EXPECT_EQ(h.app->status_message,
                  "GPS alignment applied (base_20240617_095500Z.rtcm): mean shift 0.50 m. · "
                  "Cannot write file: Is a directory");
        EXPECT_TRUE(h.app->status_is_error);
        EXPECT_EQ(*read_file(p), *before);
        fs::remove(qxr_temp_path(p));
    }
    {
        // Without a session a Done is dropped; the failures still report.
        h.app->data.session.reset();
        auto tx = start_job(*h.app, p);
        tx.send(alignment_done());
        // The status is cleared after the failed save above, so any text found after the poll
        // could come from this poll alone.
        h.app->status_message.reset();
        EXPECT_FALSE(poll_gnss_auto_job(*h.app));
        EXPECT_FALSE(h.app->status_message);
        // The new job is installed in the application before the assignment drops the old sender,
        // so the new job does not see that as its own end.
        tx = start_job(*h.app, p);
        tx.send(AutoFailed{"listing failed"});
        EXPECT_FALSE(poll_gnss_auto_job(*h.app));
        EXPECT_EQ(h.app->status_message, "GNSS correction failed: listing failed");
    }
}

RtcmScan scan_at(const fs::path& p) {
    RtcmScan s;
    s.chemin = p.string();
    return s;
}

TEST(GnssProposal, TwoBasesListedAndTheFirstPreselected) {
    Harness h;
    test_ui::HeadlessUi ui{{1200, 900}};
    ui.load_fonts(theme::fonts());
    h.app->data.session = gps_session((h.folder.path() / "run.qxr").string());
    RtcmFiles files;
    files.bases = {scan_at(h.folder.path() / "base_a.rtcm"),
                   scan_at(h.folder.path() / "base_b.rtcm")};
    h.app->jobs.rtcm_offer = RtcmOffer{h.folder.path() / "run.qxr", files};
    // An alignment left from an earlier correction. Accepting the offer must clear it, as it does
    // not belong to the base chosen now.
    h.app->rtk_window.alignment = ErreurBase{};
    const auto frame = [&] { gnss_correction_frame(*h.app); };
    ui.frames(2, frame);
    EXPECT_TRUE(ui.drew_text("GNSS measurements found"));
    EXPECT_TRUE(ui.drew_text("Next to run.qxr:"));
    EXPECT_TRUE(ui.drew_text("- a fixed base: base_a.rtcm"));
    EXPECT_TRUE(ui.drew_text("- a fixed base: base_b.rtcm"));
    EXPECT_TRUE(ui.drew_text("The file positions can be aligned on this base."));
    ui.click(app_test::centre_of(ui, "Correct…"), frame);
    EXPECT_FALSE(h.app->jobs.rtcm_offer);
    const RtkWindowState& st = h.app->rtk_window;
    EXPECT_TRUE(st.window_open);
    // Base source 1 goes with a base read from a file, here the first of the two in the offer.
    EXPECT_EQ(st.base_source, 1);
    EXPECT_EQ(st.base_file, h.folder.path() / "base_a.rtcm");
    // The offer held no rover measurements, so none is filled in and the window is set for an
    // alignment rather than PPK.
    EXPECT_FALSE(st.rover_file);
    EXPECT_FALSE(st.use_rover);
    EXPECT_FALSE(st.alignment);

    // "Later" drops the offer and opens nothing.
    Harness later;
    later.app->data.session = gps_session((later.folder.path() / "run.qxr").string());
    // The list still has the two bases from above. Adding a rover to them is what turns the
    // offered method from alignment into PPK.
    files.rover = scan_at(later.folder.path() / "run.rtcm");
    later.app->jobs.rtcm_offer = RtcmOffer{later.folder.path() / "run.qxr", files};
    const auto frame2 = [&] { gnss_correction_frame(*later.app); };
    test_ui::HeadlessUi ui2{{1200, 900}};
    ui2.load_fonts(theme::fonts());
    ui2.frames(2, frame2);
    EXPECT_TRUE(ui2.drew_text("- the rover measurements: run.rtcm"));
    EXPECT_TRUE(ui2.drew_text("(PPK)"));
    ui2.click(app_test::centre_of(ui2, "Later"), frame2);
    EXPECT_FALSE(later.app->jobs.rtcm_offer);
    EXPECT_FALSE(later.app->rtk_window.window_open);
}

// The proposal opens where it covers no other window: at the first start, beside the About
// window rather than over it.
TEST(GnssProposal, OpensWhereItCoversNoOtherWindow) {
    Harness h;
    test_ui::HeadlessUi ui{{1200, 800}};
    ui.load_fonts(theme::fonts());
    h.app->data.session = gps_session((h.folder.path() / "run.qxr").string());
    RtcmFiles files;
    files.bases = {scan_at(h.folder.path() / "base_a.rtcm")};
    h.app->jobs.rtcm_offer = RtcmOffer{h.folder.path() / "run.qxr", files};
    h.app->dialogs.about_open = true;
    // The About window is submitted before the proposal in each frame, and several frames let both
    // windows take their size and place before they are compared.
    ui.frames(4, [&] {
        bool help = false;
        about_window(*h.app, help);
        gnss_correction_frame(*h.app);
    });
    // ImGui derives the window's identity from the part after ###, so the lookup does not depend
    // on the translated title.
    const ImGuiWindow* about = ImGui::FindWindowByName("###xelo_about");
    const ImGuiWindow* proposal = ImGui::FindWindowByName("###proposition_rtcm");
    ASSERT_TRUE(about && proposal);
    ASSERT_TRUE(about->Active && proposal->Active);
    // Two rectangles overlap when they cross on both axes. The comparisons are strict, so windows
    // that merely share an edge do not count as overlapping.
    const auto overlap = [](const ImGuiWindow* a, const ImGuiWindow* b) {
        return a->Pos.x < b->Pos.x + b->Size.x && b->Pos.x < a->Pos.x + a->Size.x &&
               a->Pos.y < b->Pos.y + b->Size.y && b->Pos.y < a->Pos.y + a->Size.y;
    };
    EXPECT_FALSE(overlap(about, proposal))
        << "about " << about->Pos.x << "," << about->Pos.y << " " << about->Size.x << "×"
        << about->Size.y << " proposal " << proposal->Pos.x << "," << proposal->Pos.y << " "
        << proposal->Size.x << "×" << proposal->Size.y;
    EXPECT_TRUE(h.app->jobs.proposal_texts.placed);
    EXPECT_TRUE(ui.drew_text("GNSS measurements found"));
}

TEST(FreeWindowPosition, FirstFreeCornerElseTheLeastCovered) {
    // With a 200 by 100 window and a margin of 12, the right-hand corners have x = 1000 - 200 - 12
    // = 788 and the bottom ones y = 800 - 100 - 12 = 688.
    const platform::Rect area{{0, 0}, {1000, 800}};
    const ImVec2 size{200, 100};
    struct Case {
        const char* name;
        std::vector<platform::Rect> taken;
        // The expected corners follow the order of trial: top right, bottom right, bottom left,
        // top left.
        ImVec2 at;
    } cases[] = {
        {"nothing taken: top right", {}, {788, 12}},
        {"top right taken: bottom right", {{{700, 0}, {1000, 300}}}, {788, 688}},
        {"the right half taken: bottom left", {{{500, 0}, {1000, 800}}}, {12, 688}},
        {"all but the top left", {{{500, 0}, {1000, 800}}, {{0, 400}, {500, 800}}}, {12, 12}},
        {"everything taken, the top right least",
         {{{0, 0}, {1000, 800}}, {{0, 50}, {1000, 800}}},
         {788, 12}},
    };
    // In the last case the covered areas add up. At the top right the first rectangle covers 20000
    // and the second, from y = 50, 62 × 200 = 12400, in all 32400. A bottom corner is covered
    // twice over, 40000. The top left ties with 32400, and the corner tried first wins.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ImVec2 at = free_window_position(area, size, c.taken, 12.0f);
        EXPECT_FLOAT_EQ(at.x, c.at.x);
        EXPECT_FLOAT_EQ(at.y, c.at.y);
    }
}

TEST(AutoCorrectionChip, ShowsTheStatusText) {
    Harness h;
    test_ui::HeadlessUi ui{{1200, 900}};
    ui.load_fonts(theme::fonts());
    h.app->jobs.gnss_auto_status = "GNSS correction: Fetching base.rtcm…";
    ui.frames(2, [&] { gnss_correction_frame(*h.app); });
    const test_ui::DrawnText* t = ui.find_text("GNSS correction: Fetching base.rtcm…");
    ASSERT_TRUE(t);
    // On a screen of 1200 by 900 these bounds place the text in the bottom right corner, away from
    // the main content.
    EXPECT_GT(t->pos.x, 800.0f);
    EXPECT_GT(t->pos.y, 800.0f);
}

}  // namespace
