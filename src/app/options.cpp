/*
 * Draws the options window and the MapTiler key window frame by frame, and runs the connection
 * tests of the storage locations. options_window lends copies of the wheel factors and the live
 * GNSS settings to the section functions; edits come back through one changed flag, which leads to
 * the clamping, storing and saving at the end of the frame. A test runs as a job on a copy of its
 * location: start_storage_test spawns it, poll_storage_test must be called each frame to collect
 * it, and StorageTestState::last holds the outcome until an edit or a new test clears it. A picked
 * folder may arrive in a later frame, so it bypasses the flag and saves by itself.
 */
#include "app/options.hpp"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#include "app/barre_menus.hpp"
#include "app/file_chooser.hpp"
#include "app/mod.hpp"
#include "base/i18n.hpp"
#include "platform/core/dialogs.hpp"
#include "platform/gui/color.hpp"
#include "platform/gui/repaint.hpp"
#include "workspace/process_settings.hpp"
#include "theme.hpp"
#include "widgets/common.hpp"

namespace {

// Serves both the "Défaut" buttons and the fallback for a factor that is not finite.
constexpr double kDefaultWheel = 1.1;

// ImGui wants null-terminated text, which a string_view does not promise, hence the copy. The
// temporary dies at the end of the full expression: s(x).c_str() may be a call's argument but must
// not be kept in a pointer.
std::string s(std::string_view v) { return std::string(v); }

// An empty text counts as blank too, since the search then finds nothing: "" and " \t" are blank,
// " a" is not.
bool blank(std::string_view text) {
    return text.find_first_not_of(" \t\n\r\v\f") == std::string_view::npos;
}

void hover(std::string_view text) {
    // AllowWhenDisabled keeps the tooltip on greyed items, such as the QXR checkbox while
    // automatic correction is off. The "%s" prevents a percent sign in the text from being read as
    // a format.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("%s", s(text).c_str());
}

void coloured_text(std::size_t palette_index, const std::string& text) {
    ImGui::PushStyleColor(ImGuiCol_Text, platform::to_imgui_vec4(current_palette()[palette_index]));
    ImGui::TextUnformatted(text.c_str());
    ImGui::PopStyleColor();
}

// A small turning arc beside the test button while its test runs.
void spinner() {
    const float r = ImGui::GetTextLineHeight() * 0.4f;
    // Drawing through the draw list takes no room in the layout, so the Dummy reserves it and its
    // rectangle gives the arc's centre.
    ImGui::Dummy({2 * r + 2, ImGui::GetFrameHeight()});
    const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
    const ImVec2 c{(min.x + max.x) / 2, (min.y + max.y) / 2};
    // Six radians per second is about one turn a second. The arc spans 1.5 pi, three quarters of a
    // circle, and the gap makes the turning visible.
    const float a0 = static_cast<float>(ImGui::GetTime() * 6.0);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->PathArcTo(c, r, a0, a0 + std::numbers::pi_v<float> * 1.5f, 16);
    dl->PathStroke(ImGui::GetColorU32(ImGuiCol_Text), 0, 2.0f);
}

// One row of the location grid: the label cell, then the content cell made current.
void grid_row(std::string_view label) {
    // Needs an open table of at least two columns. The widgets drawn after the call land in column
    // 1 until the next grid_row.
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(s(label).c_str());
    ImGui::TableSetColumnIndex(1);
}

bool text_field(const char* id, std::string& text, float width, std::string_view hint = {},
                ImGuiInputTextFlags flags = 0) {
    ImGui::SetNextItemWidth(width);
    // The std::string overload from imgui_stdlib grows the text as the user types. The hint shows
    // only while the text is empty.
    return ImGui::InputTextWithHint(id, s(hint).c_str(), &text, flags);
}

// The test button, its spinner and its last result.
void test_row(Emplacement& e, StorageTestState& state) {
    // Polling comes first, so a result that arrives in this frame is shown and frees the button at
    // once. After a click below, running is still false and last is already cleared, so the
    // spinner starts with the next frame.
    const bool running = poll_storage_test(state);
    ImGui::BeginDisabled(!test_enabled(e, state));
    if (ImGui::Button(s(tr("Essayer", "Test")).c_str())) start_storage_test(e, state);
    ImGui::EndDisabled();
    if (running) {
        ImGui::SameLine();
        spinner();
        // The job is polled only when a frame is drawn. Asking for one every 0.2 s turns the arc
        // and lets the result appear without any user input.
        platform::request_repaint_after(0.2);
        return;
    }
    if (!state.last) return;
    ImGui::SameLine();
    if (const auto* listed = std::get_if<TestListed>(&*state.last)) {
        coloured_text(40, storage_test_text(TestListed{listed->count}));
    } else if (std::holds_alternative<TestFailed>(*state.last)) {
        coloured_text(47, storage_test_text(*state.last));
    } else {
        // An unknown SSH host key: nothing is trusted until the user accepts its fingerprint.
        const HostKeyOffer offer = std::get<HostKeyOffer>(*state.last);
        // Cancels the SameLine above, so that the long question starts on its own line, wrapped
        // 420 pixels from there. The offer is a copy because accepting clears state.last and
        // refusing overwrites it, which would leave a reference without its object.
        ImGui::NewLine();
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 420.0f);
        ImGui::TextUnformatted(storage_test_text(offer).c_str());
        ImGui::PopTextWrapPos();
        if (ImGui::Button(s(tr("Accepter la clé", "Accept the key")).c_str())) {
            // Accepting runs the whole test again, this time with the offer. The location itself
            // is not edited, so nothing is reported as changed.
            start_storage_test(e, state, offer);
        }
        ImGui::SameLine();
        if (ImGui::Button(s(tr("Refuser", "Refuse")).c_str())) {
            // Refusing starts no job: the question becomes an ordinary failure, and the next press
            // of the test button begins again without an accepted key.
            state.last = TestFailed{s(tr("Clé d'hôte refusée", "Host key refused"))};
        }
    }
}

// The location in its two-column grid; a change clears its last result.
bool location_grid(const char* id, Emplacement& e, StorageTestState& state,
                   const AskFolder& ask_folder) {
    bool changed = false;
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, {10, 4});
    // EndTable may follow only a BeginTable that returned true, whereas the style variable must be
    // popped in both cases.
    if (ImGui::BeginTable(id, 2, ImGuiTableFlags_SizingFixedFit)) {
        emplacement_editor(changed, e, state, ask_folder);
        ImGui::EndTable();
    }
    ImGui::PopStyleVar();
    // A result speaks only for the location it was made with: changing one letter of the folder
    // removes "Connected: 12 files.".
    if (changed) state.last.reset();
    return changed;
}

bool auto_correction_options(ReglagesGnss& g) {
    bool changed = false;
    // The |= here and in the other sections evaluates its right side even when changed is already
    // true. With a short-circuiting || the later widgets would vanish in the frame of an edit.
    changed |= ImGui::Checkbox(s(tr("PPK quand le RTCM du mobile est là (centimétrique)",
                                    "PPK when the rover RTCM is there (centimetre)"))
                                   .c_str(),
                               &g.ppk);
    changed |= ImGui::Checkbox(s(tr("Enregistrer automatiquement la correction dans le QXR",
                                    "Automatically save the correction into the QXR"))
                                   .c_str(),
                               &g.enregistrer_auto);
    hover(
        tr("Le QXR est réécrit avec les canaux corrigés (et renvoyé sur le serveur s'il en "
           "vient).",
           "The QXR is rewritten with the corrected channels (and sent back to the server it "
           "came from)."));
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(
        s(tr("Lissage du recalage des positions (s)", "Position alignment smoothing (s)")).c_str());
    ImGui::SameLine();
    ImGui::SetNextItemWidth(100);
    // Zero steps leave out the plus and minus buttons. A finite entry is kept as typed; one that
    // is not finite becomes 120 s, so neither infinity nor NaN reaches the settings.
    if (ImGui::InputDouble("##lissage_s", &g.lissage_s, 0.0, 0.0, "%.1f")) {
        if (!std::isfinite(g.lissage_s)) g.lissage_s = 120.0;
        changed = true;
    }
    return changed;
}

}  // namespace

double clamp_wheel_factor(double v) {
    // Must precede the clamp: comparisons with NaN are false, so std::clamp would return NaN
    // unchanged. Infinity also gives 1.1 here, not 2.
    if (!std::isfinite(v)) return kDefaultWheel;
    // The lower bound stays above 1, where a notch would do nothing, and below which the
    // directions would swap. So 0.5 gives 1.01 and 5 gives 2.
    return std::clamp(v, 1.01, 2.0);
}

std::string wheel_preview(double factor) {
    // The factor must not be zero. The inverse is rounded for display only: 1.25 shows 0.80, and
    // 1.5 shows 0.67.
    return fmt::format("{} × {:.2f}, {} × {:.2f}", tr("avant", "forward"), factor,
                       tr("arrière", "back"), 1.0 / factor);
}

std::uint16_t shown_port(const Emplacement& e) { return effective_port(e); }

bool test_enabled(const Emplacement& e, const StorageTestState& state) {
    if (state.running()) return false;
    // The kind decides which text counts: a local location needs its folder, the others their
    // server, so a server with an empty folder field can still be tested.
    return !blank(e.protocole == Protocole::Local ? e.chemin : e.hote);
}

void start_storage_test(const Emplacement& e, StorageTestState& state,
                        std::optional<HostKeyOffer> accepted) {
    state.last.reset();
    // The job owns copies of the location and the accepted key, so the user can go on editing
    // while it runs and no reference into the settings is held. Its context is left unused because
    // the return value is the whole result.
    state.job = spawn_job<StorageTestOutcome>(
        [copy = e, accepted = std::move(accepted)](JobContext<StorageTestOutcome>&) {
            return run_storage_test(copy, accepted);
        });
}

bool poll_storage_test(StorageTestState& state) {
    if (!state.job) return false;
    // Two layers: got says whether a message has come, *got whether it carries an outcome or an
    // error, and **got is the outcome. An error becomes a TestFailed, so the display treats it
    // like any failed test.
    if (auto got = state.job->rx.try_recv()) {
        if (*got) {
            state.last = std::move(**got);
        } else {
            state.last = TestFailed{got->error()};
        }
        // Dropping the job is what makes running() false and the test button available again.
        state.job.reset();
        return false;
    }
    // A closed channel with nothing received ends the test as well; otherwise it would count as
    // running for ever and keep its button disabled. The last result stays as it is.
    if (state.job->rx.disconnected()) {
        state.job.reset();
        return false;
    }
    return true;
}

std::string storage_test_text(const StorageTestOutcome& outcome) {
    if (const auto* listed = std::get_if<TestListed>(&outcome)) {
        return trf("Connexion réussie : {} fichiers.", "Connected: {} files.", listed->count);
    }
    if (const auto* failed = std::get_if<TestFailed>(&outcome)) return failed->text;
    // Reached when neither alternative above matched. A further alternative in StorageTestOutcome
    // needs its own branch before this, since std::get throws on a mismatch; test_row relies on
    // the same order.
    const auto& offer = std::get<HostKeyOffer>(outcome);
    return trf("Clé d'hôte inconnue pour {}:{} : {}", "Unknown host key for {}:{}: {}", offer.host,
               offer.port, offer.fingerprint);
}

void wheel_zoom_section(bool& changed, double& map_factor, double& graph_factor) {
    section_heading(tr("Zoom à la molette (par cran)", "Mouse-wheel zoom (per notch)"));
    ImGui::TextWrapped("%s", s(tr("Un cran avant zoome du facteur, un cran arrière de son "
                                  "inverse : l'aller-retour ramène à la vue de départ.",
                                  "One notch forward zooms by the factor, one notch back by its "
                                  "inverse: a round trip returns to the starting view."))
                                 .c_str());
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, {12, 6});
    if (ImGui::BeginTable("options_molette", 4, ImGuiTableFlags_SizingFixedFit)) {
        // The rows point at the caller's values, so one loop edits both factors in place.
        const std::pair<std::string_view, double*> rows[] = {
            {tr("Carte GPS", "GPS map"), &map_factor},
            {tr("Graphiques", "Plots"), &graph_factor},
        };
        int row = 0;
        for (const auto& [name, value] : rows) {
            // Both rows use the same widget labels; the row number keeps their ImGui identifiers
            // apart.
            ImGui::PushID(row++);
            ImGui::TableNextRow();
            ImGui::TableSetColumnIndex(0);
            ImGui::AlignTextToFramePadding();
            ImGui::TextUnformatted(s(name).c_str());
            ImGui::TableSetColumnIndex(1);
            // DragScalar takes its bounds by address. They repeat the range of clamp_wheel_factor,
            // so change both together. AlwaysClamp applies them to typed values too.
            const double lo = 1.01, hi = 2.0;
            ImGui::SetNextItemWidth(90);
            if (ImGui::DragScalar("##facteur", ImGuiDataType_Double, value, 0.005f, &lo, &hi,
                                  "× %.2f", ImGuiSliderFlags_AlwaysClamp)) {
                changed = true;
            }
            ImGui::TableSetColumnIndex(2);
            ImGui::TextUnformatted(wheel_preview(*value).c_str());
            ImGui::TableSetColumnIndex(3);
            if (ImGui::Button(s(tr("Défaut", "Default")).c_str())) {
                *value = kDefaultWheel;
                changed = true;
            }
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    ImGui::PopStyleVar();
}

void emplacement_editor(bool& changed, Emplacement& e, StorageTestState& state,
                        const AskFolder& ask_folder) {
    grid_row(tr("Accès", "Access"));
    const std::pair<Protocole, std::string_view> kinds[] = {
        {Protocole::Local, tr("Dossier local", "Local folder")},
        {Protocole::Ftp, "FTP"},
        {Protocole::Sftp, "SFTP"},
        {Protocole::Webdav, "WebDAV"},
    };
    for (const auto& [kind, label] : kinds) {
        ImGui::PushID(static_cast<int>(kind));
        // Puts each kind on the line of the one before it. This relies on Local being first in the
        // array.
        if (kind != Protocole::Local) ImGui::SameLine();
        const std::string text = s(label);
        const ImVec2 size = ImGui::CalcTextSize(text.c_str());
        // A Selectable would otherwise fill the available width, so the text size lets all kinds
        // share one line. Clicking the current kind is no change and must neither clear the test
        // result nor cause a save.
        if (ImGui::Selectable(text.c_str(), e.protocole == kind, 0, size) && e.protocole != kind) {
            e.protocole = kind;
            changed = true;
        }
        ImGui::PopID();
    }
    // Read after the kinds are drawn, so a click changes the rows below in the same frame.
    const bool local = e.protocole == Protocole::Local;
    if (!local) {
        grid_row(tr("Serveur", "Server"));
        changed |= text_field("##hote", e.hote, 200, "serveur.exemple.fr");
        ImGui::SameLine();
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted("port");
        ImGui::SameLine();
        // The widget edits a local number, and e.port is written only on a real edit. A port left
        // at 0 thus stays 0 and keeps following the default of whichever kind is chosen.
        int port = shown_port(e);
        ImGui::SetNextItemWidth(70);
        if (ImGui::DragInt("##port", &port, 1.0f, 1, 65535, "%d", ImGuiSliderFlags_AlwaysClamp)) {
            // The clamp must come before the narrowing: 70000 cast directly to 16 bits would
            // become 4464.
            e.port = static_cast<std::uint16_t>(std::clamp(port, 1, 65535));
            changed = true;
        }
        if (e.protocole == Protocole::Webdav) {
            ImGui::SameLine();
            changed |= ImGui::Checkbox("HTTPS", &e.https);
        }
        grid_row(tr("Utilisateur", "User"));
        changed |= text_field("##utilisateur", e.utilisateur, 200);
        grid_row(tr("Mot de passe", "Password"));
        changed |=
            text_field("##mot_de_passe", e.mot_de_passe, 200, {}, ImGuiInputTextFlags_Password);
        if (password_in_clear(e)) coloured_text(47, password_in_clear_warning(e));
    }
    grid_row(tr("Dossier", "Folder"));
    changed |= text_field("##chemin", e.chemin, 280, local ? "C:\\Donnees\\QXR" : "/donnees/qxr");
    if (local) {
        ImGui::SameLine();
        if (ImGui::Button(s(tr("Choisir…", "Choose…")).c_str())) {
            dialogs::OpenRequest request;
            request.title = s(tr("Dossier des données", "Data folder"));
            request.folder = true;
            // The callback leaves changed alone, because that flag is a local of the caller's
            // frame and may be gone when the dialog answers. It therefore clears the result
            // itself, and the wrapper in options_window does the saving.
            ask_folder(request, [&e, &state](const std::filesystem::path& picked) {
                e.chemin = picked.string();
                state.last.reset();
            });
        }
    }
    // The empty label keeps the test button aligned with the fields in the content column.
    grid_row("");
    test_row(e, state);
}

bool storage_settings_section(ReglagesGnss& settings, std::array<StorageTestState, 2>& tests,
                              const AskFolder& ask_folder) {
    bool changed = false;
    section_heading(tr("Données et correction GNSS", "Data and GNSS correction"));
    ImGui::TextWrapped(
        "%s", s(tr("Les données se trouvent dans un dossier local ou dans un dossier d'un serveur "
                   "FTP, SFTP ou WebDAV (Nextcloud, par exemple).",
                   "The data lie in a local folder or in a folder on an FTP, SFTP or WebDAV "
                   "server (Nextcloud, for example)."))
                  .c_str());
    // ImGui takes the identifier from the part after ###, so the header keeps its open state when
    // the language changes its visible text.
    if (ImGui::CollapsingHeader(
            s(tr("Données rover (QXR et RTCM du mobile)", "Rover data (QXR and rover RTCM)"))
                .append("###options_rover_section")
                .c_str(),
            ImGuiTreeNodeFlags_DefaultOpen)) {
        changed |= location_grid("options_rover", settings.rover, tests[0], ask_folder);
    } else {
        // A closed header draws no test row, so the running job is polled here and its result is
        // ready when the header opens again.
        poll_storage_test(tests[0]);
    }
    if (ImGui::CollapsingHeader(s(tr("Fichiers RTCM de la base", "Base RTCM files"))
                                    .append("###options_base_section")
                                    .c_str(),
                                ImGuiTreeNodeFlags_DefaultOpen)) {
        changed |= location_grid("options_base", settings.base, tests[1], ask_folder);
    } else {
        poll_storage_test(tests[1]);
    }
    changed |= ImGui::Checkbox(s(tr("Correction automatique à l'ouverture d'un QXR",
                                    "Automatic correction when opening a QXR"))
                                   .c_str(),
                               &settings.correction_auto);
    hover(
        tr("Cherche le RTCM du mobile (même nom que le QXR) et les fichiers de la base qui "
           "couvrent la séance, puis corrige en tâche de fond ; les graphiques et la carte "
           "suivent dès que c'est fait.",
           "Looks for the rover RTCM (same name as the QXR) and the base files covering the "
           "session, then corrects in the background; plots and map follow as soon as it is "
           "done."));
    ImGui::Indent();
    ImGui::PushID("options_auto");
    ImGui::BeginDisabled(!settings.correction_auto);
    changed |= auto_correction_options(settings);
    ImGui::EndDisabled();
    ImGui::PopID();
    ImGui::Unindent();
    return changed;
}

void options_window(App& app) {
    // The widgets need plain doubles to edit, so the shared factors are loaded into locals and
    // written back only after a change.
    double map = wheel_factor_map.load();
    double graph = wheel_factor_plot.load();
    bool changed = false;
    bool open = true;
    ImGui::SetNextWindowSize({620, 0}, ImGuiCond_FirstUseEver);
    if (ImGui::Begin("Options###options", &open, ImGuiWindowFlags_NoCollapse)) {
        wheel_zoom_section(changed, map, graph);
        ImGui::Dummy({0, 10});
        // The picked folder is saved with the preferences when it comes.
        const AskFolder ask_folder = [&app](
                                         const dialogs::OpenRequest& request,
                                         std::function<void(const std::filesystem::path&)> then) {
            // The callback owns `then`, as the dialog may answer after this frame's ask_folder is
            // gone. It saves after `then` has set the path, so the save includes the new folder.
            choose_path(app, request,
                        [then = std::move(then)](App& a, const std::filesystem::path& picked) {
                            then(picked);
                            a.save_prefs();
                        });
        };
        changed |=
            storage_settings_section(app.data.gnss_settings, app.options_ui.tests, ask_folder);
    }
    // End must be called even when Begin returned false.
    ImGui::End();
    // Runs for a change in either section: after a storage edit alone, the factors are stored
    // again as loaded. They are stored before the save so that it can take the new values.
    if (changed) {
        wheel_factor_map.store(clamp_wheel_factor(map));
        wheel_factor_plot.store(clamp_wheel_factor(graph));
        app.save_prefs();
    }
    // Comes last, so an edit made in the closing frame is still saved.
    if (!open) app.dialogs.options_open = false;
}

void maptiler_key_window(App& app) {
    OptionsUi& ui = app.options_ui;
    // Reads and lowers the request in one step, so one press opens the window once and closing it
    // is not undone in the next frame.
    if (std::exchange(ui.maptiler_request, false)) ui.maptiler_open = true;
    if (!ui.maptiler_open) return;
    ImGui::SetNextWindowSize({440, 0}, ImGuiCond_FirstUseEver);
    const std::string title = s(tr("Clé MapTiler", "MapTiler key")) + "###maptiler_key";
    // Handing over the flag lets the title bar's close button clear it; the next frame then
    // returns early.
    if (ImGui::Begin(title.c_str(), &ui.maptiler_open, ImGuiWindowFlags_NoCollapse)) {
        ImGui::TextWrapped(
            "%s",
            s(tr("Clé API MapTiler Cloud (offre gratuite) : active le relief Terrain-RGB "
                 "(~13 m) dans la vue 3D. Sans clé, le relief retombe sur Open-Meteo (~90 m).",
                 "MapTiler Cloud API key (free tier): enables the Terrain-RGB relief (~13 m) "
                 "in the 3D view. Without a key, the relief falls back to Open-Meteo (~90 "
                 "m)."))
                .c_str());
        ImGui::TextUnformatted(s(tr("cloud.maptiler.com → Compte → Clés API",
                                    "cloud.maptiler.com → Account → API keys"))
                                   .c_str());
        // A tiny negative width makes the field reach the right edge of the window.
        ImGui::SetNextItemWidth(-FLT_MIN);
        ImGui::InputTextWithHint("##maptiler_key",
                                 s(tr("coller la clé ici", "paste the key here")).c_str(),
                                 &ui.maptiler_key);
    }
    ImGui::End();
}
