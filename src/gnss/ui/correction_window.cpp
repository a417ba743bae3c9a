/*
 * Draws the GNSS correction window in immediate mode: every frame reads the shared
 * `RtkWindowState`, shows it and writes the user's edits and button requests back into it.
 * `show_rtk_window` prepares the state and polls the jobs before `rtk_window_body` draws the
 * session section, one of the two base sections and the results. The buttons start jobs through
 * the headless functions, and a finished result is turned into channels once and returned to the
 * caller. Composed lines are kept in memo objects inside the state, keyed by the figures and the
 * language. All the ImGui calls need their begin and end, or push and pop, to stay paired.
 */
#include "gnss/ui/correction_window.hpp"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <cmath>
#include <string>
#include <string_view>

#include "widgets/buttons.hpp"
#include "base/i18n.hpp"
#include "icons.hpp"
#include "platform/core/dialogs.hpp"
#include "platform/gui/color.hpp"
#include "platform/gui/repaint.hpp"
#include "gnss/rtk.hpp"
#include "theme.hpp"
#include "widgets/common.hpp"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kErrorRed = 29;
constexpr std::size_t kAmber = 35;
constexpr std::size_t kSecondary = 40;
constexpr std::size_t kWeak = 21;

// An owned copy, for places that need a `std::string` or a terminating NUL, which a view does not
// promise.
std::string s(std::string_view v) { return std::string(v); }

// The palette is asked at each call, so a changed palette shows at the next draw. The index must
// lie within the palette.
platform::Color32 colour(std::size_t i) { return current_palette()[i]; }

// The language as a number, so that it can sit in a memo key beside coordinates and counts.
// Without it a composed line would stay in the former language after a switch.
double lang_key() { return static_cast<double>(LANG.load()); }

// The text with its terminating NUL, in a reused buffer, for the one call that reads it.
const char* cstr(std::string_view text) {
    // One buffer serves all callers: the pointer holds only until the next call, so two uses in
    // one argument list would clash. The buffer has no lock, so calls must stay on one thread.
    static std::string buf;
    buf.assign(text);
    return buf.c_str();
}
// Passing both ends means the view needs no NUL, and a percent sign in the text is shown as it is,
// not read as a format.
void text(std::string_view t) { ImGui::TextUnformatted(t.data(), t.data() + t.size()); }

// Draws text in a palette colour. The style colour is popped on both paths; a missing pop would
// tint whatever is drawn next.
void text_in(std::size_t palette_index, std::string_view text, bool wrapped = false) {
    ImGui::PushStyleColor(ImGuiCol_Text, platform::to_imgui_vec4(colour(palette_index)));
    if (wrapped) {
        // Zero makes ImGui wrap at the right edge of the window or of the table column, not at a
        // fixed width.
        ImGui::PushTextWrapPos(0.0f);
        ImGui::TextUnformatted(text.data(), text.data() + text.size());
        ImGui::PopTextWrapPos();
    } else {
        ImGui::TextUnformatted(text.data(), text.data() + text.size());
    }
    ImGui::PopStyleColor();
}
void weak(std::string_view text) { text_in(kWeak, text, true); }

// A job button: the icon and its text, greyed when not permitted; true on a permitted click.
bool job_button(std::string_view icon, std::string_view label, const char* id, bool enabled) {
    ImGui::BeginDisabled(!enabled);
    const bool clicked = icon_text_button(icon, label, id);
    ImGui::EndDisabled();
    // The permission is tested again here, so the result does not depend on how the button helper
    // reports a click while disabled.
    return clicked && enabled;
}

// Opens a row of a two-column table, writes the label on the left and leaves the cursor in the
// right column, so the widgets drawn next land there. It must be called between BeginTable and
// EndTable. An empty label gives a continuation row under the former one.
void grid_label(std::string_view text) {
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    // Lowers the label to the baseline of framed widgets such as inputs and combos on the same
    // row.
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::TableSetColumnIndex(1);
}

// The file's name, or "—"; composed again only when the file changes.
const std::string& file_label(const std::optional<fs::path>& file,
                              KeyedText<std::optional<fs::path>>& label) {
    // The optional path itself is the key, so going from no file to a file also counts as a
    // change. The returned reference points into the caller's memo.
    return label.get(file, [&] {
        std::string name = file ? file_name_text(*file) : std::string();
        if (name.empty()) name = "—";
        return name;
    });
}

// Built at the first call and kept for the program's life, so the reference stays valid.
const dialogs::FileFilter& rtcm_filter() {
    static const dialogs::FileFilter f{"RTCM", {"rtcm", "rtcm3"}};
    return f;
}

// Builds the request and hands it on. Nothing is returned, as the chosen file reaches the state
// later by the caller's own path; `base` travels along to tell the two kinds of file apart.
void pick_rtcm(const AskRtcmFile& ask, std::string_view title, const SessionData& session,
               bool base) {
    dialogs::OpenRequest r;
    r.title = s(title);
    r.filters = {rtcm_filter()};
    // Without a known session folder, `start_folder` keeps its default.
    if (auto folder = session_folder(session.source); folder && !folder->empty())
        r.start_folder = fs::path(*folder);
    // Calling an empty `std::function` would throw, so a caller without a dialog simply gets no
    // request.
    if (ask) ask(r, base);
}

// ---- Session section ----

void rtk_channel_combo(const SessionData& session, const char* id, std::string& name,
                       bool allow_none) {
    ImGui::SetNextItemWidth(140.0f);
    // The preview shows the stored name even when the session has no such channel. EndCombo
    // belongs only to a BeginCombo that returned true, hence the early return.
    if (!ImGui::BeginCombo(id, name.empty() ? "—" : name.c_str())) return;
    if (allow_none && ImGui::Selectable("—##rtk_none", name.empty())) name.clear();
    for (std::size_t i = 0; i < session.channels.size(); ++i) {
        const std::string& n = session.channels[i].name;
        // The index goes into the ImGui ID, so two channels with the same name remain separate
        // items.
        ImGui::PushID(static_cast<int>(i));
        if (ImGui::Selectable(n.c_str(), n == name)) name = n;
        ImGui::PopID();
    }
    ImGui::EndCombo();
}

// Fills the rows of the session table: start time, its origin, median position and the channels
// used. The inputs write straight into the state, whereas `v` was worked out before they were
// drawn, so an edit shows in the position row from the next frame.
void session_section(RtkWindowState& st, const RtkFrameValues& v, const SessionData& session) {
    grid_label(tr("Début (UTC)", "Start (UTC)"));
    ImGui::SetNextItemWidth(90.0f);
    ImGui::InputTextWithHint("##rtk_date", "AAAA-MM-JJ", &st.date_text);
    ImGui::SameLine();
    ImGui::SetNextItemWidth(70.0f);
    ImGui::InputTextWithHint("##rtk_time", "HH:MM:SS", &st.time_text);
    ImGui::SameLine();
    text(tr("décalage h :", "offset h:"));
    hover_tooltip(
        tr("Si l'horodatage du fichier est en heure locale, indiquer le décalage par rapport "
           "à l'UTC (ex. 2 pour la France en été).",
           "If the file timestamps are local time, set the offset from UTC (e.g. 2 for France "
           "in summer)."));
    ImGui::SameLine();
    ImGui::SetNextItemWidth(60.0f);
    const double lo = -14.0, hi = 14.0;
    // AlwaysClamp also limits a value typed into the field: entering 20 gives 14. Quarter-hour
    // speed suits zones that are not whole hours from UTC.
    ImGui::DragScalar("##rtk_offset", ImGuiDataType_Double, &st.utc_offset_h, 0.25f, &lo, &hi,
                      "%.2f", ImGuiSliderFlags_AlwaysClamp);

    grid_label("");
    // The source decides how far the start can be relied on: 0 is a GPS-set clock, 1 a time taken
    // after the recording ended, and other values mean that the user has to enter it.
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
    // Both medians are needed; with one missing the row reports the GPS channels as not found, and
    // the channel combos just below let the user choose others.
    if (v.median_lat && v.median_lon) {
        const double lat = *v.median_lat, lon = *v.median_lon;
        text(st.texts.position.get({lat, lon, lang_key()},
                                   [&] { return session_position_text(lat, lon); }));
    } else {
        text_in(kErrorRed, tr("canaux GPS introuvables", "GPS channels not found"));
    }

    grid_label(tr("Canaux lat / long / alt", "Lat / long / alt channels"));
    rtk_channel_combo(session, "##rtk_lat", st.lat_channel, false);
    ImGui::SameLine();
    rtk_channel_combo(session, "##rtk_lon", st.lon_channel, false);
    ImGui::SameLine();
    // Only the altitude may be set to none; latitude and longitude can be exchanged for another
    // channel but not cleared here.
    rtk_channel_combo(session, "##rtk_alt", st.alt_channel, true);
}

// ---- Public-network section ----

void network_list_ui(RtkWindowState& st) {
    // One memo per row, so that `distances[i]` below is always in range. Memos kept from an
    // earlier list do no harm, because the distance is part of their key.
    if (st.texts.distances.size() != st.nearby_bases.size())
        st.texts.distances.resize(st.nearby_bases.size());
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
        // Every row uses the same radio button label, so the row index is what gives each button
        // its own ID.
        ImGui::PushID(static_cast<int>(i));
        ImGui::TableNextRow();
        ImGui::TableSetColumnIndex(0);
        // A base without an archive gets a dash in place of the button, so it cannot be picked
        // from this list although it stays visible.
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
        text(st.texts.distances[i].get({b.distance_km, lang_key()}, [&] {
            return french_minus_sign(rfmt("{:.1} km", b.distance_km));
        }));
        ImGui::TableSetColumnIndex(4);
        ImGui::TextUnformatted(b.info.c_str());
        ImGui::PopID();
    }
}

// Shared by the public-network section and by the own-box section when no rover RTCM is used; both
// edit the same `smoothing_s`.
void smoothing_row(RtkWindowState& st) {
    ImGui::AlignTextToFramePadding();
    text(tr("Lissage de l'erreur (s)", "Error smoothing (s)"));
    ImGui::SameLine();
    ImGui::SetNextItemWidth(160.0f);
    const double lo = 30.0, hi = 600.0;
    // ImGui rounds a dragged value to the display format, so dragging gives whole seconds between
    // 30 and 600.
    ImGui::SliderScalar("##rtk_smoothing", ImGuiDataType_Double, &st.smoothing_s, &lo, &hi, "%.0f");
}

// Runs from finding a base to aligning the track. Each button is greyed by its own permission
// function, and its spinner shows for as long as the state holds the job, which is polled at the
// start of each frame.
void public_network_section(RtkWindowState& st, const RtkFrameValues& v,
                            const SessionData& session) {
    // Find nearby bases.
    if (job_button("search", tr("Rechercher les bases proches", "Find nearby bases"), "##rtk_find",
                   find_bases_enabled(st, v)))
        start_catalogue(st, v);
    if (st.catalogue_job) {
        ImGui::SameLine();
        job_spinner();
        ImGui::SameLine();
        text(tr("Interrogation des réseaux…", "Querying networks…"));
    }
    // The table is opened only when there are bases, and EndTable is called only when BeginTable
    // returned true, as ImGui requires.
    if (!st.nearby_bases.empty() &&
        ImGui::BeginTable("rtk_bases", 5, ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingFixedFit)) {
        network_list_ui(st);
        ImGui::EndTable();
    }
    for (const std::string& note : st.base_notes) weak(note);
    horizontal_separator();
    smoothing_row(st);
    ImGui::SameLine();
    ImGui::Checkbox(labelled(tr("correction absolue", "absolute correction"), "rtk_absolute"),
                    &st.absolute);
    hover_tooltip(
        tr("Utiliser les coordonnées officielles de la base (corrige aussi le biais absolu). "
           "Décoché : seule la dérive est corrigée.",
           "Use the base's official coordinates (also fixes the absolute bias). Unchecked: "
           "only the drift is corrected."));
    // Download and align.
    if (job_button("download", tr("Télécharger et recaler", "Download and align"), "##rtk_download",
                   download_align_enabled(st, v)))
        start_download_align(st, session, v);
    if (st.align_job) {
        ImGui::SameLine();
        job_spinner();
    }
    if (!v.start_epoch)
        text_in(kErrorRed, tr("Date/heure de session invalide.", "Invalid session date/time."));
}

// ---- Own-box base section ----

void rtcm_scan_summary(const RtcmScanOutcome& outcome, double start, double end, RtkText& memo) {
    // An outcome holds either an error text or a scan. The text is shown as it stands, and the
    // `std::get` below is then certain to find a scan.
    if (const auto* e = std::get_if<std::string>(&outcome)) {
        text_in(kErrorRed, *e, true);
        return;
    }
    const RtcmScan& scan = std::get<RtcmScan>(outcome);
    const double nan = std::nan("");
    // The session's start and end are in the key as well, since the line describes the scan
    // against that interval: correcting the start time composes it again.
    const std::string& line = memo.get(
        {scan.debut_utc.value_or(nan), scan.fin_utc.value_or(nan),
         static_cast<double>(scan.debut_utc.has_value()), static_cast<double>(scan.nb_epoques),
         scan.cadence_hz, static_cast<double>(scan.crc_errones), start, end, lang_key()},
        [&] { return scan_summary_line(scan, start, end).text; });
    // Coverage is a fraction turned into percent: 0.985 gives 98.5 and the secondary colour, 0.97
    // gives 97 and amber.
    text_in(rtcm_coverage(scan, start, end) * 100.0 >= 98.0 ? kSecondary : kAmber, line, true);
}

// Fills the own-box table: base file and its scan, base position, then the rover choice. The file
// buttons only ask for a file; the scans are started by `own_base_section` or by whoever receives
// the answer.
void own_base_inputs(RtkWindowState& st, const RtkFrameValues& v, const SessionData& session,
                     const AskRtcmFile& ask) {
    grid_label(tr("Base fixe", "Fixed base"));
    text(file_label(st.base_file, st.texts.base_name));
    ImGui::SameLine();
    if (icon_text_button("folder-open", tr("Choisir…", "Choose…"), "##rtk_base_file")) {
        pick_rtcm(ask, tr("Fichier RTCM de la base", "Base RTCM file"), session, true);
    }
    // The scan row exists once there is an outcome or a job; an ellipsis stands in until the
    // outcome arrives.
    if (st.base_scan || st.base_scan_job) {
        grid_label("");
        if (!st.base_scan) {
            ImGui::TextUnformatted("…");
        } else {
            rtcm_scan_summary(*st.base_scan, v.utc_start, v.utc_end, st.texts.base_scan);
            if (const auto& p = v.base_position_file) {
                text(st.texts.surveyed.get({(*p)[0], (*p)[1], (*p)[2], lang_key()},
                                           [&] { return surveyed_position_text(*p); }));
            } else {
                icon_label("triangle-alert", colour(kAmber),
                           tr("Pas de position dans le fichier (relevé de 5 min non terminé ?) : "
                              "saisissez-la.",
                              "No position in the file (5-min survey not finished?): enter it."));
            }
        }
    }
    grid_label(tr("Position de la base", "Base position"));
    if (ImGui::RadioButton(labelled(tr("relevée (1005)", "surveyed (1005)"), "rtk_surveyed"),
                           !st.manual_position))
        st.manual_position = false;
    ImGui::SameLine();
    if (ImGui::RadioButton(labelled(tr("saisie", "entered"), "rtk_entered"), st.manual_position))
        st.manual_position = true;
    hover_tooltip(
        tr("Coordonnées connues du point (borne géodésique, point déjà mesuré) : position "
           "absolue exacte. Hauteur ellipsoïdale (WGS84), pas l'altitude.",
           "Known coordinates of the point (geodetic marker, point already measured): exact "
           "absolute position. Ellipsoidal height (WGS84), not altitude."));
    if (st.manual_position) {
        grid_label("");
        // Prefilled from the file only while the latitude is empty, so that coordinates already
        // typed are not overwritten at each frame.
        if (st.manual_lat.empty() && v.base_position_file)
            prefill_typed_position(st, *v.base_position_file);
        ImGui::SetNextItemWidth(110.0f);
        ImGui::InputTextWithHint("##rtk_manual_lat", "lat °", &st.manual_lat);
        ImGui::SameLine();
        ImGui::SetNextItemWidth(110.0f);
        ImGui::InputTextWithHint("##rtk_manual_lon", "lon °", &st.manual_lon);
        ImGui::SameLine();
        ImGui::SetNextItemWidth(80.0f);
        // The hint must be NUL-terminated, which `tr` does not promise; ImGui reads it during this
        // call, before the buffer is used again.
        ImGui::InputTextWithHint("##rtk_manual_h", cstr(tr("h ellips. m", "ellips. h m")),
                                 &st.manual_height);
    }
    grid_label(tr("Mobile", "Rover"));
    if (ImGui::RadioButton(labelled(tr("positions du fichier (recalage, décimétrique à métrique)",
                                       "positions of the file (alignment, decimetre to metre)"),
                                    "rtk_file_positions"),
                           !st.use_rover))
        st.use_rover = false;
    if (ImGui::RadioButton(
            labelled(tr("RTCM du mobile (PPK, centimétrique)", "rover RTCM (PPK, centimetre)"),
                     "rtk_rover_rtcm"),
            st.use_rover))
        st.use_rover = true;
    ImGui::SameLine();
    text(file_label(st.rover_file, st.texts.rover_name));
    ImGui::SameLine();
    if (ImGui::Button(labelled(tr("Choisir…", "Choose…"), "rtk_rover_file"))) {
        pick_rtcm(ask, tr("Fichier RTCM du mobile", "Rover RTCM file"), session, false);
    }
    // The rover's scan is shown only when it is to be used; the file name stays visible above
    // either way.
    if (st.use_rover) {
        if (st.rover_scan) {
            rtcm_scan_summary(*st.rover_scan, v.utc_start, v.utc_end, st.texts.rover_scan);
        } else if (st.rover_scan_job) {
            ImGui::TextUnformatted("…");
        }
    }
}

// Draws the own-box section and starts any scan still owed, so a file placed in the state by other
// means gets its scan when the section is next drawn. A failed scan also counts as an outcome, so
// it is not started again at each frame.
void own_base_section(RtkWindowState& st, const RtkFrameValues& v, const SessionData& session,
                      const AskRtcmFile& ask) {
    // A file held without its scan (nor one under way) is scanned now.
    if (st.base_file && !st.base_scan && !st.base_scan_job) choose_base_file(st, *st.base_file, v);
    if (st.rover_file && !st.rover_scan && !st.rover_scan_job) {
        // The user's choice between file positions and rover RTCM is put back after the call, so a
        // scan started from here cannot switch the mode.
        const bool use = st.use_rover;
        choose_rover_file(st, *st.rover_file, v);
        st.use_rover = use;
    }
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, {10.0f, 6.0f});
    if (ImGui::BeginTable("rtk_pelmar", 2, ImGuiTableFlags_SizingFixedFit)) {
        own_base_inputs(st, v, session, ask);
        ImGui::EndTable();
    }
    // Popped outside the `if`, because the padding was pushed whether or not the table opened.
    ImGui::PopStyleVar();
    if (!cached_rtklib(st.rtklib, platform::clock_s()))
        icon_label("triangle-alert", colour(kErrorRed),
                   tr("RTKLIB introuvable : la lecture des RTCM et le PPK demandent le dossier "
                      "rtklib à côté de l'application.",
                      "RTKLIB not found: reading RTCM files and PPK need the rtklib folder next to "
                      "the application."));
    // Smoothing goes with the alignment of the file's positions; with the rover's RTCM the
    // correction is a PPK one and the row is left out.
    if (!st.use_rover) smoothing_row(st);
    if (job_button("crosshair", tr("Corriger", "Correct"), "##rtk_correct",
                   correct_permission(st, session, v)))
        start_correct(st, session, v);
    if (st.correct_job) {
        ImGui::SameLine();
        job_spinner();
    }
    if (!v.position_ready)
        text_in(kErrorRed, tr("Position saisie illisible.", "Unreadable entered position."));
}

// ---- Summaries and the save row ----

void alignment_summary(RtkWindowState& st, const ErreurBase& e) {
    // One key serves both lines below, each with its own memo. It carries the results serial and
    // the language along with the figures, so a new result or a language switch composes them
    // again.
    const std::array<double, 12> key{static_cast<double>(st.results_serial),
                                     lang_key(),
                                     e.identite.nombre,
                                     static_cast<double>(e.nb_epoques),
                                     static_cast<double>(e.absolue),
                                     e.moyenne_e,
                                     e.moyenne_n,
                                     e.moyenne_u,
                                     e.sigma_e,
                                     e.sigma_n,
                                     e.sigma_u};
    section_heading(st.texts.alignment.get(key, [&] { return alignment_summary_line(e); }));
    text(st.texts.shift.get(key, [&] { return mean_shift_line(e); }));
    for (const std::string& r : e.remarques) weak(r);
    weak(
        tr("Canaux créés : gps_rtk_lat, gps_rtk_lng (+ alt, de, dn). Sélectionnables dans la "
           "carte via ⚙.",
           "Channels created: gps_rtk_lat, gps_rtk_lng (+ alt, de, dn). Selectable in the map "
           "via ⚙."));
}

// The PPK counterpart of the alignment summary, with the serial, distance, point count and the
// fixed and float shares as its key.
void ppk_summary(RtkWindowState& st, const PpkResult& p) {
    section_heading(
        st.texts.ppk.get({static_cast<double>(st.results_serial), lang_key(), p.dist_km,
                          static_cast<double>(p.points.size()), p.part_fixe, p.part_flottante},
                         [&] { return ppk_summary_line(p); }));
    for (const std::string& r : p.remarques) weak(r);
    weak(
        tr("Canaux créés : gps_rtk_lat, gps_rtk_lng, gps_rtk_alt (hauteur ellipsoïdale), "
           "gps_rtk_q (1 = fixée, 2 = flottante), gps_rtk_ns, gps_rtk_sd (écart-type horizontal).",
           "Channels created: gps_rtk_lat, gps_rtk_lng, gps_rtk_alt (ellipsoidal height), "
           "gps_rtk_q (1 = fixed, 2 = float), gps_rtk_ns, gps_rtk_sd (horizontal sigma)."));
}

// Draws the save button and the last outcome. A click only raises `save_requested`; the writing is
// done by the code that reads this flag, not while the window is drawn.
void save_correction_row(RtkWindowState& st, const SessionData& session) {
    const bool qxr = file_is_qxr(session.source);
    if (icon_text_button(
            "save",
            qxr ? tr("Enregistrer la correction dans le QXR", "Save the correction into the QXR")
                : tr("Enregistrer en QXR…", "Save as QXR…"),
            "##rtk_save"))
        st.save_requested = true;
    hover_tooltip(
        tr("Écrit les canaux gps_rtk_* et la description de la correction dans le fichier ; "
           "le reste du fichier n'est pas touché.",
           "Writes the gps_rtk_* channels and the correction's description into the file; "
           "the rest of the file is left untouched."));
    if (st.save_status) {
        ImGui::SameLine();
        // The second member of the status tells an error from a success and picks red or the
        // secondary colour.
        text_in(st.save_status->second ? kErrorRed : kSecondary, st.save_status->first);
    }
    // Below the result, the row may lie past the window's height: brought into view once.
    if (st.reveal_save_row) {
        // A ratio of 1 places the current line at the bottom of the view. The flag is cleared at
        // once, otherwise the window would scroll back at each frame and the user could not move
        // away.
        ImGui::SetScrollHereY(1.0f);
        st.reveal_save_row = false;
    }
}

// An exact, case-sensitive search through the session's channels.
bool has_channel(const SessionData& session, std::string_view name) {
    for (const Channel& c : session.channels)
        if (c.name == name) return true;
    return false;
}

}  // namespace

std::optional<std::vector<CorrectedChannel>> rtk_window_body(RtkWindowState& st,
                                                             const SessionData& session,
                                                             const AskRtcmFile& ask_file) {
    // These values belong to the state as it was before this frame's widgets; the sections share
    // them so that they agree with each other.
    const RtkFrameValues v = rtk_frame_values(st, session);
    weak(
        tr("Corrige la trace GPS avec l'erreur mesurée au même moment par une station de base "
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
    if (ImGui::RadioButton(labelled(tr("Réseau public", "Public network"), "rtk_public"),
                           st.base_source == 0))
        st.base_source = 0;
    ImGui::SameLine();
    if (ImGui::RadioButton(labelled(tr("Base Pelmar (RTCM)", "Pelmar base (RTCM)"), "rtk_own"),
                           st.base_source == 1))
        st.base_source = 1;
    hover_tooltip(
        tr("Un boîtier Pelmar posé en station fixe : son fichier base_….rtcm. Avec le RTCM du "
           "mobile, correction PPK centimétrique.",
           "A Pelmar box set as a fixed station: its base_….rtcm file. With the rover RTCM, "
           "centimetre-level PPK correction."));
    horizontal_separator();
    if (st.base_source == 0) {
        public_network_section(st, v, session);
    } else {
        own_base_section(st, v, session, ask_file);
    }
    const std::size_t n = st.log.size();
    // Shows the last four log lines: with 6 lines the loop covers 2 to 5. The test on `n` comes
    // first because `n - 4` would wrap around for a shorter log.
    for (std::size_t i = n > 4 ? n - 4 : 0; i < n; ++i) weak(st.log[i]);
    if (st.error) text_in(kErrorRed, *st.error, true);
    std::optional<std::vector<CorrectedChannel>> out;
    // The frame values are worked out afresh, since the sections above may have changed the state.
    // `applied` keeps a result from being turned into channels again in later frames, and doing
    // this before the summaries lets them show the state it leaves.
    if (!st.applied) out = apply_new_result(st, session, rtk_frame_values(st, session));
    if (st.alignment) {
        horizontal_separator();
        alignment_summary(st, *st.alignment);
    }
    if (st.ppk_result) {
        horizontal_separator();
        ppk_summary(st, *st.ppk_result);
    }
    // The save row depends on the session's channels, not on a result in the state, so it also
    // appears for a session that already held a correction.
    if (has_channel(session, "gps_rtk_lat")) {
        horizontal_separator();
        save_correction_row(st, session);
    }
    return out;
}

// Runs one frame. While the window is closed nothing is prepared or polled. The returned channels
// must be taken in this frame, since they are not handed out a second time.
std::optional<std::vector<CorrectedChannel>> show_rtk_window(RtkWindowState& st,
                                                             const SessionData& session,
                                                             const AskRtcmFile& ask_file) {
    if (!st.window_open) return std::nullopt;
    prepare_for_session(st, session);
    // While jobs are pending, a repaint is asked for in 0.15 s, so their progress is picked up
    // without mouse or keyboard input.
    if (poll_correction_jobs(st)) platform::request_repaint_after(0.15);
    bool open = st.window_open;
    std::optional<std::vector<CorrectedChannel>> out;
    ImGui::SetNextWindowSize({560.0f, 640.0f}, ImGuiCond_FirstUseEver);
    // Begin returns false when the window is collapsed; the body is then skipped, and a finished
    // result waits for a frame that draws it. End is needed in both cases.
    if (ImGui::Begin(labelled(tr("Recalage GPS (DGNSS)", "GPS alignment (DGNSS)"), "rtk_window"),
                     &open))
        out = rtk_window_body(st, session, ask_file);
    ImGui::End();
    // Raised after drawing, for a later frame: the save row needs the new channels in the session,
    // and the caller receives them only when this function returns.
    if (out) st.reveal_save_row = true;
    // The title bar's close button clears the local flag, which takes effect from the next frame.
    st.window_open = open;
    return out;
}
