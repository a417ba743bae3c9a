/*
 * Draws the fusion settings as a three-step wizard (inputs, noise, preview) that is laid out again
 * on each frame. The widgets edit the caller's `FusionConfig` in place and return whether a change
 * was made; these flags are ORed up through the rows and pages to `fusion_dialog`. It turns them,
 * with the buttons, into a `FusionDockActions` value. Nothing here starts, stops or reads the
 * result of a computation: the caller acts on the returned flags and passes in the current run,
 * whose job decides whether the compute button or the progress bar is shown.
 */
#include "signal/ui/fusion_window.hpp"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <optional>
#include <string>
#include <tuple>

#include "plots/ui/title_buttons.hpp"
#include "widgets/buttons.hpp"
#include "base/i18n.hpp"
#include "base/numbers.hpp"
#include "base/text.hpp"
#include "signal/fusion_run.hpp"
#include "plots/ui/channel_menus.hpp"
#include "plots/ui/plot_fields.hpp"
#include "theme.hpp"
#include "widgets/common.hpp"

namespace {

// A NUL-terminated copy of `v` for ImGui, in one of a few buffers kept between frames (valid
// until eight more are asked for): a label costs no allocation once its buffer has grown.
const char* cstr(std::string_view v) {
    thread_local std::array<std::string, 8> ring;
    thread_local std::size_t next = 0;
    std::string& b = ring[next++ % ring.size()];
    b.assign(v);
    return b.c_str();
}

// Wraps at the right edge of the window (position 0) in the theme's disabled colour. The text is
// drawn unformatted, so a '%' in it needs no escaping, and each push is popped so that later
// widgets keep their own style.
void dimmed(std::string_view text) {
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
}

// A drag field whose change counts once committed: at the end of a drag, or when typed.
bool committed_drag(const char* id, double& value, const DragOptions& options,
                    float width = 90.0f) {
    drag_field(id, value, options, width);
    // ImGui answers this for the last item submitted, so nothing may be drawn between the drag
    // field and this query. It is true on a single frame, when the field is released after an
    // edit, which keeps a drag from asking for a new computation at each step.
    return ImGui::IsItemDeactivatedAfterEdit();
}

// A drag field (0.0005 a point, 0 … 10⁹) followed by its label.
bool value_row(const char* id, double& value, std::string_view label) {
    // The answer is kept before the label is drawn, because the label then becomes ImGui's last
    // item. The range starts at 0, so a field that may be negative needs `prefixed_drag` instead.
    const bool changed = committed_drag(id, value, {"", 0.0005f, 0.0, 1e9});
    ImGui::SameLine();
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(label.data(), label.data() + label.size());
    return changed;
}

// Value rows given as a table: the id, the field of the record, the label in both languages.
template <class Record>
struct ValueRow {
    const char* id;
    // A pointer to member, so that a table can be a compile-time constant and be applied to
    // whichever record is passed in.
    double Record::*field;
    std::string_view fr, en;
};
// Draws the rows in table order. The `|=` on the call evaluates `value_row` for each row even once
// `changed` is true; a `||` with `changed` on its left would drop the remaining rows from the
// frame after a change.
template <class Record, std::size_t N>
bool value_rows(Record& record, const std::array<ValueRow<Record>, N>& rows) {
    bool changed = false;
    for (const ValueRow<Record>& r : rows)
        changed |= value_row(r.id, record.*(r.field), tr(r.fr, r.en));
    return changed;
}

// Returns true on the frame of the click, with `value` already flipped. An empty `hover` means no
// tooltip.
bool checkbox(const char* id, bool& value, std::string_view label, std::string_view hover) {
    thread_local std::string l;
    l.assign(label);
    // ImGui shows only what comes before "##" but hashes the whole string, so the id keeps two
    // boxes with the same label apart. `id` therefore has to start with "##", or it would be
    // visible.
    l += id;
    const bool changed = ImGui::Checkbox(l.c_str(), &value);
    if (!hover.empty()) hover_tooltip(hover);
    return changed;
}

// The text in the current language. Its French and English forms differ for each of the three
// modes, which lets `fusion_preview_page` notice a change of language by comparing this label.
std::string_view mode_label(FusionMode m) {
    switch (m) {
        case FusionMode::MonoAntenna:
            return tr("Dérive / roulis / tangage (RTS)", "Sideslip / roll / pitch (RTS)");
        case FusionMode::Navigation:
            return tr("Navigation GNSS/INS", "GNSS/INS navigation");
        case FusionMode::Orientation:
            return tr("Orientation (IMU + cap GPS)", "Orientation (IMU + GPS heading)");
    }
    return {};
}

std::string_view filter_kind_label(Filter::Kind k) {
    switch (k) {
        case Filter::Kind::None:
            return tr("Aucun", "None");
        case Filter::Kind::LowPass:
            return tr("Passe-bas", "Low-pass");
        case Filter::Kind::MovingAverage:
            return tr("Moyenne mobile", "Moving avg");
    }
    return {};
}

// A filter row: its name, the kind list and, for a kind with one, its parameter.
bool filter_row(std::string_view name, Filter& f) {
    bool changed = false;
    // Both filter rows use the ids "##kind" and "##param"; scoping them by the row's name keeps
    // ImGui from taking the two rows for one widget.
    ImGui::PushID(name.data(), name.data() + name.size());
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(name.data(), name.data() + name.size());
    ImGui::SameLine();
    ImGui::SetNextItemWidth(140.0f);
    if (ImGui::BeginCombo("##kind", cstr(filter_kind_label(f.kind)))) {
        if (ImGui::Selectable(cstr(filter_kind_label(Filter::Kind::None)), f.is_none())) {
            f = Filter::none();
            changed = true;
        }
        // `Selectable` has to come first in the condition, since the call is what draws the entry.
        // The second test makes a click on the kind already in use do nothing, so a cut-off the
        // user has tuned is not reset to 5 Hz.
        if (ImGui::Selectable(cstr(filter_kind_label(Filter::Kind::LowPass)),
                              f.kind == Filter::Kind::LowPass) &&
            f.kind != Filter::Kind::LowPass) {
            f = Filter::low_pass(5.0);
            changed = true;
        }
        if (ImGui::Selectable(cstr(filter_kind_label(Filter::Kind::MovingAverage)),
                              f.kind == Filter::Kind::MovingAverage) &&
            f.kind != Filter::Kind::MovingAverage) {
            // The whole filter is replaced, not just its kind, because `param` is a frequency in
            // Hz for one kind and a duration in ms for the other. Going from a 5 Hz low-pass to a
            // moving average thus gives 100 ms, not 5 ms.
            f = Filter::moving_average(100.0);
            changed = true;
        }
        ImGui::EndCombo();
    }
    // Tested after the combo, so a kind chosen on this frame gets its parameter field, with the
    // right unit and range, on the same frame.
    if (f.kind == Filter::Kind::LowPass) {
        ImGui::SameLine();
        changed |= committed_drag("##param", f.param, {" Hz", 0.1f, 0.01, 1000.0});
    } else if (f.kind == Filter::Kind::MovingAverage) {
        ImGui::SameLine();
        changed |= committed_drag("##param", f.param, {" ms", 1.0f, 1.0, 60000.0});
    }
    ImGui::PopID();
    return changed;
}

// Prefix then an unbounded drag field, on one line.
bool prefixed_drag(const char* id, std::string_view prefix, double& value, float speed) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(prefix.data(), prefix.data() + prefix.size());
    ImGui::SameLine(0.0f, 2.0f);
    // No bounds, because the values edited this way carry a sign: an input's multiplier turns its
    // axis round when negative, and a lever arm component can point either way.
    return committed_drag(id, value, {"", speed, std::nullopt, std::nullopt}, 70.0f);
}

// A set of noise figures applied by one button of the noise page.
struct Preset {
    std::string_view fr, en;
    // Empty: applying the preset leaves the gyro or accelerometer noise as it was. This suits a
    // preset that describes only the GNSS receiver.
    std::optional<double> gyro, accel;
    double horiz, vert, vel;
};
// Values in the order gyro (rad/s), accelerometer (m/s²), horizontal position (m), vertical
// position (m), speed (m/s), the units of the `FusionConfig` fields they are written to.
constexpr std::array<Preset, 3> kPresets{{
    {"IMU grand public (BNO055)", "Consumer IMU (BNO055)", 0.02, 0.3, 1.5, 3.0, 0.3},
    {"IMU tactique", "Tactical IMU", 0.002, 0.05, 0.5, 1.0, 0.1},
    {"GNSS PPK précis", "Precise PPK GNSS", std::nullopt, std::nullopt, 0.05, 0.1, 0.05},
}};

}  // namespace

// The table behind the inputs grid: which field of the settings each row edits and its label in
// both languages, in display order. The labels also serve as ImGui ids in `fusion_input_row`, so
// they must differ from one another within a language.
std::span<const FusionInputRow> fusion_input_rows() {
    // Static, so that the returned span still points at live storage after the call.
    static constexpr std::array<FusionInputRow, 11> kRows{{
        {&FusionConfig::ax, "Acc avant (m/s²)", "Acc forward (m/s²)"},
        {&FusionConfig::ay, "Acc droite (m/s²)", "Acc right (m/s²)"},
        {&FusionConfig::az, "Acc bas (m/s²)", "Acc down (m/s²)"},
        {&FusionConfig::wx, "Gyro avant (rad/s)", "Gyro forward (rad/s)"},
        {&FusionConfig::wy, "Gyro droite (rad/s)", "Gyro right (rad/s)"},
        {&FusionConfig::wz, "Gyro bas (rad/s)", "Gyro down (rad/s)"},
        {&FusionConfig::gps_lat, "GPS lat (rad)", "GPS lat (rad)"},
        {&FusionConfig::gps_lon, "GPS lon (rad)", "GPS lon (rad)"},
        {&FusionConfig::gps_alt, "GPS alt (m)", "GPS alt (m)"},
        {&FusionConfig::gps_speed, "GPS vitesse (m/s)", "GPS speed (m/s)"},
        {&FusionConfig::gps_course, "GPS cap (°)", "GPS heading (°)"},
    }};
    return kRows;
}

// One row of a table the caller has already begun with three columns: label, channel, multiplier.
// Choosing another channel leaves the multiplier as it is, so the user adjusts it when the new
// channel is in another unit.
bool fusion_input_row(const SessionData& session, std::string_view label, InputRef& input) {
    bool changed = false;
    // The combo and the drag field have the same ids in each row; the label pushed here tells the
    // rows apart.
    ImGui::PushID(label.data(), label.data() + label.size());
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(label.data(), label.data() + label.size());
    ImGui::TableSetColumnIndex(1);
    ImGui::SetNextItemWidth(-FLT_MIN);
    // Points into the stored name, which is fine because `BeginCombo` uses it before the body
    // below can reset or replace that name. A channel missing from this session still shows by its
    // name, so the setting is not hidden.
    const char* preview = input.channel ? input.channel->c_str() : "—";
    if (ImGui::BeginCombo("##channel", preview)) {
        if (ImGui::Selectable("—", !input.channel)) {
            input.channel.reset();
            changed = true;
        }
        // Index of the first channel bearing the stored name, the same one `input_values` would
        // read; empty when not connected or not in this session. The search runs only while the
        // list is open.
        std::optional<std::size_t> current;
        if (input.channel)
            for (std::size_t i = 0; i < session.channels.size() && !current; ++i)
                if (session.channels[i].name == *input.channel) current = i;
        if (const auto picked = channel_picker(session, current)) {
            // The name is stored rather than the index, since inputs are looked up by exact name;
            // the settings therefore do not depend on the order of the channels in a session.
            input.channel = session.channels[*picked].name;
            changed = true;
        }
        ImGui::EndCombo();
    }
    ImGui::TableSetColumnIndex(2);
    changed |= prefixed_drag("##mult", "× ", input.mult, 0.0001f);
    ImGui::PopID();
    return changed;
}

// Edits the eleven inputs and returns whether one of them changed on this frame.
bool fusion_inputs_grid(const SessionData& session, FusionConfig& config) {
    bool changed = false;
    constexpr ImGuiTableFlags kFlags = ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingStretchProp;
    // `EndTable` may only be called when `BeginTable` returned true, hence the early return when
    // the table is not visible.
    if (!ImGui::BeginTable("fusion_inputs", 3, kFlags)) return false;
    // `.*` binds less tightly than `.`, so `config.*row.field` first takes the member pointer from
    // the row and then applies it to `config`.
    for (const FusionInputRow& row : fusion_input_rows())
        changed |= fusion_input_row(session, tr(row.fr, row.en), config.*row.field);
    ImGui::EndTable();
    return changed;
}

// Returns whether the section is open. The title goes through `cstr` because ImGui expects a
// NUL-terminated string, which a string view does not promise.
bool fusion_section_header(std::string_view title) { return ImGui::CollapsingHeader(cstr(title)); }

// First step: the mode, the inputs grid and the antenna lever arm. The grid is the same for the
// three modes.
bool fusion_inputs_page(const SessionData& session, FusionConfig& config) {
    bool changed = false;
    section_heading(tr("Mode :", "Mode:"));
    ImGui::SameLine();
    ImGui::SetNextItemWidth(-FLT_MIN);
    if (ImGui::BeginCombo("##fusion_mode", cstr(mode_label(config.mode)))) {
        for (const FusionMode m :
             {FusionMode::MonoAntenna, FusionMode::Navigation, FusionMode::Orientation}) {
            // The order of the two tests matters: `Selectable` draws the entry, so testing the
            // mode first would leave the current mode out of the list. Picking the current mode
            // again reports no change.
            if (ImGui::Selectable(cstr(mode_label(m)), config.mode == m) && config.mode != m) {
                config.mode = m;
                changed = true;
            }
        }
        ImGui::EndCombo();
    }
    dimmed(tr("Voir le guide (Aide → Guide), section « Fusion ».",
              "See the guide (Help → Guide), section “Fusion”."));
    ImGui::Separator();
    dimmed(tr("Entrées : canal × coefficient (→ unités SI ; signe = signe du coeff.). Corps = "
              "avant/droite/bas (FRD), navigation = nord/est/bas (NED). Par défaut : IMU externe "
              "(bno_*) en priorité, sinon intégrée (qmi_*) ; accéléro g→m/s², gyro °/s→rad/s. "
              "Pas de magnétomètre (firmware Pelmar).",
              "Inputs: channel × coefficient (→ SI units; sign = coeff. sign). Body = "
              "forward/right/down (FRD), navigation = north/east/down (NED). Defaults: external "
              "IMU (bno_*) first, else built-in (qmi_*); accel g→m/s², gyro °/s→rad/s. No "
              "magnetometer (Pelmar firmware)."));
    changed |= fusion_inputs_grid(session, config);
    ImGui::Separator();
    ImGui::TextUnformatted(cstr(
        tr("Bras de levier antenne GNSS (corps FRD, m)", "GNSS antenna lever arm (FRD body, m)")));
    // `lever` holds forward, right and down in that order, in metres. As the third axis points
    // down, an antenna 1.2 m above the body origin is entered as 0, 0, -1.2.
    changed |= prefixed_drag("##lever_f", tr("av ", "fwd "), config.lever[0], 0.01f);
    ImGui::SameLine();
    changed |= prefixed_drag("##lever_r", tr("dr ", "right "), config.lever[1], 0.01f);
    ImGui::SameLine();
    changed |= prefixed_drag("##lever_d", tr("bas ", "down "), config.lever[2], 0.01f);
    return changed;
}

// Second step: the presets, then the noise, filtering, vehicle, single-antenna and initialisation
// settings. The sections are drawn whatever the mode, so settings of a mode that is not selected
// can be edited too.
bool fusion_noise_page(FusionConfig& c) {
    bool changed = false;
    section_heading(tr("Préréglage", "Preset"));
    // In screen coordinates, like the item rectangle it is compared with: the content region's
    // edge is relative to the window, so the window's position is added.
    const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
    for (std::size_t i = 0; i < kPresets.size(); ++i) {
        const Preset& p = kPresets[i];
        const char* label = cstr(tr(p.fr, p.en));
        if (i > 0) {
            // Wraps to the next line when the button would pass the right edge.
            const float next = ImGui::GetItemRectMax().x + ImGui::GetStyle().ItemSpacing.x +
                               ImGui::CalcTextSize(label).x + 2 * ImGui::GetStyle().FramePadding.x;
            // `next` is where this button would end. With the last button ending at 300, a spacing
            // of 8, a label 120 wide and a padding of 4 on each side, it is 300 + 8 + 120 + 8 =
            // 436: with `right` at 430 the button starts a new line, at 440 it stays on this one.
            if (next < right) ImGui::SameLine();
        }
        if (ImGui::Button(label)) {
            if (p.gyro) c.gyro_noise = *p.gyro;
            if (p.accel) c.accel_noise = *p.accel;
            // The three GNSS figures are always overwritten. Only fields of `FusionConfig` itself
            // are touched here; the separate sigmas in `mono` keep their values.
            c.gnss_horiz_std = p.horiz;
            c.gnss_vert_std = p.vert;
            c.gnss_vel_std = p.vel;
            changed = true;
        }
    }
    ImGui::Separator();
    changed |= fusion_section(tr("Bruits GNSS", "GNSS noise"), [&] {
        bool ch = checkbox("##gps_exact", c.gps_exact,
                           tr("GPS exact (recale la position sur la mesure)",
                              "Exact GPS (snap position to measurement)"),
                           tr("Mode Mono-antenne : considère la position GPS comme exacte → la "
                              "trajectoire se recale fortement sur la mesure (σ position serré). "
                              "Sur un GPS précis (PPK) elle colle à la mesure ; sur un GPS bruité, "
                              "le gating évite de chasser le bruit. (Le mode Navigation reste "
                              "piloté par σ position.)",
                              "Mono-antenna mode: treats GPS position as exact → the trajectory "
                              "snaps strongly onto the measurement (tight position σ). On precise "
                              "GPS (PPK) it hugs the measurement; on noisy GPS the gating avoids "
                              "chasing noise. (Navigation mode stays driven by its position σ.)"));
        ch |= value_row("##gnss_h", c.gnss_horiz_std,
                        tr("σ position horizontale (m)", "σ horizontal position (m)"));
        ch |= value_row("##gnss_v", c.gnss_vert_std,
                        tr("σ position verticale (m)", "σ vertical position (m)"));
        // Zero is a meaningful value here, not just the end of the range: it turns the GNSS speed
        // off, and the lower bound of `value_row` lets it be reached.
        ch |= value_row("##gnss_vel", c.gnss_vel_std,
                        tr("σ vitesse GNSS (m/s, 0 = désactivé)", "σ GNSS speed (m/s, 0 = off)"));
        return ch;
    });
    changed |= fusion_section(tr("Bruits IMU", "IMU noise"), [&] {
        using R = ValueRow<FusionConfig>;
        // These are the noise figures of `FusionConfig`, in rad/s and m/s². The single-antenna
        // section below edits similar looking ones in `mono`, given per √Hz and per √s, so the
        // numbers of the two tables are not interchangeable.
        static constexpr std::array<R, 8> kRows{{
            {"##gyro_noise", &FusionConfig::gyro_noise, "σ gyro (rad/s)", "σ gyro (rad/s)"},
            {"##accel_noise", &FusionConfig::accel_noise, "σ accéléro (m/s²)", "σ accel (m/s²)"},
            {"##gyro_bias_std", &FusionConfig::gyro_bias_std, "σ biais gyro (rad/s)",
             "σ gyro bias (rad/s)"},
            {"##gyro_bias_tau", &FusionConfig::gyro_bias_tau, "τ biais gyro (s)",
             "τ gyro bias (s)"},
            {"##accel_bias_std", &FusionConfig::accel_bias_std, "σ biais accéléro (m/s²)",
             "σ accel bias (m/s²)"},
            {"##accel_bias_tau", &FusionConfig::accel_bias_tau, "τ biais accéléro (s)",
             "τ accel bias (s)"},
            {"##scale_std", &FusionConfig::scale_std, "σ facteur d'échelle", "σ scale factor"},
            {"##scale_tau", &FusionConfig::scale_tau, "τ facteur d'échelle (s)",
             "τ scale factor (s)"},
        }};
        return value_rows(c, kRows);
    });
    changed |= fusion_section(tr("Filtrage IMU (avant fusion)", "IMU filtering (before fusion)"),
                              [&] {
                                  dimmed(tr("Lisse le signal capteur (bruit/vibrations) avant le "
                                            "filtre de Kalman.",
                                            "Smooths the sensor signal (noise/vibration) before "
                                            "the Kalman filter."));
                                  // The row's name is also its id scope, so the two filter rows of
                                  // this section need different names in both languages.
                                  bool ch = filter_row(tr("Accéléromètre", "Accelerometer"),
                                                       c.accel_filter);
                                  ch |= filter_row("Gyroscope", c.gyro_filter);
                                  return ch;
                              });
    changed |= fusion_section(tr("Véhicule (modes orientation)", "Vehicle (orientation modes)"), [&] {
        bool ch = checkbox("##comp_kinematic", c.comp_kinematic,
                           tr("Compenser l'accélération du véhicule (anti-roulis en virage)",
                              "Compensate vehicle acceleration (anti-roll in corners)"),
                           tr("Retire l'accélération latérale/longitudinale (vitesse GPS × taux "
                              "de lacet) avant d'utiliser l'accéléro comme verticale.",
                              "Removes lateral/longitudinal acceleration (GPS speed × yaw rate) "
                              "before using the accelerometer as vertical."));
        // Relative to gravity, not an acceleration: the default of 0.1 stands for about 0.98 m/s².
        ch |= value_row("##accel_gate", c.accel_gate,
                        tr("porte accéléro (fraction de g)", "accel gate (fraction of g)"));
        return ch;
    });
    changed |= fusion_section(tr("Mono-antenne (RTS)", "Mono-antenna (RTS)"), [&] {
        // A reference, so the edits below land in the caller's settings and not in a copy.
        MonoConfig& m = c.mono;
        dimmed(tr("Post-traitement (passe avant + lisseur RTS). Bras de levier ci-dessus. Le "
                  "dérapage β vient de la NHC latérale modulée par l'accélération latérale "
                  "mesurée.",
                  "Post-processing (forward pass + RTS smoother). Lever arm above. Sideslip β "
                  "comes from the lateral NHC gated by measured lateral acceleration."));
        bool ch = value_row("##nhc_gate", m.nhc_lat_accel_gate,
                            tr("seuil relâche NHC latérale (m/s²) ★",
                               "lateral NHC relax gate (m/s²) ★"));
        // The factor is given for the variance, so σ scales with its square root: 10000
        // corresponds to a lateral σ 100 times larger, 0.1 m/s becoming 10 m/s.
        ch |= value_row("##nhc_inflate", m.nhc_lat_inflate,
                        tr("inflation variance NHC virage", "NHC variance inflation in corners"));
        ImGui::Separator();
        ch |= checkbox("##straight_recal", m.straight_recal,
                       tr("Recalage ligne droite (roll→0, yaw→cap GPS)",
                          "Straight-line recal (roll→0, yaw→GPS course)"),
                       tr("En ligne droite (accél. latérale faible), corrige le roulis vers 0 et "
                          "le cap vers la route GPS. Gaté sur l'accél. latérale mesurée : β reste "
                          "libre en virage.",
                          "When straight (low lateral accel), pulls roll to 0 and heading to GPS "
                          "course. Gated on measured lateral accel: β stays free in corners."));
        ch |= value_row("##straight_gate", m.straight_lat_gate,
                        tr("seuil ligne droite (m/s²)", "straight-line gate (m/s²)"));
        ch |= value_row("##straight_speed", m.straight_speed,
                        tr("vitesse mini cap fiable (m/s)", "min speed for reliable course (m/s)"));
        // Drawn without `value_row` because this field has its own range (0 to 30 s), a coarser
        // step and a unit suffix; the label is then placed by hand in the same way.
        ch |= committed_drag("##straight_relax", m.straight_relax_s, {" s", 0.05f, 0.0, 30.0});
        ImGui::SameLine();
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted(
            cstr(tr("temps de relaxation ligne droite ★", "straight-line relaxation time ★")));
        dimmed(tr("Ligne droite à tenir avant que β et le roulis ne retombent à 0.",
                  "Straight running to hold before β and roll relax to 0."));
        // This σ and the next are held in degrees in the record too, unlike the gyro figures,
        // which are in radians per second.
        ch |= value_row("##sigma_yaw", m.sigma_straight_yaw_deg,
                        tr("σ recalage cap (°)", "σ heading recal (°)"));
        ch |= value_row("##sigma_roll", m.sigma_straight_roll_deg,
                        tr("σ recalage roulis (°)", "σ roll recal (°)"));
        ImGui::Separator();
        ch |= checkbox("##roll_gyro", m.roll_gyro_only,
                       tr("Roulis = intégration gyro seule", "Roll = gyro integration only"),
                       tr("fused_roll calculé par intégration pure du gyroscope (axe avant, "
                          "dé-biaisé), sans recalage par le filtre. Capture la dynamique de "
                          "roulis caisse ; peut dériver lentement.",
                          "fused_roll from pure gyro integration (forward axis, de-biased), not "
                          "corrected by the filter. Captures body-roll dynamics; may slowly "
                          "drift."));
        using R = ValueRow<MonoConfig>;
        // The three tables split the remaining `MonoConfig` figures into GNSS measurements, motion
        // constraints and inertial sensor noise, so that a separator can be drawn between the
        // groups.
        static constexpr std::array<R, 4> kGnss{{
            {"##pos_h", &MonoConfig::sigma_pos_h, "σ position GPS horizontale (m)",
             "σ GPS position horizontal (m)"},
            {"##pos_v", &MonoConfig::sigma_pos_v, "σ position GPS verticale (m)",
             "σ GPS position vertical (m)"},
            {"##vel_h", &MonoConfig::sigma_vel_h, "σ vitesse GPS horizontale (m/s)",
             "σ GPS velocity horizontal (m/s)"},
            {"##vel_v", &MonoConfig::sigma_vel_v, "σ vitesse GPS verticale (m/s)",
             "σ GPS velocity vertical (m/s)"},
        }};
        static constexpr std::array<R, 4> kConstraints{{
            {"##nhc_lat", &MonoConfig::sigma_nhc_lat, "σ NHC latérale (m/s)",
             "σ NHC lateral (m/s)"},
            {"##nhc_vert", &MonoConfig::sigma_nhc_vert, "σ NHC verticale (m/s)",
             "σ NHC vertical (m/s)"},
            {"##zupt", &MonoConfig::sigma_zupt, "σ ZUPT (m/s)", "σ ZUPT (m/s)"},
            {"##zupt_speed", &MonoConfig::zupt_speed, "seuil arrêt ZUPT (m/s)",
             "ZUPT speed (m/s)"},
        }};
        // The gyro rows are in radians: the default 0.005236 is 0.3° and 0.0001745 is 0.01°. The
        // χ² limit is per degree of freedom, so 25 for a single measured value means a deviation
        // of 5 σ.
        static constexpr std::array<R, 5> kImu{{
            {"##sigma_acc", &MonoConfig::sigma_acc, "σ accéléro (m/s²/√Hz)",
             "σ accel (m/s²/√Hz)"},
            {"##sigma_gyro", &MonoConfig::sigma_gyro, "σ gyro (rad/s/√Hz)", "σ gyro (rad/s/√Hz)"},
            {"##sigma_acc_bias", &MonoConfig::sigma_acc_bias, "σ biais accéléro (m/s²/√s)",
             "σ accel bias (m/s²/√s)"},
            {"##sigma_gyro_bias", &MonoConfig::sigma_gyro_bias, "σ biais gyro (rad/s/√s)",
             "σ gyro bias (rad/s/√s)"},
            {"##gate_chi2", &MonoConfig::gate_chi2, "seuil rejet χ²/d.o.f.",
             "χ²/d.o.f. reject gate"},
        }};
        ImGui::Separator();
        ch |= value_rows(m, kGnss);
        ImGui::Separator();
        ch |= value_rows(m, kConstraints);
        ImGui::Separator();
        ch |= value_rows(m, kImu);
        return ch;
    });
    changed |= fusion_section(tr("Initialisation", "Initialization"), [&] {
        // This belongs to `FusionConfig`, not to `mono`, and is a speed in m/s, whereas GNSS speed
        // channels are often recorded in km/h: the default 1.0 is 3.6 km/h.
        return value_row("##init_gate", c.init_speed_gate,
                         tr("seuil vitesse cap initial (m/s)", "initial heading speed gate (m/s)"));
    });
    return changed;
}

// Third step: a summary of the settings and the compute button. It changes no setting, as `c` is
// const, and returns true only on the frame the button is clicked.
bool fusion_preview_page(const FusionConfig& c, const FusionRun& run) {
    section_heading(tr("Aperçu", "Preview"));
    // Both lines made again only when the mode, a noise figure or the language changes.
    struct Shown {
        // Empty until the first frame, and an empty optional differs from any key, so the two
        // lines are built the first time the page is shown. The label stands in for the language.
        std::optional<std::tuple<FusionMode, double, double, double, std::string_view>> key;
        std::string mode, noise;
    };
    thread_local Shown shown;
    const auto key =
        std::tuple{c.mode, c.gnss_horiz_std, c.gnss_vert_std, c.gnss_vel_std, mode_label(c.mode)};
    if (shown.key != key) {
        shown.key = key;
        shown.mode = rfmt("{} : {}", "Mode", mode_label(c.mode));
        shown.noise = french_minus(rfmt("σ GPS ≈ {:.2} m (H) / {:.2} m (V) · σ vitesse {:.2} m/s",
                                        c.gnss_horiz_std, c.gnss_vert_std, c.gnss_vel_std));
    }
    ImGui::TextUnformatted(shown.mode.c_str());
    ImGui::TextUnformatted(shown.noise.c_str());
    ImGui::Separator();
    dimmed(tr("Sortie : fused_lat/lon/alt, fused_vn/ve/vd (NED), fused_roll/pitch/yaw. La position "
              "suit le GPS (couplage lâche).",
              "Output: fused_lat/lon/alt, fused_vn/ve/vd (NED), fused_roll/pitch/yaw. Position "
              "follows GPS (loosely coupled)."));
    // Leaving here while a job exists means this page cannot ask for a second computation on top
    // of a running one.
    if (run.job) return false;  // the progress bar stands in the button's place (navigation row)
    const bool clicked = icon_text_button(
        "rotate-cw", tr("Calculer la fusion", "Compute fusion"), "##fusion_compute");
    item_tooltip(tr("Lance le calcul et injecte les canaux fused_* (visibles ensuite dans le "
                    "panneau Canaux, la carte et les tracés).",
                    "Runs the computation and injects the fused_* channels (then visible in the "
                    "channel panel, map and plots)."));
    return clicked;
}

// The step titles, clickable in any order: no step has to be completed before another can be
// opened.
void fusion_step_row(FusionWizard& wizard) {
    const std::array<std::pair<std::string_view, std::string_view>, 3> steps{{
        {"1 · Entrées", "1 · Inputs"},
        {"2 · Bruits", "2 · Noise"},
        {"3 · Aperçu", "3 · Preview"},
    }};
    for (std::uint8_t i = 0; i < steps.size(); ++i) {
        if (i > 0) ImGui::SameLine();
        const char* label = cstr(tr(steps[i].first, steps[i].second));
        // The explicit width is that of the text. A `Selectable` left at its default width fills
        // the rest of the line, which would leave no room for the titles after it.
        if (ImGui::Selectable(label, wizard.step == i, 0, {ImGui::CalcTextSize(label).x, 0.0f}))
            wizard.step = i;
    }
}

// Back and Next under the page. It relies on a step between 0 and 2, which `fusion_dialog`
// ensures; Back is offered from 1 up, so the unsigned step cannot wrap below 0, and Next only up
// to 1, so it cannot pass 2.
void fusion_nav_row(FusionWizard& wizard) {
    const bool back = wizard.step >= 1;
    if (back && icon_text_button("chevron-left", tr("Précédent", "Back"), "##fusion_back"))
        --wizard.step;
    // Next follows the step Back may just have chosen.
    if (wizard.step <= 1) {
        // `back` still tells whether the Back button was drawn on this frame, even if its click
        // has just taken the step from 1 to 0. Testing the step instead would drop Next onto a
        // line of its own for that frame.
        if (back) ImGui::SameLine();
        if (ImGui::Button(cstr(tr("Suivant ▶", "Next ▶")))) ++wizard.step;
    }
}

// Draws the whole panel for one frame into the current ImGui window and returns what the user
// asked for. The step titles come before the page, so a click on one shows its page on the same
// frame; Back and Next come after it and take effect on the next.
FusionDockActions fusion_dialog(const SessionData& session, FusionConfig& config,
                                FusionWizard& wizard, const FusionRun& run) {
    FusionDockActions actions;
    // Brings an out-of-range step back to the last page: 7 becomes 2. The code below relies on
    // this.
    wizard.step = std::min<std::uint8_t>(wizard.step, 2);
    // Title row with its close button at the right.
    section_heading(tr("Σ  Fusion GNSS/INS", "Σ  GNSS/INS fusion"));
    // Sets the button flush right: the offset counts from the window's left edge, so it is the
    // content's right edge less the button's side.
    ImGui::SameLine(ImGui::GetWindowContentRegionMax().x -
                    title_button_side(ImGui::GetFrameHeight()));
    actions.close = title_close_button().clicked;
    ImGui::Separator();
    fusion_step_row(wizard);
    ImGui::Separator();
    // Height kept free below the page. Passed to the child as a negative height, it makes the page
    // fill the rest of the window and scroll within it, so the navigation stays in view.
    const float nav_h = ImGui::GetFrameHeightWithSpacing() * 2.0f + 8.0f;
    bool changed = false;
    bool compute = false;
    if (ImGui::BeginChild("fusion_page", {0.0f, -nav_h})) {
        switch (wizard.step) {
            case 0:
                changed = fusion_inputs_page(session, config);
                break;
            case 1:
                changed = fusion_noise_page(config);
                break;
            default:
                compute = fusion_preview_page(config, run);
                break;
        }
    }
    // Called whether or not `BeginChild` returned true: ImGui requires the pair for child windows,
    // unlike tables.
    ImGui::EndChild();
    ImGui::Separator();
    // The bar and Cancel sit outside the page, so a run can be followed and cancelled from any
    // step. Cancel only raises a flag; the job itself is left to the caller.
    if (run.job) {
        const float fraction = static_cast<float>(run.job->progress->fraction());
        ImGui::ProgressBar(fraction, {-FLT_MIN, 0.0f});
        actions.cancel = ImGui::Button(cstr(tr("Annuler", "Cancel")));
    }
    fusion_nav_row(wizard);
    // A committed edit asks for a run just as the compute button does. Since the pages stay
    // editable during a computation, this can be true while a job is still running.
    actions.run = changed || compute;
    return actions;
}
