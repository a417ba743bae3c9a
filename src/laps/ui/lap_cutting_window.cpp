// The lap cutting window, its lap list block and the confirmation of the cursor cuts.
#include "laps/ui/lap_cutting_window.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "widgets/buttons.hpp"
#include "base/i18n.hpp"
#include "base/numbers.hpp"
#include "icons.hpp"
#include "platform/gui/probe.hpp"
#include "theme.hpp"
#include "widgets/common.hpp"

// Draws the window in which a recording is cut into laps, and holds the configuration edits behind
// it. lap_cutting_window_body draws the settings first and the lap list after them, and both
// report through the same frame and request objects. Settings are changed directly in the
// LapConfig and raise frame.recompute. The laps are read-only here, so erasing and merging go back
// to the caller as indices. Nothing is cut again during the drawing: the list shows the laps as
// they were handed in.
void add_manual_cut(LapConfig& config, double t) {
    std::vector<double>& manual = config.manual;
    manual.push_back(t);
    // Keeps the cuts in time order wherever the new one falls. Equal times are not merged: adding
    // 12.5 twice leaves two entries.
    std::sort(manual.begin(), manual.end());
}

// Switching on starts from defaults: the session's first channel, or an empty name without one, a
// threshold of 1.0 and the rising edge. Switching off discards the trigger, so off and on again
// does not bring earlier choices back.
void set_trigger_enabled(LapConfig& config, const SessionData* session, bool on) {
    std::optional<TriggerConfig>& trigger = config.trigger;
    if (!on) {
        trigger.reset();
        return;
    }
    trigger = TriggerConfig{
        session && !session->channels.empty() ? session->channels.front().name : std::string(),
        1.0, Edge::Rising};
}

// Off discards both values, so switching on again restarts from 2.0 and 10.0 whatever was set
// before.
void set_lap0_enabled(LapConfig& config, bool on) {
    if (on)
        config.lap0 = Lap0Config{2.0, 10.0};
    else
        config.lap0.reset();
}

// Looks for the shortest full lap first, so that a short partial lap does not win, and falls back
// to all laps when none is full. With durations of 40, 92, 90 and 30 s where just the middle two
// are full, the result is index 2 and not 3. The strict comparison keeps the earlier of two equal
// laps; an empty span gives no index.
std::optional<std::size_t> best_lap_index(std::span<const Lap> laps) {
    auto shortest = [&](bool inner) {
        std::optional<std::size_t> best;
        for (std::size_t i = 0; i < laps.size(); ++i) {
            if (inner && !is_full_lap(laps[i], laps.size())) continue;
            const double d = laps[i].end - laps[i].start;
            if (!best || d < laps[*best].end - laps[*best].start) best = i;
        }
        return best;
    };
    if (auto inner = shortest(true)) return inner;
    return shortest(false);
}

// ---- drawing ----

namespace {

std::string s(std::string_view v) { return std::string(v); }

std::string num(double v, int decimals) { return french_minus(format_fixed(v, decimals)); }

void weak_text(std::string_view text) { section_title(text); }

void coloured_text(platform::Color32 c, const std::string& text) {
    ImGui::PushStyleColor(ImGuiCol_Text, platform::to_imgui_vec4(c));
    ImGui::TextUnformatted(text.c_str());
    ImGui::PopStyleColor();
}

// The lap list block; sets the window's recompute flag and zoom request.
void lap_list_block(const LapWindowInput& in, LapWindowFrame& frame, LapWindowRequests& out) {
    const std::span<const Lap> laps = in.laps;
    ImGui::TextUnformatted(s(trf("{} : {}", "{} : {}", "Laps", laps.size())).c_str());
    if (in.laps_edited) {
        ImGui::SameLine();
        coloured_text(current_palette()[23], s(tr("(édité)", "(edited)")));
        ImGui::SameLine();
        if (icon_text_button("undo-2", s(tr("Réinitialiser", "Reset")))) frame.recompute = true;
        item_tooltip(
            (tr("Recalculer les tours depuis la découpe", "Recompute laps from the split")));
    }
    weak_text(
        tr("Effacer exclut le tour du .qxr (données retirées) ; fusionner le combine avec "
           "le suivant.",
           "Erase excludes the lap from the .qxr (data removed); merge combines it with the "
           "next."));
    if (laps.empty()) {
        weak_text(tr("Aucune coupe : ajoutez une coupe manuelle, un trigger ou une porte GPS.",
                     "No cut: add a manual cut, a trigger, or a GPS gate."));
        return;
    }
    std::optional<std::size_t> erase, merge;
    // A single lap has nothing to be compared with, so it is not highlighted.
    const std::optional<std::size_t> best = laps.size() > 1 ? best_lap_index(laps) : std::nullopt;
    const float row_h = ImGui::GetFrameHeightWithSpacing();
    ImGui::BeginChild("lap_list", {0.0f, std::min(200.0f, row_h * laps.size() + 8.0f)});
    const platform::Color32 icon_tint = current_palette()[21];
    for (std::size_t i = 0; i < laps.size(); ++i) {
        const Lap& lap = laps[i];
        ImGui::PushID(static_cast<int>(i));
        char times[64];
        // The fixed width lines up the times of neighbouring rows: a lap from 12.5 to 102.75 reads
        // "  12.500→ 102.750 (90.250s)".
        std::snprintf(times, sizeof times, "%8.3f\xE2\x86\x92%8.3f (%.3fs)", lap.start, lap.end,
                      lap.end - lap.start);
        const std::string text = french_minus(lap_label(lap, laps.size()) + "  " + times);
        // An empty best equals no index, so without a best lap the rows keep the ordinary colour.
        ImGui::PushStyleColor(ImGuiCol_Text,
                              platform::to_imgui_vec4(current_palette()[best == i ? 23 : 21]));
        // The ID after ### keeps the row the same item when its times change. Its width stops 52
        // pixels short of the right edge, so the clickable area does not cover the icons, which
        // start 48 pixels from it.
        if (ImGui::Selectable((text + "###lap_row").c_str(), false, 0,
                              {ImGui::GetContentRegionAvail().x - 52.0f, 0.0f}))
            frame.zoom = std::pair{lap.start, lap.end};
        ImGui::PopStyleColor();
        item_tooltip((tr("Clic : zoomer les fenêtres temps sur ce lap",
                         "Click: zoom the time windows to this lap")));
        ImGui::SameLine(ImGui::GetContentRegionMax().x - 48.0f);
        if (icon_button("trash-2", icon_tint).clicked) erase = i;
        item_tooltip((tr("Effacer ce tour", "Erase this lap")));
        // The last lap has no successor, so a merge request for lap i implies that lap i + 1
        // exists.
        if (i + 1 < laps.size()) {
            ImGui::SameLine();
            if (icon_button("merge", icon_tint).clicked) merge = i;
            item_tooltip((tr("Fusionner avec le suivant", "Merge with the next")));
        }
        ImGui::PopID();
    }
    ImGui::EndChild();
    // At most one of the two requests is passed on, with merge first, since carrying out one would
    // shift the indices the other refers to.
    if (merge)
        out.merge = merge;
    else if (erase)
        out.erase = erase;
}

// Draws the controls from top to bottom and changes cfg in place. The session must be non-null,
// which lap_cutting_window_body checks before the call.
void lap_settings(const LapWindowInput& in, LapConfig& cfg, LapWindowFrame& frame,
                  LapWindowRequests& out) {
    const SessionData& session = *in.session;
    // Edits set this flag to true and nothing here clears it, so a request already present in the
    // frame survives.
    bool& F = frame.recompute;

    weak_text(tr("Coupes manuelles", "Manual cuts"));
    if (icon_text_button("scissors",
                         s(trf("Couper au curseur (t = {} s)", "Cut at cursor (t = {} s)",
                               num(in.cursor_time, 3))))) {
        add_manual_cut(cfg, in.cursor_cut_time);
        F = true;
    }
    if (!cfg.manual.empty()) {
        ImGui::SameLine();
        if (ImGui::Button(s(tr("Tout effacer", "Clear all")).c_str())) {
            cfg.manual.clear();
            F = true;
        }
    }
    std::optional<std::size_t> remove;
    const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
    for (std::size_t i = 0; i < cfg.manual.size(); ++i) {
        ImGui::PushID(static_cast<int>(i));
        const std::string text = num(cfg.manual[i], 2) + " s \xC3\x97";
        const float w = ImGui::CalcTextSize(text.c_str()).x + ImGui::GetStyle().FramePadding.x * 2;
        // Wraps the buttons like words in a text, which needs the width before the button is
        // drawn. If the previous button ends at 300, the spacing is 8 and the width 70, the next
        // one ends at 378 and stays on the line when the right edge is 400. The first button
        // starts a new line.
        if (i > 0 && ImGui::GetItemRectMax().x + ImGui::GetStyle().ItemSpacing.x + w < right)
            ImGui::SameLine();
        if (ImGui::Button((text + "###manual_cut").c_str())) remove = i;
        item_tooltip((tr("Supprimer cette coupe", "Remove this cut")));
        ImGui::PopID();
    }
    // Erased after the loop, so indices and size stay stable while the buttons are drawn.
    if (remove) {
        cfg.manual.erase(cfg.manual.begin() + static_cast<std::ptrdiff_t>(*remove));
        F = true;
    }
    ImGui::Separator();

    bool trigger_on = cfg.trigger.has_value();
    if (ImGui::Checkbox(s(tr("Trigger : couper au franchissement d'un seuil",
                             "Trigger: cut when a channel crosses a threshold"))
                            .c_str(),
                        &trigger_on)) {
        set_trigger_enabled(cfg, in.session, trigger_on);
        F = true;
    }
    // Tested after the checkbox, so the details appear or vanish in the same frame and the
    // reference below is bound to a trigger that exists.
    if (cfg.trigger) {
        TriggerConfig& t = *cfg.trigger;
        const std::string label = s(trf("{} : {}", "{} : {}", tr("canal", "channel"), t.channel));
        if (ImGui::Button((label + "###trigger_channel").c_str())) ImGui::OpenPopup("trigger_pick");
        if (ImGui::BeginPopup("trigger_pick")) {
            // Stays empty when the session has no channel of the stored name; the picker is then
            // opened without a current channel.
            std::optional<std::size_t> current;
            for (std::size_t i = 0; i < session.channels.size(); ++i)
                if (session.channels[i].name == t.channel) {
                    current = i;
                    break;
                }
            if (auto picked = in.pick_channel(session, current)) {
                if (*picked < session.channels.size()) t.channel = session.channels[*picked].name;
                F = true;
            }
            ImGui::EndPopup();
        }
        ImGui::SameLine();
        ImGui::TextUnformatted(s(tr("seuil", "threshold")).c_str());
        ImGui::SameLine();
        ImGui::SetNextItemWidth(100.0f);
        if (ImGui::DragScalar("##trigger_threshold", ImGuiDataType_Double, &t.threshold, 0.1f))
            F = true;
        probe::item("trigger_threshold");
        const std::pair<Edge, std::string_view> edges[] = {
            {Edge::Rising, tr("Front montant", "Rising edge")},
            {Edge::Falling, tr("Front descendant", "Falling edge")},
            {Edge::Both, tr("Les deux", "Both")}};
        for (std::size_t k = 0; k < 3; ++k) {
            if (k) ImGui::SameLine();
            // The three buttons act as one choice: the one matching t.edge is shown as active, and
            // a click on another replaces it.
            if (toggle_button(s(edges[k].second), t.edge == edges[k].first)) {
                t.edge = edges[k].first;
                F = true;
            }
        }
    }
    ImGui::Separator();

    weak_text(tr("Porte GPS", "GPS gate"));
    // Read once so that the disabled state and the label agree. While the gate is being drawn, the
    // button cannot ask for it a second time.
    const bool picking = in.picking_gate;
    ImGui::BeginDisabled(picking);
    if (icon_text_button("pencil-ruler", s(picking ? tr("Tracé en cours… (2 clics sur la carte)",
                                                        "Drawing… (2 clicks on the map)")
                                                   : tr("Tracer la porte sur la carte",
                                                        "Draw the gate on the map"))))
        out.pick_gate = true;
    ImGui::EndDisabled();
    item_tooltip(
        (tr("Deux clics sur la carte GPS définissent le segment ; chaque\nfranchissement par "
            "la trace coupe un lap.",
            "Two clicks on the GPS map define the segment; every crossing\nof the track cuts "
            "a lap.")));
    if (cfg.gate) {
        ImGui::SameLine();
        if (ImGui::Button(
                s(tr("\xC3\x97  Supprimer la porte", "\xC3\x97  Remove the gate")).c_str())) {
            cfg.gate.reset();
            F = true;
        }
    }
    // Tested again because the button above may just have removed the gate, and the reference
    // below needs one that is present.
    if (cfg.gate) {
        const GateConfig& g = *cfg.gate;
        ImGui::TextUnformatted(s(trf("({} ; {}) — ({} ; {})", "({}, {}) — ({}, {})", num(g.a[0], 6),
                                     num(g.a[1], 6), num(g.b[0], 6), num(g.b[1], 6)))
                                   .c_str());
    }
    ImGui::Separator();

    ImGui::TextUnformatted(s(tr("Durée minimale d'un lap", "Minimum lap time")).c_str());
    ImGui::SameLine();
    ImGui::SetNextItemWidth(120.0f);
    const double lo = 0.5, hi = 3600.0;
    // The limits hold for typed values too, so a minimum of zero or less cannot be entered here.
    if (ImGui::DragScalar("##min_lap", ImGuiDataType_Double, &cfg.min_lap_s, 0.5f, &lo, &hi,
                          "%.1f s", ImGuiSliderFlags_AlwaysClamp))
        F = true;
    ImGui::Separator();

    bool lap0_on = cfg.lap0.has_value();
    if (ImGui::Checkbox(
            s(tr("Mesurer le tour 0 (départ arrêté)", "Measure lap 0 (standing start)")).c_str(),
            &lap0_on)) {
        set_lap0_enabled(cfg, lap0_on);
        F = true;
    }
    item_tooltip(
        (tr("Le premier tour part alors du moment où la voiture s'élance, et non du début de "
            "l'enregistrement : sa durée est ce que coûte le départ arrêté. L'attente avant le "
            "départ n'appartient à aucun tour. Sans départ arrêté dans le fichier — une séance "
            "prise en route —, rien ne change.",
            "The first lap then starts when the car pulls away, not at the beginning of the "
            "recording: its duration is what the standing start costs. The wait before the "
            "start belongs to no lap. With no standing start in the file — a session joined "
            "in progress — nothing changes.")));
    if (cfg.lap0) {
        Lap0Config& l0 = *cfg.lap0;
        ImGui::TextUnformatted(s(tr("À l'arrêt sous", "Stopped below")).c_str());
        ImGui::SameLine();
        ImGui::SetNextItemWidth(90.0f);
        // The first pair of limits bounds the speed below which the car counts as stopped, the
        // second the speed it must reach afterwards.
        const double slo = 0.1, shi = 20.0, glo = 1.0, ghi = 200.0;
        if (ImGui::DragScalar("##lap0_stop", ImGuiDataType_Double, &l0.stop_kmh, 0.1f, &slo, &shi,
                              "%.1f km/h", ImGuiSliderFlags_AlwaysClamp))
            F = true;
        item_tooltip(
            (tr("Ce seuil **date** le départ : l'instant où la vitesse le quitte. Au-dessus du "
                "bruit d'un GPS immobile.",
                "This threshold **dates** the start: the moment speed leaves it. Above the "
                "noise of a GPS at rest.")));
        ImGui::SameLine();
        ImGui::TextUnformatted(s(tr("· parti au-delà de", "· away beyond")).c_str());
        ImGui::SameLine();
        ImGui::SetNextItemWidth(90.0f);
        if (ImGui::DragScalar("##lap0_go", ImGuiDataType_Double, &l0.go_kmh, 0.5f, &glo, &ghi,
                              "%.1f km/h", ImGuiSliderFlags_AlwaysClamp))
            F = true;
        item_tooltip(
            (tr("Ce seuil **qualifie** le départ : sans cette vitesse atteinte ensuite, un "
                "frémissement à l'arrêt passerait pour un départ.",
                "This threshold **qualifies** the start: without reaching this speed "
                "afterwards, a twitch at rest would pass for a start.")));
        const std::span<const Lap> laps = in.laps;
        // The emptiness test comes first because front() on an empty span is undefined. The laps
        // are those handed in for this frame, so a threshold changed just above does not alter
        // this message yet. A standing start at 14.2 s with the lap ending at 110.7 s is reported
        // as 96.500 s, start at 14.200 s.
        if (!laps.empty() && laps.front().standing_start) {
            coloured_text(
                current_palette()[23],
                s(trf("Tour 0 mesuré : {} s, départ à {} s.",
                      "Lap 0 measured: {} s, start at {} s.",
                      num(laps.front().end - laps.front().start, 3), num(laps.front().start, 3))));
        } else {
            coloured_text(current_palette()[21],
                          s(tr("Aucun départ arrêté trouvé avant la première ligne — le premier "
                               "tour reste « OUT ».",
                               "No standing start found before the first line — the first lap "
                               "stays “OUT”.")));
        }
    }
    ImGui::Separator();
}

}  // namespace

LapWindowRequests lap_cutting_window_body(const LapWindowInput& in, LapConfig& config,
                                          LapWindowFrame& frame) {
    LapWindowRequests out;
    ImGui::SetNextWindowSize({430.0f, 0.0f}, ImGuiCond_FirstUseEver);
    const std::string title = s(tr("Laps (découpe)", "Laps (split)")) + "###laps_window";
    // The close box clears out.open, which reaches the caller in the returned requests. End has to
    // run even when Begin reports a collapsed window.
    if (ImGui::Begin(title.c_str(), &out.open)) {
        if (!in.session) {
            ImGui::TextUnformatted(
                s(tr("Ouvrez d'abord un fichier.", "Open a file first.")).c_str());
        } else {
            lap_settings(in, config, frame, out);
            lap_list_block(in, frame, out);
        }
    }
    ImGui::End();
    return out;
}
