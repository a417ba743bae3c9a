/*
 * Turns the current decoding state into short lines of text and draws them in a popup, together
 * with two lists of choices and a button that copies a report. The work has two stages:
 * decode_panel_text makes the lines and their tones without drawing, then decode_details_panel
 * lays them out with ImGui. The panel keeps no state of its own: a pick is written straight back
 * into the inputs, so the caller has to read them again after the call. Quality names come from
 * one table, shared by the panel and quality_entry_text.
 */
#include "video_window/ui/decode_panel.hpp"

#include <imgui.h>

#include "widgets/buttons.hpp"
#include "base/i18n.hpp"
#include "icons.hpp"
#include "platform/gui/color.hpp"
#include "theme.hpp"
#include "video_window/video_window_state.hpp"
#include "widgets/common.hpp"

namespace {

// Passing both ends means the view needs no terminating zero, and a "%" in the text is printed as
// it stands because nothing is parsed as a format.
void text(std::string_view t) { ImGui::TextUnformatted(t.data(), t.data() + t.size()); }

// The wrap limit is counted from the cursor and in font sizes, so an indented line keeps the same
// width and the width follows the font's scale.
void wrapped(std::string_view t) {
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 26.0f * ImGui::GetFontSize());
    text(t);
    ImGui::PopTextWrapPos();
}

// The two notes, in the headings' weak colour (section_title's).
void note(std::string_view t) {
    ImGui::PushStyleColor(ImGuiCol_Text, platform::to_imgui_vec4(current_palette()[21]));
    wrapped(t);
    ImGui::PopStyleColor();
}

void line(const PanelLine& l) {
    const Palette& p = current_palette();
    // The icon branch hands its colour to icon_label, so it returns before the style push below;
    // each path pops just what it pushed.
    if (l.tone == PanelTone::AlertIcon) {
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 26.0f * ImGui::GetFontSize());
        icon_label("triangle-alert", p[47], l.text);
        ImGui::PopTextWrapPos();
        return;
    }
    ImGui::PushStyleColor(ImGuiCol_Text,
                          platform::to_imgui_vec4(p[l.tone == PanelTone::Alert ? 47 : 40]));
    wrapped(l.text);
    ImGui::PopStyleColor();
}

// One entry of a choice: its value and its names.
template <class T>
struct ChoiceRow {
    T value;
    const char* fr;
    const char* en;
};
using QualityRow = ChoiceRow<VideoQuality>;
using LaneRow = ChoiceRow<LaneDetail>;

// The order here is the order on screen. A VideoQuality without a row can't be picked in the panel
// and gets an empty text from quality_entry_text.
constexpr QualityRow kQualities[] = {
    {VideoQuality::Auto, "Automatique", "Automatic"},
    {VideoQuality::Max, "Maximale", "Maximum"},
    {VideoQuality::Balanced, "Équilibrée", "Balanced"},
    {VideoQuality::Smooth, "Fluide", "Smooth"},
};

constexpr LaneRow kLaneDetails[] = {
    {LaneDetail::Auto, "Automatique : légère dès deux tours", "Automatic: light from two laps"},
    {LaneDetail::Full, "Pleine définition", "Full definition"},
    {LaneDetail::Light, "Légère (.LRV)", "Light (.LRV)"},
};

}  // namespace

// At most one warning comes out. The machine is tested first, so when both values are present the
// ffmpeg one is not reported; the text carried along ends up as the architecture named in the
// message.
std::optional<EmulationWarning> emulation_warning(const std::optional<std::string>& machine,
                                                  const std::optional<std::string>& ffmpeg) {
    if (machine) return EmulationWarning{EmulationWarning::Kind::Program, *machine};
    if (ffmpeg) return EmulationWarning{EmulationWarning::Kind::Ffmpeg, *ffmpeg};
    return std::nullopt;
}

std::string quality_entry_text(VideoQuality q) {
    for (const QualityRow& r : kQualities) {
        if (r.value != q) continue;
        const std::string_view name = tr(r.fr, r.en);
        // The automatic choice returns its bare name, before any width is asked for; the other
        // entries get theirs appended in pixels.
        if (q == VideoQuality::Auto) return std::string(name);
        return rfmt("{} — {} px", name, quality_width(q));
    }
    return {};
}

// Each part depends on its own input and stays empty when that input is absent, which the panel
// relies on to leave out the line. Only the rate is filled in every case.
DecodePanelText decode_panel_text(const DecodePanelInputs& in) {
    DecodePanelText t;
    if (in.adapter) {
        t.adapter.push_back(
            {PanelTone::Secondary, trf("Décodé par {}", "Decoded by {}", in.adapter->name)});
        // For this vendor id a second line, with an alert icon, follows the adapter's name.
        if (in.adapter->vendor_id == 0x1414)
            t.adapter.push_back(
                {PanelTone::AlertIcon,
                 std::string(tr("C'est le pilote de rendu logiciel de Windows : aucune carte ne "
                                "décode.",
                                "This is Windows' software renderer: no card is decoding."))});
    }
    // An empty lane list gives no line, so a count of zero laps is not shown. With three lanes,
    // two of them on the .LRV, it reads "Right now: 3 lap(s), 2 of them read from the .LRV."
    if (in.window && !in.window->lanes.empty())
        t.lanes = PanelLine{PanelTone::Secondary,
                            trf("En ce moment : {} piste(s), dont {} lue(s) dans le .LRV.",
                                "Right now: {} lap(s), {} of them read from the .LRV.",
                                in.window->lanes.size(), lanes_on_lrv(*in.window))};
    if (in.warning) {
        const std::string& a = in.warning->arch;
        // The program's message names the architecture twice, for the machine and for the build to
        // install, hence the repeated argument; the ffmpeg message has a single placeholder.
        t.emulation = PanelLine{
            PanelTone::AlertIcon,
            in.warning->kind == EmulationWarning::Kind::Program
                ? trf("Ostrale tourne en émulation : cette machine est {}, l'application ne l'est "
                      "pas. Tout y est plus lent et irrégulier — le décodage comme l'affichage. "
                      "Installez la version {} pour retrouver la cadence.",
                      "Ostrale is running emulated: this machine is {}, the application is not. "
                      "Everything is slower and uneven here — decoding as well as display. "
                      "Install the {} build to get the pace back.",
                      a, a)
                : trf("Le ffmpeg employé est livré pour {} et tourne ici en émulation : le "
                      "décodage est plusieurs fois plus lent, et surtout irrégulier. Réinstallez "
                      "Ostrale avec l'installateur de cette machine, ou pointez XELO_FFMPEG sur "
                      "un ffmpeg natif.",
                      "The ffmpeg in use is built for {} and runs emulated here: decoding is "
                      "several times slower, and above all uneven. Reinstall Ostrale with this "
                      "machine's installer, or point XELO_FFMPEG at a native ffmpeg.",
                      a)};
    }
    // A flat video gets no line here. For a spherical one the tone changes with the wording: plain
    // on the GPU, alert on the CPU.
    if (in.window && in.window->spherical)
        t.view = in.gpu_view ? PanelLine{PanelTone::Secondary,
                                         std::string(tr("Vue calculée sur la carte graphique",
                                                        "View computed on the GPU"))}
                             : PanelLine{PanelTone::Alert,
                                         std::string(tr("Vue calculée sur le processeur — la "
                                                        "carte n'a pas pris la main",
                                                        "View computed on the CPU — the GPU did "
                                                        "not take over"))};
    // Without a window the rate reads 0; otherwise it is rounded to a whole number, 59.94 showing
    // as 60.
    t.rate =
        french_minus(trf("{:.0} images par seconde à l'écran", "{:.0} frames per second on screen",
                         in.window ? in.window->display_fps : 0.0f));
    return t;
}

void decode_details_panel(DecodePanelInputs& in,
                          const std::function<std::string(const VideoWindow&)>& report) {
    const DecodePanelText t = decode_panel_text(in);
    ImGui::PushID("decode_details_panel");
    for (const PanelLine& l : t.adapter) line(l);
    // The separator belongs to the block above it, so an absent adapter leaves no stray rule at
    // the top.
    if (!t.adapter.empty()) horizontal_separator();

    section_title(tr("Finesse de décodage", "Decoding detail"));
    for (const QualityRow& r : kQualities) {
        ImGui::PushID(static_cast<int>(r.value));
        // The flag keeps the popup open after a pick, so both settings can be changed in one
        // visit. The new value is stored at once, and rows drawn later in this frame already
        // compare against it.
        if (ImGui::Selectable(quality_entry_text(r.value).c_str(), in.quality == r.value,
                              ImGuiSelectableFlags_DontClosePopups))
            in.quality = r.value;
        ImGui::PopID();
    }
    horizontal_separator();

    section_title(tr("Pistes comparées", "Compared laps"));
    for (const LaneRow& r : kLaneDetails) {
        // The offset of 10 keeps these ids apart from those of the quality rows, as both tables
        // number their rows from enum values under the same parent id.
        ImGui::PushID(10 + static_cast<int>(r.value));
        // Selectable needs a zero-terminated label, hence the std::string copy; the temporary
        // lives until the whole condition has been evaluated.
        if (ImGui::Selectable(std::string(tr(r.fr, r.en)).c_str(), in.lane_detail == r.value,
                              ImGuiSelectableFlags_DontClosePopups))
            in.lane_detail = r.value;
        ImGui::PopID();
    }
    if (t.lanes) line(*t.lanes);
    note(
        tr("Comparer des tours d'une 360 décode une sphère entière par tour : le décodeur "
           "matériel en tient deux. La caméra enregistre à côté un .LRV — ses deux objectifs "
           "sur une seule petite image — qui se décode onze fois plus vite : six tours y "
           "tiennent la cadence, un peu moins nets.",
           "Comparing laps of a 360 decodes a whole sphere per lap: the hardware decoder "
           "holds two. The camera also records a .LRV — its two lenses on a single small "
           "picture — that decodes eleven times faster: six laps keep the pace there, a "
           "little less sharp."));
    horizontal_separator();

    if (t.emulation) {
        line(*t.emulation);
        horizontal_separator();
    }
    if (t.view) line(*t.view);
    text(t.rate);
    if (icon_text_button("copy", tr("Copier le relevé", "Copy the report"), "##copy_report")) {
        if (in.window) {
            // A caller can supply its own report; an empty function falls back to decode_report.
            // The string is held in a local so that its pointer stays valid for the clipboard
            // call.
            const std::string r = report ? report(*in.window) : decode_report(*in.window);
            ImGui::SetClipboardText(r.c_str());
        }
        // The popup closes even when there is no window, in which case the clipboard is left
        // untouched.
        ImGui::CloseCurrentPopup();
    }
    item_tooltip(
        tr("Copie tout ce qui décide de la fluidité : où la vue se calcule, "
           "l'accélération retenue, la finesse, la cadence à l'écran et les images "
           "sautées. À coller tel quel dans un message.",
           "Copies everything that decides fluidity: where the view is computed, the "
           "acceleration in use, the detail, the on-screen rate and the dropped frames. "
           "Paste it as is into a message."));
    horizontal_separator();
    note(
        tr("Décoder en pleine résolution fait traverser le bus à 16 Mo par image sur une "
           "360. Une carte graphique dédiée peut ne pas suivre : réduire avant le transfert "
           "divise la charge par quatre à chaque palier, au prix de la netteté quand on "
           "zoome.",
           "Decoding at full resolution sends 16 MB per frame across the bus on a 360. A "
           "discrete graphics card may not keep up: shrinking before the transfer quarters "
           "the load at each step, at the cost of sharpness when zoomed in."));
    ImGui::PopID();
}
