/*
 * Draws the GPS correction window with ImGui and hands its finished results back as corrected
 * channels. rtk_window_frame calls show_rtk_window, which prepares the state for the session,
 * polls the jobs and draws rtk_window_body; the channels that come back are then applied to the
 * app. What the window keeps between frames lives in RtkWindowState, which the widgets edit
 * directly and the jobs fill. RtkFrameValues is derived from that state for one frame, and again
 * before a result is applied. Saving is left to the caller, which watches `save_requested`.
 */
#include "app/fenetre_rtk.hpp"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <cmath>
#include <string>
#include <string_view>

#include "app/barre_menus.hpp"
#include "app/boutons_tours.hpp"
#include "app/canaux_calcules.hpp"
#include "app/mod.hpp"
#include "base/i18n.hpp"
#include "icons.hpp"
#include "platform/core/dialogs.hpp"
#include "platform/gui/color.hpp"
#include "platform/gui/repaint.hpp"
#include "rtk.hpp"
#include "theme.hpp"
#include "widgets/common.hpp"

namespace fs = std::filesystem;

namespace {

// Positions in current_palette(), which is read again at each use, so the colours follow the theme
// in force. Reordering the palette means changing these too.
constexpr std::size_t kErrorRed = 29;
constexpr std::size_t kAmber = 35;
constexpr std::size_t kSecondary = 40;
constexpr std::size_t kWeak = 21;

// Makes an owned, null-terminated copy for calls that need a `const char*`. A `.c_str()` taken
// from the temporary is good until the end of the full expression, so it must not be stored.
std::string s(std::string_view v) { return std::string(v); }

platform::Color32 colour(std::size_t i) { return current_palette()[i]; }

void text_in(std::size_t palette_index, std::string_view text, bool wrapped = false) {
    ImGui::PushStyleColor(ImGuiCol_Text, platform::to_imgui_vec4(colour(palette_index)));
    if (wrapped) {
        // A wrap position of 0 wraps at the right edge of the window's content.
        ImGui::PushTextWrapPos(0.0f);
        ImGui::TextUnformatted(text.data(), text.data() + text.size());
        ImGui::PopTextWrapPos();
    } else {
        ImGui::TextUnformatted(text.data(), text.data() + text.size());
    }
    ImGui::PopStyleColor();
}
void weak(std::string_view text) { text_in(kWeak, text, true); }

// Tests the item submitted last, so it must directly follow the widget that it explains. The flag
// lets the tip show on a greyed item as well.
void tooltip(std::string_view text) {
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("%.*s", static_cast<int>(text.size()), text.data());
}

// A turning arc as tall as a text line, while a job runs.
void spinner() {
    const float h = ImGui::GetFrameHeight();
    const ImVec2 p = ImGui::GetCursorScreenPos();
    // Reserves a square in the layout. Shapes sent to the draw list take up no room, and a text
    // after SameLine would land on the arc.
    ImGui::Dummy({h, h});
    const float r = h * 0.35f;
    const ImVec2 c{p.x + h / 2, p.y + h / 2};
    // Six radians per second make one turn in about 1.05 s. The modulo is taken in double
    // precision, so the angle stays small and does not get coarse as a float when the running time
    // grows.
    const float a = static_cast<float>(std::fmod(ImGui::GetTime() * 6.0, 6.283185307179586));
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // The arc covers 4.5 of the circle's 6.28 radians; the gap is what makes the turning visible.
    dl->PathArcTo(c, r, a, a + 4.5f, 16);
    dl->PathStroke(ImGui::GetColorU32(ImGuiCol_Text), 0, 2.0f);
}

// A job button: the icon and its text, greyed when not permitted; true on a permitted click.
bool job_button(std::string_view icon, std::string_view text, bool enabled) {
    ImGui::BeginDisabled(!enabled);
    const bool clicked = icon_text_button(icon, s(text));
    ImGui::EndDisabled();
    // Masked with the permission, so callers can start their job on true without testing it again.
    return clicked && enabled;
}

// Leaves the cursor in the second column, so the widgets that follow fill the row. It needs an
// open table, and an empty label gives a row that continues the one above.
void grid_label(std::string_view text) {
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::TableSetColumnIndex(1);
}

// The dash stands both for no file and for a path that yields no name, so the place is not left
// blank.
std::string file_label(const std::optional<fs::path>& file) {
    if (!file) return "—";
    std::string name = file_name_text(*file);
    return name.empty() ? "—" : name;
}

const dialogs::FileFilter& rtcm_filter() {
    static const dialogs::FileFilter f{"RTCM", {"rtcm", "rtcm3"}};
    return f;
}

std::optional<fs::path> pick_rtcm(dialogs::Dialogs& d, std::string_view title,
                                  const SessionData& session) {
    dialogs::OpenRequest r;
    r.title = s(title);
    r.filters = {rtcm_filter()};
    // An empty folder counts as none, and the dialog then chooses where it opens.
    if (auto folder = session_folder(session.source); folder && !folder->empty())
        r.start_folder = fs::path(*folder);
    return d.open_file(r);
}

// ---- Session section ----

void rtk_channel_combo(const SessionData& session, const char* id, std::string& name,
                       bool allow_none) {
    ImGui::SetNextItemWidth(140.0f);
    // A closed list ends here, because EndCombo may be called only after BeginCombo has returned
    // true.
    if (!ImGui::BeginCombo(id, name.empty() ? "—" : name.c_str())) return;
    // The dash entry empties the name. It is offered where the caller allows it: the altitude can
    // be left out, while latitude and longitude can be changed but not cleared.
    if (allow_none && ImGui::Selectable("—##rtk_none", name.empty())) name.clear();
    for (std::size_t i = 0; i < session.channels.size(); ++i) {
        const std::string& n = session.channels[i].name;
        // The index keeps two channels of the same name from sharing one ImGui ID.
        ImGui::PushID(static_cast<int>(i));
        if (ImGui::Selectable(n.c_str(), n == name)) name = n;
        ImGui::PopID();
    }
    ImGui::EndCombo();
}

// Fills rows of the two-column table that rtk_window_body has opened. The widgets write straight
// into the state, so an edit reaches `v`, computed earlier in the frame, at the next computation.
void session_section(RtkWindowState& st, const RtkFrameValues& v, const SessionData& session) {
    grid_label(tr("Début (UTC)", "Start (UTC)"));
    ImGui::SetNextItemWidth(90.0f);
    // The text is kept as typed, valid or not. public_network_section reports an invalid date or
    // time when the frame values hold no start.
    ImGui::InputTextWithHint("##rtk_date", "AAAA-MM-JJ", &st.date_text);
    ImGui::SameLine();
    ImGui::SetNextItemWidth(70.0f);
    ImGui::InputTextWithHint("##rtk_time", "HH:MM:SS", &st.time_text);
    ImGui::SameLine();
    ImGui::TextUnformatted(s(tr("décalage h :", "offset h:")).c_str());
    tooltip(tr("Si l'horodatage du fichier est en heure locale, indiquer le décalage par rapport "
               "à l'UTC (ex. 2 pour la France en été).",
               "If the file timestamps are local time, set the offset from UTC (e.g. 2 for France "
               "in summer)."));
    ImGui::SameLine();
    ImGui::SetNextItemWidth(60.0f);
    const double lo = -14.0, hi = 14.0;
    // The 0.25 is the change per pixel dragged. AlwaysClamp holds values typed in with Ctrl+click
    // to the range from -14 to 14 too, which ImGui would otherwise let through.
    ImGui::DragScalar("##rtk_offset", ImGuiDataType_Double, &st.utc_offset_h, 0.25f, &lo, &hi,
                      "%.2f", ImGuiSliderFlags_AlwaysClamp);

    grid_label("");
    // Source 0 asks nothing of the user, while 1 calls for an adjustment. Any other value falls
    // into the last branch and asks for the start to be entered.
    if (st.date_source == 0) {
        text_in(kWeak, tr("Heure lue dans le fichier (horloge calée GPS).",
                          "Time read from the file (GPS-set clock)."));
    } else if (st.date_source == 1) {
        icon_label("triangle-alert", colour(kAmber),
                   tr("Heure de déchargement PDS (postérieure à la session) — à corriger.",
                      "PDS offload time (after the session) — please adjust."));
    } else {
        icon_label("triangle-alert", colour(kAmber),
                   tr("Heure inconnue : saisir le début d'enregistrement (UTC).",
                      "Unknown time: enter the recording start (UTC)."));
    }

    grid_label("Position");
    // Both medians are needed: one coordinate alone is treated like no GPS channels at all.
    if (v.median_lat && v.median_lon) {
        ImGui::TextUnformatted(session_position_text(*v.median_lat, *v.median_lon).c_str());
    } else {
        text_in(kErrorRed, tr("canaux GPS introuvables", "GPS channels not found"));
    }

    grid_label(tr("Canaux lat / long / alt", "Lat / long / alt channels"));
    rtk_channel_combo(session, "##rtk_lat", st.lat_channel, false);
    ImGui::SameLine();
    rtk_channel_combo(session, "##rtk_lon", st.lon_channel, false);
    ImGui::SameLine();
    rtk_channel_combo(session, "##rtk_alt", st.alt_channel, true);
}

// ---- Public-network section ----

void network_list_ui(RtkWindowState& st) {
    // The first column gets no heading because it holds the selection buttons.
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(1);
    section_heading(tr("Réseau", "Network"));
    ImGui::TableSetColumnIndex(2);
    section_heading("ID");
    ImGui::TableSetColumnIndex(3);
    section_heading("Distance");
    ImGui::TableSetColumnIndex(4);
    section_heading(tr("Infos", "Info"));
    for (std::size_t i = 0; i < st.nearby_bases.size(); ++i) {
        const BaseStation& b = st.nearby_bases[i];
        // The radio buttons all bear the same label, so the row index is what tells them apart.
        ImGui::PushID(static_cast<int>(i));
        ImGui::TableNextRow();
        ImGui::TableSetColumnIndex(0);
        // A base without an archive shows a dash in place of its button, so a click here can
        // select only a row that has one. `selected_base` is an index into `nearby_bases` and
        // means nothing for another list.
        if (b.has_archive) {
            if (ImGui::RadioButton("##rtk_pick", st.selected_base == i)) st.selected_base = i;
        } else {
            ImGui::TextUnformatted("—");
        }
        ImGui::TableSetColumnIndex(1);
        ImGui::TextUnformatted(s(network_label(b.network)).c_str());
        ImGui::TableSetColumnIndex(2);
        ImGui::TextUnformatted(b.id.c_str());
        ImGui::TableSetColumnIndex(3);
        ImGui::TextUnformatted(french_minus_sign(rfmt("{:.1} km", b.distance_km)).c_str());
        ImGui::TableSetColumnIndex(4);
        ImGui::TextUnformatted(b.info.c_str());
        ImGui::PopID();
    }
}

// Shared by both kinds of base, which therefore edit the same `smoothing_s`: a value set in one
// section is found again in the other.
void smoothing_row(RtkWindowState& st) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(s(tr("Lissage de l'erreur (s)", "Error smoothing (s)")).c_str());
    ImGui::SameLine();
    ImGui::SetNextItemWidth(160.0f);
    const double lo = 30.0, hi = 600.0;
    ImGui::SliderScalar("##rtk_smoothing", ImGuiDataType_Double, &st.smoothing_s, &lo, &hi,
                        "%.0f");
}

void public_network_section(RtkWindowState& st, const RtkFrameValues& v,
                            const SessionData& session) {
    // Find nearby bases.
    if (job_button("search", tr("Rechercher les bases proches", "Find nearby bases"),
                   find_bases_enabled(st, v)))
        start_catalogue(st, v);
    if (st.catalogue_job) {
        ImGui::SameLine();
        spinner();
        ImGui::SameLine();
        ImGui::TextUnformatted(s(tr("Interrogation des réseaux…", "Querying networks…")).c_str());
    }
    // The table is opened only when there are bases to list, and EndTable is due only if
    // BeginTable returned true.
    if (!st.nearby_bases.empty() &&
        ImGui::BeginTable("rtk_bases", 5, ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingFixedFit)) {
        network_list_ui(st);
        ImGui::EndTable();
    }
    for (const std::string& note : st.base_notes) weak(note);
    horizontal_separator();
    smoothing_row(st);
    ImGui::SameLine();
    // ImGui takes the ID from "###" onwards, so a change of language alters the label but not the
    // widget's identity.
    ImGui::Checkbox((s(tr("correction absolue", "absolute correction")) + "###rtk_absolute").c_str(),
                    &st.absolute);
    tooltip(tr("Utiliser les coordonnées officielles de la base (corrige aussi le biais absolu). "
               "Décoché : seule la dérive est corrigée.",
               "Use the base's official coordinates (also fixes the absolute bias). Unchecked: "
               "only the drift is corrected."));
    // Download and align.
    if (job_button("download", tr("Télécharger et recaler", "Download and align"),
                   download_align_enabled(st, v)))
        start_download_align(st, session, v);
    if (st.align_job) {
        ImGui::SameLine();
        spinner();
    }
    // Shown whenever the start cannot be worked out, whether or not a job is running.
    if (!v.start_epoch)
        text_in(kErrorRed, tr("Date/heure de session invalide.", "Invalid session date/time."));
}

// ---- Own-box base section ----

void rtcm_scan_summary(const RtcmScanOutcome& outcome, double start, double end) {
    // A scan that failed holds its error text in place of the scan, and that text is shown instead
    // of a summary.
    if (const auto* e = std::get_if<std::string>(&outcome)) {
        text_in(kErrorRed, *e, true);
        return;
    }
    const ScanSummary sum = scan_summary_line(std::get<RtcmScan>(outcome), start, end);
    // The limit itself still passes: a coverage of 98.0 keeps the secondary colour, and 97.9 turns
    // the line amber.
    text_in(sum.coverage >= 98.0 ? kSecondary : kAmber, sum.text, true);
}

void own_base_inputs(RtkWindowState& st, const RtkFrameValues& v, const SessionData& session,
                     dialogs::Dialogs& d) {
    grid_label(tr("Base fixe", "Fixed base"));
    ImGui::TextUnformatted(file_label(st.base_file).c_str());
    ImGui::SameLine();
    // Gives the button an ID of its own, as its visible text is a general one that also serves for
    // the rover's file.
    ImGui::PushID("rtk_base_file");
    if (icon_text_button("folder-open", s(tr("Choisir…", "Choose…")))) {
        // A cancelled dialog returns nothing, and the file chosen before stays.
        if (auto f = pick_rtcm(d, tr("Fichier RTCM de la base", "Base RTCM file"), session))
            choose_base_file(st, std::move(*f), v);
    }
    ImGui::PopID();
    // Appears once a scan exists or is under way. A job without a result yet shows as dots, so the
    // row does not jump when the summary arrives.
    if (st.base_scan || st.base_scan_job) {
        grid_label("");
        if (!st.base_scan) {
            ImGui::TextUnformatted("…");
        } else {
            rtcm_scan_summary(*st.base_scan, v.utc_start, v.utc_end);
            // A scanned file may still hold no base position. The warning then sends the user to
            // the entry fields below.
            if (v.base_position_file) {
                ImGui::TextUnformatted(surveyed_position_text(*v.base_position_file).c_str());
            } else {
                icon_label("triangle-alert", colour(kAmber),
                           tr("Pas de position dans le fichier (relevé de 5 min non terminé ?) : "
                              "saisissez-la.",
                              "No position in the file (5-min survey not finished?): enter it."));
            }
        }
    }
    grid_label(tr("Position de la base", "Base position"));
    if (ImGui::RadioButton((s(tr("relevée (1005)", "surveyed (1005)")) + "###rtk_surveyed").c_str(),
                           !st.manual_position))
        st.manual_position = false;
    ImGui::SameLine();
    if (ImGui::RadioButton((s(tr("saisie", "entered")) + "###rtk_entered").c_str(),
                           st.manual_position))
        st.manual_position = true;
    tooltip(tr("Coordonnées connues du point (borne géodésique, point déjà mesuré) : position "
               "absolue exacte. Hauteur ellipsoïdale (WGS84), pas l'altitude.",
               "Known coordinates of the point (geodetic marker, point already measured): exact "
               "absolute position. Ellipsoidal height (WGS84), not altitude."));
    if (st.manual_position) {
        grid_label("");
        // The file's position is offered as a starting point only while the latitude field is
        // empty, so that typed coordinates are not overwritten on the next frame. Emptying that
        // field asks for the file's position again.
        if (st.manual_lat.empty() && v.base_position_file)
            prefill_typed_position(st, *v.base_position_file);
        ImGui::SetNextItemWidth(110.0f);
        ImGui::InputTextWithHint("##rtk_manual_lat", "lat °", &st.manual_lat);
        ImGui::SameLine();
        ImGui::SetNextItemWidth(110.0f);
        ImGui::InputTextWithHint("##rtk_manual_lon", "lon °", &st.manual_lon);
        ImGui::SameLine();
        ImGui::SetNextItemWidth(80.0f);
        ImGui::InputTextWithHint("##rtk_manual_h", s(tr("h ellips. m", "ellips. h m")).c_str(),
                                 &st.manual_height);
    }
    grid_label(tr("Mobile", "Rover"));
    // The two choices share one flag: false aligns the session file's positions, true runs PPK
    // from the rover's raw file. The same flag hides the smoothing row and the rover's scan
    // summary when they do not apply.
    if (ImGui::RadioButton((s(tr("positions du fichier (recalage, décimétrique à métrique)",
                                 "positions of the file (alignment, decimetre to metre)")) +
                            "###rtk_file_positions")
                               .c_str(),
                           !st.use_rover))
        st.use_rover = false;
    if (ImGui::RadioButton(
            (s(tr("RTCM du mobile (PPK, centimétrique)", "rover RTCM (PPK, centimetre)")) +
             "###rtk_rover_rtcm")
                .c_str(),
            st.use_rover))
        st.use_rover = true;
    ImGui::SameLine();
    ImGui::TextUnformatted(file_label(st.rover_file).c_str());
    ImGui::SameLine();
    if (ImGui::Button((s(tr("Choisir…", "Choose…")) + "###rtk_rover_file").c_str())) {
        // The rover's file can be chosen in either mode, since this button does not depend on
        // `use_rover`.
        if (auto f = pick_rtcm(d, tr("Fichier RTCM du mobile", "Rover RTCM file"), session))
            choose_rover_file(st, std::move(*f), v);
    }
    if (st.use_rover) {
        if (st.rover_scan) {
            rtcm_scan_summary(*st.rover_scan, v.utc_start, v.utc_end);
        } else if (st.rover_scan_job) {
            ImGui::TextUnformatted("…");
        }
    }
}

void own_base_section(RtkWindowState& st, const RtkFrameValues& v, const SessionData& session,
                      dialogs::Dialogs& d) {
    // A file held without its scan (nor one under way) is scanned now.
    if (st.base_file && !st.base_scan && !st.base_scan_job) choose_base_file(st, *st.base_file, v);
    // Files set by prefill_rtk_window arrive without a scan and are picked up here. A failed scan
    // also counts as a scan, its outcome being the error text, so a bad file is not read again on
    // each frame.
    if (st.rover_file && !st.rover_scan && !st.rover_scan_job) {
        // Saved and put back around the call, so that a scan started here cannot switch the mode
        // that the user has chosen.
        const bool use = st.use_rover;
        choose_rover_file(st, *st.rover_file, v);
        st.use_rover = use;
    }
    // Pushed ahead of BeginTable, which takes the cell padding when the table is opened. The pop
    // stands outside the test, so the two match even when no table is drawn.
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, {10.0f, 6.0f});
    if (ImGui::BeginTable("rtk_pelmar", 2, ImGuiTableFlags_SizingFixedFit)) {
        own_base_inputs(st, v, session, d);
        ImGui::EndTable();
    }
    ImGui::PopStyleVar();
    // Only a warning: whether the button below can be clicked is decided by correct_permission.
    if (!cached_rtklib(st.rtklib, platform::clock_s()))
        icon_label("triangle-alert", colour(kErrorRed),
                   tr("RTKLIB introuvable : la lecture des RTCM et le PPK demandent le dossier "
                      "rtklib à côté de l'application.",
                      "RTKLIB not found: reading RTCM files and PPK need the rtklib folder next to "
                      "the application."));
    // Smoothing belongs to the alignment alone. In PPK mode the row goes away but its value stays
    // in the state.
    if (!st.use_rover) smoothing_row(st);
    // One button serves both corrections; start_correct gets the whole state, including the chosen
    // mode.
    if (job_button("crosshair", tr("Corriger", "Correct"), correct_permission(st, session, v)))
        start_correct(st, session, v);
    if (st.correct_job) {
        ImGui::SameLine();
        spinner();
    }
    if (!v.position_ready)
        text_in(kErrorRed, tr("Position saisie illisible.", "Unreadable entered position."));
}

// ---- Summaries and the save row ----

void alignment_summary(const ErreurBase& e) {
    // Drawn for as long as the state holds an alignment, so it stays in view after the channels
    // have been applied.
    section_heading(alignment_summary_line(e));
    ImGui::TextUnformatted(mean_shift_line(e).c_str());
    for (const std::string& r : e.remarques) weak(r);
    weak(tr("Canaux créés : gps_rtk_lat, gps_rtk_lng (+ alt, de, dn). Sélectionnables dans la "
            "carte via ⚙.",
            "Channels created: gps_rtk_lat, gps_rtk_lng (+ alt, de, dn). Selectable in the map "
            "via ⚙."));
}

void ppk_summary(const PpkResult& p) {
    section_heading(ppk_summary_line(p));
    for (const std::string& r : p.remarques) weak(r);
    weak(tr("Canaux créés : gps_rtk_lat, gps_rtk_lng, gps_rtk_alt (hauteur ellipsoïdale), "
            "gps_rtk_q (1 = fixée, 2 = flottante), gps_rtk_ns, gps_rtk_sd (écart-type horizontal).",
            "Channels created: gps_rtk_lat, gps_rtk_lng, gps_rtk_alt (ellipsoidal height), "
            "gps_rtk_q (1 = fixed, 2 = float), gps_rtk_ns, gps_rtk_sd (horizontal sigma)."));
}

void save_correction_row(RtkWindowState& st, const SessionData& session) {
    // The label follows the session's source, announcing either a rewrite of the QXR file or a
    // save under a new name. The click just raises `save_requested`, which gnss_correction_frame
    // takes up once the window has been drawn.
    const bool qxr = file_is_qxr(session.source);
    if (icon_text_button("save", s(qxr ? tr("Enregistrer la correction dans le QXR",
                                            "Save the correction into the QXR")
                                       : tr("Enregistrer en QXR…", "Save as QXR…"))))
        st.save_requested = true;
    tooltip(tr("Écrit les canaux gps_rtk_* et la description de la correction dans le fichier ; "
               "le reste du fichier n'est pas touché.",
               "Writes the gps_rtk_* channels and the correction's description into the file; "
               "the rest of the file is left untouched."));
    // The second half of the pair marks an error and picks the colour. The text stays until
    // another save or a new correction replaces or clears it.
    if (st.save_status) {
        ImGui::SameLine();
        text_in(st.save_status->second ? kErrorRed : kSecondary, st.save_status->first);
    }
}

bool has_channel(const SessionData& session, std::string_view name) {
    for (const Channel& c : session.channels)
        if (c.name == name) return true;
    return false;
}

}  // namespace

std::optional<std::vector<CorrectedChannel>> rtk_window_body(RtkWindowState& st,
                                                             const SessionData& session,
                                                             dialogs::Dialogs& file_dialogs) {
    // One set of values serves all the sections, so they agree with one another within the frame
    // even while the widgets change the state.
    const RtkFrameValues v = rtk_frame_values(st, session);
    weak(tr("Corrige la trace GPS avec l'erreur mesurée au même moment par une station de base "
            "fixe proche (réseaux publics gratuits). Supprime la dérive lente et le biais commun "
            "— gain sub-métrique, pas du RTK centimétrique (le fichier ne contient pas "
            "d'observations brutes).",
            "Corrects the GPS track with the error measured at the same time by a nearby fixed "
            "base station (free public networks). Removes slow drift and common bias — sub-metre "
            "gain, not cm-level RTK (the file has no raw observations)."));
    horizontal_separator();
    section_heading("Session");
    if (ImGui::BeginTable("rtk_sess", 2, ImGuiTableFlags_SizingFixedFit)) {
        session_section(st, v, session);
        ImGui::EndTable();
    }
    horizontal_separator();
    section_heading("Base");
    ImGui::SameLine();
    if (ImGui::RadioButton((s(tr("Réseau public", "Public network")) + "###rtk_public").c_str(),
                           st.base_source == 0))
        st.base_source = 0;
    ImGui::SameLine();
    if (ImGui::RadioButton((s(tr("Base Pelmar (RTCM)", "Pelmar base (RTCM)")) + "###rtk_own").c_str(),
                           st.base_source == 1))
        st.base_source = 1;
    tooltip(tr("Un boîtier Pelmar posé en station fixe : son fichier base_….rtcm. Avec le RTCM du "
               "mobile, correction PPK centimétrique.",
               "A Pelmar box set as a fixed station: its base_….rtcm file. With the rover RTCM, "
               "centimetre-level PPK correction."));
    horizontal_separator();
    // Any source other than 0 draws the own-box section.
    if (st.base_source == 0) {
        public_network_section(st, v, session);
    } else {
        own_base_section(st, v, session, file_dialogs);
    }
    const std::size_t n = st.log.size();
    // Shows the last four entries: with six, `i` starts at 2. The test on `n` comes first because
    // `n - 4` would wrap around for a shorter log.
    for (std::size_t i = n > 4 ? n - 4 : 0; i < n; ++i) weak(st.log[i]);
    if (st.error) text_in(kErrorRed, *st.error, true);
    std::optional<std::vector<CorrectedChannel>> out;
    // The widgets above may have edited the state since `v` was computed, so the values are worked
    // out again. The `applied` flag keeps one result from being turned into channels on every
    // frame.
    if (!st.applied) out = apply_new_result(st, session, rtk_frame_values(st, session));
    if (st.alignment) {
        horizontal_separator();
        alignment_summary(*st.alignment);
    }
    if (st.ppk_result) {
        horizontal_separator();
        ppk_summary(*st.ppk_result);
    }
    // Asks the session and not the window's state, so the save row also appears for a file opened
    // with these channels already in it.
    if (has_channel(session, "gps_rtk_lat")) {
        horizontal_separator();
        save_correction_row(st, session);
    }
    return out;
}

std::optional<std::vector<CorrectedChannel>> show_rtk_window(RtkWindowState& st,
                                                             const SessionData& session,
                                                             dialogs::Dialogs& file_dialogs) {
    // A closed window polls nothing: what a job has sent is picked up here once the window is open
    // again.
    if (!st.window_open) return std::nullopt;
    // Comes before the polling and the drawing, so that both work on a state prepared for this
    // session.
    prepare_for_session(st, session);
    // Keeps frames coming while a job runs; without them its result would wait for the next user
    // input.
    if (poll_correction_jobs(st)) platform::request_repaint_after(0.15);
    // ImGui clears this copy when the closing cross is clicked. It is written back after End, so
    // the window is still completed on that frame and stays away from the next one.
    bool open = st.window_open;
    std::optional<std::vector<CorrectedChannel>> out;
    // Applies when ImGui has no size stored for the window, so one that the user has set is kept.
    ImGui::SetNextWindowSize({560.0f, 640.0f}, ImGuiCond_FirstUseEver);
    // The fixed ID after "###" lets the window keep its place and size when its translated title
    // changes.
    const std::string title = s(tr("Recalage GPS (DGNSS)", "GPS alignment (DGNSS)")) + "###rtk_window";
    // Begin returns false for a collapsed window. The body is then skipped, and with it the step
    // that applies a result, which waits until the window is unfolded.
    if (ImGui::Begin(title.c_str(), &open)) out = rtk_window_body(st, session, file_dialogs);
    ImGui::End();
    st.window_open = open;
    return out;
}

void rtk_window_frame(App& app) {
    // The window works on a reference to the session, so without one it is not drawn, even if it
    // is marked as open.
    if (!app.rtk_window.window_open || !app.data.session) return;
    auto channels = show_rtk_window(app.rtk_window, *app.data.session, app_dialogs(app));
    // Applied only once the window is done, because drawing it reads the session's channels in
    // place.
    if (channels) apply_track_alignment(app, std::move(*channels));
}
