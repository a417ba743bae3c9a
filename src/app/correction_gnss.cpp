// The GNSS correction steps of the frame.
#include "app/correction_gnss.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <string>
#include <system_error>
#include <utility>

#include "widgets/buttons.hpp"
#include "app/canaux_calcules.hpp"
#include "app/gnss_windows.hpp"
#include "gnss/ui/correction_window.hpp"
#include "app/mod.hpp"
#include "app/panels.hpp"
#include "app/qxr_windows.hpp"
#include "base/i18n.hpp"
#include "gnss/gnss.hpp"
#include "platform/gui/repaint.hpp"
#include "qxr/qxr.hpp"
#include "gnss/rtk.hpp"
#include "session/session.hpp"

namespace fs = std::filesystem;

namespace {

// Passes both ends of the view, so the text needs no terminating null and a "%" in it is printed
// as it stands.
void text(std::string_view t) { ImGui::TextUnformatted(t.data(), t.data() + t.size()); }

// Replaces the pending status message.
void set_status_text(App& app, std::string text, bool is_error) {
    app.status_message = std::move(text);
    app.status_is_error = is_error;
}

// The separator goes in once `out` holds something, so "a" and "b" give "a, b" and an empty span
// gives an empty string.
std::string joined(std::span<const std::string> names) {
    std::string out;
    for (const std::string& n : names) {
        if (!out.empty()) out += ", ";
        out += n;
    }
    return out;
}

// The smallest and largest finite times of the position channels' time base.
std::pair<double, double> position_span(const SessionData& s, std::string_view lat) {
    // Both bounds stay unset until a finite time turns up, so no starting value can pass for a
    // real time.
    std::optional<double> lo, hi;
    for (double t : position_time_base(s, lat)) {
        // A NaN taken first would stay as the bound, since comparisons with it are false, and an
        // infinity would stretch the span without end.
        if (!std::isfinite(t)) continue;
        if (!lo || t < *lo) lo = t;
        if (!hi || t > *hi) hi = t;
    }
    // Without a single finite time the span is {0, 0}.
    return {lo.value_or(0.0), hi.value_or(0.0)};
}

// The loaded session's source as a path, or nothing without a session. poll_gnss_auto_job compares
// it with the job's file to tell whether a result still belongs to what is open.
std::optional<fs::path> session_path(const App& app) {
    if (!app.data.session) return std::nullopt;
    return fs::path(app.data.session->source);
}

}  // namespace

std::vector<Channel> rtk_channels_of(std::span<const Channel> channels) {
    std::vector<Channel> out;
    for (const Channel& c : channels)
        if (c.name.size() >= 8 && std::string_view(c.name).substr(0, 8) == "gps_rtk_")
            out.push_back(c);
    return out;
}

// The candidates drive the outer loop, so their order decides and not that of the channels: with
// "altitude" first in the session and "gps_alt" last, "gps_alt" wins. The returned view is the
// candidate's own, not one into a channel's name.
std::string_view auto_altitude_channel(const SessionData& session) {
    for (std::string_view name : kAltCandidates)
        for (const Channel& c : session.channels)
            if (c.name == name) return name;
    return {};
}

// The error-code overloads turn a file system failure into a value instead of an exception, which
// would otherwise leave the frame in the middle of its steps.
bool same_session_file(const fs::path& a, const fs::path& b) {
    std::error_code ea, eb;
    // fs::equivalent sees through links and different spellings of one path, but it needs files
    // that exist. When one is gone, or the query fails, the paths are compared as written.
    if (fs::exists(a, ea) && fs::exists(b, eb)) {
        std::error_code ec;
        const bool same = fs::equivalent(a, b, ec);
        if (!ec) return same;
    }
    return a == b;
}

void save_gnss_correction(App& app) {
    if (!app.data.session) return;
    // Nothing here means that there is no QXR file to rewrite in place. The dialog then takes over
    // and this function returns with `save_status` as it was.
    const auto path = current_qxr_path(&*app.data.session);
    if (!path) {
        save_qxr_dialog(app);
        return;
    }
    const std::vector<Channel> channels = rtk_channels_of(app.data.session->channels);
    // The description goes in as an entry beside the channels. When the window holds none, the
    // channels are written without it.
    std::optional<QxrExtraEntry> extra;
    if (app.rtk_window.description)
        extra = QxrExtraEntry{"correction_gnss", *app.rtk_window.description};
    auto written = rewrite_qxr_channels(*path, channels, extra);
    // A failure returns here, so the upload at the end is reached only after a successful rewrite
    // and sends the corrected file. The second half of the status pair marks an error.
    if (!written) {
        app.rtk_window.save_status = std::pair{written.error(), true};
        return;
    }
    app.rtk_window.save_status = std::pair{std::string(tr("Correction enregistrée dans le fichier.",
                                                          "Correction saved into the file.")),
                                           false};
    spawn_source_upload(app.storage, *path);
}

// File, scan and scan job are dropped together on both sides. A leftover scan would pass for the
// new file's, because own_base_section starts a scan only for a file that has neither a scan nor a
// job.
void prefill_rtk_window(RtkWindowState& st, const RtcmScan* base, const RtcmScan* rover) {
    st.base_source = 1;
    st.base_file.reset();
    st.base_scan.reset();
    st.base_scan_job.reset();
    if (base) st.base_file = fs::path(base->chemin);
    st.rover_file.reset();
    st.rover_scan.reset();
    st.rover_scan_job.reset();
    if (rover) st.rover_file = fs::path(rover->chemin);
    // A rover file selects the PPK run; without one the window starts on the alignment of the
    // session file's own positions.
    st.use_rover = rover != nullptr;
    st.alignment.reset();
    st.ppk_result.reset();
    st.window_open = true;
}

std::string alignment_applied_text(std::span<const std::string> bases, const ErreurBase& e) {
    // The number alone takes the French typography: the base file names stay as they are.
    const std::string shift = french_minus(rfmt("{:.2}", std::hypot(e.moyenne_e, e.moyenne_n)));
    return trf("Recalage GPS appliqué ({}) : décalage moyen {} m.",
               "GPS alignment applied ({}): mean shift {} m.", joined(bases), shift);
}

std::string ppk_applied_text(std::span<const std::string> bases, const PpkResult& p) {
    // `part_fixe` is a fraction, so 0.874 is shown as 87.
    const std::string fixed = french_minus(rfmt("{:.0}", 100.0 * p.part_fixe));
    return trf("Correction PPK appliquée ({}) : {} % de positions fixées.",
               "PPK correction applied ({}): {} % fixed positions.", joined(bases), fixed);
}

// Both kinds of outcome are reduced to the same three values, channels, description and message,
// which the common tail then applies. A refused alignment returns before that tail, so the session
// and the window's description stay untouched and only the status text changes.
void apply_auto_correction(App& app, const AutoDone& done) {
    if (!app.data.session) return;
    const SessionData& s = *app.data.session;
    const auto [lat, lng] = resolve_position_source(s);
    std::vector<CorrectedChannel> channels;
    json::Value description;
    std::string message;
    if (const auto* e = std::get_if<ErreurBase>(&done.outcome)) {
        auto r = apply_dgnss_correction(s, *e, lat, lng, auto_altitude_channel(s), done.origin);
        if (!r) {
            set_status_text(app, r.error(), true);
            return;
        }
        channels = std::move(*r);
        description = describe_dgnss_correction(*e);
        message = alignment_applied_text(done.bases, *e);
    } else {
        // std::get throws on a mismatch, so a further kind of outcome would need its own branch
        // ahead of this one.
        const PpkResult& p = std::get<PpkResult>(done.outcome);
        // The PPK points come with the job's origin; the session's own position times give the
        // first and last time handed over with them.
        const auto [first, last] = position_span(s, lat);
        channels = write_rtk_channels(p.points, done.origin, first, last);
        description = describe_ppk_correction(p);
        message = ppk_applied_text(done.bases, p);
    }
    // Whatever is read from `s` has been read by now: this call applies the new channels to the
    // app.
    apply_track_alignment(app, std::move(channels));
    // Set ahead of the save below, which writes this description beside the channels.
    app.rtk_window.description = std::move(description);
    // Cleared so that the test after the save sees that save alone. An older error would otherwise
    // be repeated in the status bar, for instance when the save opens the dialog and sets no
    // status.
    app.rtk_window.save_status.reset();
    set_status_text(app, std::move(message), false);
    if (!app.data.gnss_settings.enregistrer_auto) return;
    save_gnss_correction(app);
    // The save's own outcome shows only in the correction window, which is closed here: a failure
    // goes to the status bar too, after the correction's message.
    if (app.rtk_window.save_status && app.rtk_window.save_status->second)
        app.append_status_message(app.rtk_window.save_status->first, true);
}

bool poll_gnss_auto_job(App& app) {
    if (!app.jobs.gnss_auto_job) return false;
    GnssAutoJob& job = *app.jobs.gnss_auto_job;
    std::optional<AutoCorrectionMessage> last;
    // Progress texts overwrite one another, so with three waiting the last one is shown. The first
    // message of another kind is the final one and ends the loop.
    while (auto m = job.rx.try_recv()) {
        if (auto* p = std::get_if<AutoProgress>(&*m)) {
            app.jobs.gnss_auto_status = trf("Correction GNSS : {}", "GNSS correction: {}", p->text);
            continue;
        }
        last = std::move(*m);
        break;
    }
    // No final message and an open channel mean that the job is still at work. A closed channel
    // without one means that it ended without reporting, which is turned into a failure so that
    // the chip does not turn forever.
    if (!last) {
        if (!job.rx.disconnected()) return true;
        last = AutoFailed{std::string(tr("la correction s'est arrêtée", "the correction stopped"))};
    }
    // `job` refers into the optional that the next line empties, so the file is moved out first.
    const fs::path file = std::move(job.file);
    app.jobs.gnss_auto_job.reset();
    app.jobs.gnss_auto_status.reset();
    const auto open = session_path(app);
    // A result for another file than the open one is dropped without a word. With no session open,
    // the texts for "no correction" and for a failure still come through, while a finished
    // correction is skipped for want of a session to apply it to.
    if (open && !same_session_file(*open, file)) return false;
    if (const auto* none = std::get_if<AutoNoCorrection>(&*last)) {
        set_status_text(
            app, trf("Pas de correction GNSS : {}.", "No GNSS correction: {}.", none->reason),
            false);
    } else if (const auto* failed = std::get_if<AutoFailed>(&*last)) {
        set_status_text(
            app, trf("Correction GNSS impossible : {}", "GNSS correction failed: {}", failed->text),
            true);
    } else if (const auto* done = std::get_if<AutoDone>(&*last); done && open) {
        apply_auto_correction(app, *done);
    }
    return false;
}

namespace {

void compose_proposal(const fs::path& file, const RtcmFiles& files, ProposalTexts& t) {
    // Remembers the language of the lines, which gnss_proposal_body compares with the current one
    // to know when they are out of date.
    t.lang = LANG.load();
    t.lines.clear();
    t.lines.push_back(trf("À côté de {} :", "Next to {}:", file_name_text(file)));
    if (files.rover)
        t.lines.push_back(trf("- les mesures du mobile : {}", "- the rover measurements: {}",
                              file_name_text(fs::path(files.rover->chemin))));
    for (const RtcmScan& b : files.bases)
        t.lines.push_back(
            trf("- une base fixe : {}", "- a fixed base: {}", file_name_text(fs::path(b.chemin))));
    std::string_view sentence;
    // A missing base comes first, whether or not there is a rover file, since neither correction
    // works without one. A base alone allows the alignment; a base and a rover allow PPK.
    if (files.bases.empty()) {
        sentence =
            tr("Il manque la base fixe de la même période : choisissez son fichier dans la "
               "fenêtre de recalage.",
               "The fixed base of the same period is missing: pick its file in the "
               "alignment window.");
    } else if (!files.rover) {
        sentence = tr("Les positions du fichier peuvent être recalées sur cette base.",
                      "The file positions can be aligned on this base.");
    } else {
        sentence = tr("La trajectoire peut être recalculée au centimètre (PPK) avec cette base.",
                      "The trajectory can be recomputed to the centimetre (PPK) with this base.");
    }
    t.lines.emplace_back(sentence);
}

}  // namespace

ProposalAnswer gnss_proposal_body(const fs::path& file, const RtcmFiles& files,
                                  ProposalTexts& texts) {
    if (texts.lines.empty() || texts.lang != LANG.load()) compose_proposal(file, files, texts);
    // Writing `i + 1 < size()` leaves out the last line without the wrap-around that `size() - 1`
    // has on an empty list. Of four lines, 0 to 2 are drawn plainly and 3 is the wrapped sentence.
    for (std::size_t i = 0; i + 1 < texts.lines.size(); ++i) text(texts.lines[i]);
    const std::string& sentence = texts.lines.back();
    // The window sizes itself to its content and so gives no width to wrap at. Thirty font heights
    // set one that follows the font size.
    ImGui::PushTextWrapPos(ImGui::GetFontSize() * 30.0f);
    ImGui::TextWrapped("%.*s", static_cast<int>(sentence.size()), sentence.data());
    ImGui::PopTextWrapPos();
    ProposalAnswer answer = ProposalAnswer::None;
    if (icon_text_button("crosshair", tr("Corriger…", "Correct…"), "##proposition_corriger"))
        answer = ProposalAnswer::Correct;
    ImGui::SameLine();
    if (ImGui::Button(labelled(tr("Plus tard", "Later"), "proposition_plus_tard")))
        answer = ProposalAnswer::Later;
    return answer;
}

ImVec2 free_window_position(const platform::Rect& area, ImVec2 size,
                            std::span<const platform::Rect> taken, float margin) {
    const float left = area.min.x + margin, top = area.min.y + margin;
    // The maximum keeps a window larger than the area at the left and top margins. In an area from
    // 0 to 300, a width of 400 and a margin of 12 give max(12, -112) = 12, so the left and right
    // corners coincide.
    const float right = std::max(left, area.max.x - margin - size.x);
    const float bottom = std::max(top, area.max.y - margin - size.y);
    const ImVec2 corners[] = {{right, top}, {right, bottom}, {left, bottom}, {left, top}};
    const auto overlap = [&](ImVec2 at) {
        float sum = 0.0f;
        for (const platform::Rect& r : taken) {
            const float w = std::min(at.x + size.x, r.max.x) - std::max(at.x, r.min.x);
            const float h = std::min(at.y + size.y, r.max.y) - std::max(at.y, r.min.y);
            // Both extents must be positive: for a rectangle apart on both axes they are both
            // negative, and their product would count as an overlap.
            if (w > 0.0f && h > 0.0f) sum += w * h;
        }
        return sum;
    };
    ImVec2 best = corners[0];
    float least = overlap(best);
    for (const ImVec2& c : corners) {
        const float o = overlap(c);
        // The strict comparison lets the earlier corner win a tie, so the top right is kept when
        // all corners are equally covered.
        if (o < least) {
            least = o;
            best = c;
        }
    }
    return best;
}

namespace {

// The rectangles of the windows with a title bar shown last frame or this one (the dialogs and
// floating windows the user sees), other than `self`.
std::vector<platform::Rect> shown_windows(const ImGuiWindow* self) {
    std::vector<platform::Rect> out;
    for (const ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
        // `WasActive` brings in windows that are drawn later in this frame and are not active yet.
        if (w == self || !(w->Active || w->WasActive) || w->Hidden) continue;
        if (w->Flags & (ImGuiWindowFlags_ChildWindow | ImGuiWindowFlags_Popup |
                        ImGuiWindowFlags_Tooltip | ImGuiWindowFlags_NoTitleBar))
            continue;
        out.push_back(platform::Rect::from_min_size(w->Pos, w->Size));
    }
    return out;
}

void proposal_window(App& app) {
    if (!app.jobs.rtcm_offer) return;
    ProposalAnswer answer = ProposalAnswer::None;
    const std::string title_text =
        labelled(tr("Mesures GNSS trouvées", "GNSS measurements found"), "proposition_rtcm");
    const char* title = title_text.c_str();
    // Placed where it covers no other window (the About window at the first start), once its
    // size is known: a new window measures itself on a first frame it does not show.
    ProposalTexts& texts = app.jobs.proposal_texts;
    // Null until the window has been submitted once, so the placement waits for a later frame.
    ImGuiWindow* before = ImGui::FindWindowByName(title);
    std::optional<ImVec2> placed_for;
    if (!texts.placed && before) {
        // The size its content asked for on its last frame, which it takes on this one.
        placed_for = ImGui::CalcWindowNextAutoFitSize(before);
        // Repeated on each frame until `placed` is set. After that the position is no longer
        // forced and the user can drag the window.
        ImGui::SetNextWindowPos(
            free_window_position(central_area_rect(app), *placed_for, shown_windows(before), 12.0f),
            ImGuiCond_Always);
    }
    ImGui::SetNextWindowSize({0.0f, 0.0f}, ImGuiCond_Appearing);
    if (ImGui::Begin(title, nullptr,
                     ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoCollapse))
        answer =
            gnss_proposal_body(app.jobs.rtcm_offer->data_path, app.jobs.rtcm_offer->files, texts);
    // ImGui requires End even when Begin returned false.
    ImGui::End();
    // Settled once the size it was placed for is the size it took.
    if (placed_for) {
        const ImGuiWindow* after = ImGui::FindWindowByName(title);
        texts.placed =
            after && after->SizeFull.x == placed_for->x && after->SizeFull.y == placed_for->y;
    }
    if (answer == ProposalAnswer::None) return;
    // The offer moves into a local before it is cleared, because the pointers given to
    // prefill_rtk_window lead into it. "Later" drops the offer and does nothing more.
    RtcmOffer offer = std::move(*app.jobs.rtcm_offer);
    app.jobs.rtcm_offer.reset();
    app.jobs.proposal_texts = {};
    if (answer == ProposalAnswer::Correct)
        prefill_rtk_window(app.rtk_window,
                           offer.files.bases.empty() ? nullptr : &offer.files.bases[0],
                           offer.files.rover ? &*offer.files.rover : nullptr);
}

void auto_chip(App& app) {
    if (!app.jobs.gnss_auto_status) return;
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    // The pivot {1, 1} pins the chip's bottom right corner, so a longer text grows to the left. A
    // 1280 by 720 work area at the origin puts that corner at (1268, 680).
    ImGui::SetNextWindowPos(
        {vp->WorkPos.x + vp->WorkSize.x - 12.0f, vp->WorkPos.y + vp->WorkSize.y - 40.0f},
        ImGuiCond_Always, {1.0f, 1.0f});
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImGui::GetStyleColorVec4(ImGuiCol_PopupBg));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, ImGui::GetStyle().PopupRounding);
    // The chip can appear while the user is typing, so it must take neither the focus nor the
    // keyboard navigation.
    const ImGuiWindowFlags flags =
        ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize |
        ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing |
        ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoMove;
    if (ImGui::Begin("###correction_auto_etat", nullptr, flags)) {
        job_spinner();
        ImGui::SameLine();
        ImGui::AlignTextToFramePadding();
        text(*app.jobs.gnss_auto_status);
    }
    ImGui::End();
    ImGui::PopStyleVar();
    ImGui::PopStyleColor();
}

}  // namespace

void gnss_correction_frame(App& app) {
    rtk_window_frame(app);
    // The window only raises this flag. It is lowered before the save, so one request gives one
    // save even when that save fails.
    if (app.rtk_window.save_requested) {
        app.rtk_window.save_requested = false;
        save_gnss_correction(app);
    }
    proposal_window(app);
    // Asks for another frame while the job runs, so that its messages are read even without any
    // user input.
    if (poll_gnss_auto_job(app)) platform::request_repaint_after(0.2);
    // Drawn after the poll, so the chip shows the text just received and disappears on the frame
    // in which the job ends.
    auto_chip(app);
}
