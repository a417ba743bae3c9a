// The shell's side of the video windows: the linked-video choice, the no-overlap window and the
// engine-speed estimator's menu rows and frame.
#include "app/video_windows.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "widgets/buttons.hpp"
#include "app/barre_menus.hpp"
#include "app/chargement.hpp"
#include "app/video_window_windows.hpp"
#include "app/close_session.hpp"
#include "app/mod.hpp"
#include "app/time_window_requests.hpp"
#include "widgets/common.hpp"
#include "base/paths.hpp"
#include "base/guard.hpp"
#include "base/i18n.hpp"
#include "session/status.hpp"
#include "stockage/time_labels.hpp"
#include "session/vchan.hpp"
#include "video/video_gap.hpp"
#include "video/ui/engine_speed_window.hpp"
#include "video_window/ui/video_alignment.hpp"
#include "video_window/video_window_state.hpp"

namespace {

// The end pointer is passed along, so the view needs no terminating null, and a "%" in a file name
// is printed as it stands.
void text(std::string_view t) { ImGui::TextUnformatted(t.data(), t.data() + t.size()); }

// ImGui takes the wrap limit as a position inside the window, so the width is added to the
// cursor's x. The pop must match the push, or later text would wrap here too.
void wrapped(std::string_view t, float width) {
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
    text(t);
    ImGui::PopTextWrapPos();
}

// The link a candidate gives when the file's own link does not name it.
TelemetryVideo candidate_link(const LinkedVideoCandidate& c) {
    // The start comes from the candidate's own element, and the offset starts at zero because no
    // link has given one. Only the extension decides whether the video counts as spherical.
    TelemetryVideo v;
    v.path = c.path;
    v.start_utc = c.element.debut_utc;
    v.offset_s = 0.0;
    v.spherical = has_extension(c.path, "360");
    return v;
}

// The GoPro channels of the opened video joined to the session; how many were added.
std::size_t join_gopro_channels(App& app, const TelemetryVideo& video) {
    // Without a session there is nothing to join, and the 0 keeps the caller's status message as
    // it was.
    if (!app.data.session) return 0;
    SessionData& session = *app.data.session;
    auto channels =
        guard_allocation([&] { return linked_video_gopro_channels(video, session.epoch_utc); });
    // A failed guard and an empty channel list end alike: the session is left untouched.
    if (!channels || channels->empty()) return 0;
    // The order matters: the channels go in first, then the virtual channels are recomputed over
    // them, and only then are the curves brought up to date. The count is taken here, so it leaves
    // the virtual channels out.
    const std::size_t n = replace_or_append_channels(session, std::move(*channels));
    (void)recompute_virtual_channels(session);
    // The channels were put into app.data.session, the full one. While a cut session exists the
    // cuts are applied again, since a plain rebind would leave that session without the new
    // channels.
    if (app.data.cut_session)
        apply_cuts(app);
    else
        app.rebind_all_curves();
    return n;
}

}  // namespace

void confirm_linked_video(App& app, LinkedVideoChoice choice) {
    // The presence test comes first, so the index is read only when there is one. With 3
    // candidates, index 3 is handled like no choice.
    if (!choice.chosen || *choice.chosen >= choice.candidates.size()) {
        drop_video_window(app);
        return;
    }
    // This refers into the by-value parameter, so it stays valid for the whole function even
    // though the caller's choice is gone.
    const LinkedVideoCandidate& c = choice.candidates[*choice.chosen];
    // The file's own link is kept whole because it can carry an offset and a start that
    // candidate_link would replace with zero and the element's time.
    const bool own = choice.own_link && paths_equal(choice.own_link->path, c.path);
    const TelemetryVideo link = own ? *choice.own_link : candidate_link(c);
    // The video is opened before the channels are joined, and the count goes on the status message
    // last, so that it follows whatever opening wrote there.
    app.open_linked_video(LinkedVideoLookup{link});
    const std::size_t n = join_gopro_channels(app, link);
    if (n > 0)
        app.append_status_message(trf("{} canaux de la GoPro ({}\xE2\x80\xA6)",
                                      "{} GoPro channels ({}\xE2\x80\xA6)", n, "GoPro:"),
                                  false);
}

void linked_video_choice_window(App& app) {
    auto& slot = app.dialogs.linked_video_choice;
    if (!slot) return;
    // This refers to the value inside the optional, so the slot must not be reset before the last
    // row is drawn. That is why both resets come after End.
    LinkedVideoChoice& choice = *slot;
    bool open = true;
    bool confirm = false;
    // Begin gives false when the contents need no drawing. The confirm flag then stays false, and
    // End is still required.
    if (ImGui::Begin(labelled(tr("Vidéo liée", "Linked video"), "choix_video_liee"), &open,
                     ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse |
                         ImGuiWindowFlags_AlwaysAutoResize)) {
        wrapped(trf("« {} » : vidéo(s) liée(s) par l'analyse du répertoire.",
                    "“{}”: video(s) linked by the folder analysis.", choice.recording),
                440.0f);
        ImGui::Dummy({0.0f, 4.0f});
        for (std::size_t i = 0; i < choice.candidates.size(); ++i) {
            const LinkedVideoCandidate& c = choice.candidates[i];
            std::string line = path_file_name(c.path).value_or(path_text(c.path));
            line += "   ";
            line += time_source_label(c.element);
            // Each row passes the same "candidate" id, so the index is pushed to tell the rows
            // apart, even when two files in different folders share a name.
            ImGui::PushID(static_cast<int>(i));
            // An empty optional equals no index, so no candidate row is highlighted while "No
            // video" is the choice.
            const bool selected = choice.chosen == i;
            if (ImGui::Selectable(labelled(line, "candidate"), selected) && !selected)
                choice.chosen = i;
            ImGui::PopID();
        }
        const bool none = !choice.chosen;
        if (ImGui::Selectable(labelled(tr("Aucune vidéo", "No video"), "no_video"), none) && !none)
            choice.chosen.reset();
        ImGui::Dummy({0.0f, 6.0f});
        confirm = ImGui::Button(labelled(tr("Valider", "Confirm"), "confirm"));
    }
    ImGui::End();
    // The choice is moved out and the slot emptied before acting on it, so the window is already
    // gone while videos open or close. If both happen in one frame, confirming wins over closing.
    if (confirm) {
        LinkedVideoChoice taken = std::move(*slot);
        slot.reset();
        confirm_linked_video(app, std::move(taken));
    } else if (!open) {
        slot.reset();
    }
}

bool clock_offset_row(double& hours) {
    ImGui::AlignTextToFramePadding();
    text(tr("Décalage à appliquer à la vidéo", "Offset to apply to the video"));
    ImGui::SameLine();
    ImGui::SetNextItemWidth(140.0f);
    ImGui::InputDouble("##clock_offset_h", &hours, 0.25, 1.0, "%.2f h");
    hover_tooltip(
        tr("En heures, par quarts d'heure : la plupart des fuseaux sont des heures pleines, "
           "quelques-uns des demies ou des quarts",
           "In hours, by quarter-hours: most zones are whole hours, a few are halves or "
           "quarters"));
    // This runs on each frame, not just after an edit: a typed 20 becomes 14. The finite test is
    // needed because std::clamp would hand a NaN back unchanged.
    hours = std::isfinite(hours) ? std::clamp(hours, -14.0, 14.0) : 0.0;
    ImGui::SameLine();
    ImGui::BeginDisabled(hours == 0.0);
    const bool pressed = icon_text_button("clock", tr("Corriger et fusionner", "Correct and merge"),
                                          "##correct_and_merge");
    ImGui::EndDisabled();
    // A disabled item normally reports no hover. The flag lets the tooltip explain the button
    // while the offset is still zero.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("%s", std::string(tr("Décale l'horloge de la vidéo, puis l'ajoute à la "
                                               "fusion",
                                               "Shifts the video's clock, then adds it to the "
                                               "merge"))
                                    .c_str());
    return pressed && hours != 0.0;
}

void apply_no_overlap_action(App& app, NoOverlapAction action) {
    auto& slot = app.dialogs.pending_telemetry_import;
    // With no action the import stays in its slot, so the window is drawn again on the next frame.
    if (!slot || action == NoOverlapAction::None) return;
    // From here the local owns the recording and the slot is empty, whichever case runs. A case
    // that does not pass the source on drops it when the function returns.
    PendingTelemetryImport pending = std::move(*slot);
    slot.reset();
    switch (action) {
        case NoOverlapAction::CorrectAndMerge: {
            const double hours = pending.shift_h;
            // The product is tested and not just the hours, because a huge finite value can
            // overflow to infinity once multiplied. 2 h gives a shift of 7200 s.
            const bool shifts = std::isfinite(hours * 3600.0) && hours != 0.0;
            if (shifts) {
                apply_vbo_utc_offset(pending.source, hours);
                // The session's start hint is optional. When present it moves by the same amount:
                // −1.5 h takes 5400 s off it.
                if (auto& hint = pending.source.session.epoch_hint_utc) *hint += hours * 3600.0;
            }
            // The correction is added to the remembered offset: 1 h already stored and 2 h chosen
            // here make 3 h. The preferences are saved at once.
            if (shifts && pending.is_vbo && pending.remember) {
                // The log was already moved by the remembered offset: the next logs need both.
                app.data.vbo_utc_offset_h += hours;
                app.save_prefs();
            }
            // The clock must be shifted before this, since the source is moved away here. The
            // shift note is added afterwards, to the message that attaching leaves.
            attach_video(app, std::move(pending.source), pending.source_name);
            if (app.status_message)
                *app.status_message +=
                    trf(" Horloge décalée de {:+} h.", " Clock shifted by {:+} h.", hours);
            break;
        }
        case NoOverlapAction::LoadVideo: {
            // The path is copied before the session is closed, so that attach_video can still name
            // the video that was open.
            std::optional<std::filesystem::path> open_video;
            if (app.video) open_video = app.video->path;
            close_session(app, false);
            attach_video(app, std::move(pending.source), pending.source_name,
                         std::move(open_video));
            break;
        }
        case NoOverlapAction::KeepData:
        case NoOverlapAction::None:
            break;
    }
}

void no_overlap_window(App& app) {
    constexpr float kWrap = 540.0f;  // the window's 560 points less its padding
    auto& slot = app.dialogs.pending_telemetry_import;
    if (!slot) return;
    // The widgets edit the waiting import itself, so the offset and the tick box keep their values
    // from frame to frame. The action runs only after End, because it empties the slot this refers
    // to.
    PendingTelemetryImport& p = *slot;
    bool open = true;
    NoOverlapAction action = NoOverlapAction::None;
    if (ImGui::Begin(labelled(tr("Enregistrements sans recouvrement", "Recordings do not overlap"),
                              "sans_recouvrement"),
                     &open,
                     ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse |
                         ImGuiWindowFlags_AlwaysAutoResize)) {
        wrapped(tr("Cette vidéo et le fichier ouvert n'ont aucun instant en commun : leurs "
                   "horloges GPS le disent. Les réunir sur une même timeline n'aurait pas de sens.",
                   "This video and the open file share no instant: their GPS clocks say so. "
                   "Putting them on one timeline would make no sense."),
                kWrap);
        ImGui::Dummy({0.0f, 8.0f});
        // ImGui wants EndTable only when BeginTable gave true, unlike Begin and End.
        if (ImGui::BeginTable("disjoint_grid", 2, ImGuiTableFlags_None, {kWrap, 0.0f})) {
            video_info_panel(p.session_span, p.session_name, p.source_span, p.source_name, p.gap_s);
            ImGui::EndTable();
        }
        ImGui::Dummy({0.0f, 10.0f});
        ImGui::Separator();
        wrapped(tr("Si les deux enregistrements sont bien le même moment, c'est une horloge qui "
                   "est réglée sur l'heure locale au lieu de l'heure UTC. Corrigez le décalage, "
                   "et la fusion redevient possible.",
                   "If both recordings are in fact the same moment, one clock is set to local "
                   "time instead of UTC. Correct the offset, and merging becomes possible again."),
                kWrap);
        ImGui::Dummy({0.0f, 6.0f});
        // The action set first in a frame holds: the two buttons below test that none is set yet.
        if (clock_offset_row(p.shift_h)) action = NoOverlapAction::CorrectAndMerge;
        if (p.is_vbo) {
            ImGui::Checkbox(labelled(tr("Retenir ce décalage pour les prochains journaux VBOX",
                                        "Remember this offset for the next VBOX logs"),
                                     "remember_vbox"),
                            &p.remember);
            hover_tooltip(tr("L'horloge d'un enregistreur ne change pas d'une séance à l'autre",
                       "A logger's clock setting does not change from one session to the next"));
        }
        ImGui::Dummy({0.0f, 10.0f});
        ImGui::Separator();
        text(tr("Ou, s'il s'agit vraiment de deux moments différents :",
                "Or, if these really are two different moments:"));
        ImGui::Dummy({0.0f, 4.0f});
        // The button call stands left of the test, so the button is drawn even when an action was
        // already chosen.
        if (icon_text_button("film",
                             tr("Charger la vidéo et ses données", "Load the video and its data"),
                             "##load_video") &&
            action == NoOverlapAction::None)
            action = NoOverlapAction::LoadVideo;
        hover_tooltip(
            tr("Le fichier ouvert est refermé ; la vidéo et sa télémétrie deviennent la "
               "séance courante",
               "The open file is closed; the video and its telemetry become the current "
               "session"));
        ImGui::SameLine();
        if (icon_text_button("chart-column",
                             tr("Garder les données ouvertes", "Keep the open data"),
                             "##keep_data") &&
            action == NoOverlapAction::None)
            action = NoOverlapAction::KeepData;
        hover_tooltip(tr("Rien ne change : la vidéo est abandonnée",
                   "Nothing changes: the video is discarded"));
    }
    ImGui::End();
    // Closing the window counts as keeping the open data. Left as no action, the import would stay
    // in its slot and the window would come back on the next frame.
    if (action == NoOverlapAction::None && !open) action = NoOverlapAction::KeepData;
    apply_no_overlap_action(app, action);
}

void engine_speed_menu(App& app) {
    // A reference, so the switch and the cylinders row change the live settings directly.
    AnalyseurConfig& a = app.sound.settings;
    // The estimate itself runs in the update's engine-speed step.
    const platform::Response check = menu_check(
        "gauge", tr("Estimer le régime par le son", "Estimate engine speed from sound"),
        a.estimer_regime);
    hover_tooltip(
        tr("Canal « RPM_VIDEO » (tr/min), calculé d'office dès qu'une vidéo avec bande son "
           "est dans la séance : pour chaque fréquence de la plage étudiée, un peigne "
           "harmonique mesure si le son porte ses multiples ; la suite de fréquences la plus "
           "plausible sur toute la piste (sans saut au-delà du saut max.) donne le régime, "
           "× 120 / nombre de cylindres (moteur 4 temps).",
           "Channel RPM_VIDEO (rpm), computed automatically as soon as a video with a "
           "sound track is in the session: for each frequency of the studied range, a "
           "harmonic comb measures whether the sound carries its multiples; the most "
           "plausible sequence of frequencies over the whole track (no jump beyond the max. "
           "jump) gives the engine speed, × 120 / number of cylinders (four-stroke "
           "engine)."));
    if (check.clicked) a.estimer_regime = !a.estimer_regime;
    cylinders_setting(a.cylindres, app.sound_window);
    command_menu(CommandMenu::EngineSpeed, app);
}

std::optional<double> estimator_analysis_time(const App& app) {
    if (!app.video || !app.data.session) return std::nullopt;
    // Two steps: the cursor is first taken to the session's time, then to the video's. The epoch
    // is that of the full session, not of the active one, so the first step has to undo the cuts.
    const double t = cursor_to_session_time(app, app.workspace.cursor_time);
    return video_time_of(*app.video, app.data.session->epoch_utc, t);
}

void engine_speed_window_frame(App& app) {
    // Leaving early keeps the remembered path, so reopening the window on the same video needs no
    // new look-up.
    if (!app.sound.settings.open) return;
    // The video's sound file, found again only when what it depends on changes: the video's
    // path, whether it is spherical and its low-resolution companion.
    struct Kept {
        std::string video, companion;
        bool spherical = false, looked_up = false;
        std::optional<std::filesystem::path> path;
    };
    // Kept between frames, with one copy for each thread that calls this.
    thread_local Kept kept;
    if (app.video && app.data.session) {
        const VideoWindow& v = *app.video;
        // The static empty string lets the line below bind a reference in both cases, without a
        // copy on each frame.
        static const std::string none;
        const std::string& companion = v.lrv_companion.path ? v.lrv_companion.path->native() : none;
        // The looked_up flag is part of the key, so a search that ends without finding a companion
        // also refreshes the path.
        if (!kept.path || kept.video != v.path.native() || kept.spherical != v.spherical ||
            kept.looked_up != v.lrv_companion.looked_up || kept.companion != companion) {
            kept.video = v.path.native();
            kept.spherical = v.spherical;
            kept.looked_up = v.lrv_companion.looked_up;
            kept.companion = companion;
            kept.path = lrv_or_video_path(v);
        }
    } else {
        // Clearing the path alone is enough: an empty path forces the look-up when a video is
        // back, whatever the other fields hold.
        kept.path.reset();
    }
    engine_speed_window(app.sound, app.sound_window, kept.path, estimator_analysis_time(app));
}
